// A run's ids resolved to its analyses: each id once in its place, each
// analysis once, an id without a row failing in its place; the same for a
// run and for --check.
#include "batch/batch_plan.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/csv.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

// The bundled example (1, 1.1 and 2), with a second row for 1.1 and an
// analysis 3.
Inputs example_with_more_rows() {
  Inputs in = read_inputs(test::example_inputs());
  const std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
  const std::string row_of_1_1 = text.substr(text.find("\n1.1,") + 1);
  std::string more = text;
  if (!more.ends_with('\n')) more += '\n';
  more += row_of_1_1.substr(0, row_of_1_1.find('\n') + 1);
  more += '3';
  more += row_of_1_1.substr(3, row_of_1_1.find('\n') - 3);
  more += '\n';
  in.tbl_Saved_Analyses = parse_csv(more, "tbl_Saved_Analyses.csv");
  in.tbl_Saved_Analyses.set_name("tbl_Saved_Analyses");
  index_analysis_ids(in);
  return in;
}

std::vector<std::string> ids_of(const std::vector<AnalysisPair>& pairs) {
  std::vector<std::string> out;
  for (const AnalysisPair& p : pairs)
    out.push_back(std::to_string(p.root_a_id) + ":" + id_text(p.a_id));
  return out;
}

TEST(BatchPlan, IdsResolveToEachAnalysisOnceInTheirPlace) {
  const struct {
    const char* what;
    std::vector<std::int64_t> ids;
    bool all;
    std::vector<std::string> pairs;
    std::set<double> missing;
  } cases[] = {
      {"in the list's order, a repeated row once", {2, 1}, false, {"2:2", "1:1", "1:1.1"}, {}},
      {"a repeated id once", {1, 2, 1}, false, {"1:1", "1:1.1", "2:2"}, {}},
      {"an id without a row in its place", {7, 3}, false, {"7:7", "3:3"}, {7}},
      {"every root of the table", {}, true, {"1:1", "1:1.1", "2:2", "3:3"}, {}},
  };
  for (const auto& c : cases) {
    Inputs in = example_with_more_rows();
    RunOptions opt;
    opt.ids = c.ids;
    opt.all = c.all;
    const ResolvedIds r = resolve_ids(in, opt);
    EXPECT_EQ(ids_of(r.pairs), c.pairs) << c.what;
    EXPECT_EQ(r.missing, c.missing) << c.what;
  }
}

}  // namespace
}  // namespace duv
