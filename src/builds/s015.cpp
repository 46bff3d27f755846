// worker_s015: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(multi_objective, music_theory, net::url, network_analysis, network_protocol, nlp, normk::contract,
           normk::layernorm, normk::rmsnorm, number_theory, nutrition)
