/*
 * Writes files so that a target is only ever replaced whole, manages the private folders some
 * writers need, and removes what a killed worker left behind. Every temporary comes from
 * create_temp, whose names join the target's name, the run token, the pid and a random suffix.
 * is_temp_of parses the same layout, so remove_temps_of can find a given worker's leftovers.
 * write_file_atomic, StreamedFile and PrivateDir all end in a rename into place. Their cleanup
 * goes through held descriptors and compares device and inode numbers, so an entry swapped in
 * meanwhile is left alone.
 */
#include "system/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

// The length of the random suffix; is_temp_of relies on it when it splits a name.
constexpr std::size_t kSuffixLen = 12;
constexpr int kNameTries = 100;
constexpr int kMaxDepth = 16;  // of folders removed inside a private folder
constexpr char kSuffixChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

[[noreturn]] void fail(const fs::path& file, int err) {
  throw Error("cannot write " + file.string() + ": " + write_failure_reason(err));
}

// Twelve random letters or digits (71 bits): nobody can guess the next name.
std::string random_suffix() {
  unsigned char bytes[kSuffixLen];
  // GRND_NONBLOCK makes the call fail at once instead of waiting when the kernel pool is not ready
  // yet; a short read also takes the fallback.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No kernel randomness yet (very early boot): the clock, the process
    // and a counter still make a name nobody has planted in advance.
    static std::uint64_t state = 0;
    state += static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32) ^ 0x9e3779b97f4a7c15ULL;
    for (unsigned char& b : bytes) {
      std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      b = static_cast<unsigned char>(z ^ (z >> 31));
    }
  }
  std::string s;
  // sizeof minus one drops the terminating null, leaving 62 characters: a byte of 200 gives 200 %
  // 62 = 14, which is 'E'.
  for (unsigned char b : bytes) s += kSuffixChars[b % (sizeof kSuffixChars - 1)];
  return s;
}

// Creates a new entry beside `file` under a fresh temporary name with
// `create` (which must fail with EEXIST on any existing entry, a link
// included), trying other names while a name is taken.
template <class Create>
fs::path create_temp(const fs::path& file, Create create) {
  // The head ".<name>.tmp.<run>.<pid>." stays fixed; only the suffix changes between tries.
  std::string head(1, '.');
  head += file.filename().string();
  head += ".tmp.";
  head += run_token();
  head += '.';
  head += std::to_string(::getpid());
  head += '.';
  for (int i = 0; i < kNameTries; ++i) {
    fs::path temp = file.parent_path() / (head + random_suffix());
    if (create(temp.c_str()) >= 0) return temp;
    // errno still holds the failure of `create`, since nothing has run since; any error other than
    // a taken name ends the attempt at once.
    if (errno != EEXIST) fail(file, errno);
  }
  throw Error("cannot write " + file.string() + ": " + std::to_string(kNameTries) +
              " temporary names were all taken; remove the files named " + head + "* there");
}

bool is_temp_of(std::string_view name, long pid) {
  const std::string mark = ".tmp." + run_token() + "." + std::to_string(pid) + ".";
  // Two counts the leading dot plus at least one character of the target's name ahead of the mark.
  if (name.size() < 2 + mark.size() + kSuffixLen || name[0] != '.') return false;
  // The mark must end exactly kSuffixLen characters before the end of the name, which is where
  // create_temp puts it.
  const std::size_t at = name.size() - kSuffixLen - mark.size();
  if (name.compare(at, mark.size(), mark) != 0) return false;
  for (char c : name.substr(at + mark.size()))
    if (std::strchr(kSuffixChars, c) == nullptr || c == '\0') return false;
  return true;
}

// The names in a folder, other than . and ..
std::vector<std::string> names_in(DIR* d) {
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  return names;
}

