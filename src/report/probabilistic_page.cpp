/*
 * Turns a finished probabilistic run into the HTML a page adds for it. probabilistic_report
 * gathers, for the two total doses, each age group's samples and deterministic value. When the run
 * has an outer loop it adds uncertainty bands, and it adds a sensitivity ranking for the age group
 * with the largest deterministic dose. probabilistic_section and probabilistic_summary then render
 * that report, the section as charts and tables through the svg helpers and the summary as one
 * table. The report must therefore be built before either renderer runs, and texts inside table
 * cells pass through html_escape.
 */
#include "report/probabilistic_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "input/sampling.hpp"
#include "results/output_units.hpp"
#include "report/html.hpp"
#include "core/number_text.hpp"
#include "numerics/statistics.hpp"
#include "report/svg_chart.hpp"

namespace duv {
namespace {

// Drops NaN and infinities and sorts what is left ascending, so that the summary's quantiles read
// only finite values in order.
std::vector<double> sorted_finite(const std::vector<double>& v) {
  std::vector<double> out;
  out.reserve(v.size());
  for (double x : v)
    if (std::isfinite(x)) out.push_back(x);
  std::sort(out.begin(), out.end());
  return out;
}

// Shows a share from 0 to 1 as a percentage; a NaN share, as percentile_rank gives for a missing
// value, shows as an em dash.
std::string percent(double share) {
  return std::isnan(share) ? std::string("\u2014") : readable_number(100 * share, 4) + " %";
}

}  // namespace

// The two-sided 95 % threshold for a Spearman coefficient that no real correlation explains,
// 1.96/√(N−1); N = 101 gives 0.196. Below three iterations it returns 0, which tornado_chart reads
// as no band to draw.
double noise_band(std::size_t iterations) {
  if (iterations < 3) return 0.0;
  return 1.96 / std::sqrt(static_cast<double>(iterations - 1));
}

// The share of the non-NaN samples at or below `value`; infinities still count. For samples {1, 2,
// 3, NaN} and value 2 it gives 2/3. A NaN value, or no usable sample, gives NaN.
double percentile_rank(const std::vector<double>& samples, double value) {
  std::size_t n = 0, below = 0;
  for (double x : samples) {
    if (std::isnan(x)) continue;
    ++n;
    if (x <= value) ++below;
  }
  if (n == 0 || std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(below) / static_cast<double>(n);
}

// Builds an empirical cumulative distribution, thinned to at most kCdfPoints steps, that opens at
// (smallest value, 0) so that the first step rises from zero.
svg::Series cdf_series(std::string name, std::vector<double> v) {
  svg::Series s;
  s.name = std::move(name);
  std::erase_if(v, [](double x) { return !std::isfinite(x); });
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n == 0) return s;
  s.x.push_back(v.front());
  s.y.push_back(0.0);
  const std::size_t steps = std::min(n, kCdfPoints);
  for (std::size_t k = 0; k < steps; ++k) {
    // Ranks evenly spaced from the first to the last sample.
    const std::size_t i = steps == 1 ? n - 1 : (k * (n - 1) + (steps - 1) / 2) / (steps - 1);
    s.x.push_back(v[i]);
    s.y.push_back(static_cast<double>(i + 1) / static_cast<double>(n));
  }
  return s;
}

std::string cdf_chart(const DoseDistribution& d, std::string_view id) {
  svg::LineChart ch;
  ch.id = std::string(id);
  ch.title = "Cumulative distribution: " + d.title;
  ch.x_label = d.title + " (" + d.unit + ")";
  ch.x_unit = d.unit;
  ch.y_label = "Share of iterations at or below";
  // The axis from the spread of all groups' values: a few outliers far
  // below the bulk do not stretch it over decades that hold nothing.
  std::vector<double> all;
  for (const std::vector<double>& g : d.samples)
    for (double x : g)
      if (std::isfinite(x)) all.push_back(x);
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    // The axis starts at the 0.5 % quantile, not at the minimum. With lo = 0.01 and hi = 5 the
    // spread exceeds a factor of ten, so the axis goes logarithmic and the note reports log10(500)
    // ≈ 2.7 decades.
    const double lo = quantile_type7(all, 0.005), hi = all.back();
    if (lo > 0 && hi >= 10 * lo) {
      ch.x_scale = svg::Scale::Log;
      ch.x_lo = lo;
      ch.x_hi = hi;
      ch.note = "Logarithmic axis: the values span " +
                readable_number(std::log10(hi / lo), 2) +
                " decades; the smallest 0.5 % of the iterations lie at or left of its start.";
    } else if (hi > all.front()) {
      ch.x_lo = all.front();
      ch.x_hi = hi;
    }
  }
  ch.y_scale = svg::Scale::Linear;
  ch.y_lo = 0;
  ch.y_hi = 1;
  ch.steps = true;
  ch.height = 340;
  // One step curve per age group. The group's deterministic value is marked at its own percentile
  // rank, and only when it is finite, with the group index tying the mark to its curve.
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    ch.series.push_back(cdf_series(std::string(kAgeGroups[g]), d.samples[g]));
    const double det = d.deterministic[g];
    if (std::isfinite(det)) ch.marks.push_back({det, percentile_rank(d.samples[g], det), g});
  }
  ch.mark_label = "deterministic value";
  return svg::line_chart(ch);
}

