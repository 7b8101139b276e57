#include "numerics/lsoda.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

namespace ode = duv::ode;

std::vector<double> grid(double t0, double t1, double dt) {
  std::vector<double> t;
  const auto n = static_cast<std::size_t>(std::llround((t1 - t0) / dt));
  for (std::size_t k = 0; k <= n; ++k) t.push_back(t0 + dt * static_cast<double>(k));
  return t;
}

template <std::size_t N, class F>
ode::Result<N> solve(F&& f, const std::array<double, N>& y0, const std::vector<double>& t,
                     const ode::Options& o = {}) {
  return ode::integrate<N>(std::forward<F>(f), y0, std::span<const double>(t), o);
}

// ---------------------------------------------------------------------------------------
// Exact solutions

struct DecayCase {
  double k, rtol, t_end, dt;
};

TEST(OdeExact, LinearDecayAtEveryOutputTime) {
  const DecayCase cases[] = {
      {1.0, 1.49012e-8, 10.0, 0.05},  // default rtol, output finer than the steps
      {0.02, 1e-6, 500.0, 10.0},      // slow decay, coarse output
      {50.0, 1e-10, 0.3, 0.001},      // fast decay, tight tolerance
  };
  for (const DecayCase& c : cases) {
    ode::Options o;
    o.rtol = c.rtol;
    o.atol = 1e-30;  // pure relative control
    const auto t = grid(0.0, c.t_end, c.dt);
    const double k = c.k;
    const auto r = solve<1>([k](double, const auto& y, auto& d) { d[0] = -k * y[0]; }, {1.0}, t, o);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(r.y.size(), t.size());
    EXPECT_TRUE(r.message.empty());
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double exact = std::exp(-k * t[i]);
      EXPECT_LE(std::abs(r.y[i][0] - exact), 15.0 * c.rtol * exact)
          << "k = " << k << ", rtol = " << c.rtol << ", t = " << t[i];
    }
  }
}

// Cascade y1 -> y2 -> y3 -> out with a unit source into y1 switched on and off between
// output times. A is lower triangular with distinct eigenvalues -a, -b, -c, so on each
// stretch of constant source y(t0 + s) = y_ss + exp(A s) (y(t0) - y_ss), with exp(A s)
// from Sylvester's formula.
struct Cascade {
  double a = 0.8, b = 0.05, c = 0.3;
  std::array<std::array<double, 2>, 3> on{{{3.3, 17.7}, {40.2, 41.1}, {70.25, 130.75}}};

  double source(double t) const {
    for (const auto& w : on)
      if (t >= w[0] && t < w[1]) return 1.0;
    return 0.0;
  }
  void operator()(double t, const std::array<double, 3>& y, std::array<double, 3>& d) const {
    d[0] = source(t) - a * y[0];
    d[1] = a * y[0] - b * y[1];
    d[2] = b * y[1] - c * y[2];
  }

  using M = std::array<std::array<double, 3>, 3>;
  std::array<double, 3> advance(const std::array<double, 3>& y0, double s, double g) const {
    const M A{{{-a, 0, 0}, {a, -b, 0}, {0, b, -c}}};
    const double lam[3] = {-a, -b, -c};
    M E{};
    for (int i = 0; i < 3; ++i) {
      M P{};  // product over j != i of (A - lam_j I) / (lam_i - lam_j)
      for (int r = 0; r < 3; ++r) P[r][r] = 1.0;
      for (int j = 0; j < 3; ++j) {
        if (j == i) continue;
        M Q{};
        for (int r = 0; r < 3; ++r)
          for (int cc = 0; cc < 3; ++cc) {
            double acc = 0.0;
            for (int m = 0; m < 3; ++m)
              acc += P[r][m] * (A[m][cc] - (m == cc ? lam[j] : 0.0));
            Q[r][cc] = acc / (lam[i] - lam[j]);
          }
        P = Q;
      }
      for (int r = 0; r < 3; ++r)
        for (int cc = 0; cc < 3; ++cc) E[r][cc] += std::exp(lam[i] * s) * P[r][cc];
    }
    const std::array<double, 3> ss{g / a, g / b, g / c};
    std::array<double, 3> y{};
    for (int r = 0; r < 3; ++r) {
      y[r] = ss[r];
      for (int cc = 0; cc < 3; ++cc) y[r] += E[r][cc] * (y0[cc] - ss[cc]);
    }
    return y;
  }

