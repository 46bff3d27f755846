// worker_s002: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(boolean_algebra, bpe_tokenizer, cache, calibration, category_theory, checksum)
