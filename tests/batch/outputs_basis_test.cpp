// What outputs are computed from, as a record's basis: the lines of each
// kind of analysis in their order, the options read back from them, and
// what a basis that cannot be read back is refused for.
#include "batch/outputs_basis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {

// The bundled inputs and their distribution tables, read once per test.
struct Example {
  Inputs inputs = read_inputs(test::example_inputs());
  // The lambda reads `inputs`, which is declared first and so is already initialized. Any notes
  // the reader gives are dropped.
  ProbabilisticInputs prob = [this] {
    std::vector<std::string> notes;
    return read_probabilistic_inputs(test::example_inputs(), inputs, notes);
  }();
};

// The keys of a basis in their order, for comparing the shape of a basis without its digests.
std::vector<std::string> keys_of(const RecordBasis& b) {
  std::vector<std::string> keys;
  for (const auto& line : b) keys.push_back(line.first);
  return keys;
}

// Options of a sampled run. Series and report keep their defaults.
RunOptions sampled(std::size_t iterations, std::uint64_t seed, SamplerKind sampler) {
  RunOptions o;
  o.sampling.iterations = iterations;
  o.sampling.seed = seed;
  o.sampling.sampler = sampler;
  return o;
}

// Records of earlier runs are compared line by line: the lines of each
// kind, their order and their values' form stay as they are.
TEST(OutputsBasis, LinesOfEachKindInTheirOrder) {
  const Example ex;
  // The five input tables, whose lines follow the option lines in this order for every kind.
  const std::vector<std::string> tables = {
      "tbl_Analysis_Activity.csv", "tbl_Analysis_Receptors.csv",
      "tbl_Default_Product_Models_SVOC.csv", "tbl_Saved_Analyses.csv",
      "tbl_Analysis_Activity_InUse.csv"};
  // The two distribution tables, listed after the input tables only for the probabilistic and
  // two-dimensional kinds.
  const std::vector<std::string> uncertainty = {"tbl_Analysis_Distributions.csv",
                                                "tbl_Analysis_Correlations.csv"};
  // One set of options serves all three kinds. A deterministic basis writes "iterations=none" and
  // leaves out seed and sampler, and only a two-dimensional one writes the outer count 4 as
  // uncertainty_iterations.
  RunOptions o = sampled(250, 7, SamplerKind::MonteCarlo);
  o.series = {SeriesMode::Brief, true};
  o.report = true;
  o.sampling.outer = 4;
  const struct {
    BasisKind kind;
    std::vector<std::string> options;  // the option lines, key=value
    bool uncertainty_tables;
  } cases[] = {
      {BasisKind::Deterministic,
       {"series=brief", "compress=yes", "report=yes", "iterations=none"}, false},
      {BasisKind::Probabilistic,
       {"series=brief", "compress=yes", "report=yes", "iterations=250", "seed=7", "sampler=mc"},
       true},
      {BasisKind::TwoDimensional,
       {"series=brief", "compress=yes", "report=yes", "iterations=250", "seed=7", "sampler=mc",
        "uncertainty_iterations=4"},
       true},
  };
  for (const auto& c : cases) {
    const RecordBasis b = outputs_basis(o, ex.inputs, ex.prob, c.kind);
    // The expected keys start with "version", followed by each option's key, taken as the text
    // before '='.
    std::vector<std::string> expected = {"version"}, options;
    for (const std::string& kv : c.options) expected.push_back(kv.substr(0, kv.find('=')));
    expected.insert(expected.end(), tables.begin(), tables.end());
    if (c.uncertainty_tables) expected.insert(expected.end(), uncertainty.begin(), uncertainty.end());
    EXPECT_EQ(keys_of(b), expected);
    // The option lines start at b[1], because b[0] is the version line.
    for (std::size_t k = 0; k < c.options.size(); ++k)
      options.push_back(b[k + 1].first + "=" + b[k + 1].second);
    EXPECT_EQ(options, c.options);
    // A table's line carries the SHA-256 of its source as read.
    EXPECT_EQ(basis_value(b, "tbl_Saved_Analyses.csv"),
              ex.inputs.tbl_Saved_Analyses.source_sha256());
  }
  // A Sobol design is never taken for a sampler's iterations.
  o.sampling.sobol = true;
  // With sobol set, the sampler line says "sobol" even though the sampler is Monte Carlo.
  EXPECT_EQ(basis_value(outputs_basis(o, ex.inputs, ex.prob, BasisKind::Probabilistic),
                        kSamplerKey),
            "sobol");
  // A table that is not there.
  ProbabilisticInputs none;
  // An empty ProbabilisticInputs has no correlations table, and its line reads "absent".
  EXPECT_EQ(basis_value(outputs_basis(o, ex.inputs, none, BasisKind::Probabilistic),
                        "tbl_Analysis_Correlations.csv"),
            "absent");
}

