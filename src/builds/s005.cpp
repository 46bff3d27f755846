// worker_s005: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(data_quality::contract, data_quality::duplicates, data_quality::expect,
           data_quality::leakage, data_quality::profile, database, datetime, decision_analysis,
           decision_ml_fusion, degradation_state, demographics, dendrochronology, dendrology,
           dentistry, dependency, differentiate, diffusion_models, dimensionality, dimensions,
           discrete_event::calendar, discrete_event::contract, discrete_event::queue_sim,
           discrete_event::replicate, discrete_event::resource)
