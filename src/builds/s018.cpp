// worker_s018: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(physics, phytochemistry, pipeline, pipelines, plasma_physics, pls, plumbing, pneumatics,
           polynomial, positional_encoding, privacy, probability, progexec::contract, progexec::exec,
           progexec::roundexact, propensity, proteomics)
