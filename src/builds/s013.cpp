// worker_s013: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(matrix_decomp, matrix_ops)
