/*
 * Collects, from the schema's column list, the domain of each numeric parameter column of the
 * saved-analyses and receptors tables, and answers questions about a Domain: whether a value lies
 * in it, its rule as text, and its ends. column_domains builds the list on first use and keeps it;
 * domain_of searches that list linearly.
 */
#include "input/domains.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "input/schema.hpp"

namespace duv {

// The domains are declared with every other property of a column in the
// schema (input/schema.cpp); this is its view of the two tables of an
// analysis' numeric parameters, Saved_Analyses first.
std::span<const ColumnDomain> column_domains() {
  // Built on the first call and kept for the program's life; the returned span refers to this
  // vector.
  static const std::vector<ColumnDomain> domains = [] {
    std::vector<ColumnDomain> out;
    for (auto [table, name] : {std::pair{ParamTable::SavedAnalyses, kSavedAnalysesTable},
                               std::pair{ParamTable::Receptors, kReceptorsTable}})
      for (const InputColumn& c : input_columns())
        if (c.table == name && c.domain) out.push_back({table, c.column, *c.domain, c.label});
    return out;
  }();
  return domains;
}

// Returns the first match by table and column, or nullptr when the column has no domain.
const ColumnDomain* domain_of(ParamTable table, std::string_view column) {
  for (const ColumnDomain& d : column_domains())
    if (d.table == table && d.column == column) return &d;
  return nullptr;
}

// NaN fails every case, since each comparison with NaN is false; Fraction includes both 0 and 1.
bool within(Domain d, double v) {
  switch (d) {
    case Domain::Positive: return v > 0.0;
    case Domain::BelowOne: return v < 1.0;
    case Domain::NonNegative: return v >= 0.0;
    case Domain::Fraction: return v >= 0.0 && v <= 1.0;
  }
  return false;
}

std::string_view domain_rule(Domain d) {
  switch (d) {
    case Domain::Positive: return "must be greater than 0";
    case Domain::BelowOne: return "must be less than 1";
    case Domain::NonNegative: return "cannot be negative";
    case Domain::Fraction: return "must lie between 0 and 1";
  }
  return "";
}

// Only BelowOne has no lower end; the other kinds start at 0, which within still excludes for
// Positive.
double domain_low(Domain d) {
  return d == Domain::BelowOne ? -std::numeric_limits<double>::infinity() : 0.0;
}

// Positive and NonNegative have no upper end; BelowOne gives 1 too, though within excludes 1
// itself.
double domain_high(Domain d) {
  return d == Domain::Fraction || d == Domain::BelowOne ? 1.0
                                                        : std::numeric_limits<double>::infinity();
}

}  // namespace duv
