// worker_s007: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(exactnum::eft, exactnum::lstsq)
