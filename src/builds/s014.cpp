// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(mlpk::activation, mlpk::contract, mlpk::embedding, mlpk::gated_ffn)
