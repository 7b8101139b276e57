// Internals of the ODE integrator of numerics/lsoda.hpp (include that header, not this one):
// the formula coefficients, the stepping core and the definitions of the entry points.
//
// One step (Integrator::step) is: predict the history to the new time, solve the corrector,
// estimate the local error, and then either accept (fold the correction into the history,
// then after q+1 steps at one order perhaps switch method, else choose order and step) or
// reject (retract the prediction, shrink the step, perhaps lower the order) and try again.
#pragma once

#include "numerics/lsoda.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace duv::ode::detail {

inline constexpr int kMaxOrderAdams = 12;
inline constexpr int kMaxOrderBdf = 5;

// Per-order constants of one family of formulas, indexed by the order q.
struct Coefficients {
  double l[14][14]{};  // after a step of order q: z_j += l[q][j] * e (l[q][1] == 1)
  double err[14]{};    // |C_{q+1}|, local truncation error constant of the order-q formula
  double test[14]{};   // local error estimate at order q     = test[q] * ||e||
  double down[14]{};   // local error estimate at order q - 1 = down[q] * ||z_q||
  double up[14]{};     // local error estimate at order q + 1 = up[q] * ||e - e_prev||
};

constexpr double cabs(double x) { return x < 0 ? -x : x; }

constexpr double factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// The correction e = h*f(t_n, y_n) - z_1(predicted) is spread over the history with a
// polynomial l(x) of degree q in x = (t - t_n)/h with l'(0) = 1.  Since l_q * e approximates
// the change of h^q y^(q) / q! over the step, h^{q+1} y^{(q+1)} ~ q! * l_q * e, which turns the
// error constants into the estimates below.
constexpr void finish(Coefficients& c, int qmax) {
  for (int q = 1; q <= qmax; ++q) {
    c.test[q] = c.err[q] * factorial(q) * c.l[q][q];
    c.down[q] = q > 1 ? c.err[q - 1] * factorial(q) : 0.0;
    c.up[q] = c.err[q + 1] * factorial(q) * c.l[q][q];
  }
}

// Adams-Moulton: l'(x) = prod_{i=1}^{q-1} (x + i) / (q-1)! keeps the past derivative values,
// l(x) = integral of l' from -1 keeps y_{n-1}; C_{q+1} = integral_{-1}^{0} x l'(x) dx / q.
constexpr Coefficients make_adams() {
  Coefficients c{};
  for (int q = 1; q <= 13; ++q) {
    double p[14]{};
    p[0] = 1.0;
    for (int i = 1; i <= q - 1; ++i) {
      for (int k = i; k >= 1; --k) p[k] = p[k] * i + p[k - 1];
      p[0] *= i;
    }
    const double fact = factorial(q - 1);
    double at_minus_one = 0.0, moment = 0.0;
    for (int k = 0; k <= q - 1; ++k) {
      const double ck = p[k] / fact;
      const double sign = (k % 2 == 0) ? 1.0 : -1.0;
      at_minus_one -= sign * ck / (k + 1);
      moment += sign * ck / (k + 2);
      c.l[q][k + 1] = ck / (k + 1);
    }
    c.l[q][0] = -at_minus_one;
    c.err[q] = cabs(moment) / q;
  }
  finish(c, kMaxOrderAdams);
  return c;
}

// BDF: l(x) = prod_{i=1}^{q} (x + i) / (d/dx at 0) keeps y_{n-1..n-q}; C_{q+1} = l_0 / (q+1).
constexpr Coefficients make_bdf() {
  Coefficients c{};
  for (int q = 1; q <= 6; ++q) {
    double p[14]{};
    p[0] = 1.0;
    for (int i = 1; i <= q; ++i) {
      for (int k = i; k >= 1; --k) p[k] = p[k] * i + p[k - 1];
      p[0] *= i;
    }
    for (int k = 0; k <= q; ++k) c.l[q][k] = p[k] / p[1];
    c.err[q] = c.l[q][0] / (q + 1);
  }
  finish(c, kMaxOrderBdf);
  return c;
}

inline constexpr Coefficients kAdams = make_adams();
inline constexpr Coefficients kBdf = make_bdf();

// Largest h*||J|| at which Adams of order q (q <= 5) stays worth using: the smaller of the
// real stability interval and h*l0*||J|| = 1/2, where the fixed-point iteration turns slow.
inline constexpr double kAdamsStiffLimit[6] = {0.0, 0.5, 1.0, 1.2, 4.0 / 3.0, 1.43};

