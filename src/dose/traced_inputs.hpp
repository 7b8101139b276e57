// The inputs of a dose model written over its number type N (double, or
// Traced when it explains itself, core/trace.hpp): the analysis row's
// cells and the receptor values, each with the unit the schema gives it.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "core/trace.hpp"
#include "exposure/compute_frac_time.hpp"
#include "input/analysis.hpp"
#include "input/schema.hpp"

namespace duv {

inline std::string_view column_unit(std::string_view table, std::string_view column) {
  const InputColumn* c = input_column(table, column);
  return c ? c->unit : std::string_view();
}

// A number of the analysis row, as the models read it.
template <class N>
N row_input(Trace* t, const ParamRow& row, std::string_view col) {
  const double v = row.num(col);
  if constexpr (std::is_same_v<N, double>) {
    return v;
  } else {
    return trace_input<N>(t, col, column_unit(kSavedAnalysesTable, col), v, {}, true);
  }
}

// The same, an empty cell counting as 0: then an explanation shows the 0
// as the model's own input, not as the cell.
template <class N>
N row_input_or_zero(Trace* t, const ParamRow& row, std::string_view col) {
  const double v = row.num(col);
  if constexpr (std::is_same_v<N, double>) {
    return std::isnan(v) ? 0.0 : v;
  } else {
    const bool empty = std::isnan(v);
    return trace_input<N>(t, col, column_unit(kSavedAnalysesTable, col), empty ? 0.0 : v,
                          empty ? "empty cell of the analysis row, counted as 0" : "", !empty);
  }
}

// A receptor value of age group g (its column of tbl_Analysis_Receptors).
template <class N>
N receptor_input(Trace* t, std::string_view col, const AgeGroupValues& v, std::size_t g) {
  if constexpr (std::is_same_v<N, double>) {
    return v[g];
  } else {
    return trace_input<N>(t, col, column_unit(kReceptorsTable, col), v[g], {}, true);
  }
}

// The fractions of time at the place of use.
template <class N>
FracTimesOf<N> frac_times_of(const Analysis& an, Trace* t) {
  if constexpr (std::is_same_v<N, double>) {
    return frac_times(an);
  } else {
    return frac_times(an, *t);
  }
}

}  // namespace duv
