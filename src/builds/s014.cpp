// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ml::metrics, ml::preprocessing, ml::random_forest, ml_metrics_extended, model_selection)
