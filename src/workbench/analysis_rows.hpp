// New and deleted analyses as edits of the tables. A new root analysis is a
// copy of an analysis' row with the next free whole id, with copies of its
// root's activity and receptor rows (what a root needs of its own) and of
// its distribution and correlation rows; a new variant (12.1 of 12) is a
// copy of the row alone, as variants take their root's day and receptors.
// Deleting an analysis removes its rows from every table that names it by
// id; deleting a root removes its variants and its day and receptors too.
#pragma once

#include <string>
#include <vector>

#include "workbench/table_store.hpp"

namespace duv {

struct NewAnalysis {
  std::string id;  // as the Analysis_ID cell holds it
  std::vector<TableEdit> edits;
};

// A copy of analysis `from` as a new root (variant false) or as a new
// variant of its root (variant true). Throws duv::Error when `from` has no
// row or no id is free (a root with 99 variants).
NewAnalysis copy_analysis(const TableSnapshot& tables, double from, bool variant);

// A new root analysis to set up from nothing: its tbl_Saved_Analyses row
// empty but for its id, a name and `from`'s kind and product category
// (Prod_Art, Product_ID), so that every input it needs shows as a problem
// until it is given. The people it doses start as `from`'s: its activity
// patterns and the receptor values of the seven age groups (population
// data, not the product's). No distributions. Throws as copy_analysis.
NewAnalysis empty_analysis(const TableSnapshot& tables, double from);

// The edits removing analysis `id` (and, for a root, its variants, its
// day and its receptors). Throws duv::Error when it has no row.
std::vector<TableEdit> delete_analysis(const TableSnapshot& tables, double id);

}  // namespace duv
