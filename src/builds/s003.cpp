// worker_s003: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(compression::delta, compression::huffman, compression::lz77, compression::rle)
