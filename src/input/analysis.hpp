// One analysis, resolved once from the input tables: its own rows of every
// table, its model switches and its age groups' exposure factors. Every
// model reads the analysis from here, never from the tables again; it is
// also the one place where a parameter is overridden before a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/domains.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "input/read_models.hpp"
#include "input/schema.hpp"
#include "support/table.hpp"

namespace duv {

// The analysis row as the models read it: a RowRef that also notes every
// empty cell read as a number (not-a-number from there on), so a result
// that ends up not a number can be traced to the cells behind it.
class ParamRow {
 public:
  ParamRow(const Table& t, std::vector<std::string>* empty_reads)
      : ref_(t, 0), empty_reads_(empty_reads) {}
  operator const RowRef&() const { return ref_; }

  bool has(std::string_view col) const { return ref_.has(col); }
  double num(std::string_view col) const;
  bool flag(std::string_view col) const { return ref_.flag(col); }
  std::int64_t code(std::string_view col) const { return ref_.code(col); }
  std::string text(std::string_view col) const { return ref_.text(col); }
  std::string where(std::string_view col) const { return ref_.where(col); }

 private:
  RowRef ref_;
  std::vector<std::string>* empty_reads_;
};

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

  // Where each empty cell read as a number stands ("tbl_X line N, column
  // C"): the exposure factors' at resolution, the analysis row's as the
  // models read them.
  mutable std::vector<std::string> empty_reads;

  // The columns of the analysis row that its models read in its last
  // evaluation, in the schema's order (what the report lists): the cells
  // looked up between clear_reads() and note_reads().
  mutable std::vector<std::string> inputs_read;
  void clear_reads() const { saved.clear_lookups(); }
  void note_reads() const;

  ParamRow row() const { return ParamRow(saved, &empty_reads); }
  RowRef product_row() const { return RowRef(product, 0); }

  // Overrides: the value every model will read for a numeric parameter.
  // Cheap (one cell); the column need not hold numbers before. A receptor
  // parameter is set for one age group and its exposure factor follows.
  void set_param(std::string_view col, double value);
  void set_receptor_param(std::size_t age_group, std::string_view col, double value);
};

// What decides which columns of the analysis row its models read.
ReadContext read_context(const Analysis& an);

// The parameter `col` of `row`, checked against its domain. An empty cell
// passes as not-a-number (the results then name it); a number outside the
// domain throws duv::Error naming the cell.
double in_domain(const ParamRow& row, std::string_view col, Domain d, std::string_view what);

// An activity table's rows of one root are the hours of the day in order.
// Where the table has an Hour column it must say so: 1 to 24 as the front
// end numbers them (0 to 23 is taken too), once each and in order. Rows in
// another order would silently shift every hour's location. `rows`: the
// root's rows of the table, in file order; throws duv::Error naming the
// first row out of place.
void check_hours(const Table& rows, std::int64_t root_a_id);

// Resolves analysis a_id of root root_a_id. Throws duv::Error naming the
// table, line and column of what is missing or malformed: a receptor row of
// an age group, the product row, a switch that is not True or False, a
// number outside its column's domain (input/domains.hpp).
Analysis resolve_analysis(const Inputs& inputs, std::int64_t root_a_id, double a_id);

}  // namespace duv