// Removes everything inside the folder open as `fd` without following any
// link; takes over (closes) `fd`. Needs no new descriptor unless there are
// sub-folders.
void clear_dir(int fd, int depth = 0) noexcept {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  for (const std::string& n : names_in(d)) {
    // A folder cannot be unlinked, which shows as EISDIR or EPERM. Any other failure leaves the
    // entry where it is and moves on.
    if (::unlinkat(::dirfd(d), n.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    // Folders below kMaxDepth levels are left in place, and so is the chain of folders above them,
    // whose removal then fails.
    if (depth >= kMaxDepth) continue;
    const int sub =
        ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    clear_dir(sub, depth + 1);
    ::unlinkat(::dirfd(d), n.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string write_failure_reason(int err) {
  std::string r = std::strerror(err);
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return r + "; free some space and run again";
    case EFBIG:
      return r + "; raise the file-size limit (ulimit -f) and run again";
    case EMFILE:
    case ENFILE:
      return r + "; raise the open-files limit (ulimit -n) or run fewer analyses at once";
    case EACCES:
    case EPERM:
    case EROFS:
      return r + "; choose a folder you can write to";
    default:
      return r;
  }
}

void ensure_dir(const fs::path& dir) {
  std::error_code ec, ignored;
  fs::create_directories(dir, ec);
  // An error along with an existing folder means another process created it in between, which
  // counts as success.
  if (!ec || fs::is_directory(dir, ignored)) return;
  // Say what stands in the way: the nearest part of the path that exists.
  const std::string head = "cannot create folder " + dir.string() + ": ";
  // Climbs from `dir` to the nearest part that exists. If that is a folder or a link to one, the
  // loop breaks and the generic message below is used.
  for (fs::path p = dir;;) {
    const fs::file_status st = fs::symlink_status(p, ignored);
    if (fs::exists(st)) {
      const std::string what = p == dir ? std::string("it") : p.string();
      if (fs::is_symlink(st)) {
        const fs::file_status to = fs::status(p, ignored);
        const std::string target = fs::read_symlink(p, ignored).string();
        if (to.type() == fs::file_type::not_found)
          throw Error(head + what + " is a link to " + target +
                      ", which does not exist; create that folder or choose another one");
        if (!fs::is_directory(to))
          throw Error(head + what + " is a link to " + target +
                      ", which is not a folder; choose another folder");
      } else if (!fs::is_directory(st)) {
        throw Error(head + what + " is a file, not a folder; remove it or choose another folder");
      }
      break;
    }
    const fs::path up = p.parent_path();
    if (up.empty() || up == p) break;
    p = up;
  }
  throw Error(head + ec.message());
}

void write_file_atomic(const fs::path& file, std::string_view content) {
  int fd = -1;
  const fs::path temp = create_temp(file, [&fd](const char* p) {
    return fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  });
  int err = 0;
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0 && err == 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w >= 0) {
      p += w;
      left -= static_cast<std::size_t>(w);
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  // A failure that close reports counts like a write failure, so the target is never replaced by a
  // file that may be incomplete.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), file.c_str()) == 0) return;
  // Here the rename has failed, and its errno is the reason given.
  if (err == 0) err = errno;
  ::unlink(temp.c_str());
  fail(file, err);
}

namespace {
constexpr std::size_t kStreamBuffer = 1 << 16;

// Writes all of [p, p + n) to fd; 0 or the errno of the failure.
int write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w >= 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}
}  // namespace

StreamedFile::StreamedFile(const fs::path& file) : file_(file) {
  temp_ = create_temp(file, [this](const char* p) {
    return fd_ = ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  });
  buffer_.reserve(kStreamBuffer);
}

StreamedFile::~StreamedFile() {
  // Once committed, the temporary has become the target and must not be unlinked.
  if (done_) return;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temp_.c_str());
}

void StreamedFile::flush() {
  if (const int err = write_all(fd_, buffer_.data(), buffer_.size()); err != 0) fail(file_, err);
  buffer_.clear();
}

void StreamedFile::append(std::string_view piece) {
  // With 60000 bytes buffered, a 10000-byte piece first flushes the buffer; a piece of 65536 bytes
  // or more is then written straight through, bypassing the buffer.
  if (buffer_.size() + piece.size() > kStreamBuffer) flush();
  if (piece.size() >= kStreamBuffer) {
    if (const int err = write_all(fd_, piece.data(), piece.size()); err != 0) fail(file_, err);
    return;
  }
  buffer_.append(piece);
}

void StreamedFile::commit() {
  flush();
  const int fd = fd_;
  // fd_ is cleared before close, so a failing close does not leave the destructor to close it
  // again; the destructor still unlinks the temporary.
  fd_ = -1;
  if (::close(fd) != 0) fail(file_, errno);
  if (::rename(temp_.c_str(), file_.c_str()) != 0) fail(file_, errno);
  done_ = true;
}

PrivateDir::PrivateDir(const fs::path& file) : file_(file) {
  dir_ = create_temp(file, [](const char* p) { return ::mkdir(p, 0700); });
  fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    ::rmdir(dir_.c_str());
    fail(file, err);
  }
  struct stat st{};
  // Accepts the folder only if the effective user owns it and no group or other permission bit is
  // set.
  if (::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    // Someone swapped the folder for one of theirs in the instant between.
    ::close(fd_);
    fd_ = -1;
    throw Error("cannot write " + file.string() + ": its temporary folder " + dir_.string() +
                " was replaced by someone else's; make the folder writable only by you");
  }
  base_ = "/proc/self/fd/" + std::to_string(fd_);
  struct stat via{};
  // Falls back to the plain path when /proc is missing or its link shows a different folder.
  if (::stat(base_.c_str(), &via) != 0 || !same_file(via, st)) base_ = dir_.string();
}

PrivateDir::~PrivateDir() {
  if (fd_ < 0) return;
  struct stat mine{}, there{};
  // Compares the held folder with what dir_ names now; only then is that name removed. clear_dir
  // works through fd_ either way and closes it.
  const bool ours = ::fstat(fd_, &mine) == 0 && ::lstat(dir_.c_str(), &there) == 0 &&
                    same_file(mine, there);
  clear_dir(fd_);
  if (ours) ::rmdir(dir_.c_str());
}

std::string PrivateDir::path_of(std::string_view name) const {
  std::string p = base_;
  p += '/';
  p += name;
  return p;
}

void PrivateDir::commit(std::string_view name) { commit_as(name, file_); }

void PrivateDir::commit_as(std::string_view name, const fs::path& target) {
  // The name is resolved inside the held folder, whatever dir_ now names.
  if (::renameat(fd_, std::string(name).c_str(), AT_FDCWD, target.c_str()) != 0)
    fail(target, errno);
}

std::vector<std::pair<std::string, std::uintmax_t>> PrivateDir::files() const {
  std::vector<std::pair<std::string, std::uintmax_t>> out;
  // A fresh descriptor, because closedir closes the descriptor fdopendir took; fd_ must stay open
  // for the later commits and the destructor.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(file_, errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    fail(file_, err);
  }
  for (const std::string& n : names_in(d)) {
    struct stat st{};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      out.emplace_back(n, static_cast<std::uintmax_t>(st.st_size));
  }
  ::closedir(d);
  return out;
}

