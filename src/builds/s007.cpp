// worker_s007: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ensembles, entomology, epidemiology, epigenetics, ergonomics, etiology,
           evaluation::binning, evaluation::contract, evaluation::gates, evaluation::resample,
           evaluation::scores, evaluation_feedback, execution_planner, explainability,
           fault_tolerance, feature_engineering, feature_hashing)
