// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(mixture_models, ml::classifiers, ml::clustering, ml::knn, ml::metrics, ml::naive_bayes,
           ml::preprocessing, ml::random_forest, ml_metrics_extended, model_compare, model_selection)
