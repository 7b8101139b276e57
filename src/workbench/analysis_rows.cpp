/*
 * Builds the table edits that copy, create or delete a saved analysis in a snapshot of the input
 * tables, without changing the snapshot itself. Rows belong to an analysis through their
 * Analysis_ID: the saved-analysis row, distribution and correlation rows carry the exact id, while
 * activity, in-use and receptor rows carry the root (the whole-number part) that a root and its
 * variants share. copy_analysis and empty_analysis return the new id with Append edits,
 * delete_analysis returns Remove edits by row index.
 */
#include "workbench/analysis_rows.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "input/assessments.hpp"
#include "input/schema.hpp"
#include "input/uncertainty.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// Null when the snapshot has no table of that name; the optional tables below are then skipped.
const EditableCsv* table_of(const TableSnapshot& s, std::string_view name) {
  const auto it = s.tables.find(std::string(name));
  return it == s.tables.end() ? nullptr : it->second.get();
}

bool has_column(const EditableCsv& t, std::string_view c) {
  return std::find(t.header().begin(), t.header().end(), c) != t.header().end();
}

// The row's Analysis_ID as a number; NaN where it holds none.
double id_at(const EditableCsv& t, std::size_t row) {
  double v = 0;
  return parse_number(t.cell(row, "Analysis_ID"), v) ? v : std::nan("");
}

// Rows of `t` whose Analysis_ID is one of `ids`.
std::vector<std::size_t> rows_with(const EditableCsv& t, const std::set<double>& ids) {
  std::vector<std::size_t> rows;
  // A table without an Analysis_ID column holds no rows of any analysis, so copies and removals
  // pass it by.
  if (!has_column(t, "Analysis_ID")) return rows;
  for (std::size_t r = 0; r < t.row_count(); ++r)
    if (ids.count(id_at(t, r))) rows.push_back(r);
  return rows;
}

// Appends of copies of `rows` of `t` with Analysis_ID `id` (and, where
// given, Analysis_Name `name`).
void copy_rows(const EditableCsv& t, const std::vector<std::size_t>& rows, const std::string& id,
               const std::string& name, std::vector<TableEdit>& edits) {
  for (std::size_t r : rows) {
    TableEdit e;
    e.kind = TableEdit::Kind::Append;
    e.table = t.table_name();
    for (const std::string& c : t.header()) {
      std::string v = t.cell(r, c);
      if (c == "Analysis_ID") v = id;
      // An empty name keeps each row's own Analysis_Name, as the dependent tables need.
      if (c == "Analysis_Name" && !name.empty()) v = name;
      e.values.emplace_back(c, std::move(v));
    }
    edits.push_back(std::move(e));
  }
}

}  // namespace

namespace {

// A free id: the next root after the largest, or the next free variant of
// `from`'s root.
double free_id(const EditableCsv& saved, double from, bool variant) {
  std::set<double> ids;
  for (std::size_t r = 0; r < saved.row_count(); ++r) ids.insert(id_at(saved, r));
  // Variants share the root: from 12.3 the root is 12, and its variants are sought among 12.x.
  const double root = std::trunc(from);
  double id = 0;
  if (variant) {
    // 12.1 to 12.9, then 12.11 to 12.99 (12.10 would read as 12.1).
    for (int k = 1; k < 100 && id == 0; ++k) {
      // Skips 20, 30, … 90 as well as 10, since each of these would print as an id already tried
      // (12.2, 12.3, …).
      if (k >= 10 && k % 10 == 0) continue;
      double v = 0;
      parse_number(id_text(root) + "." + std::to_string(k), v);
      if (!ids.count(v)) id = v;
    }
    if (id == 0) throw Error("analysis " + id_text(root) + " has no free variant id left");
  } else {
    double top = 0;
    // Ids 3, 7 and 12.4 give a top of 12 and a new root 13; ids that are not numbers count for
    // nothing.
    for (double v : ids)
      if (std::isfinite(v)) top = std::max(top, std::trunc(v));
    id = top + 1;
  }
  return id;
}

}  // namespace

