// worker_s004: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(correlation, corrosion, cosmology, cost_router, cryogenics, cryology, crystallography, currency,
           cytology, cytometry, data::csv_parser, data::dataframe, data_feedback_loop, data_pipeline)
