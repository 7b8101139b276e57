// Automatic stiff / non-stiff integration of small fixed-size ODE systems y' = f(t, y):
// the public interface. The machinery lives in numerics/lsoda_detail.hpp (templated, so that
// the right-hand side is inlined into it) and in numerics/lsoda.cpp (validation, messages).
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
// chosen from error estimates at orders q-1, q and q+1.
//
// Two ways in:
//  - integrate(): the whole run onto a grid of output times. It steps past each output time
//    and evaluates the Nordsieck polynomial back at it, never beyond the integrated range;
//    f may therefore be called at times past the last output time.
//  - Stepper: one internal step per call, with dense output anywhere inside the last step,
//    for callers that consume the solution as it is produced.
// The right-hand side is any callable f(double t, const std::array<double, N>& y,
// std::array<double, N>& dydt) that sets every component of dydt; it may be called at any t.
//
// The solver performs no heap allocation besides integrate()'s result rows (for very large
// N its work arrays are allocated once per call instead of living on the stack).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace duv::ode {

// Outcome of a run or of one call. On failure the message of the result (or of the
// Stepper) says where and why.
enum class Status {
  Success,
  TooMuchWork,                  // integrate(): step limit hit inside one output interval
  RepeatedErrorTestFailures,    // a step could not be completed:
  RepeatedConvergenceFailures,  //   error test or corrector failed too often in a row
  StepSizeUnderflow,            // the step fell below the resolution of t
  NonFiniteState,               // f returned NaN or inf
  BadInput  // tolerances, hmax, step limit, times or y0 invalid; a Stepper call out of turn
};

const char* to_string(Status s);

struct Options {
  double rtol = 1.49012e-8;  // scalar relative tolerance
  double atol = 1.49012e-8;  // scalar absolute tolerance (not both zero)
  double hmax = 0.0;         // 0 = no limit; otherwise no internal step longer than this
  long max_steps_per_interval = 500;  // integrate(): steps allowed between two output times
};

struct Stats {
  long steps = 0, f_evals = 0, jac_evals = 0, method_switches = 0, error_test_failures = 0,
       convergence_failures = 0;
};

template <std::size_t N>
struct Result {
  Status status = Status::Success;
  std::string message;  // empty on success
  std::vector<std::array<double, N>> y;  // one row per output time, y[0] == y0; on failure
                                         // the rows computed before it
  Stats stats;
  bool ok() const { return status == Status::Success; }
};

// The state at every output time (strictly increasing, times[0] is the time of y0).
template <std::size_t N, class F>
Result<N> integrate(F&& f, const std::array<double, N>& y0, std::span<const double> times,
                    const Options& opt = {});

namespace detail {
template <std::size_t N, class F>
class Integrator;
}

// One-step mode. start() sets a problem up (afresh, also after a failure), each step()
// takes one successful internal step (or fails, after which only start() is accepted), and
// dense_output() evaluates the solution anywhere in the last step, [step_start(), t()].
// f is held by reference and must outlive the Stepper. The Stepper holds its work arrays
// (about 2 N^2 + 22 N doubles).
template <std::size_t N, class F>
class Stepper {
 public:
  using State = std::array<double, N>;

  explicit Stepper(F& f, const Options& opt = {});

  // Starts at (t0, y0). t_next > t0 is the first time of interest: the first step is
  // scaled from the problem and never longer than t_next - t0.
  Status start(double t0, const State& y0, double t_next);
  Status step();
  double t() const;           // end of the last step (t0 after start)
  double step_start() const;  // start of the last step (t0 after start)
  // The solution at t within [step_start(), t()] (up to rounding); BadInput outside it or
  // when no step can be interpolated (before start or after a failure).
  Status dense_output(double t, State& y) const;
  Stats stats() const;  // since the last start
  const std::string& message() const { return message_; }  // why the last call failed

 private:
  Status fail(Status s, std::string message);

  F& f_;
  Options opt_;
  std::optional<detail::Integrator<N, F>> core_;  // a new one for every start
  std::string bad_options_;
  std::string message_;
  double t_prev_ = 0.0;
  bool ready_ = false;
};

// auto s = make_stepper<N>(f, opt): a Stepper with F deduced.
template <std::size_t N, class F>
Stepper<N, F> make_stepper(F& f, const Options& opt = {}) {
  return Stepper<N, F>(f, opt);
}

}  // namespace duv::ode

#include "numerics/lsoda_detail.hpp"
