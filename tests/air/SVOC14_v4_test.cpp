// Tests of the article SVOC model.

#include "air/SVOC14_v4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/read_inputs.hpp"
#include "formats/csv.hpp"
#include "system/files.hpp"
#include "numerics/lsoda.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

// The model's run with its daily-mean file written into `out`, as the
// pipeline writes it.
SvocResult svoc_files(const Table& row, const std::filesystem::path& out) {
  SvocResult r = svoc(row);
  ensure_dir(out);
  write_file_atomic(out / ("Time Series Means_Analysis_ID_" + id_text(RowRef(row, 0).num("Analysis_ID")) + ".txt"),
                    svoc_means_text(*r.SVOC_Conc));
  return r;
}

namespace fs = std::filesystem;
namespace sm = svoc_model;

// The article of example analysis 2.
const std::map<std::string, std::string> kExampleRow = {
    {"Analysis_ID", "2"},       {"Vol_Zone1", "50.0"},
    {"Q_z12", "25.0"},          {"K_TSP", "0.5"},
    {"K_Dust", "0.8"},          {"kdep_TSP", "0.4"},
    {"kdep_Dust", "2.0"},       {"kres_TSP", "0.0001"},
    {"kres_Dust", "0.001"},     {"E_TSP", "0.5"},
    {"E_Dust", "0.2"},          {"E_FTSP", "0.0"},
    {"E_FDust", "1.0"},         {"AmbPartConc", "0.02"},
    {"Fil_Eff_TSP", "0.8"},     {"CL_Fr", "0.005952380952380952"},
    {"CL_Eff", "0.5"},          {"h", "2.5"},
    {"A_S", "10.0"},            {"Source_Thick", "0.2"},
    {"rho_TSP", "1000000000.0"}, {"rho_Dust", "2000000000.0"},
    {"r_TSP", "1e-06"},         {"r_Dust", "5e-06"},
    {"H_TSP", "36.0"},          {"H_Dust", "36.0"},
    {"H_Int", "3.6"},           {"A_Int", "100.0"},
    {"Int_Thick", "0.0001"},    {"K_Solid", "10000000.0"},
    {"C0_art", "0.01"},         {"Dermal_Den", "1.2"},
    {"kdep_AbArt", "1.0"},      {"kres_AbArt", "0.001"},
    {"g_AbArt", "0.01"},        {"r_AbArt", "1e-05"},
    {"H_AbArt", "36.0"},
};

// One analysis row: the example with some cells replaced ("" = empty).
Table row_with(const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> row = kExampleRow;
  for (const auto& [k, v] : changes) row[k] = v;
  std::string head, vals;
  bool first = true;
  for (const auto& [k, v] : row) {
    if (!first) head += ',', vals += ',';
    first = false;
    head += k;
    vals += v;
  }
  Table t = parse_csv(head + "\n" + vals + "\n", "tbl_Saved_Analyses");
  t.set_name("tbl_Saved_Analyses");
  return t;
}

std::vector<std::vector<double>> read_means(const fs::path& file, std::string* header) {
  std::istringstream in(test::read_file(file));
  std::string line;
  std::getline(in, line);
  if (header) *header = line;
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> r;
    std::istringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) r.push_back(std::stod(cell));
    rows.push_back(r);
  }
  return rows;
}

fs::path means_file(const fs::path& dir, const std::string& id) {
  return dir / ("Time Series Means_Analysis_ID_" + id + ".txt");
}

// ---- parameters and the pieces of the right-hand side ----

