#include "results/output_units.hpp"

#include <utility>

namespace duv {
namespace {

struct UnitRule {
  std::string_view suffix;  // the column name ends with it
  std::string_view unit, ascii;
  OutputKind kind;
};

constexpr std::string_view kPerKg = "mg/kg/day";

// First match wins: the per-person and background doses and the
// concentrations before the generic dose endings.
constexpr UnitRule kRules[] = {
    // P_INH_x: peak exposure concentration of the acute day and the chronic
    // average concentration of each zone.
    {"_Peak_Conc", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
    {"_Chronic_ADC_Zone1", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
    {"_Chronic_ADC_Zone2", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
    // P_INH_x: doses per person; the background dose is per kg.
    {"_Peak_Dose", "mg/day", "mg/day", OutputKind::DosePerPerson},
    {"_Background_Chronic_Dose", kPerKg, kPerKg, OutputKind::DosePerKg},
    {"_Chronic_Dose", "mg/day", "mg/day", OutputKind::DosePerPerson},
    // Concentrations that carry their unit in their name.
    {"_ug_m3", "\u00B5g/m\u00B3", "ug/m3", OutputKind::Concentration},
    {"_ug_mg", "\u00B5g/mg", "ug/mg", OutputKind::Concentration},
    {"_mg_m3", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
    // Doses per kg body weight per day: acute dose rates, chronic and
    // lifetime average daily doses.
    {"ADR", kPerKg, kPerKg, OutputKind::DosePerKg},
    {"ADD", kPerKg, kPerKg, OutputKind::DosePerKg},
};

const UnitRule* rule_of(std::string_view column) {
  for (const UnitRule& r : kRules)
    if (column.ends_with(r.suffix)) return &r;
  return nullptr;
}

}  // namespace

OutputUnit output_unit(std::string_view column) {
  const UnitRule* r = rule_of(column);
  return r ? OutputUnit{r->unit, r->kind} : OutputUnit{};
}

std::string_view output_unit_ascii(std::string_view column) {
  const UnitRule* r = rule_of(column);
  return r ? r->ascii : std::string_view();
}

std::string ascii_unit(std::string_view unit) {
  static constexpr std::pair<std::string_view, std::string_view> kMarks[] = {
      {"\u00B3", "3"}, {"\u00B2", "2"}, {"\u00B5", "u"}, {"\u03BC", "u"}};
  std::string out;
  for (std::size_t i = 0; i < unit.size();) {
    bool replaced = false;
    for (const auto& [mark, plain] : kMarks)
      if (unit.substr(i).starts_with(mark)) {
        out += plain;
        i += mark.size();
        replaced = true;
        break;
      }
    if (!replaced) out += unit[i++];
  }
  return out;
}

}  // namespace duv
