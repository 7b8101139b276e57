/*
 * Writes, reads back and verifies the per-analysis record files that say what an analysis' outputs
 * were computed from. A record is key/value text under a fixed header: the basis lines, then the
 * batch stamp, then one file line per output with its name, size and SHA-256, and parse refuses
 * file lines followed by anything but more file lines. record_text produces this text. read_parsed
 * feeds check_record, recorded_basis and recorded_batch, and check_record compares the basis, the
 * expected names and each listed file's size and digest on disk. Any file that cannot be read or
 * parsed is treated as having no record.
 */
#include "batch/record.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "results/post_processing.hpp"
#include "results/probabilistic.hpp"
#include "report/pages.hpp"
#include "core/error.hpp"
#include "formats/sha256.hpp"
#include "run/outputs.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr char kHead[] =
    "# duv_runner_multi: what the outputs of this analysis were computed from; --resume "
    "trusts them only while this holds";
// 1 MiB. A larger file counts as no record, so a stray huge file is never read whole.
constexpr std::uintmax_t kMaxRecordBytes = 1 << 20;

// The whole file, or nothing when it is no regular file, cannot be read or
// is larger than `limit`.
std::optional<std::string> read_record(const fs::path& file) {
  struct stat st{};
  // lstat does not follow links, so a symbolic link at the record's path counts as no record.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxRecordBytes)
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a read error counts here; reaching the end of the file is expected.
  if (in.bad()) return std::nullopt;
  return text;
}

// A record's text in its parts; none when it is not a record.
struct Parsed {
  RecordBasis basis;
  BatchStamp batch = 0;
  std::vector<RecordedFile> files;
};

// The fields of a record after the lines of its basis: the batch, then a
// line per file.
constexpr std::string_view kBatchKey = "batch";
constexpr std::string_view kFileKey = "file";

std::optional<unsigned long long> whole_number(std::string_view text) {
  unsigned long long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stricter than std::strtoull: blanks and signs are refused, as are empty text, overflow and
  // trailing characters.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

// A name a record may list: a plain name in the folder, or one in its
// DUV_Records.
bool listable(const std::string& name) {
  const std::string records = std::string(kRecordsFolder) + "/";
  // A name is accepted plainly or with the records folder in front; anything else containing '/',
  // or an empty name, "." or "..", is refused. This keeps listed files in the outputs folder or
  // its records folder.
  const std::string plain = name.starts_with(records) ? name.substr(records.size()) : name;
  return !plain.empty() && plain != "." && plain != ".." &&
         plain.find('/') == std::string::npos;
}

// A file line's value: name <TAB> size <TAB> SHA-256.
std::string file_value(const RecordedFile& f) {
  // Tab-separated, for example "x.csv<TAB>1200<TAB>" followed by the 64-digit hex digest.
  return f.name + '\t' + std::to_string(f.size) + '\t' + f.sha256;
}
std::optional<RecordedFile> parse_file_value(std::string_view value) {
  const std::size_t b = value.find('\t');
  // Both tabs must be present; with only one, the line is refused.
  const std::size_t c = b == std::string_view::npos ? b : value.find('\t', b + 1);
  if (c == std::string_view::npos) return std::nullopt;
  RecordedFile f;
  f.name = value.substr(0, b);
  const std::optional<unsigned long long> size = whole_number(value.substr(b + 1, c - b - 1));
  if (!size || !listable(f.name)) return std::nullopt;
  f.size = *size;
  f.sha256 = value.substr(c + 1);
  // Only the digest's length is checked (64, the hex length of SHA-256), not its characters.
  if (f.sha256.size() != 64) return std::nullopt;
  return f;
}

std::optional<Parsed> parse(const std::string& text) {
  // Text that parse_key_values cannot read under this header gives no record.
  std::optional<KeyValues> lines = parse_key_values(text, kHead);
  if (!lines) return std::nullopt;
  Parsed p;
  for (auto& [key, value] : *lines) {
    // The basis first, then the batch, then the files.
    if (key == kBatchKey) {
      const std::optional<unsigned long long> batch = whole_number(value);
      // A batch line after a file line is refused. Several batch lines before the files are
      // allowed, and the last one wins.
      if (!p.files.empty() || !batch) return std::nullopt;
      p.batch = *batch;
    } else if (key == kFileKey) {
      std::optional<RecordedFile> f = parse_file_value(value);
      if (!f) return std::nullopt;
      p.files.push_back(std::move(*f));
    } else {
      // A basis line after a file line is refused, so a record's files always come last.
      if (!p.files.empty()) return std::nullopt;
      p.basis.emplace_back(std::move(key), std::move(value));
    }
  }
  return p;
}

std::optional<Parsed> read_parsed(const fs::path& outputs, const std::string& file_id) {
  const std::optional<std::string> text = read_record(outputs / record_name(file_id));
  if (!text) return std::nullopt;
  return parse(*text);
}

}  // namespace

