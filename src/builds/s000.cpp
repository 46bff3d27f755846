// worker_s000: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ab_testing, accounting, activations, actuarial, agent_runtime, allocation)
