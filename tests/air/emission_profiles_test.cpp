#include "air/emission_profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "numerics/matrix_exp.hpp"

namespace duv {
namespace {

// MW 100, VP 1, M 10 g, WF 0.1, ta 30 min, event from t = 60 (Start_Time 2).
EmissionInputs base() {
  EmissionInputs in;
  in.M = 10;
  in.ta = 30;
  in.WF = 0.1;
  in.MW = 100;
  in.VP = 1;
  in.Start_Time = 2;
  in.Aerosol_Fraction = 0.25;
  in.Em_R = 2.5;
  in.E0 = 0;
  in.Dermal_Den = 1.05;
  in.environment_id = 3;
  in.ef_method = 1;
  return in;
}

double rate(int option, double t, const EmissionInputs& in = base()) {
  return emission_rate(t, emission_setup(option, in)).value;
}

// Integral of a profile by the trapezoidal rule on a fine grid.
double integral(const EmissionParams& p, double t0, double t1, double dt) {
  double s = 0.0;
  for (double t = t0; t < t1; t += dt)
    s += 0.5 * (emission_rate(t, p).value + emission_rate(t + dt, p).value) * dt;
  return s;
}

TEST(EmissionProfiles, Option1WorkedValues) {
  struct Case {
    double t, expected, tol;
  };
  const Case cases[] = {{60, 0.0, 0.0}, {75, 9.18, 0.01}, {90, 15.8, 0.05}, {120, 8.31, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(rate(1, c.t), c.expected, c.tol);
  }
  // Continuous across the end of the event, decaying towards 0 afterwards.
  EXPECT_NEAR(rate(1, 90.0), rate(1, 90.0 - 1e-9), 1e-6);
  EXPECT_LT(rate(1, 600.0), 1e-3);
  EXPECT_GT(rate(1, 600.0), 0.0);
}

TEST(EmissionProfiles, BeforeAndAtTheStart) {
  const EmissionInputs in = base();
  const double mass_mg = 10 * 0.1 * 1000.0;
  const double evap_min = 145.0 / std::pow(100.0, 0.9546) * 60.0;
  for (int option : {1, 2, 4, 5, 6}) {
    SCOPED_TRACE(option);
    const EmissionParams p = emission_setup(option, in);
    for (double t : {0.0, 30.0, 59.5}) {
      EmissionRate e = emission_rate(t, p);
      EXPECT_EQ(e.value, 0.0);
      EXPECT_EQ(e.is_int_zero, option == 6);
    }
  }
  EXPECT_EQ(rate(1, 60.0), 0.0);
  EXPECT_EQ(rate(2, 60.0), 0.0);
  EXPECT_DOUBLE_EQ(rate(5, 60.0), mass_mg * 0.25 / 30);
  EXPECT_DOUBLE_EQ(rate(4, 60.0), mass_mg / evap_min);
  EXPECT_TRUE(emission_rate(60.0, emission_setup(6, in)).is_int_zero);
}

TEST(EmissionProfiles, UserDefinedRateOnTheGrid) {
  const EmissionParams p = emission_setup(6, base());
  for (int k = 0; k < 400; ++k) {
    const double t = 0.5 * k;
    SCOPED_TRACE(t);
    const EmissionRate e = emission_rate(t, p);
    if (t <= 60.0) {
      EXPECT_TRUE(e.is_int_zero);
      EXPECT_EQ(e.value, 0.0);
    } else if (t < 90.0) {
      EXPECT_FALSE(e.is_int_zero);
      EXPECT_EQ(e.value, 2.5);
    } else {
      EXPECT_FALSE(e.is_int_zero);  // written 0.0, not 0
      EXPECT_EQ(e.value, 0.0);
    }
  }
}

TEST(EmissionProfiles, Option1RateConstantRule) {
  // E0 counts only when the integer part of opt_E1_EF_Method is 2 and E0 > 0.
  struct Case {
    std::int64_t method;
    double E0;
    bool uses_e0;
  };
  const Case cases[] = {{2, 50.0, true}, {2, 0.0, false}, {2, -1.0, false}, {1, 50.0, false},
                        {3, 50.0, false}};
  const double evap_k = std::numbers::ln10 / (145.0 / std::pow(100.0, 0.9546)) / 60.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.E0);
    EmissionInputs in = base();
    in.ef_method = c.method;
    in.E0 = c.E0;
    const EmissionParams p = emission_setup(1, in);
    const double k = c.uses_e0 ? 50.0 / (1.05 * 1e8) / 60.0 : evap_k;
    EXPECT_NEAR(p.k, k, 1e-15 * k);
    const double expected = 10 * 0.1 * 1000.0 / 30 * (1 - std::exp(-k * 15.0));
    EXPECT_NEAR(emission_rate(75.0, p).value, expected, 1e-12 * expected);
  }
}

TEST(EmissionProfiles, Option1NinetyPercentAfterEvaporationTime) {
  EmissionInputs in = base();
  in.ta = 1000;  // longer than 60 x Evaptime (about 107 minutes)
  const double evap_min = 60 * (145.0 / std::pow(100.0, 0.9546));
  ASSERT_GT(in.ta, evap_min);
  EXPECT_NEAR(rate(1, 60 + evap_min, in), 0.9 * 10 * 0.1 * 1000.0 / 1000, 1e-12);
}

TEST(EmissionProfiles, Option4ConstantRateLimitedByEvaporationTime) {
  const double mass_mg = 10 * 0.1 * 1000.0;
  const double evap_min = 145.0 / std::pow(100.0, 0.9546) * 60.0;  // about 107 minutes
  struct Case {
    double ta, stop;
  };
  const Case cases[] = {{200.0, evap_min}, {30.0, 30.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ta);
    EmissionInputs in = base();
    in.ta = c.ta;
    const EmissionParams p = emission_setup(4, in);
    EXPECT_DOUBLE_EQ(emission_rate(60.0, p).value, mass_mg / evap_min);
    EXPECT_DOUBLE_EQ(emission_rate(60.0 + c.stop - 1e-9, p).value, mass_mg / evap_min);
    EXPECT_EQ(emission_rate(60.0 + c.stop, p).value, 0.0);
    EXPECT_EQ(emission_rate(5000.0, p).value, 0.0);
    // The event releases the fraction stop / Evaptime of the chemical.
    EXPECT_NEAR(integral(p, 0, 400, 1e-3), mass_mg * c.stop / evap_min, 1e-3 * mass_mg);
  }
}

TEST(EmissionProfiles, Option5Extremes) {
  EmissionInputs in = base();
  in.Aerosol_Fraction = 0.0;
  const EmissionParams p5 = emission_setup(5, in);
  const EmissionParams p1 = emission_setup(1, in);
  for (double t : {0.0, 60.0, 61.5, 75.0, 89.5, 90.0, 120.0, 3000.0})
    EXPECT_DOUBLE_EQ(emission_rate(t, p5).value, emission_rate(t, p1).value) << t;

  in.Aerosol_Fraction = 1.0;
  const EmissionParams pc = emission_setup(5, in);
  for (double t : {60.0, 75.0, 89.5}) EXPECT_DOUBLE_EQ(emission_rate(t, pc).value, 1000.0 / 30);
  for (double t : {90.0, 100.0}) EXPECT_EQ(emission_rate(t, pc).value, 0.0);
}

TEST(EmissionProfiles, Option2TwoComponents) {
  const EmissionParams p = emission_setup(2, base());
  const double k1 = 233.25 * (1.0 / 24.0) / 60.0;      // from VP
  const double k2 = 5.84e-05 * (100.0 / 24.0) / 60.0;  // from MW
  auto G = [&](double s) { return 0.1 * (1 - std::exp(-k1 * s)) + 0.9 * (1 - std::exp(-k2 * s)); };
  const double r = 10 * 0.25 * 0.1 * 1000.0 / 30;  // a quarter of the mass
  EXPECT_DOUBLE_EQ(emission_rate(75.0, p).value, r * G(15.0));
  EXPECT_DOUBLE_EQ(emission_rate(150.0, p).value, r * (G(90.0) - G(60.0)));
}

TEST(EmissionProfiles, MassAdjustments) {
  struct Case {
    int option;
    std::int64_t env;
    double mass;
  };
  const Case cases[] = {{1, 3, 10.0},        {2, 3, 10.0 * 0.25}, {1, 12, 10.0 / 20},
                        {2, 12, 10.0 * 0.25 / 20}, {4, 12, 10.0 / 20}, {5, 12, 10.0 / 20},
                        {5, 11, 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " env " << c.env);
    EmissionInputs in = base();
    in.environment_id = c.env;
    EXPECT_DOUBLE_EQ(emission_setup(c.option, in).M, c.mass);
  }
  // Option 6 does not use the mass.
  EmissionInputs in = base();
  in.environment_id = 12;
  EXPECT_EQ(rate(6, 75.0, in), 2.5);
}

// The linear form behind the exact zone model: its output is the profile's
// rate, and the system e' = D e carries the components of each phase from
// any time to any later time within that phase.
TEST(EmissionProfiles, LinearFormReproducesEveryProfile) {
  struct Case {
    const char* what;
    int option;
    double VP = 1.0;  // option 2: k1 from VP
    double E0 = 0.0;  // option 1: k from E0 when > 0
  };
  const Case cases[] = {{"option 1", 1},
                        {"option 1, slow evaporation", 1, 1e-6},
                        {"option 1, E0 rule", 1, 1.0, 50.0},
                        {"option 2", 2},
                        {"option 2, very fast first component", 2, 300.0},
                        {"option 4", 4},
                        {"option 5", 5},
                        {"option 6", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmissionInputs in = base();
    in.VP = c.VP;
    in.E0 = c.E0;
    in.ef_method = c.E0 > 0 ? 2 : 1;
    in.ta = 30.25;  // ends off the half-minute grid
    const EmissionParams p = emission_setup(c.option, in);
    const EmissionLinearForm f = emission_linear_form(p);
    ASSERT_GE(f.n, 1);
    double D[EmissionLinearForm::kMax * EmissionLinearForm::kMax] = {};
    for (int i = 0; i < f.n; ++i)
      for (int j = 0; j < f.n; ++j) D[i * f.n + j] = f.D[i][j];
    const double end = release_end(p);
    // Pairs (t, t + h) inside one phase: before, during, after.
    const double pairs[][2] = {{10.0, 40.0},  {60.0, 60.5},   {60.0, end - 1e-7},
                               {71.3, 85.0},  {end, end + 0.5}, {end, 400.0},
                               {200.0, 1439.5}};
    for (const auto& pr : pairs) {
      const double t0 = pr[0], t1 = pr[1];
      const EmissionPhase ph = emission_phase(t0 + (t1 - t0) / 2, p);
      ASSERT_EQ(ph, emission_phase(t1 - 1e-9, p)) << t0 << " " << t1;
      double e0[3], e1[3], E[9];
      emission_components(t0, p, ph, e0);
      emission_components(t1, p, ph, e1);
      matrix_exp(D, f.n, t1 - t0, E);
      double rate1 = 0.0;
      for (int i = 0; i < f.n; ++i) {
        double carried = 0.0;
        for (int j = 0; j < f.n; ++j) carried += E[i * f.n + j] * e0[j];
        double scale = std::fabs(e1[i]);
        for (int j = 0; j < f.n; ++j) scale += std::fabs(e0[j]);
        EXPECT_NEAR(carried, e1[i], 1e-13 * scale)
            << t0 << " -> " << t1 << " component " << i;
        rate1 += f.w[i] * e1[i];
      }
      // Within the rounding of the profile's own formula, which cancels digits.
      const double scale = std::fabs(p.rate) + std::fabs(p.rate_ism) + std::fabs(p.rate_cer) +
                           std::fabs(p.UDER);
      EXPECT_NEAR(rate1, emission_rate(t1, p, ph).value, 1e-14 * scale) << t1;
    }
  }
}

// Far after the release the formula of options 1 and 5 is exactly a signed
// zero; the rate is computed without its exponentials there and must be
// the same double everywhere (also for a negative mass).
TEST(EmissionProfiles, LongAfterTheReleaseTheFormulaItself) {
  for (int option : {1, 5}) {
    for (double mass : {10.0, -10.0}) {
      SCOPED_TRACE(testing::Message() << "option " << option << " mass " << mass);
      EmissionInputs in = base();
      in.M = mass;
      const EmissionParams p = emission_setup(option, in);
      const double r = option == 1 ? p.rate : p.rate_ism;
      std::size_t zeros = 0;
      for (int k = 180; k < 172800; k += 3) {
        const double t = 0.5 * k;
        const double formula =
            r * ((1 - std::exp(-p.k * (t - p.tstart))) - (1 - std::exp(-p.k * (t - (p.tstart + p.ta)))));
        const double got = emission_rate(t, p).value;
        ASSERT_EQ(std::memcmp(&got, &formula, sizeof got), 0) << t << " " << got << " " << formula;
        zeros += got == 0.0;
      }
      EXPECT_GT(zeros, 1000u);
    }
  }
}

}  // namespace
}  // namespace duv
