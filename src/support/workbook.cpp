/*
 * Writes named sheets to an xlsx file in two passes, both on a temporary file that replaces the
 * target only on success. First libxlsxwriter writes each sheet with the column names in row 0,
 * the row labels in column 0 and the values from cell (1, 1) on, while its stderr output is sent
 * to /dev/null. Then the written zip package is read back and rebuilt entry by entry: each
 * worksheet part is unpacked, the value of each finite numeric cell is replaced with its shortest
 * exact text, and the part is packed again. Each failure ends as an Error that names the target
 * file.
 */
#include "support/workbook.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/table.hpp"

namespace duv {
namespace {

// Owns the libxlsxwriter workbook; closing frees it and writes the file.
class LxwBook {
 public:
  // workbook_new may return null, and write_workbook checks for that through get().
  explicit LxwBook(const std::filesystem::path& temp) : wb_(workbook_new(temp.c_str())) {}
  ~LxwBook() {
    if (wb_) workbook_close(wb_);  // error path only: the temporary is dropped anyway
  }
  LxwBook(const LxwBook&) = delete;
  LxwBook& operator=(const LxwBook&) = delete;
  lxw_workbook* get() const { return wb_; }
  // Nulls the pointer so the destructor does not close the workbook a second time.
  lxw_error close() {
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    return err;
  }

 private:
  lxw_workbook* wb_;
};

// libxlsxwriter reports its own failures on stderr. Ours name the analysis
// and the file in one line, so the library's lines are held back while it
// works (a worker is single-threaded; nothing else writes meanwhile).
class QuietStderr {
 public:
  // Flushes first, so that pending text still reaches the real stderr. When dup or open fails, fd
  // 2 is left as it is.
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  // Flushes what the library buffered into /dev/null before fd 2 is pointed back at the saved
  // descriptor.
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw Error("cannot write " + file.string() + ": " + what);
}

void check(lxw_error err, const std::filesystem::path& file, const std::string& sheet,
           const char* what) {
  if (err != LXW_NO_ERROR)
    fail(file, std::string(what) + " in sheet " + sheet + ": " + lxw_strerror(err));
}

// Checks the sheet's shape before anything is added to the workbook. For example, two columns and
// three labels put values in rows 1 to 3 of columns 1 and 2, while cell (0, 0) stays empty.
void write_sheet(lxw_workbook* wb, const WorkbookSheet& s, const std::filesystem::path& file) {
  if (s.cols.size() != s.col_names.size())
    fail(file, "sheet " + s.name + " has " + std::to_string(s.col_names.size()) +
                   " column names for " + std::to_string(s.cols.size()) + " columns");
  for (std::size_t c = 0; c < s.cols.size(); ++c)
    if (s.cols[c].size() != s.row_labels.size())
      fail(file, "sheet " + s.name + ", column " + s.col_names[c] + " has " +
                     std::to_string(s.cols[c].size()) + " values for " +
                     std::to_string(s.row_labels.size()) + " rows");
  // The +1 counts the header row and the label column.
  if (s.cols.size() + 1 > LXW_COL_MAX || s.row_labels.size() + 1 > LXW_ROW_MAX)
    fail(file, "sheet " + s.name + " is larger than a worksheet");

  lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
  if (!ws) fail(file, "cannot add the sheet '" + s.name + "'");

  for (std::size_t c = 0; c < s.col_names.size(); ++c)
    check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c + 1), s.col_names[c].c_str(),
                                 nullptr),
          file, s.name, "column name");
  for (std::size_t r = 0; r < s.row_labels.size(); ++r)
    check(worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1), 0, s.row_labels[r].c_str(),
                                 nullptr),
          file, s.name, "row label");
  for (std::size_t c = 0; c < s.cols.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c + 1);
    for (std::size_t r = 0; r < s.cols[c].size(); ++r) {
      const auto row = static_cast<lxw_row_t>(r + 1);
      const double v = s.cols[c][r];
      // NaN and infinities have no numeric cell, so they are written as text ("nan", "inf",
      // "-inf"). Such string cells are left alone later by exact_numbers.
      if (std::isfinite(v)) {
        check(worksheet_write_number(ws, row, col, v, nullptr), file, s.name, "value");
      } else {
        check(worksheet_write_string(ws, row, col, number_text(v).c_str(), nullptr), file,
              s.name, "value");
      }
    }
  }
  for (std::size_t c = 0; c < s.col_widths.size() && c < s.cols.size(); ++c) {
    const double w = s.col_widths[c];
    // Zero, negative and NaN widths leave the column at its default width, and any width above 255
    // is cut down to 255.
    if (!(w > 0)) continue;
    const auto col = static_cast<lxw_col_t>(c + 1);
    check(worksheet_set_column(ws, col, col, std::min(w, 255.0), nullptr), file, s.name,
          "column width");
  }
}


// ---- exact numbers ----
//
// The writer library prints numbers with 16 significant digits, which does
// not always read back as the same double (0.058890935305238055 would be
// stored as 0.05889093530523806). After the library has written the file,
// the numeric cells of each worksheet part are given the shortest text that
// reads back exactly; the rest of the package is copied unchanged.