void remove_temps_of(const fs::path& dir, long pid) noexcept {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  const uid_t me = ::geteuid();
  for (const std::string& n : names_in(d)) {
    if (!is_temp_of(n, pid)) continue;
    struct stat st{};
    // Checks the entry itself without following a link, and only the user's own entries go.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
    if (S_ISREG(st.st_mode)) {
      ::unlinkat(fd, n.c_str(), 0);
    } else if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened{};
      if (sub < 0) continue;
      // Makes sure the folder that was opened is the entry checked by fstatat above, not one
      // swapped in after that check.
      if (::fstat(sub, &opened) != 0 || !same_file(opened, st)) {
        ::close(sub);
        continue;
      }
      clear_dir(sub);
      ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
    }
  }
  ::closedir(d);
}

namespace {

std::string make_run_token() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
    // No kernel randomness yet: the clock, the process and the host's name
    // still tell runs apart.
    v = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 40);
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    for (const char* c = name; *c; ++c)
      v = (v ^ static_cast<unsigned char>(*c)) * 0x100000001b3ULL;
  }
  char text[17];
  // Sixteen hex digits and a terminating null fit text[17] exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Made when the program loads, before any worker is forked: every worker
// carries its run's token.
const std::string g_run_token = make_run_token();

}  // namespace

const std::string& run_token() { return g_run_token; }

void check_writable_dir(const fs::path& dir) {
  int fd = -1;
  // create_temp reports a failure as one writing dir/DUV_write_check, which names the folder in
  // the message; the probe is removed at once.
  const fs::path probe = create_temp(dir / "DUV_write_check", [&fd](const char* p) {
    return fd = ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  ::close(fd);
  ::unlink(probe.c_str());
}

std::optional<fs::file_time_type> regular_file_time(const fs::path& file) noexcept {
  std::error_code ec;
  // is_regular_file follows links and turns any error into false, which returns nothing.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  const fs::file_time_type t = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return t;
}

fs::path exe_dir() {
  std::error_code ec;
  // Throws when /proc is not mounted or the link cannot be read.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot locate the program's folder: " + ec.message());
  return p.parent_path();
}

}  // namespace duv
