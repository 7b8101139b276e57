// The unit of every result from the one table: per-kg doses, per-person
// doses and concentrations told apart by name, whatever the inhalation
// model's label.
#include "results/output_units.hpp"

#include <gtest/gtest.h>

#include <string>

#include "results/post_processing.hpp"

namespace duv {
namespace {

TEST(OutputUnits, EachKindOfResultHasItsUnit) {
  const struct {
    std::string_view column, unit, ascii;
    OutputKind kind;
  } cases[] = {
      {"P_INH_2_Peak_Conc", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
      {"P_INH_1_Chronic_ADC_Zone1", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
      {"P_INH_2_Chronic_ADC_Zone2", "mg/m\u00B3", "mg/m3", OutputKind::Concentration},
      {"P_INH_2_Peak_Dose", "mg/day", "mg/day", OutputKind::DosePerPerson},
      {"P_INH_1_Chronic_Dose", "mg/day", "mg/day", OutputKind::DosePerPerson},
      // The background dose is per kg although its name ends like the
      // per-person dose's.
      {"P_INH_2_Background_Chronic_Dose", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"P_INH_2_Background_ADR", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"P_INH_2_ADR", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"A_INH1_Steady_State_Air_SVOC_Conc_ug_m3", "\u00B5g/m\u00B3", "ug/m3",
       OutputKind::Concentration},
      {"A_INH1_Steady_State_RP_SVOC_Conc_ug_mg", "\u00B5g/mg", "ug/mg", OutputKind::Concentration},
      {"A_ING3_Max_Dust_Ingestion_ADD", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"Total_Acute_ADR", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"Inhalation_CADD", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"Total_Chronic_Dermal_ADD", "mg/kg/day", "mg/kg/day", OutputKind::DosePerKg},
      {"Something_Else", "", "", OutputKind::Unknown},
  };
  for (const auto& c : cases) {
    const OutputUnit u = output_unit(c.column);
    EXPECT_EQ(u.unit, c.unit) << c.column;
    EXPECT_EQ(u.kind, c.kind) << c.column;
    EXPECT_EQ(output_unit_ascii(c.column), c.ascii) << c.column;
  }
}

// No model output, under either inhalation label, is left without a unit.
TEST(OutputUnits, EveryModelOutputHasOne) {
  for (const OutputColumn& oc : kOutputColumns)
    for (std::string_view label : {"P_INH_1", "P_INH_2"}) {
      std::string name(oc.name);
      if (name.starts_with("P_INH_1_2")) name.replace(0, 9, label);
      EXPECT_NE(output_unit(name).kind, OutputKind::Unknown) << name;
    }
  for (const char* total : {"Total_Acute_Dermal_ADR", "Total_Chronic_Dermal_ADD"})
    EXPECT_EQ(output_unit(total).kind, OutputKind::DosePerKg) << total;
}

}  // namespace
}  // namespace duv
