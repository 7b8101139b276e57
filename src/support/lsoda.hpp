#pragma once
// Automatic stiff / non-stiff integration of small fixed-size ODE systems y' = f(t, y).
//
// Method. A variable-step, variable-order Nordsieck history z_j = h^j y^(j) / j! carries
// the solution. Non-stiff stretches use Adams-Moulton formulas of orders 1-12 solved by
// fixed-point iteration; stiff stretches use BDF formulas of orders 1-5 solved by a chord
// Newton iteration on (I - h*l0*J) with a finite-difference Jacobian and a dense LU
// factorisation, both held in fixed-size arrays. Stiffness is detected on the fly (from the
// contraction rate of the fixed-point iteration while on Adams, from the Jacobian norm while
// on BDF) and the method is switched in both directions. Each step passes a local error test
// in the weighted max norm, weights w_i = rtol*|y_i| + atol (floored so that they stay
// positive and finite when states underflow to zero), and the next step size and order are
// chosen from error estimates at orders q-1, q and q+1. The driver steps past each output
// time and evaluates the Nordsieck polynomial back at it, never beyond the integrated range.
// f may therefore be called at times past the last output time.
//
// Options: rtol / atol scalar tolerances; hmax > 0 bounds every internal step (0 = no bound);
// max_steps_per_interval limits the steps between two consecutive output times.
//
// Status: Success; TooMuchWork (step limit hit inside one output interval);
// RepeatedErrorTestFailures and RepeatedConvergenceFailures (a step could not be completed);
// StepSizeUnderflow (the step fell below the resolution of t); NonFiniteState (f returned
// NaN or inf); BadInput (tolerances, hmax, step limit, output times or y0 invalid).
// On failure Result::y holds the rows computed before it and Result::message says where and
// why. The solver performs no heap allocation besides the result rows (for very large N the
// work arrays are allocated once per call instead of living on the stack).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace duv::ode {

enum class Status {
  Success,
  TooMuchWork,
  RepeatedErrorTestFailures,
  RepeatedConvergenceFailures,
  StepSizeUnderflow,
  NonFiniteState,
  BadInput
};

struct Options {
  double rtol = 1.49012e-8;
  double atol = 1.49012e-8;
  double hmax = 0.0;  // 0 = no limit; otherwise no internal step longer than this
  long max_steps_per_interval = 500;
};

struct Stats {
  long steps = 0, f_evals = 0, jac_evals = 0, method_switches = 0, error_test_failures = 0,
       convergence_failures = 0;
};

template <std::size_t N>
struct Result {
  Status status = Status::Success;
  std::string message;  // empty on success
  std::vector<std::array<double, N>> y;  // one row per output time, y[0] == y0
  Stats stats;
  bool ok() const { return status == Status::Success; }
};

inline const char* to_string(Status s) {
  switch (s) {
    case Status::Success: return "success";
    case Status::TooMuchWork: return "too much work";
    case Status::RepeatedErrorTestFailures: return "repeated error test failures";
    case Status::RepeatedConvergenceFailures: return "repeated convergence failures";
    case Status::StepSizeUnderflow: return "step size underflow";
    case Status::NonFiniteState: return "non-finite state";
    case Status::BadInput: return "bad input";
  }
  return "unknown status";
}

namespace detail {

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

template <std::size_t N, class Fn>
class Integrator {
 public:
  using Vec = std::array<double, N>;

  Integrator(Fn& f, const Options& opt, Stats& stats)
      : f_(f), rtol_(opt.rtol), atol_(opt.atol),
        hmax_(opt.hmax > 0 ? opt.hmax : std::numeric_limits<double>::infinity()), st_(stats) {}

  double t() const { return t_; }
  double h() const { return h_; }
  double fail_time() const { return fail_t_; }
  int fail_count() const { return fail_count_; }
  std::size_t fail_component() const { return fail_comp_; }

