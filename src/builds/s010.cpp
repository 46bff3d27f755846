// worker_s010: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(horticulture, hvac, hybrid_reasoning, hydraulics, hydrogeology, hydrology, hydroponics)
