/*
 * Turns WorkbookSheets into the cells the workbook writer shows, then packs them into a versioned,
 * little-endian, length-prefixed byte stream that is gzip-compressed; decode_sheets reverses this.
 * Lengths and counts are 32-bit. A cell is a kind byte followed by the 8 bytes of a double (number
 * or logical), a length-prefixed text, or nothing (blank). Reader walks the decompressed bytes
 * with one cursor and checks each read against what remains, so a damaged file throws duv::Error
 * giving the byte offset.
 */
#include "formats/sheet_rows.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/gzip.hpp"
#include "formats/text_cells.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// A version in the magic: a file of another layout is refused, not misread.
constexpr std::string_view kMagic = "DUV sheet rows 1\n";

void put_u32(std::string& out, std::size_t v) {
  // Every length and count passes through here, so anything over 2^32 - 1 stops the encoding
  // instead of wrapping.
  if (v > 0xffffffffu) throw Error("a sheet too large to hand over (" + std::to_string(v) + ")");
  const auto x = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((x >> (8 * k)) & 0xff));
}

void put_text(std::string& out, std::string_view t) {
  put_u32(out, t.size());
  out.append(t);
}

void put_cell(std::string& out, const ShownCell& c) {
  out.push_back(static_cast<char>(c.kind));
  if (c.kind == ShownCell::Kind::Number || c.kind == ShownCell::Kind::Boolean) {
    std::uint64_t bits = 0;
    // The double's bits are copied whole, low byte first, so signed zero and NaN bits survive the
    // trip.
    std::memcpy(&bits, &c.number, sizeof bits);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xff));
  } else if (c.kind == ShownCell::Kind::Text) {
    put_text(out, c.text);
  }
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}
  std::uint32_t u32() {
    need(4);
    std::uint32_t x = 0;
    // Little-endian: bytes 01 01 00 00 read as 257.
    for (int k = 0; k < 4; ++k) x |= static_cast<std::uint32_t>(static_cast<unsigned char>(b_[at_ + k])) << (8 * k);
    at_ += 4;
    return x;
  }
  std::string text() {
    const std::size_t n = u32();
    need(n);
    std::string t(b_.substr(at_, n));
    at_ += n;
    return t;
  }
  ShownCell cell() {
    need(1);
    ShownCell c;
    const auto kind = static_cast<unsigned char>(b_[at_++]);
    if (kind > static_cast<unsigned char>(ShownCell::Kind::Boolean)) bad("a cell of unknown kind");
    c.kind = static_cast<ShownCell::Kind>(kind);
    if (c.kind == ShownCell::Kind::Number || c.kind == ShownCell::Kind::Boolean) {
      need(8);
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(b_[at_ + k])) << (8 * k);
      at_ += 8;
      std::memcpy(&c.number, &bits, sizeof bits);
    } else if (c.kind == ShownCell::Kind::Text) {
      c.text = text();
    }
    return c;
  }
  // A count of items that take at least `least` bytes each: one the rest of
  // the bytes cannot hold is a damaged file, not an allocation to attempt.
  std::size_t count(std::size_t least) {
    const std::size_t n = u32();
    // Dividing avoids overflow for a huge n. Example: 100 bytes left with least 12 allows at most
    // 8 items.
    if (least > 0 && n > (b_.size() - at_) / least) bad("a count larger than the file");
    return n;
  }
  bool done() const { return at_ == b_.size(); }
  [[noreturn]] void bad(const std::string& what) const {
    throw Error("the sheets' rows file is damaged: " + what + " at byte " + std::to_string(at_));
  }

 private:
  void need(std::size_t n) const {
    // Compares against what remains, which cannot overflow because at_ never passes the end.
    if (b_.size() - at_ < n) bad("it ends too soon");
  }
  std::string_view b_;
  std::size_t at_ = 0;
};

}  // namespace

