// One analysis row of tbl_Saved_Analyses for the product zone model, with
// every column it reads: for the tests of the model and of its files.
#pragma once

#include <map>
#include <string>

#include "core/table.hpp"
#include "formats/csv.hpp"

namespace duv {
namespace {

using Cells = std::map<std::string, std::string>;

// One analysis row with every column the zone model reads; `over` replaces
// cells by name.
Table saved_row(const Cells& over = {}) {
  Cells c = {{"Analysis_ID", "12.1"},    {"Prod_Art", "Product"},   {"Product_ID", "101"},
             {"opt_DUV04", "2"},         {"opt_EM_R", "1"},         {"Environment_ID", "3"},
             {"opt_E1_EF_Method", "1"},  {"E0", "0"},               {"Dermal_Den", "1.05"},
             {"M_Chronic", "8.0"},       {"M_Acute", "12.5"},       {"Duration_Chronic", "10"},
             {"Duration_Acute", "15"},   {"Start_Time", "9"},       {"WF", "0.05"},
             {"MW", "150.2"},            {"VP", "0.35"},            {"Aerosol_Fraction", "0.06"},
             {"Em_R", "2.5"},            {"Vnf", "1.0"},            {"Vol_Zone1", "30.0"},
             {"Vol_Building", "300.0"},  {"AER_nf_ff", "402.0"},    {"AER_Zone1", "0.45"},
             {"AER_Zone2", "0.45"},      {"Q_z12", "107.0"},        {"CSATA", "2500.0"}};
  for (const auto& [k, v] : over) c[k] = v;
  std::string head, row;
  for (const auto& [k, v] : c) {
    head += (head.empty() ? "" : ",") + k;
    row += (row.empty() ? "" : ",") + v;
  }
  return parse_csv(head + "\n" + row + "\n", "tbl_Saved_Analyses");
}

}  // namespace
}  // namespace duv
