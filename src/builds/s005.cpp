// worker_s005: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(degradation_state, discrete_event::calendar, discrete_event::contract, discrete_event::queue_sim, discrete_event::replicate, discrete_event::resource)