std::string record_name(const std::string& file_id) {
  // For example, file id "12.1" gives "<records folder>/Analysis_ID_12.1.txt".
  return std::string(kRecordsFolder) + "/Analysis_ID_" + file_id + ".txt";
}

RecordedFile recorded_file(const fs::path& folder, const std::string& name) {
  const fs::path file = folder / name;
  const std::optional<std::string> digest = file_sha256(file);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  // A listed output that is missing or unreadable aborts the record with an Error rather than
  // recording a wrong size or digest.
  if (!digest || ec) throw Error("cannot read " + file.string() + " back to record it");
  return {name, size, *digest};
}

RecordedFile recorded_text(const std::string& name, const std::string& text) {
  return {name, text.size(), sha256_hex(text)};
}

BatchStamp batch_stamp_now() {
  // Nanoseconds since the epoch, so a later batch has a larger stamp as long as the system clock
  // does not go back.
  return static_cast<BatchStamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

std::string record_text(const RecordBasis& basis, BatchStamp batch,
                        const std::vector<RecordedFile>& files) {
  // The basis keeps its order; the batch and file lines follow, in the order parse requires.
  KeyValues lines = basis;
  lines.emplace_back(kBatchKey, std::to_string(batch));
  for (const RecordedFile& f : files) lines.emplace_back(kFileKey, file_value(f));
  return key_values_text(kHead, lines);
}

RecordCheck check_record(const fs::path& outputs, const std::string& file_id,
                         const RecordBasis& basis, const std::vector<std::string>& expected) {
  const std::optional<Parsed> p = read_parsed(outputs, file_id);
  // A missing, oversized, unreadable or malformed record all count as no record.
  if (!p) return {RecordFault::NoRecord, ""};
  // An ordered comparison: the same lines in another order count as another basis.
  if (p->basis != basis) return {RecordFault::OtherBasis, ""};
  // The first expected name the record does not list is the one reported.
  for (const std::string& n : expected)
    if (std::none_of(p->files.begin(), p->files.end(),
                     [&](const RecordedFile& f) { return f.name == n; }))
      return {RecordFault::Missing, n};
  for (const RecordedFile& f : p->files) {
    const fs::path file = outputs / f.name;
    struct stat st{};
    // A listed file that is gone is reported as missing; a link or other non-regular file is
    // reported as changed.
    if (::lstat(file.c_str(), &st) != 0) return {RecordFault::Missing, f.name};
    // The size first: most replacements show there without reading a byte.
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) != f.size ||
        file_sha256(file) != f.sha256)
      return {RecordFault::Changed, f.name};
  }
  return {};
}

std::optional<RecordBasis> recorded_basis(const fs::path& outputs, const std::string& file_id) {
  std::optional<Parsed> p = read_parsed(outputs, file_id);
  if (!p) return std::nullopt;
  return std::move(p->basis);
}

std::optional<BatchStamp> recorded_batch(const fs::path& outputs, const std::string& file_id) {
  const std::optional<Parsed> p = read_parsed(outputs, file_id);
  if (!p) return std::nullopt;
  return p->batch;
}

std::string kept_name(const std::string& name) {
  // Sheet-row files live in the records folder; any other name stays as it is.
  return is_sheet_rows_name(name) ? std::string(kRecordsFolder) + "/" + name : name;
}

int commit_rank(const std::string& name, const std::string& file_id) {
  // These four outputs rank 1 to 4 in this order; any other name ranks 0.
  if (name == iterations_file_name(file_id)) return 1;
  if (name == probabilistic_workbook_name(file_id)) return 2;
  if (name == report_page_name(file_id)) return 3;
  if (name == results_workbook_name(file_id)) return 4;
  return 0;
}

}  // namespace duv
