// The parts of the ODE integrator that do not depend on the system: input checks and the
// texts of the failure messages.
#include "numerics/lsoda.hpp"

#include <cmath>
#include <cstdio>

namespace duv::ode {

// Validates the integrator's options and output-time grids, and formats its failure messages. Each
// check returns an empty string when all is well, or else a short reason; check_input tests the
// times first, then defers to check_options, then tests the step limit. Failure messages are built
// in two layers: failure_message or too_much_work_message writes the cause into a 160-byte buffer,
// and failure_text prefixes the time into a 256-byte one, with snprintf truncating rather than
// overrunning.
const char* to_string(Status s) {
  switch (s) {
    case Status::Success: return "success";
    case Status::TooMuchWork: return "too much work";
    case Status::RepeatedErrorTestFailures: return "repeated error test failures";
    case Status::RepeatedConvergenceFailures: return "repeated convergence failures";
    case Status::StepSizeUnderflow: return "step size underflow";
    case Status::NonFiniteState: return "non-finite state";
    case Status::BadInput: return "bad input";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "unknown status";
}

namespace detail {

namespace {

std::string failure_text(double t, const char* what) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "integration failed at t = %.10g: %s", t, what);
  return buf;
}

}  // namespace

std::string check_options(const Options& opt) {
  // Each test is negated so that a NaN tolerance fails it; rtol = 0 with atol = 1e-6 passes, while
  // both zero fail the sum.
  if (!(opt.rtol >= 0.0) || !(opt.atol >= 0.0) || !std::isfinite(opt.rtol) ||
      !std::isfinite(opt.atol) || !(opt.rtol + opt.atol > 0.0))
    return "tolerances must be finite, non-negative and not both zero";
  if (!(opt.hmax >= 0.0) || !std::isfinite(opt.hmax)) return "hmax must be finite and >= 0";
  return {};
}

std::string check_input(std::span<const double> times, const Options& opt) {
  if (times.empty()) return "no output times";
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (!std::isfinite(times[k])) return "output times must be finite";
    // Equal neighbours fail here, so {0, 1, 1} is rejected; NaN was already caught above.
    if (k > 0 && !(times[k] > times[k - 1])) return "output times must be strictly increasing";
  }
  if (std::string bad = check_options(opt); !bad.empty()) return bad;
  if (opt.max_steps_per_interval < 1) return "max_steps_per_interval must be at least 1";
  return {};
}

std::string failure_message(Status s, const Failure& f, double h) {
  char what[160];
  switch (s) {
    case Status::NonFiniteState:
      std::snprintf(what, sizeof what,
                    "the right-hand side returned a non-finite value (component %zu)",
                    f.component);
      break;
    case Status::RepeatedErrorTestFailures:
      std::snprintf(what, sizeof what,
                    "the local error test failed %d times in a row (step size %.3g)", f.count,
                    h);
      break;
    case Status::RepeatedConvergenceFailures:
      std::snprintf(what, sizeof what,
                    "the corrector failed to converge %d times in a row (step size %.3g)",
                    f.count, h);
      break;
    case Status::StepSizeUnderflow:
      std::snprintf(what, sizeof what, "step size underflow (step size %.3g)", h);
      break;
    // Success, TooMuchWork and BadInput get just their status name here.
    default: std::snprintf(what, sizeof what, "%s", to_string(s)); break;
  }
  return failure_text(f.t, what);
}

std::string too_much_work_message(double t, long steps) {
  char what[160];
  std::snprintf(what, sizeof what, "too much work (%ld steps in one output interval)", steps);
  return failure_text(t, what);
}

}  // namespace detail

}  // namespace duv::ode