  // Sets up the history at (t0, y0) with an initial step no longer than `first_interval`.
  Status start(double t0, const Vec& y0, double first_interval) {
    t_ = t0;
    z_[0] = y0;
    set_weights();
    if (!eval(t0, y0, fy_)) return Status::NonFiniteState;

    // Step from the sizes of y0, f(t0, y0) and a difference estimate of y''.
    const double d0 = wnorm(y0), d1 = wnorm(fy_);
    double h0 = (d0 < 1e-5 || d1 < 1e-5) ? 1e-6 * first_interval : 0.01 * d0 / d1;
    h0 = std::min({h0, first_interval, hmax_});
    Vec y1;
    for (std::size_t i = 0; i < N; ++i) y1[i] = y0[i] + h0 * fy_[i];
    double h;
    if (!call_f(t0 + h0, y1, tmp_)) {
      h = 0.01 * h0;
    } else {
      for (std::size_t i = 0; i < N; ++i) tmp_[i] -= fy_[i];
      const double d2 = wnorm(tmp_) / h0;
      const double dmax = std::max(d1, d2);
      const double h1 = dmax <= 1e-15 ? std::max(1e-6 * first_interval, 1e-3 * h0)
                                      : std::sqrt(0.01 / dmax);
      h = std::min(100.0 * h0, h1);
    }
    h_ = std::min({h, first_interval, hmax_});
    if (!(h_ > 0.0)) h_ = std::min(first_interval, hmax_);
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
    int nef = 0, ncf = 0;
    bool jac_fresh = false;
    for (;;) {
      if (!(told + h_ > told)) {
        fail_t_ = told;
        return Status::StepSizeUnderflow;
      }
      set_weights();
      t_ = told + h_;
      predict();
      const Outcome out = correct(jac_fresh);
      if (out == Outcome::NonFinite) {
        retract();
        t_ = told;
        return Status::NonFiniteState;
      }
      if (out == Outcome::Diverged) {
        retract();
        t_ = told;
        ++st_.convergence_failures;
        if (++ncf >= kMaxConvergenceFailures) {
          fail_t_ = told;
          fail_count_ = ncf;
          return Status::RepeatedConvergenceFailures;
        }
        set_step(0.25 * h_);
        rmax_ = 2.0;
        wait_ = q_ + 1;
        jac_stale_ = true;
        jac_fresh = false;
        continue;
      }
      const Coefficients& c = coef();
      const double err = c.test[q_] * wnorm(e_);
      if (err > 1.0) {
        retract();
        t_ = told;
        ++st_.error_test_failures;
        if (++nef >= kMaxErrorTestFailures) {
          fail_t_ = told;
          fail_count_ = nef;
          return Status::RepeatedErrorTestFailures;
        }
        rmax_ = 2.0;
        if (nef >= 3) {
          // The history is not to be trusted any more: restart at order 1 from f itself.
          if (!eval(told, z_[0], fy_)) return Status::NonFiniteState;
          q_ = 1;
          h_ = std::min(0.1 * h_, hmax_);
          for (std::size_t i = 0; i < N; ++i) z_[1][i] = h_ * fy_[i];
        } else {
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
        continue;
      }
      for (int j = 0; j <= q_; ++j) {
        const double lj = c.l[q_][j];
        for (std::size_t i = 0; i < N; ++i) z_[j][i] += lj * e_[i];
      }
      ++st_.steps;
      ++jac_age_;
      ++since_check_;
      if (--wait_ > 0) {
        if (wait_ == 1) eprev_ = e_;
      } else {
        select(err);
      }
      return Status::Success;
    }
  }

  // Value of the current polynomial at t (t within the last step).
  void interpolate(double t, Vec& out) const {
    const double s = (t - t_) / h_;
    out = z_[q_];
    for (int j = q_ - 1; j >= 0; --j)
      for (std::size_t i = 0; i < N; ++i) out[i] = out[i] * s + z_[j][i];
  }

 private:
  enum class Outcome { Converged, Diverged, NonFinite };

  const Coefficients& coef() const { return bdf_ ? kBdf : kAdams; }

  bool call_f(double t, const Vec& y, Vec& out) {
    f_(t, y, out);
    ++st_.f_evals;
    for (std::size_t i = 0; i < N; ++i)
      if (!std::isfinite(out[i])) {
        fail_comp_ = i;
        return false;
      }
    return true;
  }

  bool eval(double t, const Vec& y, Vec& out) {
    if (call_f(t, y, out)) return true;
    fail_t_ = t;
    return false;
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

  void predict() {
    for (int k = 0; k < q_; ++k)
      for (int j = q_; j > k; --j)
        for (std::size_t i = 0; i < N; ++i) z_[j - 1][i] += z_[j][i];
  }

  void retract() {
    for (int k = q_ - 1; k >= 0; --k)
      for (int j = k + 1; j <= q_; ++j)
        for (std::size_t i = 0; i < N; ++i) z_[j - 1][i] -= z_[j][i];
  }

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

  Outcome correct(bool& jac_fresh) {
    const Coefficients& c = coef();
    const double l0 = c.l[q_][0];
    const double hl0 = h_ * l0;
    // Iterate until the correction left over would move y by a small fraction of its tolerance.
    const double limit = (0.5 / (q_ + 2)) / l0;
    e_.fill(0.0);
    y_ = z_[0];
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
          f0_ = fy_;
          have_f0 = true;
          if (jac_stale_ || jac_age_ >= kJacobianMaxAge) {
            if (!eval_jacobian()) return Outcome::NonFinite;
            jac_fresh = true;
          }
          if (!lu_valid_ || hl0 != hl0_lu_) {
            if (!factor(hl0)) {
              jac_stale_ = true;
              return Outcome::Diverged;
            }
          }
        }
        for (std::size_t i = 0; i < N; ++i) tmp_[i] = h_ * fy_[i] - z_[1][i] - e_[i];
        solve(tmp_);
        del = wnorm(tmp_);
        for (std::size_t i = 0; i < N; ++i) e_[i] += tmp_[i];
      } else {
        for (std::size_t i = 0; i < N; ++i) {
          const double en = h_ * fy_[i] - z_[1][i];
          tmp_[i] = en - e_[i];
          e_[i] = en;
        }
        del = wnorm(tmp_);
      }
      for (std::size_t i = 0; i < N; ++i) y_[i] = z_[0][i] + l0 * e_[i];
      if (m > 0 && delp > roundoff_) {
        const double rate = del / delp;
        crate_ = std::max(0.2 * crate_, rate);
        // On Adams the contraction rate of the fixed-point iteration is h*l0 times the size
        // of the Jacobian along the dominant direction: record it for stiffness detection.
        if (!bdf_) {
          pdest_ = std::max(pdest_, rate / hl0);
          probed_ = true;
        }
      }
      if (del * std::min(1.0, 1.5 * crate_) <= limit) {
        // Once per switch-check window, iterate once more on Adams to measure the rate.
        const bool probe = !bdf_ && !probed_ && m == 0 && del > roundoff_ &&
                           since_check_ >= kSwitchCheckInterval / 2;
        if (!probe) return Outcome::Converged;
      }
      ++m;
      if (m == kMaxCorrectorIters || (m >= 2 && del > 2.0 * delp)) {
        if (bdf_ && !jac_fresh) {
          // Retry once with a Jacobian evaluated here before giving up on this step size.
          jac_stale_ = true;
          e_.fill(0.0);
          y_ = z_[0];
          delp = 0.0;
          m = 0;
          continue;
        }
        return Outcome::Diverged;
      }
      delp = del;
    }
  }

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