inline constexpr double kHuge = 1e300;
inline constexpr double kWeightFloor = 1e-300;
inline constexpr int kMaxCorrectorIters = 3;
inline constexpr int kMaxConvergenceFailures = 10;
inline constexpr int kMaxErrorTestFailures = 20;
inline constexpr long kJacobianMaxAge = 20;  // steps before a Jacobian is re-evaluated
inline constexpr long kSwitchCheckInterval = 20;

// Candidate step ratio for an error estimate `est` of a formula whose error goes as h^p.
inline double step_ratio(double est, int p, double safety) {
  return 1.0 / (safety * std::pow(est, 1.0 / p) + safety * 1e-6);
}

// Where and how the last failure happened, for its message.
struct Failure {
  double t = 0.0;             // time of the failing step's start or of the bad f value
  int count = 0;              // failures in a row (repeated error test / convergence failures)
  std::size_t component = 0;  // first non-finite component of f
};

// Validation and messages (numerics/lsoda.cpp). Each check returns "" when all is well.
std::string check_options(const Options& opt);  // tolerances and hmax
std::string check_input(std::span<const double> times, const Options& opt);  // integrate()
std::string failure_message(Status s, const Failure& f, double h);
std::string too_much_work_message(double t, long steps);

template <std::size_t N>
bool all_finite(const std::array<double, N>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

template <std::size_t N, class Fn>
class Integrator {
 public:
  using Vec = std::array<double, N>;

  Integrator(Fn& f, const Options& opt)
      : f_(f), rtol_(opt.rtol), atol_(opt.atol),
        hmax_(opt.hmax > 0 ? opt.hmax : std::numeric_limits<double>::infinity()) {}

  double t() const { return t_; }
  double h() const { return h_; }
  const Stats& stats() const { return st_; }
  const Failure& failure() const { return fail_; }

  // Sets up the history at (t0, y0) with an initial step no longer than `first_interval`.
  // Called once, on a new Integrator.
  Status start(double t0, const Vec& y0, double first_interval) {
    t_ = t0;
    z_[0] = y0;
    set_weights();
    if (!eval(t0, y0, fy_)) return Status::NonFiniteState;
    h_ = initial_step(y0, first_interval);
    for (std::size_t i = 0; i < N; ++i) z_[1][i] = h_ * fy_[i];
    q_ = 1;
    wait_ = 2;
    rmax_ = 1e4;
    bdf_ = false;
    jac_stale_ = true;
    crate_ = 0.7;
    return Status::Success;
  }

  // Takes one successful step, or reports why it could not.
  Status step() {
    const double told = t_;
    Attempts tries;
    for (;;) {
      if (!(told + h_ > told)) [[unlikely]] {
        fail_.t = told;
        return Status::StepSizeUnderflow;
      }
      predict(told);
      const Outcome out = solve_corrector(tries.jac_fresh);
      if (out != Outcome::Converged) [[unlikely]] {
        retract(told);
        if (out == Outcome::NonFinite) return Status::NonFiniteState;
        const Status s = after_convergence_failure(told, tries);
        if (s != Status::Success) return s;
        continue;
      }
      const double err = error_estimate();
      if (err > 1.0) [[unlikely]] {
        retract(told);
        const Status s = after_error_test_failure(told, err, tries);
        if (s != Status::Success) return s;
        continue;
      }
      accept();
      if (--wait_ > 0) {
        if (wait_ == 1) eprev_ = e_;  // the difference e - e_prev estimates order q+1
      } else if (!maybe_switch_method(err)) {
        choose_order_and_step(err);
      }
      return Status::Success;
    }
  }

  // Value of the current polynomial at t (t within the last step), by Horner's rule.
  void interpolate(double t, Vec& out) const {
    const double s = (t - t_) / h_;
    out = z_[q_];
    for (int j = q_ - 1; j >= 0; --j)
      for (std::size_t i = 0; i < N; ++i) out[i] = out[i] * s + z_[j][i];
  }

 private:
  enum class Outcome { Converged, Diverged, NonFinite };

  // Failures met while trying to complete one step.
  struct Attempts {
    int error_tests = 0, convergence = 0;
    bool jac_fresh = false;  // the Jacobian was evaluated during this step
  };

  const Coefficients& coef() const { return bdf_ ? kBdf : kAdams; }

  // f(t, y) into `res`. f writes into a local vector, which the compiler knows cannot overlap
  // y or the integrator's arrays (this keeps an inlined f lean).
  bool call_f(double t, const Vec& y, Vec& res) {
    Vec out{};
    f_(t, y, out);
    res = out;
    ++st_.f_evals;
    for (std::size_t i = 0; i < N; ++i)
      if (!std::isfinite(out[i])) {
        fail_.component = i;
        return false;
      }
    return true;
  }

  bool eval(double t, const Vec& y, Vec& out) {
    if (call_f(t, y, out)) return true;
    fail_.t = t;
    return false;
  }

  // First step, from the sizes of y0, f(t0, y0) (in fy_) and a difference estimate of y''.
  double initial_step(const Vec& y0, double first_interval) {
    const double d0 = wnorm(y0), d1 = wnorm(fy_);
    double h0 = (d0 < 1e-5 || d1 < 1e-5) ? 1e-6 * first_interval : 0.01 * d0 / d1;
    h0 = std::min({h0, first_interval, hmax_});
    Vec y1;
    for (std::size_t i = 0; i < N; ++i) y1[i] = y0[i] + h0 * fy_[i];
    double h;
    if (!call_f(t_ + h0, y1, tmp_)) {
      h = 0.01 * h0;
    } else {
      for (std::size_t i = 0; i < N; ++i) tmp_[i] -= fy_[i];
      const double d2 = wnorm(tmp_) / h0;
      const double dmax = std::max(d1, d2);
      const double h1 = dmax <= 1e-15 ? std::max(1e-6 * first_interval, 1e-3 * h0)
                                      : std::sqrt(0.01 / dmax);
      h = std::min(100.0 * h0, h1);
    }
    h = std::min({h, first_interval, hmax_});
    if (!(h > 0.0)) h = std::min(first_interval, hmax_);
    return h;
  }

  void set_weights() {
    double ymax = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
      const double a = std::abs(z_[0][i]);
      const double w = rtol_ * a + atol_;
      iw_[i] = 1.0 / (w > kWeightFloor ? w : kWeightFloor);
      ymax = std::max(ymax, a * iw_[i]);
    }
    // Corrections below this weighted size are lost in the rounding of y itself.
    roundoff_ = 100.0 * std::numeric_limits<double>::epsilon() * std::min(ymax, kHuge);
  }

  // Weighted max norm, clamped so that overflow or NaN shows up as a huge finite value.
  double wnorm(const Vec& v) const {
    double m = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
      const double a = std::abs(v[i]) * iw_[i];
      if (!(a < kHuge)) return kHuge;
      if (a > m) m = a;
    }
    return m;
  }

  // Weights from the state at told, then the history moved to told + h (Pascal triangle).
  void predict(double told) {
    set_weights();
    t_ = told + h_;
    for (int k = 0; k < q_; ++k)
      for (int j = q_; j > k; --j)
        for (std::size_t i = 0; i < N; ++i) z_[j - 1][i] += z_[j][i];
  }

  // Undoes predict(): the history and the time are back at told.
  void retract(double told) {
    for (int k = q_ - 1; k >= 0; --k)
      for (int j = k + 1; j <= q_; ++j)
        for (std::size_t i = 0; i < N; ++i) z_[j - 1][i] -= z_[j][i];
    t_ = told;
  }

  // Rescales the history to the step hnew (bounded by hmax).
  void set_step(double hnew) {
    hnew = std::min(hnew, hmax_);
    const double r = hnew / h_;
    double s = r;
    for (int j = 1; j <= q_; ++j) {
      for (std::size_t i = 0; i < N; ++i) z_[j][i] *= s;
      s *= r;
    }
    h_ = hnew;
    if (!bdf_) crate_ = std::min(crate_ * r, 1.0);
  }

  // ---- The corrector ----------------------------------------------------------------------

  // Iterates on the correction e_ (and y_ = z_0 + l0 * e_) until the last change would move y
  // by a small fraction of its tolerance.
  Outcome solve_corrector(bool& jac_fresh) {
    const double l0 = coef().l[q_][0];
    const double hl0 = h_ * l0;
    const double limit = (0.5 / (q_ + 2)) / l0;
    restart_iteration();
    double delp = 0.0;
    bool have_f0 = false;
    int m = 0;
    for (;;) {
      if (m == 0 && have_f0) {
        fy_ = f0_;
      } else if (!eval(t_, y_, fy_)) {
        return Outcome::NonFinite;
      }
      double del;
      if (bdf_) {
        if (m == 0) {
          // First iteration: keep f at the prediction (for a retry) and have I - h*l0*J
          // factorised for this h*l0, from a fresh Jacobian when the last one is stale or old.
          f0_ = fy_;
          have_f0 = true;
          if (jac_stale_ || jac_age_ >= kJacobianMaxAge) {
            if (!eval_jacobian()) return Outcome::NonFinite;
            jac_fresh = true;
          }
          if (!newton_matrix_ready(hl0)) {
            jac_stale_ = true;
            return Outcome::Diverged;
          }
        }
        del = newton_update();
      } else {
        del = fixed_point_update();
      }
      for (std::size_t i = 0; i < N; ++i) y_[i] = z_[0][i] + l0 * e_[i];
      if (m > 0 && delp > roundoff_) record_contraction(del / delp, hl0);
      if (del * std::min(1.0, 1.5 * crate_) <= limit && !wants_rate_probe(m, del))
        return Outcome::Converged;
      ++m;
      if (m == kMaxCorrectorIters || (m >= 2 && del > 2.0 * delp)) {
        if (bdf_ && !jac_fresh) {
          // Retry once with a Jacobian evaluated here before giving up on this step size.
          jac_stale_ = true;
          restart_iteration();
          delp = 0.0;
          m = 0;
          continue;
        }
        return Outcome::Diverged;
      }
      delp = del;
    }
  }

  void restart_iteration() {
    e_.fill(0.0);
    y_ = z_[0];
  }

  // BDF: one chord Newton update of e_ with (I - h*l0*J)^-1; returns the size of the change.
  double newton_update() {
    for (std::size_t i = 0; i < N; ++i) tmp_[i] = h_ * fy_[i] - z_[1][i] - e_[i];
    solve(tmp_);
    const double del = wnorm(tmp_);
    for (std::size_t i = 0; i < N; ++i) e_[i] += tmp_[i];
    return del;
  }

  // Adams: one fixed-point update e_ = h*f - z_1; returns the size of the change.
  double fixed_point_update() {
    for (std::size_t i = 0; i < N; ++i) {
      const double en = h_ * fy_[i] - z_[1][i];
      tmp_[i] = en - e_[i];
      e_[i] = en;
    }
    return wnorm(tmp_);
  }

  // Updates the running contraction rate from the ratio of two successive changes.
  void record_contraction(double rate, double hl0) {
    crate_ = std::max(0.2 * crate_, rate);
    // On Adams the contraction rate of the fixed-point iteration is h*l0 times the size of
    // the Jacobian along the dominant direction: record it for stiffness detection.
    if (!bdf_) {
      pdest_ = std::max(pdest_, rate / hl0);
      probed_ = true;
    }
  }

  // Once per switch-check window, iterate once more on Adams to measure the rate.
  bool wants_rate_probe(int m, double del) const {
    return !bdf_ && !probed_ && m == 0 && del > roundoff_ &&
           since_check_ >= kSwitchCheckInterval / 2;
  }

  // ---- Newton matrix ----------------------------------------------------------------------

  // Finite-difference Jacobian at (t_, z_[0]); fy_ holds f there.
  bool eval_jacobian() {
    constexpr double sqrt_eps = 1.4901161193847656e-08;
    constexpr double min_increment = 1e-150;
    for (std::size_t j = 0; j < N; ++j) {
      const double yj = y_[j];
      double d = sqrt_eps * std::max({std::abs(yj), 1.0 / iw_[j], std::abs(h_ * fy_[j])});
      if (!(d >= min_increment)) d = min_increment;
      y_[j] = yj + d;
      d = y_[j] - yj;
      const bool ok = eval(t_, y_, tmp_);
      y_[j] = yj;
      if (!ok) return false;
      const double inv = 1.0 / d;
      for (std::size_t i = 0; i < N; ++i) jac_[i * N + j] = (tmp_[i] - fy_[i]) * inv;
    }
    ++st_.jac_evals;
    jac_stale_ = false;
    jac_age_ = 0;
    lu_valid_ = false;
    crate_ = 0.7;
    // Weighted max norm of J (w_j / w_i scaling), used when considering a return to Adams.
    double nrm = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
      double s = 0.0;
      for (std::size_t j = 0; j < N; ++j) s += std::abs(jac_[i * N + j]) / iw_[j];
      nrm = std::max(nrm, s * iw_[i]);
    }
    jnorm_ = nrm < kHuge ? nrm : kHuge;
    return true;
  }

  // I - hl0 * J factorised for this hl0 (refactorised when hl0 changed); false if singular.
  bool newton_matrix_ready(double hl0) {
    return (lu_valid_ && hl0 == hl0_lu_) || factor(hl0);
  }

  // LU factorisation with partial pivoting of I - hl0 * J.
  bool factor(double hl0) {
    for (std::size_t k = 0; k < N * N; ++k) lu_[k] = -hl0 * jac_[k];
    for (std::size_t i = 0; i < N; ++i) lu_[i * N + i] += 1.0;
    for (std::size_t k = 0; k < N; ++k) {
      std::size_t p = k;
      double big = std::abs(lu_[k * N + k]);
      for (std::size_t i = k + 1; i < N; ++i)
        if (std::abs(lu_[i * N + k]) > big) {
          big = std::abs(lu_[i * N + k]);
          p = i;
        }
      if (!(big > 0.0) || !std::isfinite(big)) {
        lu_valid_ = false;
        return false;
      }
      piv_[k] = p;
      if (p != k)
        for (std::size_t j = 0; j < N; ++j) std::swap(lu_[k * N + j], lu_[p * N + j]);
      const double inv = 1.0 / lu_[k * N + k];
      for (std::size_t i = k + 1; i < N; ++i) {
        const double mult = lu_[i * N + k] * inv;
        lu_[i * N + k] = mult;
        if (mult != 0.0)
          for (std::size_t j = k + 1; j < N; ++j) lu_[i * N + j] -= mult * lu_[k * N + j];
      }
    }
    hl0_lu_ = hl0;
    lu_valid_ = true;
    return true;
  }

  void solve(Vec& b) const {
    for (std::size_t k = 0; k < N; ++k) {
      if (piv_[k] != k) std::swap(b[k], b[piv_[k]]);
      for (std::size_t i = k + 1; i < N; ++i) b[i] -= lu_[i * N + k] * b[k];
    }
    for (std::size_t k = N; k-- > 0;) {
      double s = b[k];
      for (std::size_t j = k + 1; j < N; ++j) s -= lu_[k * N + j] * b[j];
      b[k] = s / lu_[k * N + k];
    }
  }

  // ---- Error test, acceptance, rejection -------------------------------------------------

  // Local error of the step in units of the tolerance (passes at <= 1).
  double error_estimate() const { return coef().test[q_] * wnorm(e_); }

  // Folds the converged correction into the history.
  void accept() {
    const Coefficients& c = coef();
    for (int j = 0; j <= q_; ++j) {
      const double lj = c.l[q_][j];
      for (std::size_t i = 0; i < N; ++i) z_[j][i] += lj * e_[i];
    }
    ++st_.steps;
    ++jac_age_;
    ++since_check_;
  }

  // After a corrector failure: a quarter of the step and a fresh Jacobian, unless it failed
  // too often. Success means: try again.
  Status after_convergence_failure(double told, Attempts& tries) {
    ++st_.convergence_failures;
    if (++tries.convergence >= kMaxConvergenceFailures) {
      fail_.t = told;
      fail_.count = tries.convergence;
      return Status::RepeatedConvergenceFailures;
    }
    set_step(0.25 * h_);
    rmax_ = 2.0;
    wait_ = q_ + 1;
    jac_stale_ = true;
    tries.jac_fresh = false;
    return Status::Success;
  }

  // After a failed error test: a shorter step, perhaps one order lower, unless it failed too
  // often. Success means: try again.
  Status after_error_test_failure(double told, double err, Attempts& tries) {
    ++st_.error_test_failures;
    if (++tries.error_tests >= kMaxErrorTestFailures) {
      fail_.t = told;
      fail_.count = tries.error_tests;
      return Status::RepeatedErrorTestFailures;
    }
    rmax_ = 2.0;
    if (tries.error_tests >= 3) {
      if (!restart_history(told)) return Status::NonFiniteState;
    } else {
      const Coefficients& c = coef();
      double r = step_ratio(err, q_ + 1, 1.2);
      if (q_ > 1) {
        const double rd = step_ratio(c.down[q_] * wnorm(z_[q_]), q_, 1.3);
        if (rd > r) {
          r = rd;
          --q_;
        }
      }
      set_step(std::clamp(r, 0.2, 0.9) * h_);
    }
    wait_ = q_ + 1;
    return Status::Success;
  }

  // The history is not to be trusted any more: restart at order 1 from f itself, with a
  // tenth of the step.
  bool restart_history(double told) {
    if (!eval(told, z_[0], fy_)) return false;
    q_ = 1;
    h_ = std::min(0.1 * h_, hmax_);
    for (std::size_t i = 0; i < N; ++i) z_[1][i] = h_ * fy_[i];
    return true;
  }

  // ---- Order and step selection ----------------------------------------------------------

  // Step ratios (and the error estimates behind them) for the orders q-1, q and q+1.
  struct Candidates {
    double r_down = 0.0, r_same = 0.0, r_up = 0.0;
    double est_down = 0.0, est_up = kHuge;
  };

  Candidates candidates(double err) {
    const Coefficients& c = coef();
    const int qmax = bdf_ ? kMaxOrderBdf : kMaxOrderAdams;
    Candidates k;
    k.r_same = step_ratio(err, q_ + 1, 1.2);
    if (q_ > 1) {
      k.est_down = c.down[q_] * wnorm(z_[q_]);
      k.r_down = step_ratio(k.est_down, q_, 1.3);
    }
    if (q_ < qmax) {
      for (std::size_t i = 0; i < N; ++i) tmp_[i] = e_[i] - eprev_[i];
      k.est_up = c.up[q_] * wnorm(tmp_);
      k.r_up = step_ratio(k.est_up, q_ + 2, 1.4);
    }
    return k;
  }

  // Step size and order for the next steps, after q+1 steps at the present ones.
  void choose_order_and_step(double err) {
    const Candidates k = candidates(err);
    int newq = q_;
    double r = k.r_same;
    const double cap = hmax_ / h_;
    const bool capped = std::max({k.r_same, k.r_down, k.r_up}) >= cap;
    if (capped) {
      r = cap;
      newq = order_at_hmax(k, err, cap);
    } else if (k.r_down > k.r_same && k.r_down >= k.r_up) {
      newq = q_ - 1;
      r = k.r_down;
    } else if (k.r_up > k.r_same) {
      newq = q_ + 1;
      r = k.r_up;
    }
    r = std::min(r, rmax_);
    rmax_ = 10.0;
    // A step change costs a rescaling of the history, so small gains are skipped, except
    // for the last stretch up to hmax: held just below it, the step would stay there.
    const bool grow = capped ? r > 1.0 : r >= 1.1;
    if (!grow && !(newq != q_ && r >= 1.0)) {
      wait_ = 3;
      return;
    }
    if (newq > q_) {
      const double s = coef().l[q_][q_] / (q_ + 1);
      for (std::size_t i = 0; i < N; ++i) z_[q_ + 1][i] = s * e_[i];
    }
    q_ = newq;
    if (grow) set_step(r * h_);
    wait_ = q_ + 1;
  }

  // Steps longer than hmax are worth nothing: among the orders that reach it, the one with
  // the smallest predicted error there (errors below round-off count as equal, and then the
  // lowest order wins).
  int order_at_hmax(const Candidates& k, double err, double cap) const {
    auto predicted = [&](double est, int p) {
      return std::max(est, roundoff_) * std::pow(cap, p);
    };
    int newq = q_;
    double best = kHuge;
    if (k.r_down >= cap) {
      best = predicted(k.est_down, q_);
      newq = q_ - 1;
    }
    if (k.r_same >= cap) {
      const double pe = predicted(err, q_ + 1);
      if (pe < best) {
        best = pe;
        newq = q_;
      }
    }
    if (k.r_up >= cap && predicted(k.est_up, q_ + 2) < best) newq = q_ + 1;
    return newq;
  }

  // ---- Method switching ------------------------------------------------------------------

  // Every kSwitchCheckInterval steps, compares the step the other family could take with the
  // present one and switches when it pays; true when it switched (the step is then set).
  bool maybe_switch_method(double err) {
    if (since_check_ < kSwitchCheckInterval) return false;
    since_check_ = 0;
    const bool switched = bdf_ ? switch_to_adams(err) : switch_to_bdf(err);
    pdest_ = 0.0;
    probed_ = false;
    if (!switched) return false;
    ++st_.method_switches;
    rmax_ = 10.0;
    wait_ = q_ + 1;
    return true;
  }

  // The steps compared are those the error estimates and stability allow, before any hmax
  // bound: bounded steps would look equal whenever hmax binds and hide stiffness. Error
  // estimates are floored at the round-off level so that noise cannot decide.
  //
  // To BDF when its step is at least 5 times the Adams step (itself limited by stability and
  // by the convergence of the fixed-point iteration) and the switch also gains under hmax.
  bool switch_to_bdf(double err) {
    if (q_ > kMaxOrderBdf) return false;
    if (!(pdest_ > 0.0)) return false;  // the fixed-point iteration never hesitated
    const double err_adams_floor = kAdams.test[q_] * roundoff_;
    const double err_bdf_floor = kBdf.test[q_] * roundoff_;
    const double rate = h_ * kAdams.l[q_][0] * pdest_;
    const double h_adams =
        std::min(h_ * step_ratio(std::max(err, err_adams_floor), q_ + 1, 1.2),
                 kAdamsStiffLimit[q_] / pdest_);
    // Once the iteration contracts slowly, what it leaves behind dominates the Adams error
    // estimate; it says nothing about the smooth solution a BDF step would follow.
    const double err_bdf = rate >= 0.2 ? err_bdf_floor
                                       : std::max(err * kBdf.err[q_] / kAdams.err[q_],
                                                  err_bdf_floor);
    const double h_bdf = h_ * step_ratio(err_bdf, q_ + 1, 1.2);
    if (h_bdf < 5.0 * h_adams) return false;
    // Both bounded by hmax, the steps would not get longer: stay with the cheaper family.
    if (std::min(h_bdf, hmax_) < 1.5 * std::min(h_adams, hmax_)) return false;
    bdf_ = true;
    jac_stale_ = true;
    set_step(std::min(h_bdf, rmax_ * h_));
    return true;
  }

  // Back to Adams when the Adams step, limited by stability through the norm of the last
  // Jacobian, is at least as long as the BDF one.
  bool switch_to_adams(double err) {
    if (q_ > kMaxOrderBdf) return false;
    if (jac_stale_) return false;
    const double err_adams_floor = kAdams.test[q_] * roundoff_;
    const double err_bdf_floor = kBdf.test[q_] * roundoff_;
    const double err_adams = std::max(err * kAdams.err[q_] / kBdf.err[q_], err_adams_floor);
    const double stiff_limit =
        jnorm_ > 0.0 ? kAdamsStiffLimit[q_] / jnorm_ : std::numeric_limits<double>::infinity();
    const double h_adams = std::min(h_ * step_ratio(err_adams, q_ + 1, 1.2), stiff_limit);
    const double h_bdf = h_ * step_ratio(std::max(err, err_bdf_floor), q_ + 1, 1.2);
    if (h_adams < h_bdf) return false;
    bdf_ = false;
    crate_ = 0.7;
    set_step(std::min(h_adams, rmax_ * h_));
    return true;
  }

  Fn& f_;
  double rtol_, atol_, hmax_;
  Stats st_;

  std::array<Vec, 14> z_{};  // Nordsieck columns 0..q (one spare for an order increase)
  Vec e_{}, eprev_{}, y_{}, fy_{}, f0_{}, iw_{}, tmp_{};
  std::array<double, N * N> jac_{}, lu_{};
  std::array<std::size_t, N> piv_{};

  double t_ = 0.0, h_ = 0.0, rmax_ = 1e4;
  double crate_ = 0.7;   // running estimate of the corrector's contraction rate
  double pdest_ = 0.0;   // largest ||J|| seen through the Adams iteration since the last check
  double jnorm_ = 0.0;   // weighted norm of the last finite-difference Jacobian
  double hl0_lu_ = 0.0;  // h*l0 of the current factorisation
  int q_ = 1, wait_ = 2;
  double roundoff_ = 0.0;  // weighted size of the rounding error of y
  bool bdf_ = false, jac_stale_ = true, lu_valid_ = false, probed_ = false;
  long jac_age_ = 0, since_check_ = 0;

  Failure fail_;
};

