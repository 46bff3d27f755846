// worker_s019: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(protocol, pulmonology, queue_ds, queueing, radar, radiometry, random_utils, reservoir)
