// libFuzzer target: the CSV reader on arbitrary bytes. Any outcome other
// than a table or duv::Error is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    duv::Table t = duv::parse_csv(text, "fuzz.csv");
    for (const auto& c : t.columns())
      if (c.size() != t.rows()) __builtin_trap();
  } catch (const duv::Error&) {
  }
  return 0;
}
