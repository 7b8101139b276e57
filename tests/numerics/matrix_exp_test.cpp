#include "numerics/matrix_exp.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace duv {
namespace {

// Closed forms: a Jordan block (equal decay rates, where formulas built on
// differences of rates fail), a rotation, and structural zeros that stay
// exactly zero.
TEST(MatrixExp, ClosedForms) {
  {
    const double a = 0.025, t = 37.5;
    const double m[4] = {-a, 1.0, 0.0, -a};  // exp: e^{-at} [[1, t], [0, 1]]
    double e[4];
    matrix_exp(m, 2, t, e);
    const double d = std::exp(-a * t);
    EXPECT_NEAR(e[0], d, 1e-16 * d);
    EXPECT_NEAR(e[1], t * d, 1e-15 * t * d);
    EXPECT_EQ(e[2], 0.0);
    EXPECT_NEAR(e[3], d, 1e-16 * d);
  }
  {
    const double w = 3.0, t = 0.5;
    const double m[4] = {0.0, w, -w, 0.0};
    double e[4];
    matrix_exp(m, 2, t, e);
    EXPECT_NEAR(e[0], std::cos(w * t), 1e-16);
    EXPECT_NEAR(e[1], std::sin(w * t), 1e-16);
    EXPECT_NEAR(e[2], -std::sin(w * t), 1e-16);
    EXPECT_NEAR(e[3], std::cos(w * t), 1e-16);
  }
  {
    // A source feeding a decaying state: nothing flows back to the source.
    const double m[9] = {-400.0 / 60, 402.0 / 60, 1.0, 0.3, -0.5, 0.0, 0.0, 0.0, -2.0};
    double e[9];
    matrix_exp(m, 3, 0.5, e);
    EXPECT_EQ(e[6], 0.0);
    EXPECT_EQ(e[7], 0.0);
    EXPECT_NEAR(e[8], std::exp(-1.0), 1e-16);
    EXPECT_GT(e[2], 0.0);
    EXPECT_GT(e[5], 0.0);  // reached through state 0
  }
}

}  // namespace
}  // namespace duv