std::uint32_t get16(const std::string& b, std::size_t at) {
  // A read past the end throws, and write_workbook reports that as a failure to store exact
  // numbers. Values are little-endian, as in zip headers.
  if (at + 2 > b.size()) throw std::out_of_range("zip");
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t get32(const std::string& b, std::size_t at) {
  return get16(b, at) | get16(b, at + 2) << 16;
}
void put16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// Raw deflate, as zip entries store it (negative window bits mean no zlib header). The output is
// sized to the uncompressed size in the central directory and must be filled exactly.
std::string inflate_raw(const std::string& in, std::size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflate");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END || z.total_out != size) throw std::runtime_error("inflate");
  return out;
}

// deflateBound sizes the buffer so that a single Z_FINISH call finishes the stream.
std::string deflate_raw(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// "B12" -> (column 1, row 11), 0-based.
bool parse_ref(std::string_view ref, std::size_t& col, std::size_t& row) {
  std::size_t i = 0, c = 0, r = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') c = c * 26 + (ref[i++] - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<std::size_t>(ref[i] - '0');
  }
  if (c == 0 || r == 0) return false;
  col = c - 1;
  row = r - 1;
  return true;
}

// Rewrites the value of every numeric cell of one worksheet part.
std::string exact_numbers(const std::string& xml, const WorkbookSheet& s) {
  // A cell counts as numeric when its tag has no t= attribute, is not self-closing, and is
  // followed at once by <v>. Sheet row and column 0 hold labels, so cell C4 (col 2, row 3) maps to
  // s.cols[1][2].
  std::string out;
  // Leaves room for values whose exact text is longer than the library's.
  out.reserve(xml.size() + xml.size() / 8);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t c = xml.find("<c r=\"", pos);
    if (c == std::string::npos) break;
    const std::size_t ref_end = xml.find('"', c + 6);
    const std::size_t tag_end = xml.find('>', c);
    if (ref_end == std::string::npos || tag_end == std::string::npos) break;
    const std::string_view tag(xml.data() + c, tag_end - c);
    const std::string v_open = "<v>";
    std::size_t col, row;
    const bool numeric = tag.find(" t=\"") == std::string_view::npos && tag.back() != '/' &&
                         xml.compare(tag_end + 1, v_open.size(), v_open) == 0 &&
                         parse_ref(std::string_view(xml).substr(c + 6, ref_end - c - 6), col, row);
    // Cells that are not rewritten are copied unchanged up to and including their '>'.
    if (!numeric || col == 0 || row == 0 || col - 1 >= s.cols.size() ||
        row - 1 >= s.cols[col - 1].size() || !std::isfinite(s.cols[col - 1][row - 1])) {
      out.append(xml, pos, tag_end + 1 - pos);
      pos = tag_end + 1;
      continue;
    }
    const std::size_t v_start = tag_end + 1 + v_open.size();
    const std::size_t v_end = xml.find("</v>", v_start);
    if (v_end == std::string::npos) break;
    out.append(xml, pos, v_start - pos);
    append_number(out, s.cols[col - 1][row - 1]);
    // Only the old digits are dropped. "</v>" is copied with the next append.
    pos = v_end;
  }
  out.append(xml, pos, std::string::npos);
  return out;
}