// --finish merges blocks under the options their records give.
TEST(OutputsBasis, OptionsReadBackFromTheLinesThatWroteThem) {
  const Example ex;
  // 18446744073709551615 is the largest std::uint64_t, so the seed line must carry all 20 digits.
  RunOptions brief = sampled(1000, 18446744073709551615ULL, SamplerKind::LatinHypercube);
  brief.series = {SeriesMode::None, false};
  // Seed 0 with a Sobol design and a report.
  RunOptions sobol = sampled(64, 0, SamplerKind::MonteCarlo);
  sobol.sampling.sobol = true;
  sobol.report = true;
  RunOptions two_d = sampled(30, 271828, SamplerKind::MonteCarlo);
  two_d.sampling.outer = 12;
  two_d.series = {SeriesMode::All, true};
  const struct {
    const char* what;
    RunOptions opt;
    BasisKind kind;
  } cases[] = {
      {"no series, the largest seed", brief, BasisKind::Probabilistic},
      {"a Sobol design", sobol, BasisKind::Probabilistic},
      {"two-dimensional", two_d, BasisKind::TwoDimensional},
  };
  for (const auto& c : cases) {
    // What the run reading the record gave is replaced by what it says.
    RunOptions other;
    // `other` differs from each case in several fields, and its report is always the opposite of
    // the case's. A field can only match if it was read back from the basis.
    other.series = {SeriesMode::Brief, true};
    other.report = !c.opt.report;
    // Aggregate order, as these values show: iterations 5, Latin hypercube, seed 7, no Sobol,
    // outer 3.
    other.sampling = {5, SamplerKind::LatinHypercube, 7, false, 3};
    const std::optional<RunOptions> back =
        options_of_basis(other, outputs_basis(c.opt, ex.inputs, ex.prob, c.kind));
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(back->series.mode, c.opt.series.mode) << c.what;
    EXPECT_EQ(back->series.compress, c.opt.series.compress) << c.what;
    EXPECT_EQ(back->report, c.opt.report) << c.what;
    EXPECT_EQ(back->sampling.iterations, c.opt.sampling.iterations) << c.what;
    EXPECT_EQ(back->sampling.seed, c.opt.sampling.seed) << c.what;
    EXPECT_EQ(back->sampling.sampler, c.opt.sampling.sampler) << c.what;
    EXPECT_EQ(back->sampling.sobol, c.opt.sampling.sobol) << c.what;
    EXPECT_EQ(back->sampling.outer, c.opt.sampling.outer) << c.what;
  }
}

TEST(OutputsBasis, LinesThisVersionDidNotWriteGiveNoOptions) {
  const Example ex;
  RunOptions two_d = sampled(100, 3, SamplerKind::MonteCarlo);
  two_d.sampling.outer = 6;
  const RecordBasis good = outputs_basis(two_d, ex.inputs, ex.prob, BasisKind::TwoDimensional);
  // The defaults stand in for whatever the reading run was given.
  const RunOptions defaults;
  // The basis as written reads back, so each refusal below comes from the single line that was
  // changed.
  ASSERT_TRUE(options_of_basis(defaults, good).has_value());
  const struct {
    const char* key;
    const char* value;  // nullptr: the line left out
  } cases[] = {
      {"version", "0.0.1-other"}, {"version", nullptr},   {"series", "some"},
      {"series", nullptr},        {"compress", "maybe"},  {"report", "Yes"},
      {"iterations", "none"},     {"iterations", "0"},    {"iterations", "12x"},
      {"seed", "-"},              {"seed", "1e3"},        {"seed", nullptr},
      {"sampler", "qmc"},         {"sampler", nullptr},   {"uncertainty_iterations", "0"},
      {"uncertainty_iterations", "many"},
  };
  // `b` is `good` with the case's line replaced by the case's value, or dropped when the value is
  // nullptr.
  for (const auto& c : cases) {
    RecordBasis b;
    for (const auto& line : good)
      if (line.first != c.key) b.push_back(line);
      else if (c.value) b.emplace_back(line.first, c.value);
    // Each altered or missing line gives no options: an unknown word, "Yes" for "yes", zero
    // counts, trailing text, a sign, an exponent, or a missing seed or sampler.
    EXPECT_FALSE(options_of_basis(defaults, b).has_value())
        << c.key << " " << (c.value ? c.value : "left out");
  }
  // Without the outer draws' line, a run of one loop.
  RecordBasis one_loop;
  for (const auto& line : good)
    if (line.first != "uncertainty_iterations") one_loop.push_back(line);
  // An outer count of 9 given by the caller is not kept. With no uncertainty_iterations line, the
  // result is 0.
  RunOptions outer;
  outer.sampling.outer = 9;
  const std::optional<RunOptions> back = options_of_basis(outer, one_loop);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->sampling.outer, 0u);
}

TEST(OutputsBasis, AnAssessmentAsksForTheVersionAndTheInputTablesOnly) {
  const Example ex;
  const RunOptions deterministic;
  const RecordBasis det = outputs_basis(deterministic, ex.inputs, ex.prob, BasisKind::Deterministic);
  // An assessment's basis keeps the version line and the five input tables, and drops every option
  // line.
  EXPECT_EQ(keys_of(assessment_basis(det)),
            (std::vector<std::string>{"version", "tbl_Analysis_Activity.csv",
                                      "tbl_Analysis_Receptors.csv",
                                      "tbl_Default_Product_Models_SVOC.csv",
                                      "tbl_Saved_Analyses.csv",
                                      "tbl_Analysis_Activity_InUse.csv"}));
  // The digests of the two distribution tables are read from a folder and match those of the
  // tables already loaded.
  const RecordBasis digests = distribution_digests(test::example_inputs());
  EXPECT_EQ(digests, (RecordBasis{
                         {"tbl_Analysis_Distributions.csv",
                          ex.prob.tables.distributions->source_sha256()},
                         {"tbl_Analysis_Correlations.csv",
                          ex.prob.tables.correlations->source_sha256()}}));
  // A folder without the tables gives "absent" for both lines instead of failing.
  test::TempDir d;
  EXPECT_EQ(distribution_digests(d.path()),
            (RecordBasis{{"tbl_Analysis_Distributions.csv", "absent"},
                         {"tbl_Analysis_Correlations.csv", "absent"}}));
}

}  // namespace
}  // namespace duv
