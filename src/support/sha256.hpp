// SHA-256 of a byte string (FIPS 180-4), as lower-case hex: the digest
// `sha256sum` prints, so a reader can check a file against it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace duv {

std::string sha256_hex(std::string_view data);

// The same digest of bytes that come in pieces (a file read a buffer at a
// time).
class Sha256 {
 public:
  void update(std::string_view data);
  // The digest of everything given so far, as lower-case hex.
  std::string hex() const;

 private:
  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  std::size_t held_ = 0;    // bytes in block_
  std::uint64_t total_ = 0; // bytes given
};

}  // namespace duv