TEST(SvocParams, UnitConversionsAndSharedPartitionCoefficient) {
  const sm::Params p = sm::read_params(
      row_with({{"Source_Thick", "1"}, {"C0_art", "1"}, {"Dermal_Den", "1"}, {"CL_Fr", "0.25"}}));
  EXPECT_EQ(p.L, 0.01);
  EXPECT_EQ(p.C0_art, 1e9);
  EXPECT_EQ(p.rho_art, 1e9);
  EXPECT_EQ(p.clfr, 4.0);
  EXPECT_EQ(p.K_art, 1e7);
  EXPECT_EQ(p.K_Int, 1e7);
  EXPECT_EQ(p.E_ATSP, 0.5);   // E_TSP
  EXPECT_EQ(p.Fil_Pen, 0.8);  // Fil_Eff_TSP
  EXPECT_EQ(p.L_Int, 1e-4);   // Int_Thick

  // K_Solid is the partition coefficient of the article and of the sink.
  const sm::Params q = sm::read_params(row_with({{"K_Solid", "2e6"}}));
  EXPECT_EQ(q.K_art, 2e6);
  EXPECT_EQ(q.K_Int, 2e6);
}

TEST(SvocParams, CleaningPulseOfWeeklyCleaning) {
  const sm::Params p = sm::read_params(row_with());  // CL_Fr = 1/168
  struct Case {
    double t, k_cl;
  };
  for (const Case c : {Case{0.0, 1.0}, Case{0.5, 1.0}, Case{1.0, 1.0}, Case{168.5, 1.0},
                       Case{336.5, 1.0}, Case{2.0, 0.0}, Case{100.0, 0.0}, Case{170.0, 0.0},
                       Case{167.5, 0.0}})
    EXPECT_EQ(sm::cleaning_pulse(c.t, p.clfr), c.k_cl) << "t = " << c.t;
}

TEST(SvocParams, CleaningAtEveryTimeWhenCleanedAtLeastHourly) {
  for (const char* cl_fr : {"1", "1.0", "2.5", "60"}) {
    const sm::Params p = sm::read_params(row_with({{"CL_Fr", cl_fr}}));
    for (double t = 0.0; t < 8760.0; t += 0.37)
      ASSERT_EQ(sm::cleaning_pulse(t, p.clfr), 1.0) << "CL_Fr " << cl_fr << ", t = " << t;
  }
}

TEST(SvocParams, SourceSwitchCoversTheYear) {
  EXPECT_EQ(sm::source_switch(0.0), 1.0);
  EXPECT_EQ(sm::source_switch(4000.25), 1.0);
  EXPECT_EQ(sm::source_switch(8760.0), 1.0);
  EXPECT_EQ(sm::source_switch(8760.5), 0.0);
  EXPECT_EQ(sm::source_switch(-0.5), 0.0);
}

TEST(SvocRhs, SurfaceEmissionAtStartAndItsDecay) {
  // h 2.5, A_S 10, C0_art 1 (1e9 ug/m3), K_Solid 1e7, L 0.01 m:
  // 2.5 * 10 * 1e9 / 1e7 = 2500 ug/h, time constant 1e7 * 0.01 / 2.5 = 40000 h.
  // Without abrasion and without SVOC anywhere, f0 is the surface emission.
  const sm::Params p = sm::read_params(
      row_with({{"C0_art", "1"}, {"Source_Thick", "1"}, {"g_AbArt", "0"}}));
  sm::State y = sm::initial_state();
  sm::State f{};
  sm::rhs(p, 0.0, y, f);
  EXPECT_DOUBLE_EQ(f[sm::N_air], 2500.0);
  const double tau = 40000.0;
  sm::rhs(p, tau / 8.0, y, f);  // inside the year
  EXPECT_NEAR(f[sm::N_air], 2500.0 * std::exp(-1.0 / 8.0), 1e-9);
  sm::rhs(p, 8000.0, y, f);
  EXPECT_NEAR(f[sm::N_air], 2500.0 * std::exp(-8000.0 / tau), 1e-9);
  // After the year the article source is off, abraded particles carry no
  // source here, so nothing enters the air.
  sm::rhs(p, 8761.0, y, f);
  EXPECT_EQ(f[sm::N_air], 0.0);

  // The SVOC carried by abraded particles has no switch: g / rho_art * C0.
  const sm::Params q = sm::read_params(row_with({{"C0_art", "1"}, {"Dermal_Den", "1"},
                                                 {"Source_Thick", "1"}, {"g_AbArt", "0.5"}}));
  sm::rhs(q, 8761.0, y, f);
  EXPECT_NEAR(f[sm::N_AAbArt], 0.5 / 1e9 * 1e9 * std::exp(-8761.0 / tau), 1e-12);
  EXPECT_EQ(f[sm::N_air], 0.0);
}

