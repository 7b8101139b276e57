// The physical domain of each numeric parameter that has one: the amounts
// that cannot be negative (masses, fractions, frequencies, durations, rates,
// areas, concentrations), the fractions that lie between 0 and 1, and the
// divisors that must be positive. Declared in the schema of the inputs
// (input/schema.hpp); read from here by the resolution of an analysis and by
// the distributions table's checks.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace duv {

// The two tables that hold an analysis' numeric parameters.
enum class ParamTable { SavedAnalyses, Receptors };

enum class Domain {
  Positive,     // > 0
  BelowOne,     // < 1 (a fraction the model divides one minus by)
  NonNegative,  // >= 0
  Fraction,     // 0 to 1, both included
};

struct ColumnDomain {
  ParamTable table;
  std::string_view column;
  Domain domain;
  std::string_view what;  // "weight fraction", as messages name the parameter
};

// Every column with a domain, Saved_Analyses first, each table's in the
// order of the schema.
std::span<const ColumnDomain> column_domains();

// The declared domain of a column of `table`; nullptr when it has none.
const ColumnDomain* domain_of(ParamTable table, std::string_view column);

bool within(Domain d, double v);  // NaN is never within

// The domain's rule as messages put it: "cannot be negative",
// "must lie between 0 and 1", "must be greater than 0", "must be less than 1".
std::string_view domain_rule(Domain d);

// The least and greatest value a domain allows (closed or open ends alike).
double domain_low(Domain d);   // 0, or -infinity
double domain_high(Domain d);  // 1, or infinity

}  // namespace duv