  // Step size and order for the next steps, after q+1 steps at the present ones.
  void select(double err) {
    const Coefficients& c = coef();
    const int qmax = bdf_ ? kMaxOrderBdf : kMaxOrderAdams;
    const double r_same = step_ratio(err, q_ + 1, 1.2);
    znorm_ = q_ > 1 ? wnorm(z_[q_]) : 0.0;
    const double r_down = q_ > 1 ? step_ratio(c.down[q_] * znorm_, q_, 1.3) : 0.0;
    double r_up = 0.0;
    up_est_ = kHuge;
    if (q_ < qmax) {
      for (std::size_t i = 0; i < N; ++i) tmp_[i] = e_[i] - eprev_[i];
      up_est_ = c.up[q_] * wnorm(tmp_);
      r_up = step_ratio(up_est_, q_ + 2, 1.4);
    }

    if (since_check_ >= kSwitchCheckInterval) {
      since_check_ = 0;
      const bool switched = consider_switch(err);
      pdest_ = 0.0;
      probed_ = false;
      if (switched) return;
    }

    int newq = q_;
    double r = r_same;
    const double cap = hmax_ / h_;
    const bool capped = std::max({r_same, r_down, r_up}) >= cap;
    if (capped) {
      // Steps longer than hmax are worth nothing: among the orders that reach it, take the
      // one with the smallest predicted error there (errors below round-off count as equal,
      // and then the lowest order wins).
      r = cap;
      auto predicted = [&](double est, int p) {
        return std::max(est, roundoff_) * std::pow(cap, p);
      };
      double best = kHuge;
      if (r_down >= cap) {
        best = predicted(c.down[q_] * znorm_, q_);
        newq = q_ - 1;
      }
      if (r_same >= cap) {
        const double pe = predicted(err, q_ + 1);
        if (pe < best) {
          best = pe;
          newq = q_;
        }
      }
      if (r_up >= cap && predicted(up_est_, q_ + 2) < best) newq = q_ + 1;
    } else if (r_down > r_same && r_down >= r_up) {
      newq = q_ - 1;
      r = r_down;
    } else if (r_up > r_same) {
      newq = q_ + 1;
      r = r_up;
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
      const double s = c.l[q_][q_] / (q_ + 1);
      for (std::size_t i = 0; i < N; ++i) z_[q_ + 1][i] = s * e_[i];
    }
    q_ = newq;
    if (grow) set_step(r * h_);
    wait_ = q_ + 1;
  }

