// Module "linalg": construction, elementwise arithmetic, products,
// determinants, inverses, solves, vector products, LU and 2 x 2 eigenvalues
// (the kernels are numeric/matrix.h's).
#include "library/linalg.h"

namespace vorn::lib::linalg {

const Module& module() {
  static const Module m{"linalg",
                        {
                            fn("mat_zeros", &mat_zeros),
                            fn("mat_identity", &mat_identity),
                            fn("mat_from_list", &mat_from_list),
                            fn("mat_add", &mat_add),
                            fn("mat_sub", &mat_sub),
                            fn("mat_scale", &mat_scale),
                            fn("mat_transpose", &mat_transpose),
                            fn("mat_mul", &mat_mul),
                            fn("mat_det", &mat_det),
                            fn("mat_inv", &mat_inv),
                            fn("mat_solve", &mat_solve),
                            fn("vec_dot", &vec_dot),
                            fn("vec_norm", &vec_norm),
                            fn("vec_cross", &vec_cross),
                            fn("mat_lu", &mat_lu),
                            fn("mat_eigenvalues_2x2", &mat_eigenvalues_2x2),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg
