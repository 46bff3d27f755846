// worker_s019: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(quantization, quantization_stack, regex_engine)
