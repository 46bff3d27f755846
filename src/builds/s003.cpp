// worker_s003: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(clustering_metrics, combinatorial, conformal, constraint, control, convex, copula)
