// worker_s001: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(attnk::mask, attnk::rope, attnk::tiled)
