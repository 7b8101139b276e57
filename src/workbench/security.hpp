// What keeps the workbench to the person who started it: a token that every
// state-changing request must carry, the Host header checked against the
// served address (a page of another site that rebinds its name to
// 127.0.0.1 still sends its own name), and paths kept inside the folders
// served. Pure functions of their arguments, but for the token's random
// bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duv {

// The header a state-changing request carries the page's token in, and the
// meta element the page is served with.
inline constexpr const char* kTokenHeader = "X-DUV-Token";
inline constexpr const char* kTokenMeta = "duv-token";

// 32 random bytes from the system's generator, as 64 hex digits. Throws
// duv::Error when the generator cannot be read.
std::string new_token();

// Equal strings, compared in a time that does not depend on where they
// first differ (a token is not to be guessed byte by byte).
bool same_token(std::string_view given, std::string_view token);

// Whether a request's Host header names this server: the served address
// with the port, or localhost / 127.0.0.1 with the port (the name a person
// types). An address without a port, another port or any other name is
// refused.
bool host_allowed(std::string_view host, std::string_view served_address, int port);

// What the workbench answers a request with before routing it: nothing
// (go on), or the status refusing it.
struct Refusal {
  int status = 403;
  std::string message;
};
// A request's method, path, Host and token header checked: GET and HEAD
// anywhere; POST only under /api/ and only with the token; any other
// method refused.
std::optional<Refusal> refuse_request(std::string_view method, std::string_view path,
                                      std::string_view host, std::string_view token_header,
                                      std::string_view token, std::string_view served_address,
                                      int port);

// `relative` (a URL path's rest, already percent-decoded) inside `folder`:
// the file it names when that lies inside the folder once every link and
// .. is resolved, else nullopt (an absolute path, a .. that climbs out, a
// link that points out).
std::optional<std::filesystem::path> inside_folder(const std::filesystem::path& folder,
                                                   std::string_view relative);

// The Content-Security-Policy of the pages: the report's (nothing loaded
// from anywhere, inline style and script only), plus what a page that
// talks to its server needs: requests to its own origin. The answers' header
// adds frame-ancestors 'none' (no other site may frame a page), which a
// policy in a <meta> element cannot carry.
std::string_view content_security_policy();

}  // namespace duv
