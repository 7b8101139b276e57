/*
 * SHA-256 through libcrypto's EVP interface. A Context owns one EVP_MD_CTX set up for SHA-256.
 * Sha256 feeds it pieces and reads the digest from a copy, and file_sha256 streams a regular file
 * through it. hex_of writes each digest byte as two lower-case hex digits. libcrypto failures
 * surface as std::bad_alloc, while a file that cannot be opened or read as a regular file gives no
 * digest.
 */
#include "formats/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

namespace duv {
namespace {

std::string hex_of(const unsigned char* d, unsigned n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (unsigned i = 0; i < n; ++i) {
    // High nibble first: byte 0xA5 gives "a5".
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 15];
  }
  return out;
}

}  // namespace

// libcrypto's context, with the digest chosen once.
struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  Context() : md(EVP_MD_CTX_new()) {
    // A destructor does not run when a constructor throws, so the context is freed here before
    // throwing; EVP_MD_CTX_free accepts null.
    if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(md);
      throw std::bad_alloc();
    }
  }
  ~Context() { EVP_MD_CTX_free(md); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
// A moved-from Sha256 holds no context, so it must not be updated or read.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  if (!data.empty()) EVP_DigestUpdate(ctx_->md, data.data(), data.size());
}

std::string Sha256::hex() const {
  // Finished on a copy, so that more can still be given.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, ctx_->md) == 1 &&
                  EVP_DigestFinal_ex(copy, d, &n) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) throw std::bad_alloc();
  return hex_of(d, n);
}

std::string sha256_hex(std::string_view data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  return hex_of(d, n);
}

std::optional<std::string> file_sha256(const std::filesystem::path& file) {
  // O_NOFOLLOW makes a link at the path fail the open, and O_NONBLOCK keeps a FIFO from blocking
  // the open before fstat can reject it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Sha256 digest;
  // Not cleared first: read fills what is used. A small file (a workbook)
  // takes a buffer of its size and one more byte, to see its end at once.
  const std::size_t size =
      std::min<std::size_t>(std::size_t{1} << 20, static_cast<std::size_t>(st.st_size) + 1);
  const auto buf = std::make_unique_for_overwrite<char[]>(size);
  for (;;) {
    const ssize_t r = ::read(fd, buf.get(), size);
    // An interrupted read is retried; any other error gives no digest rather than the digest of
    // part of the file.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    digest.update(std::string_view(buf.get(), static_cast<std::size_t>(r)));
  }
  ::close(fd);
  return digest.hex();
}

}  // namespace duv
