#include "batch/record.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "results/post_processing.hpp"
#include "results/probabilistic.hpp"
#include "report/pages.hpp"
#include "core/error.hpp"
#include "formats/sha256.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr char kHead[] =
    "# duv_runner_multi: what the outputs of this analysis were computed from; --resume "
    "trusts them only while this holds";
constexpr std::uintmax_t kMaxRecordBytes = 1 << 20;

// The whole file, or nothing when it is no regular file, cannot be read or
// is larger than `limit`.
std::optional<std::string> read_record(const fs::path& file) {
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxRecordBytes)
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A record's text in its parts; none when it is not a record.
struct Parsed {
  RecordBasis basis;
  BatchStamp batch = 0;
  std::vector<RecordedFile> files;
};

bool whole_number(std::string_view text, unsigned long long& value) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A name a record may list: a plain name in the folder, or one in its
// DUV_Records.
bool listable(const std::string& name) {
  const std::string records = std::string(kRecordsFolder) + "/";
  const std::string plain = name.starts_with(records) ? name.substr(records.size()) : name;
  return !plain.empty() && plain != "." && plain != ".." &&
         plain.find('/') == std::string::npos;
}

std::optional<Parsed> parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHead) return std::nullopt;
  Parsed p;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, tab);
    if (key == "batch") {
      if (!p.files.empty() || !whole_number(std::string_view(line).substr(tab + 1), p.batch))
        return std::nullopt;
    } else if (key == "file") {
      // file <TAB> name <TAB> size <TAB> sha256
      const std::size_t b = line.find('\t', tab + 1);
      const std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
      if (c == std::string::npos) return std::nullopt;
      RecordedFile f;
      f.name = line.substr(tab + 1, b - tab - 1);
      unsigned long long size = 0;
      if (!whole_number(std::string_view(line).substr(b + 1, c - b - 1), size) ||
          !listable(f.name))
        return std::nullopt;
      f.size = size;
      f.sha256 = line.substr(c + 1);
      if (f.sha256.size() != 64) return std::nullopt;
      p.files.push_back(std::move(f));
    } else {
      if (!p.files.empty()) return std::nullopt;
      p.basis.emplace_back(key, line.substr(tab + 1));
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
  return std::string(kRecordsFolder) + "/Analysis_ID_" + file_id + ".txt";
}

RecordedFile recorded_file(const fs::path& folder, const std::string& name) {
  const fs::path file = folder / name;
  const std::optional<std::string> digest = file_sha256(file);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (!digest || ec) throw Error("cannot read " + file.string() + " back to record it");
  return {name, size, *digest};
}

RecordedFile recorded_text(const std::string& name, const std::string& text) {
  return {name, text.size(), sha256_hex(text)};
}

BatchStamp batch_stamp_now() {
  return static_cast<BatchStamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

std::string record_text(const RecordBasis& basis, BatchStamp batch,
                        const std::vector<RecordedFile>& files) {
  std::string out = kHead;
  out += '\n';
  for (const auto& [key, value] : basis) out += key + '\t' + value + '\n';
  out += "batch\t" + std::to_string(batch) + '\n';
  for (const RecordedFile& f : files)
    out += "file\t" + f.name + '\t' + std::to_string(f.size) + '\t' + f.sha256 + '\n';
  return out;
}

RecordCheck check_record(const fs::path& outputs, const std::string& file_id,
                         const RecordBasis& basis, const std::vector<std::string>& expected) {
  const std::optional<Parsed> p = read_parsed(outputs, file_id);
  if (!p) return {RecordFault::NoRecord, ""};
  if (p->basis != basis) return {RecordFault::OtherBasis, ""};
  for (const std::string& n : expected)
    if (std::none_of(p->files.begin(), p->files.end(),
                     [&](const RecordedFile& f) { return f.name == n; }))
      return {RecordFault::Missing, n};
  for (const RecordedFile& f : p->files) {
    const fs::path file = outputs / f.name;
    struct stat st{};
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

int commit_rank(const std::string& name, const std::string& file_id) {
  if (name == iterations_file_name(file_id)) return 1;
  if (name == probabilistic_workbook_name(file_id)) return 2;
  if (name == report_page_name(file_id)) return 3;
  if (name == results_workbook_name(file_id)) return 4;
  return 0;
}

}  // namespace duv