std::string sobol_chart(const SensitivityRanking& s, std::string_view id) {
  std::vector<std::tuple<std::string, double, double>> rows = s.sobol;
  // Rows are (label, S1, ST), ordered by ST with the largest first. A NaN ST counts as −1e300 and
  // goes to the end, and stable_sort keeps ties in input order before the list is cut to
  // kTornadoRows.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const double x = std::isnan(std::get<2>(a)) ? -1e300 : std::get<2>(a);
    const double y = std::isnan(std::get<2>(b)) ? -1e300 : std::get<2>(b);
    return x > y;
  });
  if (rows.size() > kTornadoRows) rows.resize(kTornadoRows);
  svg::SignedBarChart c;
  c.id = std::string(id);
  c.title = "Sobol indices: " + s.title;
  c.x_label = "share of the variance";
  c.lo = 0;
  c.hi = 1;
  for (const auto& [label, first, total] : rows) {
    c.labels.push_back(label);
    c.values.push_back(total);
    c.second.push_back(first);
    // Estimates may stray a little beyond 0 and 1.
    if (first < c.lo || total < c.lo) c.lo = -0.2;
    if (first > c.hi || total > c.hi) c.hi = 1.2;
  }
  c.first_label = "total index ST (with interactions)";
  c.second_label = "first-order index S1 (alone)";
  c.note = "The share of the dose's variance each parameter explains: alone (S1) and with "
           "its interactions (ST); the workbook's Sobol sheet gives both with 95 % bootstrap "
           "intervals. Largest ST first.";
  return svg::signed_bar_chart(c);
}

// Each series plots the dose (x) at each level of `levels` (y), so the curves are cumulative
// distributions drawn sideways. Unlike cdf_chart, the axis spans all three curves with no 0.5 %
// trim.
std::string band_chart(const CdfBand& b, std::size_t outer, std::string_view id) {
  svg::LineChart ch;
  ch.id = std::string(id);
  ch.title = "Uncertainty of the distribution: " + b.title;
  ch.x_label = b.title + " (" + b.unit + ")";
  ch.x_unit = b.unit;
  ch.y_label = "Share of people at or below";
  std::vector<double> all;
  for (const std::vector<double>* v : {&b.median, &b.low, &b.high})
    for (double x : *v)
      if (std::isfinite(x)) all.push_back(x);
  std::sort(all.begin(), all.end());
  if (!all.empty() && all.front() > 0 && all.back() >= 10 * all.front()) {
    ch.x_scale = svg::Scale::Log;
    ch.x_lo = all.front();
    ch.x_hi = all.back();
  } else if (!all.empty() && all.back() > all.front()) {
    ch.x_lo = all.front();
    ch.x_hi = all.back();
  }
  ch.y_scale = svg::Scale::Linear;
  ch.y_lo = 0;
  ch.y_hi = 1;
  ch.height = 300;
  ch.series.push_back({"median over the uncertainty draws", b.median, b.levels});
  // coverage_range picks which order statistics of the `outer` draws bound the range, and their
  // expected coverage, for the note below.
  const CoverageRange r = coverage_range(outer, kUncertaintyRangePercent);
  ch.series.push_back({"lower bound of the 90 % range", b.low, b.levels});
  ch.series.push_back({"upper bound of the 90 % range", b.high, b.levels});
  // Indices 1 and 2 are the lower and upper curves just pushed, so their order of insertion
  // matters to the fill.
  ch.fill_between = std::pair<std::size_t, std::size_t>{1, 2};
  ch.fill_label = "90 % range of the uncertainty";
  ch.note = "At each share of people, the dose of that percentile was computed for each of the " +
            std::to_string(outer) +
            " draws of the uncertain parameters; the middle curve is their median, the outer "
            "two their " + ordinal_text(r.low) + " and " + ordinal_text(r.high) +
            " smallest, between which lies on average " + readable_number(100 * r.expected, 3) +
            " % of the uncertainty about that dose: what is known of the dose of, say, the "
            "95th-percentile person is the horizontal span of the band at 0.95.";
  // A warning from uncertainty_range_warning, when it gives one, is appended to the note.
  if (const std::string w = uncertainty_range_warning(outer); !w.empty())
    ch.note += " Note: " + w + ".";
  return svg::line_chart(ch);
}

