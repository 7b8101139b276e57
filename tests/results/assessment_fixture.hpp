// Cover tables and reference values for the assessment tests (results and
// the page).
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "results/assessment.hpp"

namespace duv {
namespace {

[[maybe_unused]] const double kNaN = std::numeric_limits<double>::quiet_NaN();
[[maybe_unused]] const double kInf = std::numeric_limits<double>::infinity();

// A cover table whose cell (column c, row r) is base * (1 + c) + r, in the
// result table's layout; `rows_reversed` stores the rows the other way round.
MemberCover member(double a_id, double base, bool rows_reversed = false) {
  MemberCover m{a_id, "member " + std::to_string(a_id), {}};
  std::vector<std::size_t> order;
  for (std::size_t r = 0; r < kCoverRows; ++r) order.push_back(rows_reversed ? kCoverRows - 1 - r : r);
  for (std::size_t r : order)
    m.cover.row_labels.push_back(r < kAgeGroupCount ? std::string(kAgeGroups[r]) : "Lifetime_LADD");
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c) {
    std::vector<double> v;
    for (std::size_t r : order) v.push_back(base * static_cast<double>(1 + c) + static_cast<double>(r));
    m.cover.add(std::string(kCoverColumns[c]), v);
  }
  return m;
}

ReferenceValue ref(RefRoute route, RefDuration d, RefKind k, double value, double target,
                   std::optional<std::size_t> group = std::nullopt) {
  ReferenceValue v;
  v.route = route;
  v.duration = d;
  v.kind = k;
  v.value = value;
  v.target = target;
  v.age_group = group;
  return v;
}

}  // namespace
}  // namespace duv
