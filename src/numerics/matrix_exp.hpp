// The matrix exponential of a small dense matrix, to double precision.
#pragma once

namespace duv {

// Largest order matrix_exp() takes.
inline constexpr int kMatrixExpMax = 8;

// out = exp(h * m) for the n x n row-major matrix m (n <= kMatrixExpMax).
// Evaluated in long double by scaling and squaring with a Pade approximant
// (Eigen's MatrixFunctions), then rounded to double, so every entry carries
// about three more digits than a double evaluation would give it.
void matrix_exp(const double* m, int n, double h, double* out);

}  // namespace duv
