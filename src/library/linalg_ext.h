// Matrix analysis: the "linalg_ext" library module (QR, norms, trace,
// symmetry and positive-definiteness tests, power iteration, condition
// number). The tests and the power iteration other modules call are
// numeric/matrix.h's.
#pragma once
#include <cstdint>

#include "core/bind.h"
#include "library/linalg.h"
#include "numeric/matrix.h"

namespace vorn::lib::linalg_ext {

using numeric::Matrix;
using numeric::mat_is_positive_definite;
using numeric::mat_is_symmetric;
using numeric::mat_power_iteration;
using numeric::PowerIterResult;

struct QRResult {
  Matrix q;
  Matrix r;
};
VORN_RECORD(QRResult, q, r)

QRResult mat_qr(const Matrix& m);
double mat_norm_frobenius(const Matrix& m);
double mat_norm_inf(const Matrix& m);
double mat_trace(const Matrix& m);
// Infinity-norm condition number; infinity when singular; not square or
// empty fails.
double mat_condition_number(const Matrix& m);

const Module& module();

}  // namespace vorn::lib::linalg_ext
