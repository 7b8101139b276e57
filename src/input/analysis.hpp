// One analysis, resolved once from the input tables: its own rows of every
// table, its model switches and its age groups' exposure factors. Every
// model reads the analysis from here, never from the tables again; it is
// also the one place where a parameter is overridden before a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/domains.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "input/read_models.hpp"
#include "input/schema.hpp"
#include "core/table.hpp"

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
  // rows carry its id, with their lines (more than one cannot be modelled
  // by the air models).
  Table saved;
  std::size_t saved_rows = 1;
  std::vector<std::size_t> saved_lines;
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

// "SAH", "Part_Time" or "Full_Time": chk_SAH, chk_Part_Time, chk_Full_Time
// tested in this order, the last true one wins. None true is an error.
std::string activity_pattern(const RowRef& analysis);

// Resolves analysis a_id of root root_a_id: its rows of every table, its
// switches and its exposure factors, and every cell that its models read
// (by the schema's readers, input/schema.hpp) checked as they will read
// it. Throws duv::Error naming the table, line and column of the first
// problem: a row that is missing (the analysis', an age group's, the
// product's); Prod_Art neither Product nor Article; a column read that is
// missing; a cell read that is not a value of its kind (a number, a code,
// True or False) or a number beyond the range of a double; a number
// outside its column's domain (input/domains.hpp), read or not; no
// activity pattern chosen where the activity tables are read; activity
// hours out of order. What the models check of the values they need (an
// empty cell one of them cannot do without, a volume they divide by) they
// check themselves.
Analysis resolve_analysis(const Inputs& inputs, std::int64_t root_a_id, double a_id);

// The same resolution, with every problem listed in `problems` instead of
// the first thrown: a cell found bad is listed and then read as empty (a
// switch as False, a missing column as an empty one), so that what lies
// behind it is checked too. Returns the analysis so read when its rows are
// there (its own, its age groups', its product's), else nullopt.
std::optional<Analysis> resolve_analysis(const Inputs& inputs, std::int64_t root_a_id,
                                         double a_id, std::vector<std::string>& problems);

}  // namespace duv
