// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(mining, mixture_models, mixture_of_experts, ml::classifiers, ml::clustering, ml::knn, ml::metrics,
           ml::naive_bayes, ml::preprocessing, ml::random_forest, ml_metrics_extended, mlpk::activation,
           mlpk::contract, mlpk::embedding, mlpk::gated_ffn, model_abi, model_compare, model_interop,
           model_parallel, model_router, model_selection, model_serialization, moe_production, moe_routing)
