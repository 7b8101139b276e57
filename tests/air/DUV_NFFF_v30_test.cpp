#include "air/DUV_NFFF_v30.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "air/emission_profiles.hpp"
#include "air/zone_fixture.hpp"
#include "input/read_inputs.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// The run's tables (nothing written).
NfffResult tables_of(const Table& row, int option, const char* run) {
  return nfff_tables(nfff_compute(row, option, run));
}

TEST(Nfff, MassBalanceWithoutLosses) {
  // No exchange with outdoors or zone 2: the mass in the air at the end of
  // the day equals everything emitted.
  struct Case {
    const char* eq;
    int option;
    double emitted_mg;
    Cells extra = {};
  };
  const double evap_min = 145.0 / std::pow(150.2 * 0.35, 0.9546) * 60.0;
  const Case cases[] = {
      {"1", 6, 2.5 * 15},                                  // user rate x duration
      {"2", 6, 2.5 * 15},                                  // near field exchanging with far field
      {"2", 1, 12.5 * 0.05 * 1000.0},                      // all of it evaporates within the day
      {"1", 4, 12.5 * 0.05 * 1000.0 * 15 / evap_min},      // the event is shorter than Evaptime
      {"2", 5, 12.5 * 0.05 * 1000.0},
      // A strong source switched on in a small near field: a steep jump of the rate.
      {"2", 6, 5000.0 * 15, {{"Em_R", "5000"}, {"Vnf", "0.01"}, {"Start_Time", "2.3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eq " << c.eq << " option " << c.option);
    Cells cells = {{"opt_DUV04", c.eq}, {"AER_Zone1", "0"}, {"AER_Zone2", "0"},
                   {"Q_z12", "0"},     {"CSATA", ""},      {"Start_Time", "2"}};
    for (const auto& [k, v] : c.extra) cells[k] = v;
    const Table row = saved_row(cells);
    const NfffResult r = tables_of(row, c.option, "Acute");
    const std::size_t last = r.All_Conc.rows() - 1;
    double mass;
    const double v_nf = std::stod(cells["Vnf"].empty() ? "1.0" : cells["Vnf"]);
    if (std::string(c.eq) == "2")
      mass = v_nf * r.All_Conc.dbl("NF_Air_Phase_Conc_mg_m3")[last] +
             (30.0 - v_nf) * r.All_Conc.dbl("FF_Air_Phase_Conc_mg_m3")[last];
    else
      mass = 30.0 * r.All_Conc.dbl("Zone1_Air_Phase_Conc_mg_m3")[last];
    EXPECT_NEAR(mass, c.emitted_mg, 1e-5 * c.emitted_mg);
    EXPECT_EQ(r.All_Conc.dbl("Zone2_Air_Phase_Conc_mg_m3")[last], 0.0);
  }
}

TEST(Nfff, Environment12UsesATwentiethOfTheMass) {
  const NfffResult base = tables_of(saved_row({{"CSATA", ""}}), 1, "Acute");
  const NfffResult env12 =
      tables_of(saved_row({{"CSATA", ""}, {"Environment_ID", "12"}}), 1, "Acute");
  for (const char* col : {"NF_Air_Phase_Conc_mg_m3", "FF_Air_Phase_Conc_mg_m3"})
    for (std::size_t k : {970u, 1000u, 1100u}) {
      const double b = base.All_Conc.dbl(col)[k];
      ASSERT_GT(b, 1e-3);
      EXPECT_NEAR(env12.All_Conc.dbl(col)[k], b / 20, 1e-5 * b) << col << " " << k;
    }
}

TEST(Nfff, UnusedCellsMayBeEmpty) {
  // Two zones ignore Vnf and AER_nf_ff; option 6 needs no mass or
  // substance data; environment 11 needs no building volume.
  const Table row = saved_row({{"opt_DUV04", "1"}, {"Vnf", ""}, {"AER_nf_ff", ""},
                                  {"M_Acute", ""}, {"WF", ""}, {"MW", ""}, {"VP", ""},
                                  {"Environment_ID", "11"}, {"Vol_Building", ""}});
  const NfffResult r = tables_of(row, 6, "Acute");
  EXPECT_GT(r.All_Conc.dbl("Zone1_Air_Phase_Conc_mg_m3")[970], 0.0);
}

// What a sink receives of a run's series, in order.
struct SeriesRecord final : NfffSeriesSink {
  std::size_t grid_rows = 0, hourly_rows = 0, columns = 0;
  int begun = 0;
  std::vector<std::size_t> k;
  std::vector<double> em;
  std::vector<std::uint8_t> int_zero;
  std::vector<std::vector<double>> conc;
  std::vector<std::size_t> day_ends;  // grid rows received by each first_day_end()
  std::size_t hourly_before_grid_end = 0;
  std::vector<std::int64_t> minutes;
  std::vector<double> hourly_em;
  std::vector<std::vector<double>> hourly_conc;

  void begin(std::size_t g, std::size_t h, std::size_t c) override {
    ++begun;
    grid_rows = g, hourly_rows = h, columns = c;
  }
  void grid_row(std::size_t row, double e, bool z, std::span<const double> c) override {
    k.push_back(row);
    em.push_back(e);
    int_zero.push_back(z ? 1 : 0);
    conc.emplace_back(c.begin(), c.end());
  }
  void first_day_end() override { day_ends.push_back(k.size()); }
  void hourly_row(std::int64_t minute, double e, std::span<const double> c) override {
    if (k.size() < grid_rows) ++hourly_before_grid_end;
    minutes.push_back(minute);
    hourly_em.push_back(e);
    hourly_conc.emplace_back(c.begin(), c.end());
  }
};

// The sink receives the rows the files hold: every grid row in order (or
// the first day's), the first day's end after the row at 1440.0, then the
// hourly means of the rows after it, labelled with the minute they end on.
TEST(Nfff, SeriesHandsTheRowsInOrder) {
  struct Case {
    const char* what;
    const char* run;
    bool all_rows;
    std::size_t grid_rows, day_rows, hours;
  };
  const Case cases[] = {
      {"chronic, every row", "Chronic", true, 172800, 2881, 1416},
      {"chronic, the first day", "Chronic", false, 2881, 2881, 1416},
      {"acute: shorter than the first day", "Acute", true, 2880, 2880, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NfffRun run = nfff_compute(saved_row({{"opt_DUV04", "1"}}), 6, c.run);
    SeriesRecord rec;
    nfff_series(run, c.all_rows, rec);
    EXPECT_EQ(rec.begun, 1);
    EXPECT_EQ(rec.grid_rows, c.grid_rows);
    EXPECT_EQ(rec.hourly_rows, c.hours);
    EXPECT_EQ(rec.columns, 2u);
    ASSERT_EQ(rec.k.size(), c.grid_rows);
    EXPECT_EQ(rec.day_ends, std::vector<std::size_t>{c.day_rows});
    EXPECT_EQ(rec.hourly_before_grid_end, 0u);
    for (std::size_t r = 0; r < rec.k.size(); ++r) {
      ASSERT_EQ(rec.k[r], r);
      ASSERT_EQ(rec.em[r], run.em_rate[r]) << r;
      ASSERT_EQ(rec.int_zero[r], run.em_int_zero[r]) << r;
      ASSERT_EQ(rec.conc[r], (std::vector<double>{nfff_substitute(run.conc[0][r]),
                                                 nfff_substitute(run.conc[1][r])}))
          << r;
    }
    EXPECT_EQ(rec.int_zero[0], 1u);  // option 6 before its start

    ASSERT_EQ(rec.minutes.size(), c.hours);
    const std::vector<double> em = nfff_hourly_means(run.em_rate, 2880);
    const std::vector<double> z1 = nfff_hourly_means(run.conc[0], 2880);
    for (std::size_t h = 0; h < c.hours; ++h) {
      ASSERT_EQ(rec.minutes[h], static_cast<std::int64_t>(1500 + 60 * h)) << h;
      ASSERT_EQ(rec.hourly_em[h], em[h]) << h;
      ASSERT_EQ(rec.hourly_conc[h].size(), 2u);
      ASSERT_EQ(rec.hourly_conc[h][0], nfff_substitute(z1[h])) << h;
    }
  }
}

// ---- The exact propagator ------------------------------------------------

// The run's emission parameters as the model sets them up from `row`.
EmissionParams params_of(const Table& row, int option, bool acute) {
  const RowRef r(row, 0);
  EmissionInputs in;
  in.M = r.num(acute ? "M_Acute" : "M_Chronic");
  in.ta = r.num(acute ? "Duration_Acute" : "Duration_Chronic");
  in.WF = r.num("WF");
  in.MW = r.num("MW");
  in.VP = r.num("VP");
  in.Start_Time = r.num("Start_Time");
  in.Aerosol_Fraction = r.num("Aerosol_Fraction");
  in.Em_R = r.num("Em_R");
  in.E0 = r.num("E0");
  in.Dermal_Den = r.num("Dermal_Den");
  in.environment_id = r.code("Environment_ID");
  in.ef_method = r.code("opt_E1_EF_Method");
  return emission_setup(option, in);
}

// expm1(x) / x, 1 at 0.
long double phi(long double x) { return x == 0 ? 1.0L : std::expm1(x) / x; }

// A single well-mixed zone (two zones without flow between them) with the
// source rate G + R (1 - exp(-k s)) during the event and its continuation
// R (exp(-k r) - exp(-k s)) after it, s and r the times since its start
// and end: the closed-form concentration, with k equal to the exchange
// rate a as well.
TEST(NfffExact, SingleZoneMatchesClosedForms) {
  struct Case {
    const char* what;
    int option;
    const char* run;
    Cells cells;
  };
  const double M0 = 1.05 * 0.01 * 10000 * 1000000;  // the loading of Dermal_Den 1.05
  const Case cases[] = {
      {"constant source on the grid", 6, "Acute", {}},
      {"constant source ending between grid times", 4, "Acute", {{"Duration_Acute", "500"}}},
      {"constant source, start between grid times", 6, "Acute", {{"Start_Time", "9.1234"}}},
      {"constant source starting and ending between the same two grid times", 6, "Acute",
       {{"Start_Time", "9.1234"}, {"Duration_Acute", "0.05"}}},
      {"first-order source", 1, "Acute", {}},
      {"first-order source, k equal to the exchange rate", 1, "Acute",
       {{"opt_E1_EF_Method", "2"}, {"E0", number_text(1.5 * M0)}}},
      {"first-order source, k within 1e-9 of the exchange rate", 1, "Acute",
       {{"opt_E1_EF_Method", "2"}, {"E0", number_text(1.5 * (1 + 1e-9) * M0)}}},
      {"first-order source, slow exchange over 60 days", 1, "Chronic", {{"AER_Zone1", "0.01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cells cells = {{"opt_DUV04", "1"}, {"Q_z12", "0"}, {"AER_Zone1", "1.5"}, {"CSATA", ""},
                   {"Duration_Acute", "15.25"}};
    for (const auto& [k, v] : c.cells) cells[k] = v;
    const Table row = saved_row(cells);
    const bool acute = std::string(c.run) == "Acute";
    const NfffRun run = nfff_compute(row, c.option, c.run, false);
    ASSERT_TRUE(run.exact);
    const EmissionParams p = params_of(row, c.option, acute);
    const long double a = std::stold(cells["AER_Zone1"]) / 60, V = 30.0L;
    if (std::string(c.what).find("equal") != std::string::npos) {
      ASSERT_EQ(p.k, std::stod(cells["AER_Zone1"]) / 60);
    }
    // Source: G constant during the event, R the first-order part.
    long double G = 0, R = 0, k = p.k;
    if (c.option == 1) {
      R = p.rate;
    } else {
      G = c.option == 6 ? p.UDER : p.rate;
    }
    const long double ts = p.tstart, te = release_end(p), ta = te - ts;
    auto during = [&](long double s) {
      return (G + R) / V * -std::expm1(-a * s) / a - R / V * std::exp(-a * s) * s * phi((a - k) * s);
    };
    const long double c_end = during(ta);
    const long double e_end = c.option == 1 ? R * -std::expm1(-k * ta) : 0.0L;
    auto exact = [&](long double t) -> long double {
      if (t <= ts) return 0.0L;
      if (t < te) return during(t - ts);
      const long double r = t - te;
      return c_end * std::exp(-a * r) + e_end / V * std::exp(-a * r) * r * phi((a - k) * r);
    };
    const auto& z1 = run.conc[0];
    double worst = 0.0;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < z1.size(); ++i) {
      const long double x = exact(0.5L * i);
      ASSERT_EQ(run.conc[1][i], 0.0) << i;  // no flow to zone 2
      if (x < 1e-8) {
        ASSERT_LT(z1[i], 1e-8) << i;
        continue;
      }
      worst = std::max(worst, double(std::fabs(z1[i] - x) / x));
      ++checked;
    }
    // Over 172,800 steps the rounding of the step's decay factor to double
    // adds up to about 1e-11.
    EXPECT_LT(worst, acute ? 1e-12 : 2e-11);
    EXPECT_GT(checked, 200u);
  }
}

// exp(m t) for an n x n row-major matrix in long double: a Taylor series of
// 30 terms after scaling the norm below 1/4, then squaring back.
std::vector<long double> expm_series(const std::vector<long double>& m, int n, long double t) {
  long double norm = 0;
  for (long double v : m) norm = std::max(norm, std::fabs(v * t));
  int squarings = 0;
  while (norm * n > 0.25L) norm /= 2, ++squarings;
  const long double scale = t / std::ldexp(1.0L, squarings);
  std::vector<long double> a(m.size()), term(m.size(), 0.0L), sum(m.size(), 0.0L), next(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) a[i] = m[i] * scale;
  for (int i = 0; i < n; ++i) term[i * n + i] = 1.0L;
  auto mul = [n](const std::vector<long double>& x, const std::vector<long double>& y,
                 std::vector<long double>& out) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        long double s = 0;
        for (int l = 0; l < n; ++l) s += x[i * n + l] * y[l * n + j];
        out[i * n + j] = s;
      }
  };
  for (int j = 0; j <= 30; ++j) {
    for (std::size_t i = 0; i < m.size(); ++i) sum[i] += term[i];
    mul(term, a, next);
    for (std::size_t i = 0; i < m.size(); ++i) term[i] = next[i] / (j + 1);
  }
  for (int s = 0; s < squarings; ++s) {
    mul(sum, sum, next);
    sum = next;
  }
  return sum;
}

// Both layouts against the full system's matrix exponential taken in long
// double: concentrations plus the source written as exponentials
// x = [1, exp(-k1 .), exp(-k2 .)] with ER = w . x, the weights of the
// event and of its aftermath, the event starting and ending between grid
// times.
TEST(NfffExact, LayoutsMatchAHighPrecisionExponential) {
  struct Case {
    const char* what;
    const char* eq;
    int option;
    Cells cells;
  };
  const Case cases[] = {
      {"three compartments, two-component source", "2", 2, {}},
      {"three compartments, first-order source", "2", 1, {}},
      {"two zones, constant part and first-order source", "1", 5, {}},
      {"two zones, two-component source, fast first part", "1", 2, {{"VP", "30"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cells cells = {{"opt_DUV04", c.eq}, {"Start_Time", "9.1234"}, {"Duration_Acute", "10.3"},
                   {"CSATA", ""}};
    for (const auto& [k, v] : c.cells) cells[k] = v;
    const Table row = saved_row(cells);
    const NfffRun run = nfff_compute(row, c.option, "Acute", false);
    ASSERT_TRUE(run.exact);
    const EmissionParams p = params_of(row, c.option, true);

    // Zone matrix, as the equations of the layout read.
    const long double Vnf = 1.0L, Vz1 = 30.0L, Vff = Vz1 - Vnf, Vz2 = 270.0L;
    const long double anf = 402.0L / 60, a1 = 0.45L / 60, a2 = 0.45L / 60, Q = 107.0L / 60;
    const int nc = c.eq == std::string("2") ? 3 : 2, n = nc + 3;
    std::vector<long double> A(n * n, 0.0L);
    auto at = [&](int i, int j) -> long double& { return A[i * n + j]; };
    long double v_in;
    if (nc == 3) {
      at(0, 0) = -anf, at(0, 1) = anf;
      at(1, 0) = anf * Vnf / Vff, at(1, 1) = -anf * Vnf / Vff - a1 * Vz1 / Vff - Q / Vff;
      at(1, 2) = Q / Vff;
      at(2, 1) = Q / Vz2, at(2, 2) = -a2 - Q / Vz2;
      v_in = Vnf;
    } else {
      at(0, 0) = -a1 - Q / Vz1, at(0, 1) = Q / Vz1;
      at(1, 0) = Q / Vz2, at(1, 1) = -a2 - Q / Vz2;
      v_in = Vz1;
    }
    long double k1 = 0, k2 = 0, w_during[3] = {}, w_after[3] = {};
    const long double ta = p.ta;
    if (c.option == 2) {
      k1 = p.k1, k2 = p.k2;
      const long double R = p.rate, F = p.F_DEM;
      w_during[0] = R, w_during[1] = -R * F, w_during[2] = -R * (1 - F);
      w_after[1] = R * F * -std::expm1(-k1 * ta), w_after[2] = R * (1 - F) * -std::expm1(-k2 * ta);
    } else {  // options 1 and 5: one first-order part, option 5 with a constant part
      k1 = p.k;
      const long double R = c.option == 1 ? p.rate : p.rate_ism;
      const long double G = c.option == 1 ? 0.0 : p.rate_cer;
      w_during[0] = R + G, w_during[1] = -R;
      w_after[1] = R * -std::expm1(-k1 * ta);
    }
    at(nc + 1, nc + 1) = -k1, at(nc + 2, nc + 2) = -k2;
    auto with_weights = [&](const long double* w) {
      std::vector<long double> m = A;
      for (int j = 0; j < 3; ++j) m[0 * n + nc + j] = w[j] / v_in;
      return m;
    };
    const std::vector<long double> Md = with_weights(w_during), Ma = with_weights(w_after);
    auto apply = [n](const std::vector<long double>& E, const std::vector<long double>& z) {
      std::vector<long double> out(n, 0.0L);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i] += E[i * n + j] * z[j];
      return out;
    };
    const long double ts = p.tstart, te = ts + ta;
    std::vector<long double> z0(n, 0.0L);
    z0[nc] = z0[nc + 1] = z0[nc + 2] = 1.0L;  // x at the start of the event
    std::vector<long double> z_end = apply(expm_series(Md, n, te - ts), z0);
    z_end[nc] = 0.0L, z_end[nc + 1] = z_end[nc + 2] = 1.0L;  // x at the end of the event

    std::size_t checked = 0;
    for (double t : {487.5, 490.0, 497.5, 498.0, 500.0, 530.0, 700.0, 1439.5}) {
      const std::vector<long double> z = t < te ? apply(expm_series(Md, n, t - ts), z0)
                                                : apply(expm_series(Ma, n, t - te), z_end);
      const auto row_i = static_cast<std::size_t>(t * 2);
      for (int i = 0; i < nc; ++i) {
        SCOPED_TRACE(testing::Message() << "t " << t << " state " << i);
        if (z[i] < 1e-8) continue;
        EXPECT_LT(std::fabs(run.conc[i][row_i] - z[i]) / z[i], 1e-12) << double(z[i]);
        ++checked;
      }
    }
    EXPECT_GT(checked, 8u);
  }
}

// Which runs take which path, and the exact path against the integrator on
// every profile and both layouts (to the integrator's accuracy).
TEST(NfffExact, AgreesWithTheIntegratorAndFallsBackAtSaturation) {
  struct Case {
    const char* what;
    int option;
    const char* run;
    Cells cells;
    bool exact;
  };
  const Case cases[] = {
      {"option 1, three compartments", 1, "Chronic", {}, true},
      {"option 2, two zones", 2, "Acute", {{"opt_DUV04", "1"}}, true},
      {"option 4, end between grid times", 4, "Acute", {{"Duration_Acute", "700"}}, true},
      {"option 5, start between grid times", 5, "Acute", {{"Start_Time", "9.1234"}}, true},
      {"option 6, start and end within one step", 6, "Acute",
       {{"Start_Time", "9.1234"}, {"Duration_Acute", "0.05"}}, true},
      {"option 6 from t = 0", 6, "Acute", {{"Start_Time", "1"}, {"opt_DUV04", "1"}}, true},
      {"option 1, no saturation concentration", 1, "Acute", {{"CSATA", ""}}, true},
      {"environment 1: zone 2 an unbounded sink", 1, "Acute", {{"Environment_ID", "1"}}, true},
      {"near field saturated", 1, "Acute", {{"CSATA", "0.05"}}, false},
      {"saturation concentration 0", 6, "Acute", {{"CSATA", "0"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Table row = saved_row(c.cells);
    const NfffRun exact = nfff_compute(row, c.option, c.run);
    const NfffRun integrated = nfff_compute(row, c.option, c.run, true, NfffPath::Integrate);
    EXPECT_EQ(exact.exact, c.exact);
    EXPECT_FALSE(integrated.exact);
    EXPECT_EQ(exact.em_rate, integrated.em_rate);
    EXPECT_EQ(exact.em_int_zero, integrated.em_int_zero);
    ASSERT_EQ(exact.conc.size(), integrated.conc.size());
    for (std::size_t i = 0; i < exact.conc.size(); ++i) {
      const auto& x = exact.conc[i];
      const auto& y = integrated.conc[i];
      ASSERT_EQ(x.size(), y.size());
      const double peak = *std::max_element(y.begin(), y.end());
      for (std::size_t r = 0; r < x.size(); ++r)
        ASSERT_NEAR(x[r], y[r], 1e-4 * y[r] + 1e-7 * peak) << "state " << i << " row " << r;
    }
  }

  // A peak just below CSAT may stand above it between grid times: within 1 %
  // of CSAT the run is integrated, further below it is exact.
  const NfffRun free = nfff_compute(saved_row({{"CSATA", ""}}), 6, "Acute", false);
  const double peak = *std::max_element(free.conc[0].begin(), free.conc[0].end());
  ASSERT_GT(peak, 0.1);
  for (const auto& [factor, exact] : {std::pair{1.005, false}, std::pair{1.02, true}}) {
    const NfffRun r =
        nfff_compute(saved_row({{"CSATA", number_text(peak * factor)}}), 6, "Acute", false);
    EXPECT_EQ(r.exact, exact) << factor;
  }
}

}  // namespace
}  // namespace duv