  std::array<double, 3> exact(double t) const {
    std::vector<double> cuts{0.0};
    for (const auto& w : on) cuts.insert(cuts.end(), {w[0], w[1]});
    std::array<double, 3> y{};
    double t0 = 0.0;
    for (std::size_t k = 1; k <= cuts.size() && t0 < t; ++k) {
      const double t1 = k < cuts.size() ? std::min(cuts[k], t) : t;
      y = advance(y, t1 - t0, source(0.5 * (t0 + t1)));
      t0 = t1;
    }
    return y;
  }
};

TEST(OdeExact, CascadeWithSwitchedSourceMatchesClosedForm) {
  const Cascade sys;
  const auto t = grid(0.0, 200.0, 0.5);
  for (const double hmax : {0.0, 0.5}) {
    ode::Options o;
    o.hmax = hmax;
    const auto r = solve<3>(sys, {0.0, 0.0, 0.0}, t, o);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(r.y.size(), t.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto ex = sys.exact(t[i]);
      for (int c = 0; c < 3; ++c) {
        const double tol = o.rtol * std::abs(ex[c]) + o.atol;
        worst = std::max(worst, std::abs(r.y[i][c] - ex[c]) / tol);
      }
    }
    // Global error in units of the local tolerance.
    EXPECT_LT(worst, 20.0) << "hmax = " << hmax;
  }
}

// ---------------------------------------------------------------------------------------
// Stiff reference problems (reference values at t_end from the Bari IVP test set)

template <std::size_t N>
void expect_reference(const ode::Result<N>& r, const std::array<double, N>& ref, double rel,
                      const char* name) {
  ASSERT_TRUE(r.ok()) << name << ": " << r.message;
  for (std::size_t i = 0; i < N; ++i)
    EXPECT_NEAR(r.y.back()[i], ref[i], rel * std::abs(ref[i])) << name << ", component " << i;
  EXPECT_GE(r.stats.method_switches, 1) << name << " never left Adams";
  EXPECT_GE(r.stats.jac_evals, 1) << name;
}

TEST(OdeStiff, RobertsonTo1e11) {
  auto f = [](double, const std::array<double, 3>& y, std::array<double, 3>& d) {
    d[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    d[2] = 3e7 * y[1] * y[1];
    d[1] = -d[0] - d[2];
  };
  std::vector<double> t{0.0};
  for (int e = -5; e <= 11; ++e) t.push_back(std::pow(10.0, e));
  ode::Options o;
  o.rtol = 1e-8;
  o.atol = 1e-20;  // y2 ends near 8e-14: only relative control resolves it
  const auto r = solve<3>(f, {1.0, 0.0, 0.0}, t, o);
  expect_reference<3>(r, {0.2083340149701255e-7, 0.8333360770334713e-13, 0.9999999791665050},
                      1e-5, "ROBER");
  for (const auto& y : r.y) EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-12);
  EXPECT_LT(r.stats.f_evals, 6000);
}