std::string tornado_chart(const SensitivityRanking& s, std::string_view id) {
  std::vector<std::pair<std::string, double>> r = s.ranking;
  // Parameters are ordered by |ρ| with the largest first, and a NaN coefficient (as −1) goes last.
  // Only the first kTornadoRows are drawn.
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    const double x = std::isnan(a.second) ? -1 : std::abs(a.second);
    const double y = std::isnan(b.second) ? -1 : std::abs(b.second);
    return x > y;
  });
  svg::SignedBarChart ch;
  ch.id = std::string(id);
  ch.title = "Sensitivity: " + s.title;
  ch.x_label = "Spearman rank correlation with the output";
  const std::size_t n = std::min(r.size(), kTornadoRows);
  std::string partners;
  for (std::size_t i = 0; i < n; ++i) {
    ch.labels.push_back(r[i].first);
    ch.values.push_back(r[i].second);
    bool marked = false;
    // A bar is marked when its parameter appears in the run's correlation list, and its partners
    // are gathered for the note.
    for (const auto& [param, others] : s.correlated)
      if (param == r[i].first) {
        marked = true;
        partners += (partners.empty() ? "" : "; ") + param + " with " + others;
      }
    ch.marked.push_back(marked);
  }
  ch.marked_label = "correlated with another sampled input";
  ch.noise = noise_band(s.iterations);
  // The noise label appears only when there are at least three iterations, since noise_band
  // returns 0 below that.
  if (ch.noise > 0)
    ch.noise_label = "|\u03C1| < " + readable_number(ch.noise, 2) +
                     " = 1.96/\u221A(N\u22121): not told from noise (N = " +
                     std::to_string(s.iterations) + ")";
  if (!partners.empty())
    ch.note = "Pale, dashed bars: inputs given a correlation with another sampled input (" +
              partners +
              "); their coefficient also carries the other input's effect, so it is no measure "
              "of their own.";
  // The count of parameters cut off is appended, after a space when a note already exists.
  if (r.size() > n)
    ch.note += std::string(ch.note.empty() ? "" : " ") + std::to_string(r.size() - n) +
               " parameters of smaller correlation are not shown.";
  return svg::signed_bar_chart(ch);
}

