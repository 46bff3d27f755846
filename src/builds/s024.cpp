// worker_s024: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(textile, thermodynamics, timber, time_series_decompose, timeseries_stats, token_bucket, topology,
           toxicokinetics, toxicology)