TEST(SvocRhs, InitialStateAndExchangeWithVanishingParticles) {
  const sm::State y0 = sm::initial_state();
  for (std::size_t i = 0; i < sm::kStates; ++i) {
    const bool particle = i == sm::ATSP || i == sm::ADust || i == sm::FTSP || i == sm::FDust ||
                          i == sm::AAbArt || i == sm::FAbArt;
    EXPECT_EQ(y0[i], particle ? 1e-06 : 0.0) << "state " << i;
  }

  const sm::Params p = sm::read_params(row_with());
  // Every particle mass exactly 0 while SVOC sits on them: the exchange
  // terms stay finite and move SVOC out of the empty compartments.
  sm::State y{};
  y[sm::N_air] = 5.0;
  for (std::size_t i : {sm::N_ATSP, sm::N_ADust, sm::N_FTSP, sm::N_FDust, sm::N_AAbArt,
                        sm::N_FAbArt})
    y[i] = 1e-3;
  sm::State f{};
  sm::rhs(p, 3.0, y, f);
  for (std::size_t i = 0; i < sm::kStates; ++i) EXPECT_TRUE(std::isfinite(f[i])) << i;

  // Near the smallest normal mass the term is continuous: the written and
  // the multiplied-out forms meet (to the digits that m / rho keeps when it
  // is subnormal).
  sm::State a = y, b = y;
  a[sm::ATSP] = 2.0 * sm::kTinyMass;
  b[sm::ATSP] = 0.5 * sm::kTinyMass;
  sm::State fa{}, fb{};
  sm::rhs(p, 3.0, a, fa);
  sm::rhs(p, 3.0, b, fb);
  EXPECT_NEAR(fa[sm::N_ATSP], fb[sm::N_ATSP], 1e-9 * std::abs(fb[sm::N_ATSP]));
}

// ---- the whole run ----