ShownCell shown_cell(const WorkbookSheet& s, std::size_t c, std::size_t r) {
  ShownCell cell;
  // An empty text in a text column falls through to the checks below.
  if (s.is_text(c) && r < s.texts[c].size() && !s.texts[c][r].empty()) {
    cell.kind = ShownCell::Kind::Text;
    cell.text = cell_text(s.texts[c][r]);
    return cell;
  }
  if (s.is_boolean(c)) {
    // NaN or a row past the column's values is blank; any non-zero value shows as 1, so 2.5
    // becomes true.
    if (c < s.cols.size() && r < s.cols[c].size() && !std::isnan(s.cols[c][r])) {
      cell.kind = ShownCell::Kind::Boolean;
      cell.number = s.cols[c][r] != 0 ? 1 : 0;
    }
    return cell;
  }
  const double* number = s.number_at(c, r);
  // No value at (c, r) is blank; NaN stays a Number unless the sheet asks for blank NaN.
  if (!number || (std::isnan(*number) && s.blank_nan)) return cell;
  cell.kind = ShownCell::Kind::Number;
  cell.number = *number;
  return cell;
}

ShownCell shown_label(const WorkbookSheet& s, std::size_t r) {
  ShownCell cell;
  // A row without a text label shows its number when the sheet has label numbers, and blank when
  // that number is not finite; otherwise the label is text, even when empty.
  if (s.row_labels[r].empty() && !s.label_numbers.empty()) {
    if (std::isfinite(s.label_numbers[r])) {
      cell.kind = ShownCell::Kind::Number;
      cell.number = s.label_numbers[r];
    }
    return cell;
  }
  cell.kind = ShownCell::Kind::Text;
  cell.text = cell_text(s.row_labels[r]);
  return cell;
}

ShownSheet shown_sheet(const WorkbookSheet& s) {
  ShownSheet out;
  out.name = s.name;
  out.corner = cell_text(s.corner);
  for (const std::string& n : s.col_names) out.col_names.push_back(cell_text(n));
  for (std::size_t r = 0; r < s.row_labels.size(); ++r) {
    out.labels.push_back(shown_label(s, r));
    std::vector<ShownCell> row;
    row.reserve(s.col_names.size());
    for (std::size_t c = 0; c < s.col_names.size(); ++c) row.push_back(shown_cell(s, c, r));
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string encode_sheets(const std::vector<WorkbookSheet>& sheets) {
  std::string out(kMagic);
  out.reserve(8192);
  // Per sheet: name, corner, column count and names, row count, then for each row its label and
  // one cell per column; decode_sheets reads in the same order.
  put_u32(out, sheets.size());
  for (const WorkbookSheet& ws : sheets) {
    const ShownSheet s = shown_sheet(ws);
    put_text(out, s.name);
    put_text(out, s.corner);
    put_u32(out, s.col_names.size());
    for (const std::string& n : s.col_names) put_text(out, n);
    put_u32(out, s.rows.size());
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      put_cell(out, s.labels[r]);
      for (const ShownCell& c : s.rows[r]) put_cell(out, c);
    }
  }
  // The column names repeat in every analysis' file: compressed, a file
  // takes a third of the room for a few microseconds.
  return gzip_compress(out, 1);
}

std::vector<ShownSheet> decode_sheets(std::string_view gz) {
  std::string raw;
  try {
    // A gzip failure is rethrown with the same prefix as the format's own errors.
    raw = gzip_decompress(gz);
  } catch (const Error& e) {
    throw Error(std::string("the sheets' rows file is damaged: ") + e.what());
  }
  const std::string_view bytes = raw;
  if (!bytes.starts_with(kMagic))
    throw Error("the sheets' rows file is damaged: it does not begin as one");
  Reader in(bytes.substr(kMagic.size()));
  // Each sheet needs at least 12 bytes: the lengths of its name and corner, and its column count.
  std::vector<ShownSheet> sheets(in.count(12));
  for (ShownSheet& s : sheets) {
    s.name = in.text();
    s.corner = in.text();
    s.col_names.resize(in.count(4));
    for (std::string& n : s.col_names) n = in.text();
    // Each cell takes at least its kind byte, so a row needs at least one byte per column plus one
    // for its label.
    const std::size_t rows = in.count(1 + s.col_names.size());
    for (std::size_t r = 0; r < rows; ++r) {
      s.labels.push_back(in.cell());
      std::vector<ShownCell> row;
      row.reserve(s.col_names.size());
      for (std::size_t c = 0; c < s.col_names.size(); ++c) row.push_back(in.cell());
      s.rows.push_back(std::move(row));
    }
  }
  // Trailing bytes mean this is not the file that was written, so they are refused rather than
  // ignored.
  if (!in.done()) in.bad("bytes after the last sheet");
  return sheets;
}

}  // namespace duv
