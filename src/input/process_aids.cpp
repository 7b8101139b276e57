/*
 * Turns a comma-separated list of ids from the command line into integers, then pairs each
 * requested root id with the tbl_Saved_Analyses rows whose Analysis_ID truncates to it.
 * parse_id_list rejects anything but whole numbers within plus or minus kMaxAnalysisId.
 * process_aids reads inputs.analysis_ids as index_analysis_ids filled it, so it must run after the
 * tables are read and indexed. It also adds the root_a_id column to tbl_Saved_Analyses.
 */
#include "input/process_aids.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/number_text.hpp"

namespace duv {

std::vector<std::int64_t> parse_id_list(std::string_view arg) {
  std::vector<std::int64_t> ids;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = arg.find(',', start);
    std::string_view piece =
        arg.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    std::string_view t = piece;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.empty()) throw Error("the id list '" + std::string(arg) + "' has an empty piece");
    std::string_view digits = t;
    // from_chars takes no leading '+', so it is stripped; when no digit follows, digits goes back
    // to t, and "+" or "+-1" then fail the whole test below.
    if (digits.front() == '+') {
      digits.remove_prefix(1);
      if (digits.empty() || digits.front() < '0' || digits.front() > '9') digits = t;  // "+-1"
    }
    std::int64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The whole piece must be consumed: "1.5" stops at the '.', so it is not whole and is reported
    // as not an integer.
    const bool whole = r.ptr == digits.data() + digits.size() && !digits.empty() &&
                       digits.front() != '+';
    // Only whole pieces get the range message, so "99999999999999999999" is called out of range
    // while "9x" is called not an integer.
    if (whole && (r.ec == std::errc::result_out_of_range ||
                  (r.ec == std::errc() && (v > kMaxAnalysisId || v < -kMaxAnalysisId))))
      throw Error("'" + std::string(t) + "' in the id list is out of range: an analysis id lies "
                  "between -" + std::to_string(kMaxAnalysisId) + " and " +
                  std::to_string(kMaxAnalysisId) +
                  " (2^53 - 1); beyond, the tables cannot hold an id exactly");
    if (r.ec != std::errc() || !whole)
      throw Error("'" + std::string(t) + "' in the id list is not an integer analysis id");
    ids.push_back(v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ids;
}

std::vector<AnalysisPair> process_aids(Inputs& inputs, const std::vector<std::int64_t>& root_ids) {
  const std::vector<double>& ids = inputs.analysis_ids;
  // A non-finite Analysis_ID keeps a NaN root, and NaN equals no id, so such rows pair with
  // nothing.
  std::vector<double> root(ids.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t r = 0; r < ids.size(); ++r)
    if (std::isfinite(ids[r])) root[r] = std::trunc(ids[r]);
  inputs.tbl_Saved_Analyses.add_double("root_a_id", root);

  std::vector<AnalysisPair> pairs;
  // The outer loop runs over the requested ids, so pairs follow list order, and an id listed twice
  // yields its rows twice.
  for (std::int64_t id : root_ids)
    for (std::size_t r = 0; r < ids.size(); ++r)
      if (root[r] == static_cast<double>(id)) pairs.push_back({id, ids[r]});
  return pairs;
}

}  // namespace duv