TEST(OdeStiff, Hires) {
  auto f = [](double, const std::array<double, 8>& y, std::array<double, 8>& d) {
    d[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
    d[1] = 1.71 * y[0] - 8.75 * y[1];
    d[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
    d[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
    d[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
    d[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
    d[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
    d[7] = -d[6];
  };
  auto t = grid(0.0, 320.0, 10.0);
  t.push_back(321.8122);
  ode::Options o;
  o.rtol = 1e-8;
  o.atol = 1e-12;
  const auto r = solve<8>(f, {1.0, 0, 0, 0, 0, 0, 0, 0.0057}, t, o);
  expect_reference<8>(r,
                      {0.7371312573325668e-3, 0.1442485726316185e-3, 0.5888729740967575e-4,
                       0.1175651343283149e-2, 0.2386356198831331e-2, 0.6238968252742796e-2,
                       0.2849998395185769e-2, 0.2850001604814231e-2},
                      2e-5, "HIRES");
  EXPECT_LT(r.stats.f_evals, 4000);
}

TEST(OdeStiff, VanDerPolEpsilon1e6SwitchesBothWays) {
  auto f = [](double, const std::array<double, 2>& y, std::array<double, 2>& d) {
    d[0] = y[1];
    d[1] = ((1.0 - y[0] * y[0]) * y[1] - y[0]) / 1e-6;
  };
  const auto t = grid(0.0, 2.0, 0.1);
  ode::Options o;
  o.rtol = 1e-8;
  o.atol = 1e-8;
  o.max_steps_per_interval = 2000;  // the two relaxation jumps take several hundred steps each
  const auto r = solve<2>(f, {2.0, 0.0}, t, o);
  expect_reference<2>(r, {0.1706167732170483e1, -0.8928097010247975}, 1e-4, "VDPOL");
  EXPECT_GE(r.stats.method_switches, 2);
  EXPECT_LT(r.stats.f_evals, 8000);
}

// ---------------------------------------------------------------------------------------
// Driver behaviour

TEST(OdeDriver, HonoursHmaxAndKeepsY0AndInterpolatesConsistently) {
  // Damped rotation: y = exp(-t/20) (cos t, sin t).
  std::vector<double> calls;
  auto f = [&calls](double t, const std::array<double, 2>& y, std::array<double, 2>& d) {
    calls.push_back(t);
    d[0] = -0.05 * y[0] - y[1];
    d[1] = y[0] - 0.05 * y[1];
  };
  const std::array<double, 2> y0{1.0 / 3.0, 0.1};  // not representable as a short decimal
  ode::Options o;
  o.rtol = 1e-10;
  o.atol = 1e-12;
  o.hmax = 0.1;  // well below the steps the tolerance alone would allow
  const auto coarse_t = grid(0.0, 30.0, 5.0);
  const auto fine_t = grid(0.0, 30.0, 0.01);

  const auto coarse = solve<2>(f, y0, coarse_t, o);
  ASSERT_TRUE(coarse.ok()) << coarse.message;
  // No internal step longer than hmax: every call time beyond all earlier ones lies at most
  // hmax past the last of them (each accepted step ends with a call at its end time).
  double reached = 0.0;
  for (double tc : calls) {
    EXPECT_LE(tc - reached, o.hmax * (1.0 + 1e-12));
    reached = std::max(reached, tc);
  }
  EXPECT_GE(coarse.stats.steps, static_cast<long>(30.0 / o.hmax));

  calls.clear();
  const auto fine = solve<2>(f, y0, fine_t, o);
  ASSERT_TRUE(fine.ok()) << fine.message;
  for (const auto* r : {&coarse, &fine}) {
    EXPECT_EQ(r->y[0][0], y0[0]);
    EXPECT_EQ(r->y[0][1], y0[1]);
  }
  // Interpolated values between the steps follow the exact solution ...
  for (std::size_t i = 0; i < fine_t.size(); ++i) {
    const double s = std::exp(-0.05 * fine_t[i]), c = std::cos(fine_t[i]),
                 n = std::sin(fine_t[i]);
    EXPECT_NEAR(fine.y[i][0], s * (c * y0[0] - n * y0[1]), 2e-8) << "t = " << fine_t[i];
    EXPECT_NEAR(fine.y[i][1], s * (n * y0[0] + c * y0[1]), 2e-8) << "t = " << fine_t[i];
  }
  // ... and a coarse and a fine output grid agree where they meet.
  for (std::size_t i = 0; i < coarse_t.size(); ++i)
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(coarse.y[i][c], fine.y[i * 500][c], 2e-8) << "t = " << coarse_t[i];
}

TEST(OdeDriver, SingleOutputTimeReturnsY0) {
  const std::vector<double> t{3.0};
  int calls = 0;
  const auto r = solve<2>([&calls](double, const auto&, auto& d) { ++calls, d.fill(0.0); },
                          {1.5, -2.0}, t);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.y.size(), 1u);
  EXPECT_EQ(r.y[0], (std::array<double, 2>{1.5, -2.0}));
  EXPECT_EQ(calls, 0);
}

struct UnderflowCase {
  double atol, hmax;
};

TEST(OdeDriver, DecayThroughUnderflowToZeroStaysClean) {
  // e^{-50 t} passes 1e-300 near t = 13.8 and is exactly 0 in double long before t = 100.
  const UnderflowCase cases[] = {{1.49012e-8, 0.0}, {1.49012e-8, 0.5}, {0.0, 0.0}};
  const auto t = grid(0.0, 100.0, 0.25);
  for (const UnderflowCase& c : cases) {
    ode::Options o;
    o.atol = c.atol;
    o.hmax = c.hmax;
    o.max_steps_per_interval = 5000;
    const auto r = solve<2>(
        [](double, const auto& y, auto& d) {
          d[0] = -50.0 * y[0];
          d[1] = -50.0 * y[1];
        },
        {1.0, 0.0}, t, o);
    ASSERT_TRUE(r.ok()) << "atol = " << c.atol << ", hmax = " << c.hmax << ": " << r.message;
    ASSERT_EQ(r.y.size(), t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      ASSERT_TRUE(std::isfinite(r.y[i][0]) && std::isfinite(r.y[i][1])) << "t = " << t[i];
      // Weights are floored at 1e-300, which acts as the absolute tolerance when atol = 0.
      EXPECT_GE(r.y[i][0], -std::max(o.atol, 1e-300)) << "t = " << t[i];
      EXPECT_EQ(r.y[i][1], 0.0) << "t = " << t[i];
      if (t[i] >= 1.0) {
        EXPECT_LE(r.y[i][0], 10.0 * o.atol + 1e-20) << "t = " << t[i];
      }
    }
    if (c.atol == 0.0) {
      // Pure relative control tracks the decay far down (relative errors add up over the
      // 500 e-folds to t = 10).
      EXPECT_NEAR(r.y[40][0], std::exp(-500.0), 1e-4 * std::exp(-500.0));
      EXPECT_LT(std::abs(r.y.back()[0]), 1e-300);
    }
  }
}

// ---------------------------------------------------------------------------------------
// One-step mode

// Damped rotation y = exp(-t/20) R(t) y0, exact for every t.
struct Rotation {
  void operator()(double, const std::array<double, 2>& y, std::array<double, 2>& d) const {
    d[0] = -0.05 * y[0] - y[1];
    d[1] = y[0] - 0.05 * y[1];
  }
  static std::array<double, 2> exact(const std::array<double, 2>& y0, double t) {
    const double s = std::exp(-0.05 * t), c = std::cos(t), n = std::sin(t);
    return {s * (c * y0[0] - n * y0[1]), s * (n * y0[0] + c * y0[1])};
  }
};

TEST(OdeStepper, StepsAndDenseOutputReproduceIntegrate) {
  const Rotation f;
  const std::array<double, 2> y0{1.0 / 3.0, 0.1};
  const auto t = grid(0.0, 20.0, 0.3);
  for (const double hmax : {0.0, 0.05}) {
    ode::Options o;
    o.rtol = 1e-9;
    o.atol = 1e-12;
    o.hmax = hmax;
    const auto ref = solve<2>(f, y0, t, o);
    ASSERT_TRUE(ref.ok()) << ref.message;

    auto st = ode::make_stepper<2>(f, o);
    ASSERT_EQ(st.start(t[0], y0, t[1]), ode::Status::Success) << st.message();
    EXPECT_EQ(st.t(), t[0]);
    std::array<double, 2> y{};
    ASSERT_EQ(st.dense_output(t[0], y), ode::Status::Success);
    EXPECT_EQ(y, y0);
    std::size_t k = 1;
    double worst = 0.0;
    while (k < t.size()) {
      ASSERT_EQ(st.step(), ode::Status::Success) << st.message();
      const double a = st.step_start(), b = st.t();
      ASSERT_LT(a, b);
      if (hmax > 0.0) {
        EXPECT_LE(b - a, hmax * (1.0 + 1e-12));
      }
      // Anywhere inside the step, the polynomial follows the solution ...
      for (const double u : {0.0, 0.37, 1.0}) {
        ASSERT_EQ(st.dense_output(a + u * (b - a), y), ode::Status::Success);
        const auto ex = Rotation::exact(y0, a + u * (b - a));
        for (int c = 0; c < 2; ++c) worst = std::max(worst, std::abs(y[c] - ex[c]));
      }
      // ... and at the output times it gives integrate()'s rows to the bit.
      for (; k < t.size() && t[k] <= b; ++k) {
        ASSERT_EQ(st.dense_output(t[k], y), ode::Status::Success);
        EXPECT_EQ(y, ref.y[k]) << "hmax = " << hmax << ", t = " << t[k];
      }
      // Outside the last step there is nothing to interpolate.
      EXPECT_EQ(st.dense_output(b + 1e-3 * (b - a), y), ode::Status::BadInput);
      EXPECT_EQ(st.dense_output(a - 1e-3 * (b - a), y), ode::Status::BadInput);
    }
    EXPECT_LT(worst, 1e-7) << "hmax = " << hmax;
    EXPECT_EQ(st.stats().steps, ref.stats.steps);
    EXPECT_EQ(st.stats().f_evals, ref.stats.f_evals);
    EXPECT_TRUE(st.message().empty());
  }
}

TEST(OdeStepper, MisuseAndFailuresAreReported) {
  int calls = 0;
  auto f = [&calls](double t, const std::array<double, 1>& y, std::array<double, 1>& d) {
    ++calls;
    d[0] = t < 1.0 ? -y[0] : std::numeric_limits<double>::quiet_NaN();
  };
  std::array<double, 1> y{};
  {
    auto st = ode::make_stepper<1>(f);
    EXPECT_EQ(st.step(), ode::Status::BadInput);  // not started
    EXPECT_EQ(st.dense_output(0.0, y), ode::Status::BadInput);
    EXPECT_EQ(st.message().rfind("bad input: ", 0), 0u) << st.message();
    EXPECT_EQ(st.start(0.0, {1.0}, 0.0), ode::Status::BadInput);  // t_next not after t0
    EXPECT_EQ(st.start(0.0, {std::numeric_limits<double>::infinity()}, 1.0),
              ode::Status::BadInput);
  }
  {
    ode::Options bad;
    bad.rtol = -1.0;
    auto st = ode::make_stepper<1>(f, bad);
    EXPECT_EQ(st.start(0.0, {1.0}, 1.0), ode::Status::BadInput);
    EXPECT_NE(st.message().find("tolerances"), std::string::npos) << st.message();
  }
  EXPECT_EQ(calls, 0);
  {
    // f turns NaN at t = 1: the step that reaches it fails; then the stepper refuses to go
    // on or to interpolate until it is started again.
    auto st = ode::make_stepper<1>(f);
    ASSERT_EQ(st.start(0.0, {1.0}, 0.5), ode::Status::Success);
    ode::Status s = ode::Status::Success;
    for (int i = 0; i < 10000 && s == ode::Status::Success; ++i) s = st.step();
    EXPECT_EQ(s, ode::Status::NonFiniteState);
    EXPECT_NE(st.message().find("non-finite"), std::string::npos) << st.message();
    EXPECT_LT(st.t(), 1.0);
    EXPECT_EQ(st.step(), ode::Status::BadInput);
    EXPECT_EQ(st.dense_output(st.t(), y), ode::Status::BadInput);
    ASSERT_EQ(st.start(0.0, {2.0}, 0.5), ode::Status::Success);
    ASSERT_EQ(st.step(), ode::Status::Success);
    ASSERT_EQ(st.dense_output(st.t(), y), ode::Status::Success);
    EXPECT_NEAR(y[0], 2.0 * std::exp(-st.t()), 1e-7);
  }
}

// ---------------------------------------------------------------------------------------
// Long runs under a binding hmax

// y' = A y for a 2x2 matrix with real distinct eigenvalues, exact through the spectral
// decomposition: y(t) = sum_k exp(lam_k t) P_k y0 with P_1 = (A - lam_2 I) / (lam_1 - lam_2).
struct Linear2 {
  double a11, a12, a21, a22;
  void operator()(double, const std::array<double, 2>& y, std::array<double, 2>& d) const {
    d[0] = a11 * y[0] + a12 * y[1];
    d[1] = a21 * y[0] + a22 * y[1];
  }
  std::array<double, 2> exact(const std::array<double, 2>& y0, double t) const {
    const double m = 0.5 * (a11 + a22), dsc = std::sqrt(0.25 * (a11 - a22) * (a11 - a22) + a12 * a21);
    const double l1 = m + dsc, l2 = m - dsc;
    const double e1 = std::exp(l1 * t) / (l1 - l2), e2 = std::exp(l2 * t) / (l1 - l2);
    // exp(A t) = e1 (A - l2 I) - e2 (A - l1 I)
    const double m11 = e1 * (a11 - l2) - e2 * (a11 - l1), m12 = (e1 - e2) * a12;
    const double m21 = (e1 - e2) * a21, m22 = e1 * (a22 - l2) - e2 * (a22 - l1);
    return {m11 * y0[0] + m12 * y0[1], m21 * y0[0] + m22 * y0[1]};
  }
};

struct HmaxCase {
  const char* name;
  Linear2 sys;
  std::array<double, 2> y0;
  double hmax, t_end;
};

// At the default tolerances the solution falls far below atol while every step is held at
// hmax. The step is then never limited by the error test, so the order and the method must
// still be chosen by what pays: the higher BDF orders keep the decay accurate relative to
// its own size (an order stuck at 1 lets the relative error grow by 0.1 % per e-fold), and a
// stiff pair whose Adams step stays below hmax by stability must switch to BDF and run at
// hmax instead of needing several Adams steps per hmax.
TEST(OdeHmax, LongDecayStaysAccurateAndRunsAtHmax) {
  const HmaxCase cases[] = {
      // near field (1 m3) and far field (29 m3) exchanging 6.7 m3/min, far field ventilated
      {"near/far field release decay", {-6.7, 6.7, 6.7 / 29.0, -(6.7 + 0.2175) / 29.0},
       {0.5, 0.03}, 0.5, 4000.0},
      // fast mode -4.5 per unit time: Adams would be held near 0.3 by stability, hmax is 0.5
      {"stiff pair started on its slow mode", {-4.0, 4.0, 0.05, -0.06},
       {1.0, 1.0}, 0.5, 3000.0},
  };
  for (const HmaxCase& c : cases) {
    ode::Options o;
    o.hmax = c.hmax;
    const auto t = grid(0.0, c.t_end, c.hmax);
    const auto r = solve<2>(c.sys, c.y0, t, o);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message;
    ASSERT_EQ(r.y.size(), t.size());
    double worst = 0.0, worst_t = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto ex = c.sys.exact(c.y0, t[i]);
      for (int k = 0; k < 2; ++k)
        if (std::abs(ex[k]) >= 1e-12) {
          const double rel = std::abs(r.y[i][k] - ex[k]) / std::abs(ex[k]);
          if (rel > worst) worst = rel, worst_t = t[i];
        }
    }
    EXPECT_LT(worst, 1e-4) << c.name << ": worst relative error at t = " << worst_t;
    EXPECT_GE(r.stats.method_switches, 1) << c.name;
    // Close to one step per hmax: no stretch of steps held short of it.
    EXPECT_LT(r.stats.steps, static_cast<long>(1.05 * c.t_end / c.hmax) + 100) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Failures

struct NonFiniteCase {
  double from;   // f goes bad from this time on
  double value;  // NaN or inf
  std::size_t rows_min, rows_max;
};

TEST(OdeFailure, NonFiniteRightHandSide) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const NonFiniteCase cases[] = {
      {0.0, nan, 1, 1},  // already at t0: only y0
      {5.5, nan, 6, 6},  // rows for t = 0..5
      {2.5, inf, 3, 3},
  };
  const auto t = grid(0.0, 10.0, 1.0);
  for (const NonFiniteCase& c : cases) {
    const auto r = solve<2>(
        [&c](double tt, const auto& y, auto& d) {
          d[0] = -y[0];
          d[1] = tt >= c.from ? c.value : -2.0 * y[1];
        },
        {1.0, 1.0}, t);
    EXPECT_EQ(r.status, ode::Status::NonFiniteState) << "from " << c.from;
    EXPECT_FALSE(r.ok());
    EXPECT_GE(r.y.size(), c.rows_min);
    EXPECT_LE(r.y.size(), c.rows_max);
    EXPECT_NE(r.message.find("non-finite"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("t = "), std::string::npos) << r.message;
    for (const auto& y : r.y) EXPECT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1]));
  }
}

TEST(OdeFailure, TooMuchWorkKeepsRowsComputedSoFar) {
  // hmax forces 1e6 steps into the last interval.
  auto t = grid(0.0, 10.0, 0.5);
  t.push_back(1e6);
  ode::Options o;
  o.hmax = 1.0;
  o.max_steps_per_interval = 50;
  const auto r = solve<1>([](double, const auto& y, auto& d) { d[0] = -0.1 * y[0]; }, {1.0}, t, o);
  EXPECT_EQ(r.status, ode::Status::TooMuchWork);
  ASSERT_EQ(r.y.size(), t.size() - 1);
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    EXPECT_NEAR(r.y[i][0], std::exp(-0.1 * t[i]), 1e-6);
  EXPECT_NE(r.message.find("too much work"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("50 steps"), std::string::npos) << r.message;
  EXPECT_STREQ(ode::to_string(r.status), "too much work");
}

TEST(OdeFailure, BadInputIsRejectedBeforeAnyCall) {
  struct Case {
    std::vector<double> t;
    ode::Options o;
    double y0;
  };
  ode::Options neg_rtol, zero_tols, neg_hmax, no_steps;
  neg_rtol.rtol = -1e-6;
  zero_tols.rtol = 0.0;
  zero_tols.atol = 0.0;
  neg_hmax.hmax = -1.0;
  no_steps.max_steps_per_interval = 0;
  const Case cases[] = {
      {{}, {}, 1.0},
      {{0.0, 2.0, 1.0}, {}, 1.0},
      {{0.0, 1.0, 1.0}, {}, 1.0},
      {{0.0, std::numeric_limits<double>::quiet_NaN()}, {}, 1.0},
      {{0.0, 1.0}, neg_rtol, 1.0},
      {{0.0, 1.0}, zero_tols, 1.0},
      {{0.0, 1.0}, neg_hmax, 1.0},
      {{0.0, 1.0}, no_steps, 1.0},
      {{0.0, 1.0}, {}, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const auto r =
        solve<1>([&calls](double, const auto&, auto& d) { ++calls, d[0] = 0.0; }, {c.y0}, c.t, c.o);
    EXPECT_EQ(r.status, ode::Status::BadInput);
    EXPECT_TRUE(r.y.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.message.rfind("bad input: ", 0), 0u) << r.message;
  }
}

}  // namespace
