/*
 * Helpers the server applies to requests: a random token, a comparison of tokens, a check of the
 * Host header, the gate each request passes before routing, the containment of a file path in a
 * folder, and the pages' Content-Security-Policy. refuse_request combines the host check and the
 * token comparison; the others are called on their own.
 */
#include "workbench/security.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/error.hpp"

namespace duv {

std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  std::ifstream in("/dev/urandom", std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
    throw Error("cannot read /dev/urandom for the workbench's token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two hex digits, high half first: 0xa7 gives "a7".
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same_token(std::string_view given, std::string_view token) {
  // A length mismatch or an empty token returns at once. Otherwise every byte is compared and the
  // differences are ORed together, so the time depends only on the length.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  return diff == 0;
}

bool host_allowed(std::string_view host, std::string_view served_address, int port) {
  std::string suffix(1, ':');
  suffix += std::to_string(port);
  // The Host must end in ":" and the port, with at least one character before it: for port 8080,
  // "localhost:8080" passes, while "localhost" and "localhost:8081" do not.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix)
    return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == served_address || name == "localhost" || name == "127.0.0.1";
}

std::optional<Refusal> refuse_request(std::string_view method, std::string_view path,
                                      std::string_view host, std::string_view token_header,
                                      std::string_view token, std::string_view served_address,
                                      int port) {
  if (!host_allowed(host, served_address, port))
    return Refusal{403, "this server answers only requests addressed to it by its own address "
                        "or localhost (the Host header named '" + std::string(host) + "')"};
  // Reads pass on the host check alone; anything else must be a POST under /api/ and carry the
  // token.
  if (method == "GET" || method == "HEAD") return std::nullopt;
  if (method != "POST" || !path.starts_with("/api/"))
    return Refusal{405, "only GET, HEAD and POST under /api/ are answered"};
  if (!same_token(token_header, token))
    return Refusal{403, std::string("a change needs the page's token in the ") + kTokenHeader +
                            " header: reload the page"};
  return std::nullopt;
}

std::optional<std::filesystem::path> inside_folder(const std::filesystem::path& folder,
                                                   std::string_view relative) {
  namespace fs = std::filesystem;
  const fs::path rel(relative);
  if (relative.empty() || rel.is_absolute() || relative.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  if (ec) return std::nullopt;
  // Inside: the base's parts are the first parts of the file's, and the
  // file is not the folder itself.
  auto b = base.begin(), f = full.begin();
  for (; b != base.end(); ++b, ++f)
    if (f == full.end() || *b != *f) return std::nullopt;
  if (f == full.end()) return std::nullopt;
  return full;
}

std::string_view content_security_policy() {
  return "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
         "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'";
}

}  // namespace duv
