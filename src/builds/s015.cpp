// worker_s015: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(multi_objective, museum, music_theory, mycology, nanotechnology, nephrology, net::url,
           network_analysis, network_protocol, neuropharmacology, neurophysics, nlp, nuclear, number_theory,
           numismatics, nutrition)
