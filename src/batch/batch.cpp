#include "batch/batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "batch/outputs_basis.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "system/files.hpp"
#include "formats/sha256.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr char kHead[] = "# duv_runner_multi: the fingerprint of a batch run in shards";
constexpr std::size_t kMaxBytes = 1 << 20;

fs::path folder(const fs::path& outputs) { return outputs / kRecordsFolder; }
fs::path batch_file(const fs::path& outputs, std::size_t count) {
  return folder(outputs) / ("batch_of_" + std::to_string(count) + ".txt");
}
fs::path done_file(const fs::path& outputs, std::size_t index, std::size_t count) {
  return folder(outputs) /
         ("shard_" + std::to_string(index) + "_of_" + std::to_string(count) + "_done.txt");
}

// The fields of a fingerprint before the lines of its outputs' basis, and
// the batch file's line after them.
constexpr std::string_view kShardsKey = "shards";
constexpr std::string_view kAnalysesKey = "analyses";  // how many, and the SHA-256 of their ids
constexpr std::string_view kBeganKey = "began";

// The batch file: the fingerprint, then when the batch began.
std::string text_of(const RecordBasis& fp, BatchStamp began) {
  KeyValues lines = fp;
  lines.emplace_back(kBeganKey, std::to_string(began));
  return key_values_text(kHead, lines);
}

// A regular file's text (no link followed), or nothing when there is none.
std::optional<std::string> read_regular(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error("cannot read " + file.string() + ": " + std::strerror(errno));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxBytes) {
    ::close(fd);
    throw Error(file.string() + " is not a batch file of this program; remove it");
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t r = ::read(fd, text.data() + got, text.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

struct BatchFile {
  RecordBasis fingerprint;
  BatchStamp began = 0;  // 0: a file of an earlier version, which says nothing of it
};

// The number a value starts with, read as std::stoull reads it (blanks and
// a sign before it, anything after it); none where it has none.
std::optional<unsigned long long> leading_number(const std::string& value) {
  const char* start = value.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(start, &end, 10);
  if (end == start || errno == ERANGE) return std::nullopt;
  return n;
}

BatchFile parse(const std::string& text, const fs::path& file) {
  const std::string not_ours = file.string() + " is not a batch file of this program; remove it";
  std::optional<KeyValues> lines = parse_key_values(text, kHead);
  if (!lines) throw Error(not_ours);
  BatchFile b;
  for (auto& [key, value] : *lines) {
    if (key == kBeganKey) {
      const std::optional<unsigned long long> began = leading_number(value);
      if (!began) throw Error(not_ours);
      b.began = *began;
    } else {
      b.fingerprint.emplace_back(std::move(key), std::move(value));
    }
  }
  return b;
}

// Whether every shard of the batch has run to its end under `digest`.
bool all_done(const fs::path& outputs, std::size_t count, const std::string& digest) {
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string> d;
    try {
      d = read_regular(done_file(outputs, i, count));
    } catch (const Error&) {
      return false;
    }
    if (!d || *d != digest + '\n') return false;
  }
  return true;
}

// Creates `file` with `text` only when no entry is there: a temporary,
// then a hard link to the name (which fails when the name is taken, also
// on NFS). False when the name was taken.
bool create_new(const fs::path& file, const std::string& text) {
  std::string name(1, '.');
  name += file.filename().string();
  name += ".new.";
  name += run_token();
  name += '.';
  name += std::to_string(::getpid());
  const fs::path temp = file.parent_path() / name;
  write_file_atomic(temp, text);
  const int r = ::link(temp.c_str(), file.c_str());
  const int err = errno;
  ::unlink(temp.c_str());
  if (r == 0) return true;
  if (err == EEXIST) return false;
  throw Error("cannot write " + file.string() + ": " + write_failure_reason(err));
}

}  // namespace

RecordBasis batch_fingerprint(std::size_t shards, const std::vector<AnalysisPair>& analyses,
                              const RecordBasis& outputs) {
  std::string ids;
  for (const AnalysisPair& p : analyses) ids += id_text(p.a_id) + ",";
  RecordBasis fp;
  fp.emplace_back(kShardsKey, std::to_string(shards));
  fp.emplace_back(kAnalysesKey, std::to_string(analyses.size()) + " " + sha256_hex(ids));
  fp.insert(fp.end(), outputs.begin(), outputs.end());
  return fp;
}

std::string fingerprint_differences(const RecordBasis& here, const RecordBasis& there) {
  std::map<std::string, std::string> theirs(there.begin(), there.end());
  std::string out;
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
  for (const auto& [key, value] : here) {
    const auto it = theirs.find(key);
    const std::string other = it == theirs.end() ? "absent" : it->second;
    if (it != theirs.end()) theirs.erase(it);
    if (other == value) continue;
    if (is_digest_key(key))
      add(key + " (its content differs)");
    else if (key == kAnalysesKey)
      add("the analyses of the batch (another list)");
    else
      add(key + " (" + value + " here, " + other + " there)");
  }
  for (const auto& [key, value] : theirs) add(key + " (absent here, " + value + " there)");
  return out;
}

BatchStamp join_batch(const fs::path& outputs, const Shard& shard,
                      const RecordBasis& fingerprint) {
  ensure_dir(folder(outputs));
  const fs::path file = batch_file(outputs, shard.count);
  const BatchStamp now = batch_stamp_now();
  const std::string text = text_of(fingerprint, now);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::optional<std::string> there = read_regular(file);
    if (!there) {
      if (create_new(file, text)) return now;
      continue;  // another shard was first: compare with its fingerprint
    }
    const BatchFile theirs = parse(*there, file);
    // The same batch (also one run again whole, or a shard of it again):
    // it keeps the time it began, which its blocks carry.
    if (theirs.fingerprint == fingerprint && theirs.began != 0) return theirs.began;
    if (all_done(outputs, shard.count, sha256_hex(*there))) {
      // The batch there is finished: this one follows it.
      write_file_atomic(file, text);
      if (read_regular(file) == text) return now;
      continue;
    }
    throw Error("shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
                ": the outputs folder holds an unfinished batch of " +
                std::to_string(shard.count) + " shards that differs from this one: " +
                fingerprint_differences(fingerprint, theirs.fingerprint) +
                ". Every shard of a batch must run with the same tables and options; to start "
                "a new batch in this folder instead, remove " + file.string());
  }
  throw Error("shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
              ": other shards keep changing " + file.string() + "; run again");
}

std::optional<BatchStamp> batch_began_there(const fs::path& outputs, const Shard& shard,
                                            const RecordBasis& fingerprint) {
  try {
    const std::optional<std::string> there = read_regular(batch_file(outputs, shard.count));
    if (!there) return std::nullopt;
    const BatchFile theirs = parse(*there, batch_file(outputs, shard.count));
    if (theirs.fingerprint != fingerprint || theirs.began == 0) return std::nullopt;
    return theirs.began;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void mark_shard_done(const fs::path& outputs, const Shard& shard, const RecordBasis& fingerprint,
                     BatchStamp began) {
  ensure_dir(folder(outputs));
  write_file_atomic(done_file(outputs, shard.index, shard.count),
                    sha256_hex(text_of(fingerprint, began)) + '\n');
}

}  // namespace duv
