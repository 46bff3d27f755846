// worker_s016: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(observability, oceanography, ode, online_learning, operations_research, ophthalmology,
           optics, optimization::assignment, optimization::explain, optimization::flow,
           optimization::integer, optimization::linear, optimization::model,
           optimization::multiobjective, optimization::quadratic, optimization::robust,
           optimization::routing, optimization::scheduling, optimization_constrained,
           optimization_meta, optimize, optimizer_full, option_greeks_batch, option_pricing)
