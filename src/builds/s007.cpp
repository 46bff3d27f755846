// worker_s007: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ensembles, entomology, env, epidemiology, epigenetics, ergonomics,
           esrnn::bias_correction, esrnn::global_residual, esrnn::per_frequency, etiology,
           evaluation::binning, evaluation::contract, evaluation::gates, evaluation::resample,
           evaluation::scores, evaluation_feedback, evolutionary_search, exactnum::eft,
           exactnum::lstsq, execution_planner, explainability, fault_tolerance,
           feature_engineering, feature_hashing)
