/*
 * Carries an assessment into its members' probabilistic iterations. aggregate_iterations adds the
 * members' per-iteration cover cells, iteration by iteration, into one series per aggregate cell.
 * summarise_iterations turns those series, with the deterministic AssessmentResult from assess,
 * into percentiles and probabilities of concern for each dose cell, risk row and hazard index.
 * add_iteration_sheets then adds these to the sheets from assessment_sheets, as new columns on
 * Risk and a new Percentiles sheet. unpaired_receptors only reports, as text, receptor draws that
 * keep iteration i from being one person across the members.
 */
#include "results/assessment_iterations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "results/probabilistic.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "numerics/statistics.hpp"

namespace duv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cover row index to its label: an age group's name, or Lifetime_LADD for row kAgeGroupCount.
// Members' tables are searched by this label, not by position.
std::string row_label(std::size_t row) {
  return row < kAgeGroupCount ? std::string(kAgeGroups[row]) : std::string(kLifetimeRow);
}

// The share of concern within each outer draw, then its median over the
// outer draws and the range expected to hold 90 % of its uncertainty
// distribution (two order statistics, as the analyses' Uncertainty sheet).
void concern_interval(SpreadSummary& s, const std::vector<std::optional<bool>>& concern,
                      std::size_t outer) {
  // Concern is read as `outer` consecutive blocks of `inner` iterations each, draw u covering
  // u*inner up to u*inner+inner-1. E.g. 1000 verdicts with outer 10 give blocks of 100. A length
  // not divisible by outer leaves the interval fields as they were.
  if (outer == 0 || concern.empty() || concern.size() % outer != 0) return;
  const std::size_t inner = concern.size() / outer;
  std::vector<double> shares;
  for (std::size_t u = 0; u < outer; ++u) {
    std::size_t yes = 0, known = 0;
    for (std::size_t v = 0; v < inner; ++v)
      if (const std::optional<bool>& c = concern[u * inner + v]) ++known, yes += *c ? 1 : 0;
    // A draw with no known verdict is dropped rather than counted as 0. E.g. 30 yes among 90 known
    // verdicts gives 1/3.
    if (known) shares.push_back(static_cast<double>(yes) / static_cast<double>(known));
  }
  if (shares.empty()) return;
  std::sort(shares.begin(), shares.end());
  const CoverageRange r = coverage_range(shares.size(), kUncertaintyRangePercent);
  s.concern_median = quantile_type7(shares, 0.50);
  // coverage_range gives 1-based ranks into the sorted shares, hence the -1.
  s.concern_low = shares[r.low - 1];
  s.concern_high = shares[r.high - 1];
}

// Takes the series by value, so the caller's vector keeps its iteration order;
// summarise_iterations relies on this to sum ratios iteration by iteration after summarising them.
SpreadSummary spread(std::vector<double> v, const std::vector<std::optional<bool>>* concern) {
  SpreadSummary s;
  // NaN sorts after every number, so the NaNs can be popped off the back. Percentiles are then
  // taken over what remains, infinities included.
  std::sort(v.begin(), v.end(), [](double a, double b) {
    return std::isnan(b) ? !std::isnan(a) : a < b;  // NaN last
  });
  while (!v.empty() && std::isnan(v.back())) v.pop_back();
  for (std::size_t k = 0; k < kAssessmentPercentiles.size(); ++k)
    s.percentiles[k] = quantile_type7(v, kAssessmentPercentiles[k]);
  // Stays NaN when no concern vector is given, when it is empty, or when every verdict is unknown.
  // Otherwise it is yes over known verdicts.
  s.probability_of_concern = kNaN;
  if (concern && !concern->empty()) {
    std::size_t yes = 0, known = 0;
    for (const std::optional<bool>& c : *concern)
      if (c) ++known, yes += *c ? 1 : 0;
    if (known) s.probability_of_concern = static_cast<double>(yes) / static_cast<double>(known);
  }
  return s;
}

// The columns of iterations as wide as their content, texts counted in
// bytes, an infinite value counted as wide as 0: the widths the Percentiles
// and Risk sheets have always had.
constexpr SheetWidths kWidths{.infinity_text = false};

}  // namespace

// The dose at which the ratio reaches its target, inverting risk_ratio: RfD gives value*target (HQ
// = target), POD gives value/target (MOE = target), CSF gives target/value (risk = target). E.g. a
// CSF of 0.5 with target 1e-6 gives 2e-6.
double reference_dose(const ReferenceValue& v) {
  switch (v.kind) {
    case RefKind::RfD: return v.value * v.target;
    case RefKind::POD: return v.value / v.target;
    case RefKind::CSF: return v.target / v.value;
  }
  return kNaN;
}

