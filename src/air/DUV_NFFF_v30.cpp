/*
 * Turns one run of the zone model into the forms the rest of the program uses. nfff_compute reads
 * the parameters and solves the run: it steps the run with the exact propagator when
 * zone_exact_run accepts it, and integrates it otherwise. It then fills the emission column row by
 * row. nfff_series and nfff_tables read that NfffRun without changing it. Both count their rows
 * from the emission column, so they expect a run computed with it.
 */
#include "air/DUV_NFFF_v30.hpp"

#include <utility>

#include "air/emission_profiles.hpp"

namespace duv {
namespace {

// Blocks of this many rows are one hour: 120 rows, the block that nfff_hourly_means averages.
constexpr std::size_t kRowsPerHour = static_cast<std::size_t>(60 / kZoneStep);
// Rows of the first day, 0.0 to 1440.0 min both included.
constexpr std::size_t kDayRows = static_cast<std::size_t>(1440 / kZoneStep) + 1;
// Rows of a run: the acute day, 0.0 to 1439.5 min; the chronic 60 days.
constexpr std::size_t kAcuteRows = kDayRows - 1;
// 60 days of 2880 rows: 172,800 rows, from 0.0 to 86,399.5 min.
constexpr std::size_t kChronicRows = 60 * kAcuteRows;

}  // namespace

// Calls read_zone_run only for the errors it throws; the setup it returns is dropped.
void nfff_check_inputs(const Table& analysis_inputs, int er_option,
                       std::string_view acute_chronic) {
  read_zone_run(analysis_inputs, er_option, acute_chronic == "Acute");
}

NfffRun nfff_compute(const Table& analysis_inputs, int er_option, std::string_view acute_chronic,
                     bool with_emission_column, NfffPath path) {
  NfffRun run;
  run.acute_chronic = std::string(acute_chronic);
  run.acute = acute_chronic == "Acute";
  const ZoneRunSetup setup = read_zone_run(analysis_inputs, er_option, run.acute);
  run.id_text = setup.id_text;
  const ZoneParams& z = setup.z;
  const EmissionParams& ep = setup.ep;
  run.eq_option = z.eq_option;

  const std::size_t n = run.acute ? kAcuteRows : kChronicRows;
  // The exact propagator is tried only on the default path. When zone_exact_run declines, the run
  // is integrated over the same n grid rows and exact stays false.
  run.exact = path == NfffPath::ExactWherePossible && zone_exact_run(z, ep, n, run.conc);
  if (!run.exact) zone_integrate(z, ep, zone_grid_times(n), setup.context, run.conc);
  // Without the emission column em_rate stays empty. nfff_series and nfff_tables count rows from
  // em_rate, so they then produce no rows.
  if (!with_emission_column) return run;
  run.em_rate.resize(n);
  run.em_int_zero.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const EmissionRate e = emission_rate(kZoneStep * static_cast<double>(k), ep);
    run.em_rate[k] = e.value;
    run.em_int_zero[k] = e.is_int_zero ? 1 : 0;
  }
  return run;
}

void nfff_series(const NfffRun& run, bool all_rows, NfffSeriesSink& sink) {
  // Chronic: 172,800 rows, and nday is 2881, through 1440.0 min. Acute: 2880 rows, so nday is all
  // 2880 and first_day_end follows the last row.
  const std::size_t nday = run.em_rate.size() < kDayRows ? run.em_rate.size() : kDayRows;
  const std::size_t n = all_rows ? run.em_rate.size() : nday;
  const std::size_t ncol = run.conc.size();

  // Hourly means of the rows after the first day's 2880, the row at 1440.0
  // opening the first block.
  const std::vector<double> em = nfff_hourly_means(run.em_rate, kDayRows - 1);
  // Chronic: (172,800 − 2880) / 120 = 1416 hourly means per column. Acute: 2880 rows never pass
  // row 2880, so there are none.
  std::vector<std::vector<double>> means;
  for (std::size_t i = 0; i < ncol; ++i)
    means.push_back(nfff_hourly_means(run.conc[i], kDayRows - 1));

  sink.begin(n, em.size(), ncol);
  std::vector<double> c(ncol);
  const std::span<const double> cells(c);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < ncol; ++i) c[i] = nfff_substitute(run.conc[i][k]);
    sink.grid_row(k, run.em_rate[k], run.em_int_zero[k] != 0, cells);
    if (k + 1 == nday) sink.first_day_end();
  }
  for (std::size_t h = 0; h < em.size(); ++h) {
    for (std::size_t i = 0; i < ncol; ++i) c[i] = nfff_substitute(means[i][h]);
    // Hour h after the first day ends on hour 24 + h + 1 of the run.
    sink.hourly_row(static_cast<std::int64_t>((25 + h) * 60), em[h], cells);
  }
}

std::vector<double> nfff_hourly_means(const std::vector<double>& col, std::size_t first_row) {
  // Zero blocks when col ends at or before first_row; a last block shorter than an hour is
  // dropped.
  const std::size_t count = col.size() > first_row ? (col.size() - first_row) / kRowsPerHour : 0;
  std::vector<double> means(count);
  for (std::size_t h = 0; h < count; ++h) {
    const std::size_t first = first_row + kRowsPerHour * h;
    double s = 0.0;
    for (std::size_t k = first; k < first + kRowsPerHour; ++k) s += col[k];
    means[h] = s / static_cast<double>(kRowsPerHour);
  }
  return means;
}

const std::vector<std::string_view>& nfff_columns(const NfffRun& run) {
  static const std::vector<std::string_view> kCols2 = {"Zone1_Air_Phase_Conc_mg_m3",
                                                        "Zone2_Air_Phase_Conc_mg_m3"};
  static const std::vector<std::string_view> kCols3 = {
      "NF_Air_Phase_Conc_mg_m3", "FF_Air_Phase_Conc_mg_m3", "Zone2_Air_Phase_Conc_mg_m3"};
  // Any eq_option other than 2 gets the two-zone names.
  return run.eq_option == 2 ? kCols3 : kCols2;
}

NfffResult nfff_tables(const NfffRun& run) {
  // The integer 0 of option 6 is 0.0 here.
  const std::size_t n = run.em_rate.size();
  const std::size_t nday = n < kDayRows ? n : kDayRows;
  const auto& names = nfff_columns(run);
  // names[i] labels conc[i], so conc must have as many columns as the layout names.
  const std::vector<double> times = zone_grid_times(n);
  NfffResult result{Table("All_Conc"), Table("Day1_Conc")};
  auto fill = [&](Table& t, std::size_t rows) {
    t.add_double("Time_min", std::vector<double>(times.begin(), times.begin() + rows));
    t.add_double("EmRate_mg_min",
                 std::vector<double>(run.em_rate.begin(), run.em_rate.begin() + rows));
    for (std::size_t i = 0; i < run.conc.size(); ++i) {
      std::vector<double> c(rows);
      for (std::size_t k = 0; k < rows; ++k) c[k] = nfff_substitute(run.conc[i][k]);
      t.add_double(std::string(names[i]), std::move(c));
    }
  };
  fill(result.All_Conc, n);
  // Day1_Conc keeps at most kDayRows rows: 2881 for a chronic run, ending at 1440.0 min, and all
  // 2880 for an acute one.
  fill(result.Day1_Conc, nday);
  return result;
}

}  // namespace duv