std::string probabilistic_section(const ProbabilisticReport& p) {
  // The heading, the run's sentence and the first chart stay on one sheet.
  std::string out =
      "<section id=\"probabilistic\"><div class=\"keep\"><h2>Probabilistic run</h2>\n";
  // The "keep" div opened above closes right away when there are no doses. Otherwise it closes
  // after the first chart, keeping the heading, the run text and that chart together.
  if (!p.run_text.empty()) out += "<p>" + html_escape(p.run_text) + "</p>\n";
  if (p.doses.empty()) out += "</div>\n";
  for (std::size_t k = 0; k < p.doses.size(); ++k) {
    const DoseDistribution& d = p.doses[k];
    // Chart ids carry the index k so that they stay distinct within one page.
    out += cdf_chart(d, "cdf-" + std::to_string(k));
    if (k == 0) out += "</div>\n";
    out += "<table class=\"ranks\"><caption>Deterministic value and its percentile rank among "
           "the iterations</caption><thead><tr><th class=\"text\">Age group</th><th>" +
           html_escape(d.title) + ", " + html_escape(d.unit) +
           "</th><th>Percentile rank</th></tr></thead><tbody>\n";
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      const double rank = percentile_rank(d.samples[g], d.deterministic[g]);
      out += "<tr><td class=\"text\">" + std::string(kAgeGroups[g]) + "</td><td>" +
             significant_number(d.deterministic[g]) + "</td><td>" + percent(rank) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
  }
  // The band heading appears only when the run had an outer loop, since only then does
  // probabilistic_report make bands.
  if (!p.bands.empty())
    out += "<h3>Variability apart from uncertainty</h3>\n<p>Each chart is one age group's "
           "dose distribution among people, with the band the uncertain parameters put around "
           "it.</p>\n";
  for (std::size_t k = 0; k < p.bands.size(); ++k)
    out += band_chart(p.bands[k], p.outer, "band-" + std::to_string(k));
  for (std::size_t k = 0; k < p.sensitivity.size(); ++k) {
    out += tornado_chart(p.sensitivity[k], "tornado-" + std::to_string(k));
    if (!p.sensitivity[k].sobol.empty())
      out += sobol_chart(p.sensitivity[k], "sobol-" + std::to_string(k));
  }
  out += "</section>\n";
  return out;
}

