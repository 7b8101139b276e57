// The five input tables and the rules that find the rows of one analysis.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/table.hpp"

namespace duv {

struct Inputs {
  Table tbl_Analysis_Activity;
  Table tbl_Analysis_Receptors;
  Table tbl_Default_Product_Models_SVOC;
  Table tbl_Saved_Analyses;
  Table tbl_Analysis_Activity_InUse;

  // Analysis_ID of every row of tbl_Saved_Analyses (NaN where the cell is
  // empty, not a number or beyond +-kMaxAnalysisId) and whether the column
  // holds integers.
  std::vector<double> analysis_ids;
  bool ids_are_integers = false;

  // The rows of each id in a table keyed by Analysis_ID, in table order,
  // found in one pass (index_analysis_ids) instead of a pass over every row
  // for each analysis, which in a campaign of 100,000 analyses (millions of
  // activity rows) would cost more than the models. `rows`: the table's
  // row count when indexed; a table of another size is scanned instead.
  struct RowIndex {
    std::size_t rows = static_cast<std::size_t>(-1);
    std::unordered_map<double, std::vector<std::size_t>> of;
  };
  RowIndex saved_index, activity_index, in_use_index, receptor_index;
};

// The largest magnitude of an analysis id: 2^53 - 1. Ids are doubles in the
// tables, and from 2^53 on two whole numbers can read as the same double
// (9007199254740993 reads as 9007199254740992), so an id there would not be
// exact. Larger ids are refused on the command line, and a table row with
// one belongs to no root.
inline constexpr std::int64_t kMaxAnalysisId = (std::int64_t{1} << 53) - 1;

// Table names in reading order.
inline constexpr std::string_view kInputTables[] = {
    "tbl_Analysis_Activity", "tbl_Analysis_Receptors", "tbl_Default_Product_Models_SVOC",
    "tbl_Saved_Analyses", "tbl_Analysis_Activity_InUse"};

// Reads <dir>/<table>.csv for the five tables, in order. Throws duv::Error
// for a missing or unreadable file, one that is not a regular file, malformed
// CSV, tables that do not fit in memory, or a missing key column
// (Analysis_ID of the four analysis tables, Product_ID, Receptor_ID).
Inputs read_inputs(const std::filesystem::path& dir);

// The checks and the id index read_inputs makes once the tables are in:
// the key columns must exist; analysis_ids and ids_are_integers follow from
// the Analysis_ID column of tbl_Saved_Analyses, the row indexes from the
// Analysis_ID columns of the tables keyed by it.
void require_key_columns(const Inputs& in);
void index_analysis_ids(Inputs& in);

// One row of a table, read cell by cell. A cell is parsed on its own, so a
// bad cell in another analysis' row never affects this one. Errors name the
// table, the CSV line and the column.
class RowRef {
 public:
  RowRef(const Table& t, std::size_t row) : table_(&t), row_(row) {}
  const Table& table() const { return *table_; }
  std::size_t row() const { return row_; }

  bool has(std::string_view col) const { return table_->has(col); }
  // A number; an empty cell is NaN; text that is not a number is an error.
  double num(std::string_view col) const;
  // True or False; anything else (an empty cell included) is an error.
  bool flag(std::string_view col) const;
  // Integer part (toward zero) of a number; an empty cell is an error.
  std::int64_t code(std::string_view col) const;
  // The cell as text (numbers in number text).
  std::string text(std::string_view col) const;

  // The same readings where a cell may be absent or unreadable without that
  // being an error: empty where the reader above throws (a missing column,
  // a cell that is not a number, not True or False, or an empty flag).
  std::optional<double> maybe_num(std::string_view col) const;
  std::optional<bool> maybe_flag(std::string_view col) const;
  std::optional<std::string> maybe_text(std::string_view col) const;

  std::string where(std::string_view col) const;  // "tbl_X line N, column C"

 private:
  const Table* table_;
  std::size_t row_;
};

// Numbers of one column at the given rows, with the rules of RowRef::num.
std::vector<double> numbers_at(const Table& t, std::string_view col,
                               const std::vector<std::size_t>& rows);
// Flags of one column at the given rows, with the rules of RowRef::flag.
BoolVec flags_at(const Table& t, std::string_view col, const std::vector<std::size_t>& rows);

// First row of tbl_Saved_Analyses whose Analysis_ID equals a_id.
RowRef analysis_row(const Inputs& in, double a_id);
// All rows of tbl_Saved_Analyses whose Analysis_ID equals a_id.
std::vector<std::size_t> analysis_rows(const Inputs& in, double a_id);
// First row of tbl_Default_Product_Models_SVOC with the analysis' Product_ID.
RowRef product_row(const Inputs& in, double a_id);
// Rows of an activity table whose Analysis_ID equals root_a_id, in order.
std::vector<std::size_t> activity_rows(const Table& t, std::int64_t root_a_id);
// The same for a table of `in` (tbl_Analysis_Activity,
// tbl_Analysis_Activity_InUse or tbl_Analysis_Receptors), from its index.
std::vector<std::size_t> activity_rows(const Inputs& in, const Table& t, std::int64_t root_a_id);

// The text cells of a table that the files would not hold as they are
// (Table::text_flaws), one line each ("tbl_X line N, column C: ..."); after
// `max_lines` of them, one line counting the rest.
std::vector<std::string> text_flaw_lines(const Table& t, std::size_t max_lines = 10);

// a_id as the console shows it: an integer when the Analysis_ID column holds
// integers (12), otherwise number text of the double (12.0, 12.1).
std::string console_id(const Inputs& in, double a_id);

// A cell's text without the blanks and tabs around it.
std::string trimmed(std::string_view s);

}  // namespace duv
