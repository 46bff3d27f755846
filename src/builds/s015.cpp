// worker_s015: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(multi_objective, multimodal, museum, music_theory, mycology, nanotechnology, nephrology, net::url,
           network_analysis, network_protocol, neuropharmacology, neurophysics, nlp, nn_layers,
           normalization_layers, normk::contract, normk::layernorm, normk::rmsnorm, nuclear, number_theory,
           numerical_stability, numismatics, numpy_ops, nutrition)
