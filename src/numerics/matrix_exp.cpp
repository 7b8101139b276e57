#include "numerics/matrix_exp.hpp"

#include <Eigen/Core>
#include <unsupported/Eigen/MatrixFunctions>

namespace duv {

void matrix_exp(const double* m, int n, double h, double* out) {
  using MatrixL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  MatrixL a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      a(i, j) = static_cast<long double>(m[i * n + j]) * static_cast<long double>(h);
  const MatrixL e = a.exp();
  // Entry (i, j) of the exponential is zero unless a chain of non-zero
  // entries leads from j to i; such entries are set to exactly 0 (the
  // approximant leaves rounding noise there).
  bool reach[kMatrixExpMax][kMatrixExpMax];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) reach[i][j] = i == j || m[i * n + j] != 0.0;
  for (int l = 0; l < n; ++l)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) reach[i][j] = reach[i][j] || (reach[i][l] && reach[l][j]);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      out[i * n + j] = reach[i][j] ? static_cast<double>(e(i, j)) : 0.0;
}

}  // namespace duv
