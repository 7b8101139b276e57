// An analysis resolved from hand-made tables that may lack what a model
// test does not need (receptor rows, the product row): the analysis row of
// a_id, the root's activity rows, and the given exposure factors.
#pragma once

#include <cmath>
#include <span>

#include "input/analysis.hpp"
#include "core/number_text.hpp"

namespace duv::test {

inline Analysis analysis_of(const Inputs& in, double a_id, const ExpFac& factors = {}) {
  Analysis an;
  an.a_id = a_id;
  an.root_a_id = static_cast<std::int64_t>(std::trunc(a_id));
  an.console_id = console_id(in, a_id);
  an.file_id = id_text(a_id);
  const std::vector<std::size_t> rows = analysis_rows(in, a_id);
  an.saved = in.tbl_Saved_Analyses.select_rows(std::span(rows.data(), rows.empty() ? 0 : 1));
  an.saved_rows = rows.size();
  auto root_rows = [&](const Table& t) {
    if (!t.has("Analysis_ID")) return t;
    const std::vector<std::size_t> r = activity_rows(t, an.root_a_id);
    return t.select_rows(r);
  };
  an.activity = root_rows(in.tbl_Analysis_Activity);
  an.activity_in_use = root_rows(in.tbl_Analysis_Activity_InUse);
  an.exp_fac = factors;
  return an;
}

}  // namespace duv::test
