// worker_s021: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(serialization::msgpack, serialization_io, set_ops, sheet::api, sheet::engine, sheet::formula, sheet::grid, sheet::refs, sheet::values, simulation, sketch, social_network, sorting, sparse)
