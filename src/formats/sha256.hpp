// SHA-256 (OpenSSL's libcrypto) as lower-case hex: the digest `sha256sum`
// prints, so a reader can check a file against it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace duv {

std::string sha256_hex(std::string_view data);

// The same digest of bytes that come in pieces (a file read a buffer at a
// time).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest of everything given so far, as lower-case hex (more may be
  // given after).
  std::string hex() const;

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// The digest of a regular file's bytes, read without following a link;
// none when it is not a regular file or cannot be read to its end.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace duv
