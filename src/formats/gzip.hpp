// gzip compression of a whole text in memory (RFC 1952), for files that
// zcat, pandas and R read as they are.
#pragma once

#include <string>
#include <string_view>

namespace duv {

// The gzip stream of `text` at level `level` (1 fastest .. 12 smallest).
// Throws duv::Error when the compressor cannot start (out of memory).
std::string gzip_compress(std::string_view text, int level = 1);

// The text of a gzip stream (for checks and tests). Throws duv::Error for a
// stream that is not gzip or is cut short.
std::string gzip_decompress(std::string_view gz);

}  // namespace duv