std::vector<std::vector<double>> aggregate_iterations(const std::vector<MemberCover>& members,
                                                      const std::vector<MemberIterations>& its) {
  // Members and iteration sets pair by index. Every set must have the first set's iteration count,
  // or the sums would mix runs of unequal length.
  if (members.size() != its.size()) throw Error("members without their iterations");
  const std::size_t n = its.empty() ? 0 : its.front().iterations;
  for (std::size_t m = 0; m < its.size(); ++m)
    if (its[m].iterations != n)
      throw Error("analysis " + id_text(members[m].a_id) + " has " +
                  std::to_string(its[m].iterations) + " iterations, analysis " +
                  id_text(members[0].a_id) + " " + std::to_string(n));
  (void)aggregate_cover(members);  // every member's cover table has its rows and columns
  std::vector<std::vector<double>> out(kCoverCells, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < kCoverColumns.size(); ++k)
    for (std::size_t r = 0; r < kCoverRows; ++r) {
      std::vector<double>& sum = out[cover_cell(k, r)];
      for (std::size_t m = 0; m < members.size(); ++m) {
        const std::vector<double>& v = its[m].cells[cover_cell(k, r)];
        // A cell the member did not vary holds no draws. Its deterministic cover value is added to
        // every iteration instead, found by row label; aggregate_cover above has already shown
        // that the row exists.
        if (v.empty()) {
          const ResultTable& c = members[m].cover;
          const auto row = std::find(c.row_labels.begin(), c.row_labels.end(), row_label(r));
          const double fixed = c.at(kCoverColumns[k], static_cast<std::size_t>(row - c.row_labels.begin()));
          for (double& s : sum) s += fixed;
        } else {
          if (v.size() != n)
            throw Error("analysis " + id_text(members[m].a_id) + ": " +
                        std::string(kCoverColumns[k]) + "[" + row_label(r) + "] has " +
                        std::to_string(v.size()) + " values for " + std::to_string(n) +
                        " iterations");
          for (std::size_t i = 0; i < n; ++i) sum[i] += v[i];
        }
      }
    }
  // The lifetime dose of each iteration on the assessment's basis, from the
  // iteration's age-group doses, as set_lifetime_doses does for the base
  // case (the members' own Lifetime_LADD cells follow their user flags).
  for (std::size_t k = 0; k < kCoverColumns.size(); ++k) {
    // Only chronic columns get a lifetime. The acute Lifetime_LADD cells keep the sum of the
    // members' own cells from the loop above.
    if (!chronic_cover_column(k)) continue;
    std::vector<double>& life = out[cover_cell(k, kAgeGroupCount)];
    std::array<double, kAgeGroupCount> v{};
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t g = 0; g < kAgeGroupCount; ++g) v[g] = out[cover_cell(k, g)][i];
      life[i] = years_weighted_lifetime(v);
    }
  }
  return out;
}