// Steps until the integrator has reached tout, within the step limit of one output interval.
template <std::size_t N, class Fn>
Status step_past(Integrator<N, Fn>& integ, double tout, long max_steps, std::string& message) {
  long nsteps = 0;
  while (integ.t() < tout) {
    if (nsteps >= max_steps) {
      message = too_much_work_message(integ.t(), nsteps);
      return Status::TooMuchWork;
    }
    const Status s = integ.step();
    if (s != Status::Success) {
      message = failure_message(s, integ.failure(), integ.h());
      return s;
    }
    ++nsteps;
  }
  return Status::Success;
}

// The rows after y0 (already in res.y), one per output time.
template <std::size_t N, class Fn>
Status drive(Integrator<N, Fn>& integ, const std::array<double, N>& y0,
             std::span<const double> times, const Options& opt, Result<N>& res) {
  Status s = integ.start(times[0], y0, times[1] - times[0]);
  if (s != Status::Success) {
    res.message = failure_message(s, integ.failure(), integ.h());
    return s;
  }
  for (std::size_t k = 1; k < times.size(); ++k) {
    s = step_past(integ, times[k], opt.max_steps_per_interval, res.message);
    if (s != Status::Success) return s;
    res.y.emplace_back();
    integ.interpolate(times[k], res.y.back());
  }
  return Status::Success;
}

}  // namespace duv::ode::detail

