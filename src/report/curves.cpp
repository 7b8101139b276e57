/*
 * Copies from the zone model's acute and chronic runs, and from the article model's daily table,
 * the parts the report's charts draw, so they can be kept once the runs are gone.
 * keep_product_curves fills the acute day, its emission rate, the use windows and the chronic
 * run's hourly means. keep_article_curves fills the daily means of whichever known concentration
 * columns the table holds. Each function resets the members it fills before filling them, so a
 * second call replaces the earlier curves rather than adding to them.
 */
#include "report/curves.hpp"

#include <algorithm>

#include "exposure/integrate_conc_nfff.hpp"

namespace duv {
namespace {

constexpr double kStepMin = 0.5;           // the zone model's output step
constexpr std::size_t kStepsPerDay = 2880;  // steps of the acute day
constexpr std::size_t kStepsPerHour = 120;

}  // namespace

void keep_product_curves(const Analysis& an, const NfffRun& acute, const NfffRun& chronic,
                         ReportCurves& out) {
  const auto& acute_cols = nfff_columns(acute);
  // The day is clipped to 2880 half-minute steps. A run of 10000 rows keeps 2880 points, with x
  // from 0 to 1439.5 minutes. A shorter run keeps all of its rows.
  const std::size_t n = std::min(acute.rows(), kStepsPerDay);
  out.acute = {};
  out.acute.x.resize(n);
  for (std::size_t k = 0; k < n; ++k) out.acute.x[k] = kStepMin * static_cast<double>(k);
  for (std::size_t i = 0; i < acute.conc.size(); ++i) {
    out.acute.names.emplace_back(acute_cols[i]);
    out.acute.y.emplace_back(acute.conc[i].begin(),
                             acute.conc[i].begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The emission rate may be shorter than the concentrations, or empty when the run has none.
  // Bounding the copy by its size keeps the copy inside the vector, and an empty rate leaves
  // acute_emission empty.
  out.acute_emission.assign(acute.em_rate.begin(),
                            acute.em_rate.begin() +
                                static_cast<std::ptrdiff_t>(std::min(n, acute.em_rate.size())));

  // Runs of in-use steps as intervals of minutes.
  const BoolVec steps = integrate_conc_nfff::use_day_steps(an);
  out.use_windows.clear();
  for (std::size_t k = 0; k < steps.size();) {
    if (!steps[k]) {
      ++k;
      continue;
    }
    // e stops at the first step that is out of use, so each window's end is exclusive. In-use
    // steps 120 to 239 give the window from 60 to 120 minutes.
    std::size_t e = k;
    while (e < steps.size() && steps[e]) ++e;
    out.use_windows.emplace_back(kStepMin * static_cast<double>(k),
                                 kStepMin * static_cast<double>(e));
    k = e;
  }

  const auto& chronic_cols = nfff_columns(chronic);
  out.chronic_hourly = {};
  for (std::size_t i = 0; i < chronic.conc.size(); ++i) {
    out.chronic_hourly.names.emplace_back(chronic_cols[i]);
    out.chronic_hourly.y.push_back(nfff_hourly_means(chronic.conc[i], 0));
  }
  // Only whole hours count, so a trailing part of an hour gets no x value. Each hour is placed at
  // its end: the first hour is at 1 and the last at `hours`.
  const std::size_t hours = chronic.rows() / kStepsPerHour;
  out.chronic_hourly.x.resize(hours);
  for (std::size_t h = 0; h < hours; ++h) out.chronic_hourly.x[h] = static_cast<double>(h + 1);
}

void keep_article_curves(const SvocResult& air, ReportCurves& out) {
  out.article_daily = {};
  // Without a concentration table, article_daily is left empty, and the page then says that the
  // article model did not run.
  if (!air.SVOC_Conc) return;
  const Table& t = *air.SVOC_Conc;
  for (const auto& c : svoc_model::kConcColumns) {
    if (!t.has(c.name)) continue;
    out.article_daily.names.emplace_back(c.name);
    out.article_daily.y.push_back(t.dbl(c.name));
  }
  out.article_daily.x.resize(t.rows());
  // Days are numbered from 1, matching the table's rows in order.
  for (std::size_t d = 0; d < t.rows(); ++d) out.article_daily.x[d] = static_cast<double>(d + 1);
}

}  // namespace duv