std::vector<std::string> unpaired_receptors(const std::vector<MemberCover>& members,
                                            const std::vector<MemberIterations>& its) {
  std::vector<std::string> out;
  // First pass: every pair of members sampling the same receptor label must draw the same values
  // in the same order. i ends at the first differing iteration, or at the shorter length when one
  // run is a prefix of the other, and it is reported 1-based.
  for (std::size_t a = 0; a < its.size(); ++a)
    for (std::size_t b = a + 1; b < its.size(); ++b)
      for (const auto& [label, va] : its[a].receptors)
        for (const auto& [other, vb] : its[b].receptors) {
          if (other != label) continue;
          std::size_t i = 0;
          while (i < va.size() && i < vb.size() && va[i] == vb[i]) ++i;
          if (i == va.size() && i == vb.size()) continue;
          out.push_back(label + " is sampled by analyses " + id_text(members[a].a_id) + " and " +
                        id_text(members[b].a_id) + " with other values (from iteration " +
                        std::to_string(i + 1) +
                        "): another distribution, or a correlation with an input of one of "
                        "them; for it, iteration i is not the same person in both");
        }
  // A receptor value sampled by some members but fixed at its table value
  // in others that dose its age group: iteration i adds the dose of a
  // person of the i-th value to one of a person of the table's, and the
  // aggregate's spread (its upper tail most) comes out too narrow.
  std::vector<std::string> seen;
  for (const MemberIterations& m : its)
    for (const auto& [label, draws] : m.receptors) {
      // Second pass: each label is checked once, however many members sample it.
      if (std::find(seen.begin(), seen.end(), label) != seen.end()) continue;
      seen.push_back(label);
      // The group is the text between the last '[' and the final character. E.g. a label ending in
      // "[Adult]" gives Adult, the cover row whose doses are checked.
      const std::size_t open = label.rfind('[');
      const std::string group = label.substr(open + 1, label.size() - open - 2);
      std::vector<double> sampled, fixed;
      for (std::size_t k = 0; k < its.size() && k < members.size(); ++k) {
        const bool samples = std::any_of(its[k].receptors.begin(), its[k].receptors.end(),
                                         [&](const auto& r) { return r.first == label; });
        if (samples) {
          sampled.push_back(members[k].a_id);
          continue;
        }
        // A member whose doses of the group are all 0 adds nothing to pair.
        const ResultTable& c = members[k].cover;
        const auto row = std::find(c.row_labels.begin(), c.row_labels.end(), group);
        if (row == c.row_labels.end()) continue;
        const auto r = static_cast<std::size_t>(row - c.row_labels.begin());
        // A non-sampling member counts as fixed only if some column of its group's row is
        // non-zero. A member without that row is skipped.
        const bool doses = std::any_of(c.cols.begin(), c.cols.end(),
                                       [&](const std::vector<double>& col) {
                                         return r < col.size() && col[r] != 0.0;
                                       });
        if (doses) fixed.push_back(members[k].a_id);
      }
      if (sampled.empty() || fixed.empty()) continue;
      // Joins ids as "analysis 3", "analyses 3 and 5" or "analyses 3, 5 and 7". Only the separator
      // before the last id is " and ".
      const auto ids = [](const std::vector<double>& v) {
        std::string t = v.size() == 1 ? "analysis " : "analyses ";
        for (std::size_t i = 0; i < v.size(); ++i)
          t += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + id_text(v[i]);
        return t;
      };
      out.push_back(label + " is sampled by " + ids(sampled) + " but fixed at its table value in " +
                    ids(fixed) + ": iteration i adds the dose of a person of the i-th sampled " +
                    label + " to one of a person of the table's, not the same person in both, "
                    "and the aggregate's spread (its upper tail most) is understated; sample it "
                    "with the same distribution in every member to pair them");
    }
  return out;
}

AssessmentIterations summarise_iterations(const AssessmentDefinition& def,
                                          const AssessmentResult& result,
                                          std::vector<std::vector<double>> aggregate,
                                          std::size_t outer) {
  AssessmentIterations out;
  // The iteration count is taken from the first cell; aggregate_iterations gives every cell that
  // same length.
  out.iterations = aggregate.empty() ? 0 : aggregate.front().size();
  out.outer = outer;
  const std::size_t n = out.iterations;
  // A dose cell's summary carries no concern, since a dose has no target of its own.
  for (const std::vector<double>& cell : aggregate) out.doses.push_back(spread(cell, nullptr));

  // Each risk row's ratio in each iteration; the route HQs are kept for the
  // hazard indices.
  std::vector<std::vector<double>> ratios;
  for (const RiskRow& row : result.risk) {
    const ReferenceValue& v = def.references[row.reference];
    std::size_t k = 0;
    while (k < kCoverColumns.size() && kCoverColumns[k] != dose_column(v.route, v.duration)) ++k;
    const std::vector<double>& dose = aggregate[cover_cell(k, row.row)];
    std::vector<double> ratio(n);
    std::vector<std::optional<bool>> concern(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Each iteration's ratio and verdict use the reference's own kind and target, so for a POD a
      // low MOE is of concern.
      ratio[i] = risk_ratio(v.kind, dose[i], v.value);
      concern[i] = of_concern(v.kind, ratio[i], v.target);
    }
    out.risk.push_back(spread(ratio, &concern));
    concern_interval(out.risk.back(), concern, outer);
    // Kept only where a hazard index adds it up.
    const bool route_hq = v.kind == RefKind::RfD && v.route != RefRoute::Total &&
                          v.duration != RefDuration::Lifetime;
    // The empty vector keeps ratios indexed like result.risk, so ratios[j] below pairs with
    // result.risk[j]. ratio is moved only here, after spread has taken its copy.
    ratios.push_back(route_hq ? std::move(ratio) : std::vector<double>());
  }
  for (const HazardIndex& h : result.hazard) {
    std::vector<double> index(n, 0.0);
    for (std::size_t j = 0; j < result.risk.size(); ++j) {
      const RiskRow& row = result.risk[j];
      const ReferenceValue& v = def.references[row.reference];
      // Sums, iteration by iteration, the route HQs of the same duration and age group, leaving
      // out Total rows as the deterministic index does. The rows passing this test were kept above
      // as long as h.duration is not Lifetime.
      if (v.kind != RefKind::RfD || v.duration != h.duration || row.row != h.age_group ||
          v.route == RefRoute::Total)
        continue;
      for (std::size_t i = 0; i < n; ++i) index[i] += ratios[j][i];
    }
    std::vector<std::optional<bool>> concern(n);
    // An iteration's index is of concern above 1, whatever the references' own targets are.
    for (std::size_t i = 0; i < n; ++i) concern[i] = of_concern(RefKind::RfD, index[i], 1.0);
    out.hazard.push_back(spread(index, &concern));
    concern_interval(out.hazard.back(), concern, outer);
  }
  // Moved last, after every read of the cells above.
  out.aggregate = std::move(aggregate);
  return out;
}

