// Module "linalg": the dense Matrix record's operations on the wire. The
// type and the operations live in numeric/matrix.h (what they guarantee is
// written there); other modules call them from there. The wire records of
// the Matrix and its results are declared here, for every module that binds
// them.
#pragma once
#include "core/bind.h"
#include "numeric/matrix.h"

namespace vorn::numeric {

VORN_RECORD(Matrix, data, rows, cols)
VORN_RECORD(LUResult, lower, upper, perm)
VORN_RECORD(EigResult2x2, lambda1, lambda2)
VORN_RECORD(PowerIterResult, eigenvalue, eigenvector)

}  // namespace vorn::numeric

namespace vorn::lib::linalg {

using numeric::EigResult2x2;
using numeric::kPivotEps;
using numeric::LUResult;
using numeric::Matrix;

using numeric::mat_add;
using numeric::mat_det;
using numeric::mat_eigenvalues_2x2;
using numeric::mat_from_list;
using numeric::mat_get;
using numeric::mat_identity;
using numeric::mat_inv;
using numeric::mat_lu;
using numeric::mat_mul;
using numeric::mat_scale;
using numeric::mat_set;
using numeric::mat_solve;
using numeric::mat_sub;
using numeric::mat_transpose;
using numeric::mat_zeros;
using numeric::vec_cross;
using numeric::vec_dot;
using numeric::vec_norm;
using numeric::zero_vector;

const Module& module();

}  // namespace vorn::lib::linalg
