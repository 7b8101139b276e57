// The unit of every result the outputs show: the cover table's doses, the
// all-models table's doses, per-person doses and concentrations. One table
// of name patterns serves the pages, the summaries and our own workbooks,
// so a result never shows without its unit or with another's.
#pragma once

#include <string>
#include <string_view>

namespace duv {

// What a result is, which decides how it may be compared or added.
enum class OutputKind {
  DosePerKg,      // mg per kg body weight per day
  DosePerPerson,  // mg per person per day
  Concentration,  // in air, or of the chemical on particles
  Unknown,
};

struct OutputUnit {
  std::string_view unit;  // as the pages show it (UTF-8), "" when unknown
  OutputKind kind = OutputKind::Unknown;
};

// The unit of a cover-table or all-models column (P_INH_1 and P_INH_2
// alike), by the first rule of the table its name matches.
OutputUnit output_unit(std::string_view column);

// The unit as plain ASCII, for workbooks and text files ("mg/kg/day",
// "mg/m3", "ug/mg"); "" when unknown.
std::string_view output_unit_ascii(std::string_view column);

// A unit as the pages write it (UTF-8: "µg/m³") in plain ASCII ("ug/m3"),
// as workbooks and text files carry units.
std::string ascii_unit(std::string_view unit);

}  // namespace duv
