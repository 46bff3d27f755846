// worker_s015: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(multi_objective, multimodal, music_theory, net::url, network_analysis, network_protocol, nlp, nn_layers,
           normalization_layers, number_theory, numerical_stability, numpy_ops, nutrition)