TEST(Svoc, MatchesTheReferenceRunOfExampleAnalysis2) {
  const Inputs in = read_inputs(test::example_inputs());
  const std::vector<std::size_t> rows = analysis_rows(in, 2.0);
  ASSERT_FALSE(rows.empty());
  const Table row = in.tbl_Saved_Analyses.select_rows(std::span(rows.data(), 1));
  test::TempDir dir;
  const fs::path out = dir.path() / "Outputs";  // created by the model
  testing::internal::CaptureStdout();
  const SvocResult r = svoc_files(row, out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the model prints nothing

  std::string header;
  const auto got = read_means(means_file(out, "2"), &header);
  EXPECT_EQ(header,
            "Mean Gas Phase Conc (ug/m3),Mean Air (Suspended) TSP SVOC Conc (ug/mg),"
            "Mean Air (Suspended) Dust SVOC Conc (ug/mg),Mean Floor (Settled) TSP SVOC Conc "
            "(ug/mg),Mean Floor (Settled) Dust SVOC Conc (ug/mg),TSP Air Conc (mg/m3),Dust Air "
            "Conc (mg/m3),Floor (Settled) TSP Inventory (mg),Floor (Settled) Dust Inventory "
            "(mg),Mean Air (Suspended) Abraded Particle Conc (ug/mg),Mean Floor (Settled) "
            "Abraded Particle SVOC Conc (ug/mg),Abraded Particle Air Conc (mg/m3),Floor "
            "(Settled) Abraded Particle Inventory (mg)");
  ASSERT_EQ(got.size(), 365u);

  // Days of the reference run of an independent implementation.
  struct Day {
    std::size_t day;
    std::array<double, 13> v;
  };
  const Day ref[] = {
      {0, {0.0645433055751963, 0.005941077374243692, 0.00042726464947934824,
           0.015411966613319075, 0.002004259574909924, 0.018604118296241052,
           0.0016281564312472189, 4.164301248626422, 13.033930814832296, 0.004880852433443877,
           0.0017067665365730308, 0.0001270856133271905, 0.07174812309706279}},
      {1, {0.07220701123008706, 0.0070029462730202335, 0.0013559019010112884,
           0.02771230697715399, 0.006182106960920589, 0.02002950272165206, 0.00192210321878872,
           13.719828022930011, 40.723533902515555, 0.0049797808669672875,
           0.0008487842962971382, 0.00013634423545020368, 0.23020996893620374}},
      {7, {0.10114208293490497, 0.009965467607501144, 0.012134278528693474,
           0.04692366925587807, 0.029594290988780202, 0.020103547482415055, 0.00266149386155373,
           45.8678169663691, 131.9964134239993, 0.00479490547014235, 0.0009081548061766957,
           0.00014339895949140577, 0.7480096189004103}},
      {182, {0.46894347868790404, 0.04763210688797353, 0.15549062979243397, 0.22878204123467602,
             0.25667540305566705, 0.020247165523611575, 0.004025010784727415, 108.72026488564813,
             300.80688960221795, 0.0043624569513674915, 0.003911259998795669,
             0.00015574065656393882, 1.6583621761232743}},
      {364, {0.4217145791031853, 0.04284064152891126, 0.14127360425381688, 0.20592613639161264,
             0.2332270811536835, 0.020247165947769045, 0.004025012989038377, 108.72045051150396,
             300.80716250723697, 0.0031546212944782003, 0.0035114746759362073,
             0.00015574066798777048, 1.6583630187657137}},
  };
  // Per column: the peak over the whole run sets the absolute floor.
  std::array<double, 13> peak{};
  for (const auto& d : got)
    for (std::size_t j = 0; j < 13; ++j) peak[j] = std::max(peak[j], std::abs(d.at(j)));
  for (const Day& d : ref)
    for (std::size_t j = 0; j < 13; ++j) {
      const double a = got[d.day].at(j), b = d.v[j];
      const double tol = std::max(1e-9, 1e-6 * peak[j]) + 2e-5 * std::max(std::abs(a), std::abs(b));
      EXPECT_NEAR(a, b, tol) << "day " << d.day << ", column " << sm::kConcColumns[j].name;
    }

  // The returned tables carry the same daily means and the hourly total.
  ASSERT_TRUE(r.SVOC_Conc && r.SVOC_Conc_TS);
  EXPECT_EQ(r.SVOC_Conc->rows(), 365u);
  ASSERT_EQ(r.SVOC_Conc->cols(), 13u);
  for (std::size_t j = 0; j < 13; ++j) {
    EXPECT_EQ(r.SVOC_Conc->columns()[j].name, sm::kConcColumns[j].name);
    EXPECT_NEAR(r.SVOC_Conc->dbl(sm::kConcColumns[j].name)[182], got[182][j],
                1e-15 * std::abs(got[182][j]));
  }
  ASSERT_EQ(r.SVOC_Conc_TS->rows(), 8760u);
  ASSERT_EQ(r.SVOC_Conc_TS->column_names(),
            (std::vector<std::string>{"Time_hr", "Total_Air_Phase_SVOC_Conc_ug_m3"}));
  const auto& t = r.SVOC_Conc_TS->dbl("Time_hr");
  for (std::size_t k = 0; k < t.size(); ++k) ASSERT_EQ(t[k], static_cast<double>(k));
  const auto& total = r.SVOC_Conc_TS->dbl("Total_Air_Phase_SVOC_Conc_ug_m3");
  EXPECT_EQ(total[0], 0.0);  // no SVOC anywhere at t = 0
  // The total airborne SVOC is at least the gas phase: compare daily means.
  for (std::size_t d : {1u, 100u, 364u}) {
    double s = 0.0;
    for (std::size_t k = 24 * d; k < 24 * d + 24; ++k) s += total[k];
    EXPECT_GT(s / 24.0, got[d][0]);
  }
}

TEST(Svoc, FirstHourIsTheInitialStateAndDaysAreTwentyFourHours) {
  // Particles only (no SVOC): suspended TSP follows
  // dA/dt = E - (Q/V + kdep) A with A(0) = 1e-06; nothing resuspends.
  // Q/V = 0.5, kdep = 0.5: A(t) = A_inf + (A0 - A_inf) exp(-t), A_inf = E.
  const Table row = row_with({{"Analysis_ID", "7.5"},
                              {"C0_art", "0"},
                              {"Q_z12", "25"},
                              {"kdep_TSP", "0.5"},
                              {"kres_TSP", "0"},
                              {"AmbPartConc", "0"},
                              {"E_TSP", "3"}});
  test::TempDir dir;
  testing::internal::CaptureStdout();
  const SvocResult r = svoc_files(row, dir.path());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(fs::exists(means_file(dir.path(), "7.5")));
  const auto& tsp = r.SVOC_Conc->dbl("TSPAirConc_mg_m3");
  auto mean_of_day = [](std::size_t d) {
    double s = 0.0;
    for (std::size_t k = 24 * d; k < 24 * d + 24; ++k)
      s += (3.0 + (1e-06 - 3.0) * std::exp(-static_cast<double>(k))) / 50.0;
    return s / 24.0;
  };
  EXPECT_NEAR(tsp[0], mean_of_day(0), 1e-7 * mean_of_day(0));
  EXPECT_NEAR(tsp[1], mean_of_day(1), 1e-7 * mean_of_day(1));
  // No SVOC: gas phase and every particle concentration are 0 all year.
  for (const char* c : {"MeanGasPhaseConc_ug_m3", "MeanAirSuspendedTSP_SVOC_Conc_ug_mg",
                        "MeanFloorSettledDust_SVOC_Conc_ug_mg"})
    for (double v : r.SVOC_Conc->dbl(c)) ASSERT_EQ(v, 0.0) << c;
}

TEST(Svoc, FrozenRoomKeepsTheInitialStateAllYear) {
  // Nothing moves: every day's mean is the initial state.
  const Table row = row_with({{"Q_z12", "0"},       {"E_TSP", "0"},      {"E_Dust", "0"},
                              {"E_FDust", "0"},     {"kdep_TSP", "0"},   {"kdep_Dust", "0"},
                              {"kres_TSP", "0"},    {"kres_Dust", "0"},  {"CL_Eff", "0"},
                              {"h", "0"},           {"g_AbArt", "0"},    {"kdep_AbArt", "0"},
                              {"kres_AbArt", "0"},  {"AmbPartConc", "0"}});
  test::TempDir dir;
  testing::internal::CaptureStdout();
  const SvocResult r = svoc_files(row, dir.path());
  testing::internal::GetCapturedStdout();
  const std::array<double, 13> expect = {0, 0, 0, 0, 0, 1e-06 / 50, 1e-06 / 50, 1e-06, 1e-06,
                                         0, 0, 1e-06 / 50, 1e-06};
  for (std::size_t j = 0; j < 13; ++j)
    for (double v : r.SVOC_Conc->dbl(sm::kConcColumns[j].name))
      ASSERT_NEAR(v, expect[j], 1e-15) << sm::kConcColumns[j].name;
}

TEST(Svoc, HourlyCleaningRemovesSettledParticlesAllTheTime) {
  // Settled TSP from its own source only: dF/dt = E_FTSP - k_cl * Cl_Eff * F.
  // Cleaned at every time, F settles at E_FTSP / Cl_Eff = 4 mg; cleaned
  // weekly, it grows far beyond that between cleanings.
  auto settled = [](const char* cl_fr) {
    const Table row = row_with({{"E_FTSP", "2"}, {"E_TSP", "0"}, {"AmbPartConc", "0"},
                                {"kdep_TSP", "0"}, {"kres_TSP", "0"}, {"CL_Fr", cl_fr}});
    test::TempDir dir;
    testing::internal::CaptureStdout();
    const SvocResult r = svoc_files(row, dir.path());
    testing::internal::GetCapturedStdout();
    return r.SVOC_Conc->dbl("FloorSettledTSPInventory_mg");
  };
  for (const char* cl_fr : {"1", "3"}) {
    const auto f = settled(cl_fr);
    EXPECT_NEAR(f[100], 4.0, 1e-6) << cl_fr;
    EXPECT_NEAR(f[364], 4.0, 1e-6) << cl_fr;
  }
  EXPECT_GT(settled("0.005952380952380952")[100], 40.0);
}

TEST(Svoc, MassBalanceOfTheCompound) {
  // The compound emitted (surface and abraded particles) equals what is in
  // the room plus what ventilation and cleaning removed. The bookkeeping
  // rides along as three extra states.
  const sm::Params p = sm::read_params(row_with());
  using S17 = std::array<double, 17>;
  auto f = [&p](double t, const S17& y, S17& dy) {
    sm::State s, ds;
    std::copy_n(y.begin(), sm::kStates, s.begin());
    sm::rhs(p, t, s, ds);
    std::copy_n(ds.begin(), sm::kStates, dy.begin());
    const double e = std::exp(-p.h * t / p.K_art / p.L);
    dy[14] = sm::source_switch(t) * p.h * p.As * p.C0_art / p.K_art * e +
             p.g_AbArt / p.rho_art * p.C0_art * e;
    dy[15] = p.Q / p.V * (s[sm::N_air] + s[sm::N_ATSP] + s[sm::N_ADust] + s[sm::N_AAbArt]);
    dy[16] = sm::cleaning_pulse(t, p.clfr) * p.Cl_Eff *
             (s[sm::N_FTSP] + s[sm::N_FDust] + s[sm::N_FAbArt]);
  };
  S17 y0{};
  const sm::State s0 = sm::initial_state();
  std::copy(s0.begin(), s0.end(), y0.begin());
  std::vector<double> times(sm::kHours);
  for (std::size_t k = 0; k < times.size(); ++k) times[k] = static_cast<double>(k);
  ode::Options o;
  o.hmax = 1.0;
  const auto res = ode::integrate<17>(f, y0, std::span<const double>(times), o);
  ASSERT_TRUE(res.ok()) << res.message;

  // The surface emission has a closed form: As * C0 * L * (1 - exp(-t / tau)).
  const double tau = p.K_art * p.L / p.h;
  for (std::size_t k : {24u, 2000u, 8759u}) {
    const S17& y = res.y[k];
    const double t = static_cast<double>(k);
    const double surface = p.As * p.C0_art * p.L * (1.0 - std::exp(-t / tau));
    const double abraded = p.g_AbArt / p.rho_art * p.C0_art * tau * (1.0 - std::exp(-t / tau));
    EXPECT_NEAR(y[14], surface + abraded, 1e-6 * (surface + abraded)) << "t = " << t;
    double inside = 0.0;
    for (std::size_t i : {sm::N_air, sm::N_ATSP, sm::N_ADust, sm::N_FTSP, sm::N_FDust,
                          sm::N_Int, sm::N_AAbArt, sm::N_FAbArt})
      inside += y[i];
    EXPECT_NEAR(inside + y[15] + y[16], y[14], 1e-6 * y[14]) << "t = " << t;
    EXPECT_GT(y[15], 0.01 * y[14]);  // both removal paths take part
    EXPECT_GT(y[16], 0.0);
  }

  // The model's own solution agrees with the bookkeeping run.
  const std::vector<sm::State> sol = sm::solve(p);
  ASSERT_EQ(sol.size(), sm::kHours);
  for (std::size_t i = 0; i < sm::kStates; ++i)
    EXPECT_NEAR(sol[8759][i], res.y[8759][i], 1e-5 * std::abs(res.y[8759][i]) + 1e-8) << i;
}

TEST(Svoc, VanishingAbradedParticlesGiveNoInfiniteConcentrations) {
  // Without abrasion the abraded particles only decay from 1e-06 mg,
  // cleaned hard; their concentrations stay defined while the masses are
  // normal doubles, become undefined (nan) once they are not, and are
  // never infinite or arbitrary; everything else is unaffected. The SVOC on them comes from the gas phase only, so it never
  // exceeds the equilibrium with the gas phase, c * K_art / rho_art.
  const Table row = row_with({{"g_AbArt", "0"}, {"CL_Fr", "1"}, {"CL_Eff", "5"}});
  test::TempDir dir;
  testing::internal::CaptureStdout();
  const SvocResult r = svoc_files(row, dir.path());
  testing::internal::GetCapturedStdout();
  for (const auto& c : sm::kConcColumns)
    for (double v : r.SVOC_Conc->dbl(c.name)) ASSERT_FALSE(std::isinf(v)) << c.name;
  const auto& gas = r.SVOC_Conc->dbl("MeanGasPhaseConc_ug_m3");
  const double equilibrium = *std::max_element(gas.begin(), gas.end()) * 1e7 / 1.2e9;
  for (const char* c : {"MeanAirSuspendedAbradedParticle_Conc_ug_mg",
                        "MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg"})
    for (double v : r.SVOC_Conc->dbl(c)) {
      if (std::isnan(v)) continue;  // clamped to a mass of exactly 0
      EXPECT_GE(v, 0.0) << c;
      EXPECT_LE(v, 1.01 * equilibrium) << c;
    }
  for (const char* c : {"MeanGasPhaseConc_ug_m3", "MeanFloorSettledDust_SVOC_Conc_ug_mg",
                        "AbradedParticleAirConc_mg_m3", "FloorSettledAbradedParticleInventory_mg"})
    for (double v : r.SVOC_Conc->dbl(c)) ASSERT_FALSE(std::isnan(v)) << c;
  const std::string text = test::read_file(means_file(dir.path(), "2"));
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

// ---- failures stop the analysis before anything is written ----

TEST(Svoc, BadParametersStopTheAnalysisWithoutAFile) {
  struct Case {
    const char* col;
    const char* value;
  };
  const Case cases[] = {
      {"CL_Fr", "0"},        {"CL_Fr", ""},          {"CL_Fr", "-0.5"},   {"CL_Fr", "1e-320"},
      {"Vol_Zone1", "0"},    {"Vol_Zone1", "-50"},   {"Vol_Zone1", ""},   {"K_Solid", "0"},
      {"Source_Thick", "0"}, {"rho_TSP", "0"},       {"rho_Dust", "-1"},  {"Dermal_Den", "0"},
      {"r_TSP", "0"},        {"r_Dust", "0"},        {"r_AbArt", "-1e-5"}, {"A_Int", "0"},
      {"Int_Thick", "0"},    {"K_TSP", "0"},         {"K_Dust", "0"},     {"h", ""},
      {"g_AbArt", ""},       {"Q_z12", "inf"},       {"C0_art", "1e305"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path out = dir.path() / "Outputs";
    try {
      svoc_files(row_with({{c.col, c.value}}), out);
      ADD_FAILURE() << c.col << " = '" << c.value << "' was accepted";
    } catch (const Error& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(std::string("column ") + c.col), std::string::npos) << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
    EXPECT_FALSE(fs::exists(out)) << c.col << " = '" << c.value << "'";
  }
}

TEST(Svoc, FailedIntegrationStopsTheAnalysisWithoutAFile) {
  // A particle source that overflows any double within the first hours.
  test::TempDir dir;
  const fs::path out = dir.path() / "Outputs";
  testing::internal::CaptureStdout();
  EXPECT_THROW(svoc_files(row_with({{"E_TSP", "1e308"}, {"E_Dust", "1e308"}}), out), Error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace duv
