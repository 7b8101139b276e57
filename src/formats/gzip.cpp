/*
 * Whole-buffer gzip through libdeflate. Compression writes into a buffer of the library's
 * worst-case size for the input and then trims it. Decompression takes the output size from the
 * stream's trailer and requires the stream to fill exactly that.
 */
#include "formats/gzip.hpp"

#include <libdeflate.h>

#include <memory>

#include "core/error.hpp"

namespace duv {

std::string gzip_compress(std::string_view text, int level) {
  const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!c) throw Error("gzip: cannot start the compressor (out of memory)");
  // Sized to the library's bound for this input length, so the whole stream fits in one call; the
  // unused tail is trimmed below.
  std::string out(libdeflate_gzip_compress_bound(c.get(), text.size()), '\0');
  const std::size_t n =
      libdeflate_gzip_compress(c.get(), text.data(), text.size(), out.data(), out.size());
  if (n == 0) throw Error("gzip: compression failed");
  out.resize(n);
  return out;
}

std::string gzip_decompress(std::string_view gz) {
  // The trailer's last four bytes: the text's size modulo 2^32.
  if (gz.size() < 18) throw Error("gzip: not a whole gzip stream");
  std::size_t size = 0;
  // Little-endian: trailer bytes 10 00 00 00 give 16.
  for (int i = 3; i >= 0; --i)
    size = size << 8 | static_cast<unsigned char>(gz[gz.size() - 4 + static_cast<std::size_t>(i)]);
  // Deflate expands at most 1032-fold: a larger size is no trailer of ours.
  if (size / 1032 > gz.size()) throw Error("gzip: not a whole gzip stream");
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!d) throw Error("gzip: cannot start the decompressor (out of memory)");
  // The trailer gives the exact size, so the output is allocated once and never grown.
  std::string out(size, '\0');
  std::size_t in_used = 0, out_size = 0;
  // Success alone is not accepted: unread input, such as bytes after the stream, or output shorter
  // than the trailer's size is refused too.
  if (libdeflate_gzip_decompress_ex(d.get(), gz.data(), gz.size(), out.data(), out.size(),
                                    &in_used, &out_size) != LIBDEFLATE_SUCCESS ||
      in_used != gz.size() || out_size != size)
    throw Error("gzip: not a whole gzip stream");
  return out;
}

}  // namespace duv