// Gives an empty string when there are no doses. Otherwise it writes two header rows: five columns
// per dose (P5, P50, P95, deterministic value, rank), then one row per age group.
std::string probabilistic_summary(const ProbabilisticReport& p) {
  if (p.doses.empty()) return {};
  std::string out = "<table class=\"summary-prob\"><caption>Over the iterations: P5, P50 "
                    "and P95 of each total, and where the deterministic value lies among them "
                    "(its percentile rank)</caption><thead><tr><th class=\"text\" "
                    "rowspan=\"2\">Age group</th>";
  for (const DoseDistribution& d : p.doses)
    out += "<th colspan=\"5\">" + html_escape(d.title) + ", " + html_escape(d.unit) + "</th>";
  out += "</tr><tr>";
  for (std::size_t k = 0; k < p.doses.size(); ++k)
    out += "<th>P5</th><th>P50</th><th>P95</th><th>Deterministic</th><th>Rank</th>";
  out += "</tr></thead><tbody>\n";
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    out += "<tr><td class=\"text\">" + std::string(kAgeGroups[g]) + "</td>";
    for (const DoseDistribution& d : p.doses) {
      // Quantiles come from the finite samples only, while the rank, from percentile_rank, also
      // counts infinite samples.
      const std::vector<double> v = sorted_finite(d.samples[g]);
      for (double q : {0.05, 0.50, 0.95})
        out += "<td>" +
               (v.empty() ? std::string("\u2014") : significant_number(quantile_type7(v, q))) +
               "</td>";
      out += "<td>" + significant_number(d.deterministic[g]) + "</td><td>" +
             percent(percentile_rank(d.samples[g], d.deterministic[g])) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>\n";
  return out;
}

ProbabilisticReport probabilistic_report(const ProbabilisticRun& run) {
  ProbabilisticReport out;
  const std::size_t n = run_evaluations(run);
  // With no spec there are no sampled parameters, and the sensitivity part is skipped further
  // down.
  const std::size_t p = run.spec ? run.spec->params.size() : 0;
  out.outer = run.settings.outer;
  if (run.settings.outer > 0)
    out.run_text = std::to_string(run.settings.outer) + " draws of the uncertain parameters, " +
                   std::to_string(run.settings.iterations) +
                   " draws of the variable ones in each (" + std::to_string(n) +
                   " evaluations, pooled in the distributions below), " +
                   (run.settings.sampler == SamplerKind::LatinHypercube ? "Latin hypercube"
                                                                        : "plain Monte Carlo") +
                   " sampling, seed " + std::to_string(run.settings.seed) + "; " +
                   std::to_string(p) + (p == 1 ? " sampled parameter." : " sampled parameters.");
  else
  out.run_text = std::to_string(n) + " iterations, " +
                 (run.settings.sampler == SamplerKind::LatinHypercube ? "Latin hypercube"
                                                                      : "plain Monte Carlo") +
                 " sampling, seed " + std::to_string(run.settings.seed) + "; " +
                 std::to_string(p) + (p == 1 ? " sampled parameter." : " sampled parameters.");
  // The two totals in this order, so doses[0] is the acute dose rate and doses[1] the chronic
  // dose.
  const struct {
    std::string_view column, title;
  } totals[] = {{"Total_Acute_ADR", "Total acute dose rate (ADR)"},
                {"Total_Chronic_ADD", "Total chronic dose (CADD)"}};
  for (const auto& t : totals) {
    DoseDistribution d;
    d.title = std::string(t.title);
    d.unit = std::string(output_unit(t.column).unit);
    d.deterministic.fill(std::numeric_limits<double>::quiet_NaN());
    std::array<const std::vector<double>*, kAgeGroupCount> values{};
    // Only series with `cover` set and the total's column count, matched to an age group by row
    // label; if several match, the last one wins. values[g] points into run.values and is used
    // only within this call.
    for (std::size_t s = 0; s < run.series.size(); ++s) {
      const ResultSeries& rs = run.series[s];
      if (!rs.cover || rs.column != t.column) continue;
      for (std::size_t g = 0; g < kAgeGroupCount; ++g)
        if (rs.row_label == kAgeGroups[g]) {
          d.samples[g] = run.values[s];
          d.deterministic[g] = run.deterministic[s];
          values[g] = &run.values[s];
        }
    }
    // The age group of the largest deterministic dose.
    std::size_t top = kAgeGroupCount;
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      if (values[g] && std::isfinite(d.deterministic[g]) &&
          (top == kAgeGroupCount || d.deterministic[g] > d.deterministic[top]))
        top = g;
    // Bands exist only with an outer loop, and groups with no finite sample are skipped.
    if (run.settings.outer > 0)
      for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
        if (!values[g] || std::none_of(values[g]->begin(), values[g]->end(),
                                       [](double x) { return std::isfinite(x); }))
          continue;
        CdfBand b;
        b.title = d.title + ", " + std::string(kAgeGroups[g]);
        b.unit = d.unit;
        // Levels run 0.005, 0.01 … 0.99, 0.995, which makes 101 points, so the band also reaches
        // into both tails.
        b.levels.push_back(0.005);
        for (int k = 1; k < 100; ++k) b.levels.push_back(k / 100.0);
        b.levels.push_back(0.995);
        for (const UncertaintyInterval& iv : quantile_intervals(
                 *values[g], run.settings.outer, run.settings.iterations, b.levels)) {
          b.median.push_back(iv.median);
          b.low.push_back(iv.low);
          b.high.push_back(iv.high);
        }
        out.bands.push_back(std::move(b));
      }
    out.doses.push_back(std::move(d));
    // The dose is already stored; only the ranking is skipped when there is no top group or no
    // sampled parameter.
    if (top == kAgeGroupCount || p == 0) continue;
    SensitivityRanking r;
    r.title = std::string(t.title) + ", " + std::string(kAgeGroups[top]);
    r.iterations = n;
    // r.series is found by pointer identity, as the index of the series whose values belong to the
    // top group.
    for (std::size_t s = 0; s < run.series.size(); ++s)
      if (&run.values[s] == values[top]) r.series = s;
    for (std::size_t j = 0; j < p; ++j) {
      std::string others;
      // Lists, for parameter j, the labels of every parameter it shares a correlation with, on
      // either side of the pair.
      for (const ParamCorrelation& pc : run.spec->correlations) {
        if (pc.a != j && pc.b != j) continue;
        const std::string& other = run.spec->params[pc.a == j ? pc.b : pc.a].label;
        others += (others.empty() ? "" : ", ") + other;
      }
      if (!others.empty()) r.correlated.emplace_back(run.spec->params[j].label, others);
    }
    std::vector<double> column(n);
    for (std::size_t j = 0; j < p; ++j) {
      // run.inputs holds iteration i's value of parameter j at i·p + j, so it must hold at least
      // n·p values. Each parameter's column is ranked against the top group's doses by Spearman
      // correlation.
      for (std::size_t i = 0; i < n; ++i) column[i] = run.inputs[i * p + j];
      r.ranking.emplace_back(run.spec->params[j].label, spearman(column, *values[top]));
    }
    out.sensitivity.push_back(std::move(r));
  }
  return out;
}

}  // namespace duv
