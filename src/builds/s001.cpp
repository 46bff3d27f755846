// worker_s001: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(attnk::contract, attnk::flash, attnk::mask, attnk::rope, attnk::sdpa, attnk::tiled, auction, audio,
           autograd_graph, autograd_ops, automl, autonomous_vehicles, aviation, battery, bayesian,
           bayesian_inference, behavioral_economics, biogeochemistry, bioinformatics, biomechanics,
           biomedical, bitops, blockchain, bloom_counting)
