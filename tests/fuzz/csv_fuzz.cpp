// libFuzzer target: the CSV reader on arbitrary bytes. Any outcome other
// than a table or duv::Error is a fault. The same bytes read from a file in
// small chunks (the first byte picks the chunk size) must give the same
// table, or the same error.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/csv.hpp"

namespace {

bool same_cell(const duv::Column& a, const duv::Column& b, std::size_t r) {
  switch (a.kind()) {
    case duv::Kind::Double: {
      const double x = std::get<std::vector<double>>(a.data)[r];
      const double y = std::get<std::vector<double>>(b.data)[r];
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case duv::Kind::Integer:
      return std::get<std::vector<std::int64_t>>(a.data)[r] ==
             std::get<std::vector<std::int64_t>>(b.data)[r];
    case duv::Kind::Boolean: return std::get<duv::BoolVec>(a.data)[r] == std::get<duv::BoolVec>(b.data)[r];
    case duv::Kind::Text: return std::get<duv::TextVec>(a.data)[r] == std::get<duv::TextVec>(b.data)[r];
  }
  return false;
}

bool same_table(const duv::Table& a, const duv::Table& b) {
  if (a.column_names() != b.column_names() || a.rows() != b.rows()) return false;
  for (std::size_t c = 0; c < a.cols(); ++c) {
    const duv::Column& x = a.columns()[c];
    const duv::Column& y = b.columns()[c];
    if (x.kind() != y.kind()) return false;
    for (std::size_t r = 0; r < a.rows(); ++r)
      if (!same_cell(x, y, r)) return false;
  }
  for (std::size_t r = 0; r < a.rows(); ++r)
    if (a.line_of(r) != b.line_of(r)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  static const int fd = ::memfd_create("fuzz.csv", 0);
  if (fd < 0) __builtin_trap();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) !=
                                     static_cast<ssize_t>(text.size()))
    __builtin_trap();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string name = std::to_string(fd);  // what read_csv calls the file

  std::string whole_error, file_error;
  duv::Table whole, file;
  try {
    whole = duv::parse_csv(text, name);
    for (const auto& c : whole.columns())
      if (c.size() != whole.rows()) __builtin_trap();
  } catch (const duv::Error& e) {
    whole_error = e.what();
  }
  try {
    file = duv::read_csv(path, name, chunk);
  } catch (const duv::Error& e) {
    file_error = e.what();
  }
  if (whole_error != file_error) __builtin_trap();
  if (whole_error.empty() && !same_table(whole, file)) __builtin_trap();
  return 0;
}
