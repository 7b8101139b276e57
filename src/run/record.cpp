/*
 * Writes and checks a per-analysis record of what that analysis' outputs were computed from, so
 * that --resume can reuse them. record_text lays the record out as a fixed head line, one
 * key-tab-value line per basis entry in its order, then one "file" line per output with its byte
 * size. record_trusted reads it back and accepts it only when the head and every basis line match
 * in order, each listed file is a regular file of exactly the recorded size that output_whole
 * finds complete, and every expected name is listed. recorded_basis returns just the basis lines.
 */
#include "run/record.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "results/post_processing.hpp"
#include "results/probabilistic.hpp"
#include "results/report.hpp"
#include "support/error.hpp"
#include "support/gzip.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr char kHead[] =
    "# duv_runner_multi: what the outputs of this analysis were computed from; --resume "
    "trusts them only while this holds";
// Records are small text files; anything over 1 MiB is refused unread.
constexpr std::uintmax_t kMaxRecordBytes = 1 << 20;

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole file, or nothing when it cannot be read or is larger than `limit`.
std::optional<std::string> read_whole(const fs::path& file, std::uintmax_t limit) {
  // The size is checked before opening, so an oversized file is never read into memory.
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Little-endian read: bytes 50 4b 05 06 give 0x06054b50, the end-record signature.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A ZIP archive's end of central directory record, within the last 64 kB
// (its comment's largest size), whose central directory lies before it.
bool zip_end_reads(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 22) return false;
  // 22 is the record's fixed size and 65535 its comment's largest size, so a 1000-byte file is
  // searched whole, from offset 978 backwards; the last signature in the file is found first.
  const std::streamoff tail = std::min<std::streamoff>(size, 22 + 65535);
  std::string buf(static_cast<std::size_t>(tail), '\0');
  in.seekg(size - tail);
  if (!in.read(buf.data(), tail)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  for (std::streamoff at = tail - 22; at >= 0; --at) {
    const unsigned char* e = b + at;
    if (le32(e) != 0x06054b50) continue;
    const std::uint32_t cd_size = le32(e + 12), cd_offset = le32(e + 16);
    const std::streamoff end_at = size - tail + at;
    // The central directory must be non-empty and end at or before the end record; a truncated
    // archive, whose recorded offset plus size run past where the record now sits, fails here.
    return static_cast<std::streamoff>(cd_offset) + cd_size <= end_at && cd_size > 0;
  }
  return false;
}

}  // namespace

std::string record_name(const std::string& file_id) {
  return std::string(kRecordsFolder) + "/Analysis_ID_" + file_id + ".txt";
}

std::string record_text(const RecordBasis& basis,
                        const std::vector<std::pair<std::string, std::uintmax_t>>& files) {
  std::string out = kHead;
  out += '\n';
  for (const auto& [key, value] : basis) out += key + '\t' + value + '\n';
  for (const auto& [name, size] : files) out += "file\t" + name + '\t' + std::to_string(size) + '\n';
  return out;
}

bool output_whole(const fs::path& file) {
  const std::string name = file.filename().string();
  // Workbooks get only the cheap ZIP tail check; .gz files are decompressed in full (up to 16
  // GiB), and any other file only has to be non-empty.
  if (ends_with(name, ".xlsx")) return zip_end_reads(file);
  if (ends_with(name, ".gz")) {
    const std::optional<std::string> gz = read_whole(file, std::uintmax_t{1} << 34);
    if (!gz) return false;
    try {
      gzip_decompress(*gz);
      return true;
    } catch (const Error&) {
      return false;
    }
  }
  std::error_code ec;
  // On error file_size returns the largest uintmax_t, which is above 0, so ec must be tested too.
  return fs::file_size(file, ec) > 0 && !ec;
}

bool record_trusted(const fs::path& outputs, const std::string& file_id, const RecordBasis& basis,
                    const std::vector<std::string>& expected) {
  struct stat st{};
  const fs::path at = outputs / record_name(file_id);
  // lstat rather than stat: a symbolic link at the record's path is not trusted.
  if (::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::optional<std::string> text = read_whole(at, kMaxRecordBytes);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  if (!std::getline(lines, line) || line != kHead) return false;
  // Basis lines must appear in the same order; a record with extra basis lines fails below, since
  // those lines do not start with "file".
  for (const auto& [key, value] : basis)
    if (!std::getline(lines, line) || line != key + '\t' + value) return false;
  std::vector<std::string> listed;
  while (std::getline(lines, line)) {
    // file <TAB> name <TAB> size
    const std::size_t a = line.find('\t'), b = line.rfind('\t');
    // b == a means a single tab, so the line lacks a name or a size.
    if (a == std::string::npos || b == a || line.compare(0, a, "file") != 0) return false;
    const std::string name = line.substr(a + 1, b - a - 1);
    std::uintmax_t size = 0;
    try {
      std::size_t used = 0;
      size = std::stoull(line.substr(b + 1), &used);
      // The digits must fill the rest of the line, so "12x" is rejected.
      if (used != line.size() - b - 1) return false;
    } catch (const std::exception&) {
      return false;
    }
    // A name with a slash could reach outside `outputs`, so it is rejected.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const fs::path file = outputs / name;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) != size || !output_whole(file))
      return false;
    listed.push_back(name);
  }
  // Files listed beyond `expected` are allowed; a missing expected one is not.
  for (const std::string& n : expected)
    if (std::find(listed.begin(), listed.end(), n) == listed.end()) return false;
  return true;
}

std::optional<RecordBasis> recorded_basis(const fs::path& outputs, const std::string& file_id) {
  struct stat st{};
  const fs::path at = outputs / record_name(file_id);
  if (::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::optional<std::string> text = read_whole(at, kMaxRecordBytes);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  if (!std::getline(lines, line) || line != kHead) return std::nullopt;
  RecordBasis basis;
  // The basis ends at the first "file" line; its entries are returned without being compared to
  // anything.
  while (std::getline(lines, line) && !line.starts_with("file\t")) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    basis.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return basis;
}

int commit_rank(const std::string& name, const std::string& file_id) {
  // Ranks 1 to 4 for the iterations file, probabilistic workbook, report page and results
  // workbook; any other name gets 0.
  if (name == iterations_file_name(file_id)) return 1;
  if (name == probabilistic_workbook_name(file_id)) return 2;
  if (name == report_page_name(file_id)) return 3;
  if (name == results_workbook_name(file_id)) return 4;
  return 0;
}

}  // namespace duv
