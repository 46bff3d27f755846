// worker_s005: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(data_quality::contract, data_quality::duplicates, data_quality::expect, data_quality::leakage,
           data_quality::profile, database, datetime, dimensions)