  // Compares the step the other family could take with the present one and switches when
  // it pays. The steps compared are those the error estimates and stability allow, before
  // any hmax bound: bounded steps would look equal whenever hmax binds and hide stiffness.
  // To BDF when its step is at least 5 times the Adams step (itself limited by stability and
  // by the convergence of the fixed-point iteration) and the switch also gains under hmax;
  // back to Adams when the Adams step is at least as long as the BDF one. Error estimates
  // are floored at the round-off level so that noise cannot decide.
  bool consider_switch(double err) {
    if (q_ > kMaxOrderBdf) return false;
    const double err_adams_floor = kAdams.test[q_] * roundoff_;
    const double err_bdf_floor = kBdf.test[q_] * roundoff_;
    if (!bdf_) {
      if (!(pdest_ > 0.0)) return false;  // the fixed-point iteration never hesitated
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
    } else {
      if (jac_stale_) return false;
      const double err_adams = std::max(err * kAdams.err[q_] / kBdf.err[q_], err_adams_floor);
      const double stiff_limit =
          jnorm_ > 0.0 ? kAdamsStiffLimit[q_] / jnorm_ : std::numeric_limits<double>::infinity();
      const double h_adams = std::min(h_ * step_ratio(err_adams, q_ + 1, 1.2), stiff_limit);
      const double h_bdf = h_ * step_ratio(std::max(err, err_bdf_floor), q_ + 1, 1.2);
      if (h_adams < h_bdf) return false;
      bdf_ = false;
      crate_ = 0.7;
      set_step(std::min(h_adams, rmax_ * h_));
    }
    ++st_.method_switches;
    rmax_ = 10.0;
    wait_ = q_ + 1;
    return true;
  }

  Fn& f_;
  double rtol_, atol_, hmax_;
  Stats& st_;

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
  double znorm_ = 0.0, up_est_ = 0.0;  // scratch of select()
  bool bdf_ = false, jac_stale_ = true, lu_valid_ = false, probed_ = false;
  long jac_age_ = 0, since_check_ = 0;

  double fail_t_ = 0.0;
  int fail_count_ = 0;
  std::size_t fail_comp_ = 0;
};