namespace duv::ode {

template <std::size_t N, class F>
Result<N> integrate(F&& f, const std::array<double, N>& y0, std::span<const double> times,
                    const Options& opt) {
  static_assert(N >= 1, "the system needs at least one state");
  Result<N> res;
  std::string bad = detail::check_input(times, opt);
  if (bad.empty() && !detail::all_finite(y0)) bad = "initial state must be finite";
  if (!bad.empty()) {
    res.status = Status::BadInput;
    res.message = "bad input: " + bad;
    return res;
  }
  res.y.reserve(times.size());
  res.y.push_back(y0);
  if (times.size() == 1) return res;

  using Core = detail::Integrator<N, std::remove_reference_t<F>>;
  if constexpr (sizeof(Core) <= 256 * 1024) {
    Core core(f, opt);
    res.status = detail::drive(core, y0, times, opt, res);
    res.stats = core.stats();
  } else {
    auto core = std::make_unique<Core>(f, opt);
    res.status = detail::drive(*core, y0, times, opt, res);
    res.stats = core->stats();
  }
  return res;
}

// ---- Stepper ------------------------------------------------------------------------------

template <std::size_t N, class F>
Stepper<N, F>::Stepper(F& f, const Options& opt)
    : f_(f), opt_(opt), bad_options_(detail::check_options(opt)) {}

template <std::size_t N, class F>
Status Stepper<N, F>::fail(Status s, std::string message) {
  ready_ = false;
  message_ = std::move(message);
  return s;
}

template <std::size_t N, class F>
Status Stepper<N, F>::start(double t0, const State& y0, double t_next) {
  std::string bad = bad_options_;
  if (bad.empty() && !(std::isfinite(t0) && std::isfinite(t_next) && t_next > t0))
    bad = "t0 and t_next must be finite, t_next after t0";
  if (bad.empty() && !detail::all_finite(y0)) bad = "initial state must be finite";
  if (!bad.empty()) return fail(Status::BadInput, "bad input: " + bad);
  core_.emplace(f_, opt_);
  const Status s = core_->start(t0, y0, t_next - t0);
  if (s != Status::Success)
    return fail(s, detail::failure_message(s, core_->failure(), core_->h()));
  t_prev_ = t0;
  ready_ = true;
  message_.clear();
  return s;
}

template <std::size_t N, class F>
Status Stepper<N, F>::step() {
  if (!ready_) return fail(Status::BadInput, "bad input: no step without a successful start");
  const double from = core_->t();
  const Status s = core_->step();
  if (s != Status::Success)
    return fail(s, detail::failure_message(s, core_->failure(), core_->h()));
  t_prev_ = from;
  return s;
}

template <std::size_t N, class F>
double Stepper<N, F>::t() const {
  return core_ ? core_->t() : 0.0;
}

template <std::size_t N, class F>
double Stepper<N, F>::step_start() const {
  return t_prev_;
}

template <std::size_t N, class F>
Status Stepper<N, F>::dense_output(double t, State& y) const {
  if (!ready_) return Status::BadInput;
  const double t1 = core_->t();
  const double fuzz = 100.0 * std::numeric_limits<double>::epsilon() *
                      (std::abs(t1) + std::abs(t1 - t_prev_));
  if (!(t >= t_prev_ - fuzz && t <= t1 + fuzz)) return Status::BadInput;
  core_->interpolate(t, y);
  return Status::Success;
}

template <std::size_t N, class F>
Stats Stepper<N, F>::stats() const {
  return core_ ? core_->stats() : Stats{};
}

}  // namespace duv::ode