// Rewrites the package at `path` with exact numbers in the worksheets.
void write_exact_numbers(const std::filesystem::path& path, const std::vector<WorkbookSheet>& sheets) {
  std::string zip;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the written package");
    zip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (zip.size() < 22) throw std::runtime_error("package too short");
  // The end-of-central-directory record is 22 bytes plus any archive comment, so the search for
  // its signature starts at the last place it fits and goes backwards.
  std::size_t eocd = zip.size() - 22;
  while (get32(zip, eocd) != 0x06054b50) {
    if (eocd == 0) throw std::runtime_error("no end of central directory");
    --eocd;
  }
  // Total entry count at offset 10 and start of the central directory at offset 16 of that record.
  const std::size_t entries = get16(zip, eocd + 10);
  std::size_t cd = get32(zip, eocd + 16);

  std::string body, dir;
  for (std::size_t e = 0; e < entries; ++e) {
    if (get32(zip, cd) != 0x02014b50) throw std::runtime_error("bad central directory");
    const std::size_t name_len = get16(zip, cd + 28), extra_len = get16(zip, cd + 30),
                      comment_len = get16(zip, cd + 32);
    const std::string name = zip.substr(cd + 46, name_len);
    const std::uint32_t method = get16(zip, cd + 10);
    std::uint32_t crc = get32(zip, cd + 16);
    std::size_t csize = get32(zip, cd + 20), usize = get32(zip, cd + 24);
    const std::size_t local = get32(zip, cd + 42);
    if (get32(zip, local) != 0x04034b50) throw std::runtime_error("bad local header");
    // The local name and extra lengths can differ from the central ones, so the data offset is
    // taken from the local header.
    const std::size_t data = local + 30 + get16(zip, local + 26) + get16(zip, local + 28);
    if (data + csize > zip.size()) throw std::runtime_error("entry past the end");
    std::string payload = zip.substr(data, csize);

    // xl/worksheets/sheet<N>.xml holds the N-th sheet.
    const std::string prefix = "xl/worksheets/sheet", suffix = ".xml";
    if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      // "xl/worksheets/sheet2.xml" gives 2, which is sheets[1]. Digits that do not parse give 0,
      // and that part is left unchanged.
      const std::size_t n = static_cast<std::size_t>(
          std::atoi(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()).c_str()));
      if (n >= 1 && n <= sheets.size()) {
        // Method 0 is stored and Z_DEFLATED (8) is deflate. A part is rewritten only with one of
        // these two.
        if (method != Z_DEFLATED && method != 0) throw std::runtime_error("unknown compression");
        std::string xml = method == 0 ? payload : inflate_raw(payload, usize);
        xml = exact_numbers(xml, sheets[n - 1]);
        payload = method == 0 ? xml : deflate_raw(xml);
        usize = xml.size();
        csize = payload.size();
        // The CRC is taken over the uncompressed XML, as zip requires.
        crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size())));
      }
    }
    // A data descriptor that followed the data is not copied, because payload is exactly csize
    // bytes.
    const std::uint32_t flags = get16(zip, cd + 8) & ~0x8u;  // sizes are in the header
    const std::size_t offset = body.size();
    put32(body, 0x04034b50);
    put16(body, get16(zip, cd + 6));  // version needed
    put16(body, flags);
    put16(body, method);
    put16(body, get16(zip, cd + 12));  // time
    put16(body, get16(zip, cd + 14));  // date
    put32(body, crc);
    put32(body, static_cast<std::uint32_t>(csize));
    put32(body, static_cast<std::uint32_t>(usize));
    put16(body, static_cast<std::uint32_t>(name_len));
    // Extra fields are dropped in the local and the central header alike, so the data starts right
    // after the name.
    put16(body, 0);
    body += name;
    body += payload;

    put32(dir, 0x02014b50);
    dir.append(zip, cd + 4, 4);  // versions made by / needed
    put16(dir, flags);
    dir.append(zip, cd + 10, 6);  // method, time, date
    put32(dir, crc);
    put32(dir, static_cast<std::uint32_t>(csize));
    put32(dir, static_cast<std::uint32_t>(usize));
    put16(dir, static_cast<std::uint32_t>(name_len));
    put16(dir, 0);
    put16(dir, static_cast<std::uint32_t>(comment_len));
    dir.append(zip, cd + 34, 8);  // disk, internal and external attributes
    put32(dir, static_cast<std::uint32_t>(offset));
    dir += name;
    dir.append(zip, cd + 46 + name_len + extra_len, comment_len);
    // Moves to the next central record: 46 fixed bytes plus name, extra and comment.
    cd += 46 + name_len + extra_len + comment_len;
  }
  // The rebuilt directory follows the last entry. The end record gives disk numbers 0, the entry
  // count twice (this disk, total), the directory's size and offset, and an empty comment.
  const std::size_t dir_offset = body.size();
  body += dir;
  put32(body, 0x06054b50);
  put16(body, 0);
  put16(body, 0);
  put16(body, static_cast<std::uint32_t>(entries));
  put16(body, static_cast<std::uint32_t>(entries));
  put32(body, static_cast<std::uint32_t>(dir.size()));
  put32(body, static_cast<std::uint32_t>(dir_offset));
  put16(body, 0);

  // Overwrites the temporary file in place. Checking after close catches failed writes too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot rewrite the package");
}

}  // namespace

// Width in characters: the longer of the name and each value's number text. Name "x" with values
// 0.5 and 12 gives "12.0", so 4.
std::size_t column_width(std::string_view name, std::span<const double> values) {
  std::size_t w = name.size();
  std::string text;
  for (double v : values) {
    text.clear();
    append_number(text, v);
    w = std::max(w, text.size());
  }
  return w;
}

void write_workbook(const std::filesystem::path& file, const std::vector<WorkbookSheet>& sheets) {
  const std::filesystem::path temp = temp_path_for(file);
  try {
    // quiet is built before book, so book is destroyed first and any output from closing it on an
    // error path is still silenced.
    QuietStderr quiet;
    LxwBook book(temp);
    if (!book.get()) fail(file, "cannot start a workbook");
    for (const WorkbookSheet& s : sheets) write_sheet(book.get(), s, file);
    const lxw_error err = book.close();
    if (err != LXW_NO_ERROR) fail(file, lxw_strerror(err));
    try {
      write_exact_numbers(temp, sheets);
    } catch (const std::exception& e) {
      fail(file, std::string("cannot store exact numbers: ") + e.what());
    }
  } catch (...) {
    // Any failure removes the temporary file and rethrows, so the target is replaced only after
    // both passes succeed.
    remove_temp(temp);
    throw;
  }
  commit_temp(temp, file);
}

}  // namespace duv
