// Traced numbers: the value is the plain computation's, and the two texts
// keep its grouping, so a reader who evaluates the numbers left to right
// (× and / before + and -) gets the same double.
#include "core/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace duv {
namespace {

TEST(Traced, TextsKeepTheGroupingFloatingPointDoesNotRegroup) {
  const Traced a(0.1, "a"), b(0.2, "b"), c(0.3, "c");
  struct Case {
    Traced got;
    double plain;
    const char* names;
    const char* numbers;
  };
  const Case cases[] = {
      {a - (b - c), 0.1 - (0.2 - 0.3), "a - (b - c)", "0.1 - (0.2 - 0.3)"},
      {a - b - c, 0.1 - 0.2 - 0.3, "a - b - c", "0.1 - 0.2 - 0.3"},
      {a * (b * c), 0.1 * (0.2 * 0.3), "a × (b × c)", "0.1 × (0.2 × 0.3)"},
      {a * b * c, 0.1 * 0.2 * 0.3, "a × b × c", "0.1 × 0.2 × 0.3"},
      {a / (b * c), 0.1 / (0.2 * 0.3), "a / (b × c)", "0.1 / (0.2 × 0.3)"},
      {(a + b) * c, (0.1 + 0.2) * 0.3, "(a + b) × c", "(0.1 + 0.2) × 0.3"},
      {a + b * c, 0.1 + 0.2 * 0.3, "a + b × c", "0.1 + 0.2 × 0.3"},
      {a * b + c, 0.1 * 0.2 + 0.3, "a × b + c", "0.1 × 0.2 + 0.3"},
      {a + (b + c), 0.1 + (0.2 + 0.3), "a + (b + c)", "0.1 + (0.2 + 0.3)"},
      {-(a + b), -(0.1 + 0.2), "-(a + b)", "-(0.1 + 0.2)"},
      {-expm1(-a), -std::expm1(-0.1), "-expm1(-a)", "-expm1(-0.1)"},
      {fmax(a, b) / 24, std::fmax(0.1, 0.2) / 24, "fmax(a, b) / 24.0", "fmax(0.1, 0.2) / 24.0"},
      // A negative number stays one term.
      {a - Traced(-2.0, "d"), 0.1 - -2.0, "a - d", "0.1 - (-2.0)"},
      // The 0 a sum starts from is not written; its value still is computed.
      {Traced(0.0) + a + b, 0.0 + 0.1 + 0.2, "a + b", "0.1 + 0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(c.got.value(), c.plain);
    EXPECT_EQ(c.got.names(), c.names);
    EXPECT_EQ(c.got.numbers(), c.numbers);
  }
}

TEST(Trace, InputsOncePerNameAndGroupStepsInOrder) {
  Trace t;
  const Traced w = trace_input<Traced>(&t, "WF", "", 0.05, {}, true);
  trace_input<Traced>(&t, "WF", "", 0.05, {}, true);
  trace_group(&t, 3);
  const Traced bw = trace_input<Traced>(&t, "BW", "kg", 20.0, {}, true);
  const Traced dose = trace_step<Traced>(&t, "ADR", "mg/kg/day", w * 1000.0 / bw);
  ASSERT_EQ(t.inputs.size(), 2u);
  EXPECT_EQ(t.inputs[0].group, -1);
  EXPECT_EQ(t.inputs[1].group, 3);
  ASSERT_EQ(t.steps.size(), 1u);
  EXPECT_EQ(t.steps[0].formula, "WF × 1000.0 / BW");
  EXPECT_EQ(t.steps[0].numbers, "0.05 × 1000.0 / 20.0");
  EXPECT_EQ(t.steps[0].group, 3);
  EXPECT_EQ(dose.value(), 0.05 * 1000.0 / 20.0);
  // A step's result goes on under its name.
  EXPECT_EQ((dose * 2.0).names(), "ADR × 2.0");
  // The plain number type records nothing.
  EXPECT_EQ(trace_step<double>(nullptr, "ADR", "", 0.5 * 2.0), 1.0);
}

}  // namespace
}  // namespace duv