NewAnalysis copy_analysis(const TableSnapshot& tables, double from, bool variant) {
  const EditableCsv& saved = *table_of(tables, kSavedAnalysesTable);
  const std::vector<std::size_t> own = rows_with(saved, {from});
  if (own.empty()) throw Error("tbl_Saved_Analyses has no analysis " + id_text(from));
  const double root = std::trunc(from);
  NewAnalysis out;
  out.id = id_text(free_id(saved, from, variant));
  // The source's name plus " (copy)" or " (variant)", or no name when the table has no such
  // column.
  const std::string name =
      has_column(saved, "Analysis_Name")
          ? saved.cell(own.front(), "Analysis_Name") + (variant ? " (variant)" : " (copy)")
          : "";
  copy_rows(saved, {own.front()}, out.id, name, out.edits);
  // A variant shares its root's activity, in-use and receptor rows, so only a new root gets copies
  // of them; distributions and correlations belong to the exact id and are always copied.
  if (!variant)
    for (std::string_view t : {kActivityTable, kActivityInUseTable, kReceptorsTable})
      if (const EditableCsv* csv = table_of(tables, t))
        copy_rows(*csv, rows_with(*csv, {root}), out.id, "", out.edits);
  for (std::string_view t : {kDistributionsTable, kCorrelationsTable})
    if (const EditableCsv* csv = table_of(tables, t))
      copy_rows(*csv, rows_with(*csv, {from}), out.id, "", out.edits);
  return out;
}

NewAnalysis empty_analysis(const TableSnapshot& tables, double from) {
  const EditableCsv& saved = *table_of(tables, kSavedAnalysesTable);
  const std::vector<std::size_t> own = rows_with(saved, {from});
  if (own.empty()) throw Error("tbl_Saved_Analyses has no analysis " + id_text(from));
  NewAnalysis out;
  // Always a new root, never a variant.
  out.id = id_text(free_id(saved, from, false));
  TableEdit row;
  row.kind = TableEdit::Kind::Append;
  row.table = saved.table_name();
  for (const std::string& c : saved.header()) {
    std::string v;
    if (c == "Analysis_ID") v = out.id;
    if (c == "Analysis_Name") v = "New analysis " + out.id;
    // Only the id, a generated name and the product columns are set; every other column is left
    // empty.
    if (c == "Prod_Art" || c == "Product_ID") v = saved.cell(own.front(), c);
    row.values.emplace_back(c, std::move(v));
  }
  out.edits.push_back(std::move(row));
  const double root = std::trunc(from);
  for (std::string_view t : {kActivityTable, kActivityInUseTable, kReceptorsTable})
    if (const EditableCsv* csv = table_of(tables, t))
      copy_rows(*csv, rows_with(*csv, {root}), out.id, "", out.edits);
  return out;
}

std::vector<TableEdit> delete_analysis(const TableSnapshot& tables, double id) {
  const EditableCsv& saved = *table_of(tables, kSavedAnalysesTable);
  if (rows_with(saved, {id}).empty())
    throw Error("tbl_Saved_Analyses has no analysis " + id_text(id));
  std::set<double> gone{id};
  // Deleting 12 also removes 12.1, 12.11 and any other id whose whole part is 12; deleting 12.3
  // removes only 12.3.
  const bool root = id == std::trunc(id);
  if (root)
    for (std::size_t r = 0; r < saved.row_count(); ++r)
      if (std::trunc(id_at(saved, r)) == id) gone.insert(id_at(saved, r));
  std::vector<TableEdit> edits;
  auto remove = [&](std::string_view name, const std::set<double>& ids) {
    const EditableCsv* csv = table_of(tables, name);
    if (!csv) return;
    std::vector<std::size_t> rows = rows_with(*csv, ids);
    // From the last: each removal leaves the places of the rows above it.
    std::reverse(rows.begin(), rows.end());
    for (std::size_t r : rows) {
      TableEdit e;
      e.kind = TableEdit::Kind::Remove;
      e.table = csv->table_name();
      e.row = r;
      edits.push_back(std::move(e));
    }
  };
  // Each table's removals come in descending row order, so an edit's index stays right when
  // applied after the ones before it.
  remove(kSavedAnalysesTable, gone);
  for (std::string_view t : {kDistributionsTable, kCorrelationsTable, kAssessmentsTable})
    remove(t, gone);
  // Only a root's deletion removes the shared root-keyed rows; deleting a variant leaves them for
  // the root and its other variants.
  if (root)
    for (std::string_view t : {kActivityTable, kActivityInUseTable, kReceptorsTable})
      remove(t, {id});
  return edits;
}

}  // namespace duv
