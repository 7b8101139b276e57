// A computation that can say how it came about. A model written once over
// a number type N runs with N = double for the results (plain arithmetic,
// nothing recorded) and with N = Traced when asked to explain itself: each
// Traced value carries, beside its double, the expression that made it,
// once in names and once with the numbers put in, so the explanation is
// the computation itself and cannot drift from it. The expressions keep
// the order of operations as it ran (a left-to-right reading with the usual
// precedence of × and / over + and - gives the same double), and every
// number is written in its shortest text that reads back as the same double.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace duv {

class Traced {
 public:
  Traced() : Traced(0.0) {}
  // A number of the formula itself (a unit conversion, a constant).
  Traced(double v);  // NOLINT: implicit, so constants mix with traced values
  // A named value: an input, or the result of an earlier step.
  Traced(double v, std::string name);

  double value() const { return v_; }
  const std::string& names() const { return names_; }
  const std::string& numbers() const { return numbers_; }
  // Whether the value is a single name or number (not yet a formula).
  bool is_leaf() const { return prec_ == kLeaf; }

  friend Traced operator+(const Traced& a, const Traced& b);
  friend Traced operator-(const Traced& a, const Traced& b);
  friend Traced operator*(const Traced& a, const Traced& b);
  friend Traced operator/(const Traced& a, const Traced& b);
  friend Traced operator-(const Traced& a);
  Traced& operator+=(const Traced& b) { return *this = *this + b; }

  // The functions the models call, written as calls.
  friend Traced fmax(const Traced& a, const Traced& b);
  friend Traced expm1(const Traced& a);

 private:
  static constexpr int kSum = 1, kProduct = 2, kUnary = 3, kLeaf = 4;
  Traced(double v, std::string names, std::string numbers, int prec, bool zero = false);
  static Traced binary(const Traced& a, const Traced& b, double v, std::string_view op, int prec);

  double v_;
  std::string names_, numbers_;
  int prec_ = kLeaf;
  bool literal_zero_ = false;  // the 0 a sum starts from: "0 + x" is written "x"
};

// One input a computation read: its name, unit, value, and the age group
// it belongs to (-1: the same for every age group).
struct TraceInput {
  std::string name;
  std::string unit;
  double value = 0;
  int group = -1;
  std::string note;   // where it comes from, when it is not a cell of the tables
  bool cell = false;  // a cell of the input tables (else a result of another step)
};

// One step: a named quantity, its unit, the formula in names and with the
// numbers put in, and the value it took.
struct TraceStep {
  std::string name;
  std::string unit;
  std::string formula;
  std::string numbers;
  double value = 0;
  int group = -1;
  std::string note;
};

// What a traced computation recorded, in the order it computed it. `group`
// is the age group the inputs and steps now being recorded belong to.
struct Trace {
  std::vector<TraceInput> inputs;
  std::vector<TraceStep> steps;
  int group = -1;

  // A named input (recorded once per name and group) as a traced value.
  Traced input(std::string name, std::string unit, double v, std::string note = {},
               bool cell = false);
  // A named step: `expr` recorded, and its value returned under `name`.
  Traced step(std::string name, std::string unit, const Traced& expr, std::string note = {});
};

// The helpers a model written over N uses: with N = double they are the
// plain value and cost nothing; with N = Traced they record into `t`.
// (Names, units and notes are views, so that the plain run builds no text.)
template <class N>
N trace_input(Trace* t, std::string_view name, std::string_view unit, double v,
              std::string_view note = {}, bool cell = false) {
  if constexpr (std::is_same_v<N, double>) {
    return v;
  } else {
    return t->input(std::string(name), std::string(unit), v, std::string(note), cell);
  }
}

template <class N>
N trace_step(Trace* t, std::string_view name, std::string_view unit, const N& expr,
             std::string_view note = {}) {
  if constexpr (std::is_same_v<N, double>) {
    return expr;
  } else {
    return t->step(std::string(name), std::string(unit), expr, std::string(note));
  }
}

// How one model of a run computed.
struct ModelTrace {
  std::string key;  // the model's key in the results
  Trace trace;
};

inline double value_of(double v) { return v; }
inline double value_of(const Traced& v) { return v.value(); }

// The age group that what follows belongs to (-1: every age group).
inline void trace_group(Trace* t, int g) {
  if (t) t->group = g;
}

}  // namespace duv
