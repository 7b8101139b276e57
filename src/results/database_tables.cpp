/*
 * Keeps one fixed list of the workbook sheets the results database stores, with each sheet's
 * table, owner, label column and part, and answers lookups by a linear scan of that list. Column
 * units come from the output-unit rules by column name.
 */
#include "results/database_tables.hpp"

#include <array>

#include "results/output_units.hpp"

namespace duv {
namespace {

// Both TWA sheets feed the twa table and are told apart by their part; every other entry has an
// empty part.
constexpr std::array<DatabaseTable, 11> kTables = {{
    {"CoverPage", "cover", TableOwner::Analysis, "Age_Group", ""},
    {"All_Models", "all_models", TableOwner::Analysis, "Age_Group", ""},
    {"TWA_Acute", "twa", TableOwner::Analysis, "Averaging_Time", "acute"},
    {"TWA_Chronic", "twa", TableOwner::Analysis, "Averaging_Time", "chronic"},
    {"Percentiles", "percentiles", TableOwner::Analysis, "Age_Group", ""},
    {"Sensitivity", "sensitivity", TableOwner::Analysis, "Parameter", ""},
    {"Sobol", "sobol", TableOwner::Analysis, "Parameter", ""},
    {"Uncertainty", "uncertainty", TableOwner::Analysis, "Age_Group", ""},
    {"Aggregate", "assessments", TableOwner::Assessment, "Age_Group", ""},
    {"Contributions", "contributions", TableOwner::Assessment, "Analysis_ID", ""},
    {"Risk", "risk", TableOwner::Assessment, "Route", ""},
}};

}  // namespace

std::span<const DatabaseTable> database_tables() { return kTables; }

const DatabaseTable* database_table_of(std::string_view sheet, TableOwner owner) {
  // The first entry matching both sheet and owner wins, so a sheet name must appear at most once
  // per owner.
  for (const DatabaseTable& t : kTables)
    if (t.sheet == sheet && t.owner == owner) return &t;
  return nullptr;
}

std::string_view owner_column(TableOwner owner) {
  return owner == TableOwner::Analysis ? "analysis_id" : "assessment_id";
}

std::string column_unit(std::string_view table, std::string_view column) {
  // The TWA rows name their unit (mg_m3 of a product's air, ug_m3 of an
  // article's): it varies by row.
  if (table == "cover" || table == "all_models" || table == "assessments")
    return std::string(output_unit_ascii(column));
  return "";
}

}  // namespace duv
