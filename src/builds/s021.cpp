// worker_s021: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(seq_training, serialization::msgpack, serialization_io, series, set_ops, sheet::api, sheet::engine,
           sheet::formula, sheet::grid, sheet::refs, sheet::values, signal::dsp, signal::filter,
           signal_processing, silviculture, simulation, sketch, social_network, soil_mechanics, soil_science,
           solar_energy, sorting, sparse, sparse_attention)
