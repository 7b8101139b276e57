#include "core/trace.hpp"

#include <utility>

#include "core/number_text.hpp"

namespace duv {
namespace {

// A number as a term of a formula: a negative one in parentheses, so that
// "a - (-2)" is not read as "a - -2".
std::string wrap(const std::string& s, bool parens) {
  if (!parens) return s;
  std::string out;
  out.reserve(s.size() + 2);
  out += '(';
  out += s;
  out += ')';
  return out;
}

std::string number_term(double v) {
  const std::string s = number_text(v);
  return wrap(s, !s.empty() && s[0] == '-');
}

// Text of a function call or a sign before its operand.
std::string joined(std::string_view head, const std::string& a, std::string_view sep = {},
                   const std::string* b = nullptr, std::string_view tail = {}) {
  std::string out(head);
  out += a;
  if (b) {
    out += sep;
    out += *b;
  }
  out += tail;
  return out;
}

}  // namespace

Traced::Traced(double v)
    : v_(v), names_(number_term(v)), numbers_(names_), prec_(kLeaf), literal_zero_(v == 0) {}

Traced::Traced(double v, std::string name)
    : v_(v), names_(std::move(name)), numbers_(number_term(v)), prec_(kLeaf) {}

Traced::Traced(double v, std::string names, std::string numbers, int prec, bool zero)
    : v_(v), names_(std::move(names)), numbers_(std::move(numbers)), prec_(prec),
      literal_zero_(zero) {}

// Parentheses exactly where a left-to-right reading would group otherwise:
// the left operand when it binds less tightly, the right one when it does
// not bind more tightly (a - (b - c), a / (b × c), and a × (b × c) too, as
// floating point does not regroup).
Traced Traced::binary(const Traced& a, const Traced& b, double v, std::string_view op, int prec) {
  const bool left = a.prec_ < prec, right = b.prec_ <= prec;
  auto text = [&](const std::string& x, const std::string& y) {
    std::string out = wrap(x, left);
    out += ' ';
    out += op;
    out += ' ';
    out += wrap(y, right);
    return out;
  };
  return Traced(v, text(a.names_, b.names_), text(a.numbers_, b.numbers_), prec);
}

Traced operator+(const Traced& a, const Traced& b) {
  const double v = a.v_ + b.v_;
  // 0 + x is x (the start of a sum), but its value is computed as it runs.
  if (a.literal_zero_ && !b.literal_zero_)
    return Traced(v, b.names_, b.numbers_, b.prec_);
  return Traced::binary(a, b, v, "+", Traced::kSum);
}
Traced operator-(const Traced& a, const Traced& b) {
  return Traced::binary(a, b, a.v_ - b.v_, "-", Traced::kSum);
}
Traced operator*(const Traced& a, const Traced& b) {
  return Traced::binary(a, b, a.v_ * b.v_, "×", Traced::kProduct);
}
Traced operator/(const Traced& a, const Traced& b) {
  return Traced::binary(a, b, a.v_ / b.v_, "/", Traced::kProduct);
}
Traced operator-(const Traced& a) {
  const bool p = a.prec_ < Traced::kLeaf;
  return Traced(-a.v_, joined("-", wrap(a.names_, p)), joined("-", wrap(a.numbers_, p)),
                Traced::kUnary);
}
Traced fmax(const Traced& a, const Traced& b) {
  return Traced(std::fmax(a.v_, b.v_), joined("fmax(", a.names_, ", ", &b.names_, ")"),
                joined("fmax(", a.numbers_, ", ", &b.numbers_, ")"), Traced::kLeaf);
}
Traced expm1(const Traced& a) {
  return Traced(std::expm1(a.v_), joined("expm1(", a.names_, {}, nullptr, ")"),
                joined("expm1(", a.numbers_, {}, nullptr, ")"), Traced::kLeaf);
}

Traced Trace::input(std::string name, std::string unit, double v, std::string note, bool cell) {
  bool seen = false;
  for (const TraceInput& i : inputs) seen = seen || (i.name == name && i.group == group);
  if (!seen) inputs.push_back({name, std::move(unit), v, group, std::move(note), cell});
  return Traced(v, std::move(name));
}

Traced Trace::step(std::string name, std::string unit, const Traced& expr, std::string note) {
  steps.push_back({name, std::move(unit), expr.names(), expr.numbers(), expr.value(), group,
                   std::move(note)});
  return Traced(expr.value(), std::move(name));
}

}  // namespace duv
