// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(mining, mixture_of_experts, model_abi, model_interop, model_parallel, model_router,
           model_serialization, moe_production, moe_routing)
