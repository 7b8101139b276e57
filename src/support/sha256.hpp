// SHA-256 of a byte string (FIPS 180-4), as lower-case hex: the digest
// `sha256sum` prints, so a reader can check a file against it.
#pragma once

#include <string>
#include <string_view>

namespace duv {

std::string sha256_hex(std::string_view data);

}  // namespace duv
