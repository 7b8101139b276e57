// One analysis, resolved once from the input tables: its own rows of every
// table, its model switches and its age groups' exposure factors. Every
// model reads the analysis from here, never from the tables again; it is
// also the one place where a parameter is overridden before a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "input/read_models.hpp"
#include "support/table.hpp"

namespace duv {

struct Analysis {
  std::int64_t root_a_id = 0;
  double a_id = 0;
  std::string console_id;  // as the console shows it (12, or 12.0 and 12.1)
  std::string file_id;     // as output file names carry it

  // The analysis' row of tbl_Saved_Analyses (one row; the source lines are
  // kept, so errors still name the table, line and column), and how many
  // rows carry its id (more than one cannot be modelled).
  Table saved;
  std::size_t saved_rows = 1;
  // Its product's row of tbl_Default_Product_Models_SVOC (one row).
  Table product;
  // The root's rows of both activity tables, in file order, and of
  // tbl_Analysis_Receptors in age-group order (one per age group).
  Table activity;
  Table activity_in_use;
  Table receptors;

  Models models;
  ExpFac exp_fac;

  RowRef row() const { return RowRef(saved, 0); }
  RowRef product_row() const { return RowRef(product, 0); }

  // Overrides: the value every model will read for a numeric parameter.
  // Cheap (one cell); the column need not hold numbers before. A receptor
  // parameter is set for one age group and its exposure factor follows.
  void set_param(std::string_view col, double value);
  void set_receptor_param(std::size_t age_group, std::string_view col, double value);
};

// Resolves analysis a_id of root root_a_id. Throws duv::Error naming the
// table, line and column of what is missing or malformed: a receptor row of
// an age group, the product row, a switch that is not True or False.
Analysis resolve_analysis(const Inputs& inputs, std::int64_t root_a_id, double a_id);

}  // namespace duv
