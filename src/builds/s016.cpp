// worker_s016: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ode, operations_research, optics, optimization::explain, optimization::integer,
           optimization::linear, optimization::model, optimization::multiobjective,
           optimization::robust, optimization::routing, optimization::scheduling, optimize,
           option_greeks_batch, option_pricing)
