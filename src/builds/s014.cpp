// worker_s014: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(mixture_models, ml::classifiers, ml::clustering, ml::knn, ml::naive_bayes, model_compare)