void add_iteration_sheets(std::vector<WorkbookSheet>& sheets, const AssessmentResult& result,
                          const AssessmentIterations& its) {
  // The aggregate's percentiles: a row per age group and cover column.
  std::vector<std::string> groups, results;
  std::vector<double> base;
  std::vector<std::vector<double>> p(kAssessmentPercentiles.size());
  // One row per cover cell except the acute lifetime cells: kAgeGroupCount x 8 + 4 rows in all.
  for (std::size_t r = 0; r < kCoverRows; ++r)
    for (std::size_t k = 0; k < kCoverColumns.size(); ++k) {
      if (r == kAgeGroupCount && k % 2 == 0) continue;  // Lifetime_LADD: chronic doses only
      groups.push_back(row_label(r));
      results.emplace_back(kCoverColumns[k]);
      base.push_back(result.aggregate.at(kCoverColumns[k], r));
      for (std::size_t q = 0; q < p.size(); ++q)
        p[q].push_back(its.doses[cover_cell(k, r)].percentiles[q]);
    }
  const std::size_t rows = groups.size();
  SheetBuilder pct("Percentiles", "Age_Group", std::move(groups), kWidths);
  pct.text("Result", std::move(results));
  // Every row has the same unit, mg/kg/day.
  pct.text("Unit", std::vector<std::string>(rows, "mg/kg/day"));
  pct.number("Deterministic", std::move(base));
  for (std::size_t q = 0; q < p.size(); ++q)
    pct.number(percentile_name(kAssessmentPercentiles[q]), std::move(p[q]));
  pct.number("Iterations", std::vector<double>(rows, static_cast<double>(its.iterations)));

  // Each new Risk column gets one value per risk row and then one per hazard index, in result
  // order, so the sheet's rows must come in that order.
  for (WorkbookSheet& s : sheets) {
    if (s.name != "Risk") continue;
    std::vector<std::vector<double>> q(kAssessmentPercentiles.size());
    std::vector<double> concern;
    for (const std::vector<SpreadSummary>* part : {&its.risk, &its.hazard})
      for (const SpreadSummary& sp : *part) {
        for (std::size_t k = 0; k < q.size(); ++k) q[k].push_back(sp.percentiles[k]);
        concern.push_back(sp.probability_of_concern);
      }
    SheetBuilder risk(std::move(s), kWidths);
    for (std::size_t k = 0; k < q.size(); ++k)
      risk.number(percentile_name(kAssessmentPercentiles[k]), std::move(q[k]));
    risk.number("Probability_Of_Concern", std::move(concern));
    // The interval columns appear only when outer draws were given, since concern_interval leaves
    // the fields unset otherwise.
    if (its.outer > 0) {
      std::vector<double> median, low, high;
      for (const std::vector<SpreadSummary>* part : {&its.risk, &its.hazard})
        for (const SpreadSummary& sp : *part) {
          median.push_back(sp.concern_median);
          low.push_back(sp.concern_low);
          high.push_back(sp.concern_high);
        }
      risk.number("Probability_Of_Concern_Median", std::move(median));
      risk.number("Probability_Of_Concern_Range90_Low", std::move(low));
      risk.number("Probability_Of_Concern_Range90_High", std::move(high));
    }
    s = std::move(risk).finish();
  }
  // Percentiles goes right after Aggregate, or last when there is no Aggregate sheet.
  const auto at = std::find_if(sheets.begin(), sheets.end(),
                               [](const WorkbookSheet& s) { return s.name == "Aggregate"; });
  sheets.insert(at == sheets.end() ? sheets.end() : at + 1, std::move(pct).finish());
}

}  // namespace duv
