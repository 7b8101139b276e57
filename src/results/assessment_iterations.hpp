// An assessment whose members ran in the probabilistic mode: the aggregate
// is formed iteration by iteration (iteration i of every member is the same
// person: its receptor draws are shared), and each ratio's distribution
// follows from the aggregate's. Pure functions over values.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "results/assessment.hpp"

namespace duv {

// A cover cell's index: column k of kCoverColumns, cover row r.
constexpr std::size_t cover_cell(std::size_t k, std::size_t r) { return k * kCoverRows + r; }
inline constexpr std::size_t kCoverCells = kCoverColumns.size() * kCoverRows;

// What a member's iterations file gives an assessment.
struct MemberIterations {
  std::size_t iterations = 0;
  // Per cover cell: its value in each iteration; empty where the member
  // does not follow the cell (it does not vary: its cover value holds).
  std::vector<std::vector<double>> cells = std::vector<std::vector<double>>(kCoverCells);
  // The receptor parameters it samples (BW[Adult] ...), with their draws.
  std::vector<std::pair<std::string, std::vector<double>>> receptors;
};

// The aggregate, iteration by iteration: aggregate[cell][i] is the sum over
// the members of their value of the cell in iteration i + 1 (their cover
// value where they do not follow it), and its lifetime cells the
// assessment's lifetime dose of that iteration's age-group doses
// (kLifetimeBasis), as in the deterministic aggregate. Throws duv::Error
// when the members' iteration counts differ.
std::vector<std::vector<double>> aggregate_iterations(const std::vector<MemberCover>& members,
                                                      const std::vector<MemberIterations>& its);

// Receptor parameters that two members sample but whose draws differ in
// some iteration (another distribution, or a correlation that mixes them
// with the member's own inputs), and those some members sample while
// others that dose the parameter's age group (a non-zero value in its
// cover row) hold them at their table value: one line each, saying where.
std::vector<std::string> unpaired_receptors(const std::vector<MemberCover>& members,
                                            const std::vector<MemberIterations>& its);

// The percentiles an assessment gives.
inline constexpr std::array<double, 4> kAssessmentPercentiles = {0.05, 0.50, 0.95, 0.99};

// A distribution over the iterations: its percentiles (P5, P50, P95, P99)
// and, for a ratio, the share of iterations where it is of concern.
struct SpreadSummary {
  std::array<double, 4> percentiles{};
  double probability_of_concern = 0;  // NaN for a dose
  // Members that ran in two dimensions: the share of concern within each
  // outer draw's inner draws, its median over the outer draws and the range
  // expected to hold 90 % of its uncertainty distribution; NaN otherwise.
  double concern_median = std::numeric_limits<double>::quiet_NaN();
  double concern_low = std::numeric_limits<double>::quiet_NaN();
  double concern_high = std::numeric_limits<double>::quiet_NaN();
};

struct AssessmentIterations {
  std::size_t iterations = 0;
  std::size_t outer = 0;  // the members' outer draws when they ran in two dimensions
  std::vector<std::vector<double>> aggregate;  // per cover cell, per iteration
  std::vector<SpreadSummary> doses;            // per cover cell
  std::vector<SpreadSummary> risk;             // parallel to AssessmentResult::risk
  std::vector<SpreadSummary> hazard;           // parallel to AssessmentResult::hazard
};

// The summaries of the aggregate's iterations for the assessment's
// reference values; `result` is the deterministic assessment (its rows).
// `outer` > 0: the iterations are outer draws' inner draws in turn (outer
// draw u's from u * iterations / outer on), and each probability of
// concern gets its interval over the outer draws.
AssessmentIterations summarise_iterations(const AssessmentDefinition& def,
                                          const AssessmentResult& result,
                                          std::vector<std::vector<double>> aggregate,
                                          std::size_t outer = 0);

// The dose at which a reference value's ratio reaches its target: value x
// target (RfD), value / target (POD), target / value (CSF).
double reference_dose(const ReferenceValue& v);

// The Percentiles sheet (the aggregate's cells by age group, with the base
// case beside them) and the Risk sheet's extra columns (P5, P50, P95, P99,
// Probability_Of_Concern, and in two dimensions its median, P5 and P95
// over the outer draws), added to the sheets of assessment_sheets.
void add_iteration_sheets(std::vector<WorkbookSheet>& sheets, const AssessmentResult& result,
                          const AssessmentIterations& its);

}  // namespace duv
