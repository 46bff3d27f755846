// worker_s002: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(brewing, bryology, cardiology, cartography, cellular, cellular_automata, ceramics, chaos,
           chromatography, climate)