inline std::string failure_text(double t, const char* what) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "integration failed at t = %.10g: %s", t, what);
  return buf;
}

template <std::size_t N, class Fn>
Status run(Integrator<N, Fn>& integ, const std::array<double, N>& y0,
           std::span<const double> times, const Options& opt, Result<N>& res) {
  char what[160];
  Status s = integ.start(times[0], y0, times[1] - times[0]);
  for (std::size_t k = 1; s == Status::Success && k < times.size(); ++k) {
    const double tout = times[k];
    long nsteps = 0;
    while (integ.t() < tout) {
      if (nsteps >= opt.max_steps_per_interval) {
        std::snprintf(what, sizeof what, "too much work (%ld steps in one output interval)",
                      nsteps);
        res.message = failure_text(integ.t(), what);
        return Status::TooMuchWork;
      }
      s = integ.step();
      if (s != Status::Success) break;
      ++nsteps;
    }
    if (s != Status::Success) break;
    res.y.emplace_back();
    integ.interpolate(tout, res.y.back());
  }
  switch (s) {
    case Status::Success: return s;
    case Status::NonFiniteState:
      std::snprintf(what, sizeof what,
                    "the right-hand side returned a non-finite value (component %zu)",
                    integ.fail_component());
      break;
    case Status::RepeatedErrorTestFailures:
      std::snprintf(what, sizeof what,
                    "the local error test failed %d times in a row (step size %.3g)",
                    integ.fail_count(), integ.h());
      break;
    case Status::RepeatedConvergenceFailures:
      std::snprintf(what, sizeof what,
                    "the corrector failed to converge %d times in a row (step size %.3g)",
                    integ.fail_count(), integ.h());
      break;
    case Status::StepSizeUnderflow:
      std::snprintf(what, sizeof what, "step size underflow (step size %.3g)", integ.h());
      break;
    default: std::snprintf(what, sizeof what, "%s", to_string(s)); break;
  }
  res.message = failure_text(integ.fail_time(), what);
  return s;
}

inline std::string check_input(std::span<const double> times, const Options& opt) {
  if (times.empty()) return "no output times";
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (!std::isfinite(times[k])) return "output times must be finite";
    if (k > 0 && !(times[k] > times[k - 1])) return "output times must be strictly increasing";
  }
  if (!(opt.rtol >= 0.0) || !(opt.atol >= 0.0) || !std::isfinite(opt.rtol) ||
      !std::isfinite(opt.atol) || !(opt.rtol + opt.atol > 0.0))
    return "tolerances must be finite, non-negative and not both zero";
  if (!(opt.hmax >= 0.0) || !std::isfinite(opt.hmax)) return "hmax must be finite and >= 0";
  if (opt.max_steps_per_interval < 1) return "max_steps_per_interval must be at least 1";
  return {};
}

}  // namespace detail

// f(double t, const std::array<double,N>& y, std::array<double,N>& dydt) may be called at
// any t, also past the last output time.
template <std::size_t N, class F>
Result<N> integrate(F&& f, const std::array<double, N>& y0, std::span<const double> times,
                    const Options& opt = {}) {
  static_assert(N >= 1, "the system needs at least one state");
  Result<N> res;
  std::string bad = detail::check_input(times, opt);
  if (bad.empty())
    for (double v : y0)
      if (!std::isfinite(v)) bad = "initial state must be finite";
  if (!bad.empty()) {
    res.status = Status::BadInput;
    res.message = "bad input: " + bad;
    return res;
  }
  res.y.reserve(times.size());
  res.y.push_back(y0);
  if (times.size() == 1) return res;

  using Fn = std::remove_reference_t<F>;
  using Solver = detail::Integrator<N, Fn>;
  if constexpr (sizeof(Solver) <= 256 * 1024) {
    Solver integ(f, opt, res.stats);
    res.status = detail::run(integ, y0, times, opt, res);
  } else {
    auto integ = std::make_unique<Solver>(f, opt, res.stats);
    res.status = detail::run(*integ, y0, times, opt, res);
  }
  return res;
}

}  // namespace duv::ode
