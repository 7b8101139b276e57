/*
 * Checks that gzip_compress and gzip_decompress round-trip empty, one-byte and large texts with
 * gzip's magic bytes, shrink repetitive text, and throw Error on cut, foreign or corrupted
 * streams.
 */
#include "formats/gzip.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/error.hpp"

namespace duv {
namespace {

TEST(Gzip, RoundTripAndHeader) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 0.5) + ",0.0,0.0\n";
  for (const std::string& t : {std::string(), std::string("x"), text}) {
    const std::string gz = gzip_compress(t);
    // A gzip stream holds at least its 10-byte header and 8-byte trailer, even for empty input.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);  // gzip magic
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
    EXPECT_EQ(gzip_decompress(gz), t);
  }
  EXPECT_LT(gzip_compress(text).size() * 4, text.size());
}

TEST(Gzip, CutOrForeignStreamsAreRefused) {
  const std::string gz = gzip_compress(std::string(5000, 'a') + "tail");
  // Dropping 5 bytes cuts into the 8-byte trailer of CRC and length.
  EXPECT_THROW(gzip_decompress(gz.substr(0, gz.size() - 5)), Error);
  EXPECT_THROW(gzip_decompress("plain text, not gzip at all"), Error);
  std::string flipped = gz;
  // A flipped middle byte must surface as a deflate error or a checksum mismatch.
  flipped[gz.size() / 2] ^= 0x55;
  EXPECT_THROW(gzip_decompress(flipped), Error);
}

}  // namespace
}  // namespace duv
