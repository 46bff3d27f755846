// worker_s018: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(physics, phytochemistry, plasma_physics, plumbing, pneumatics, polynomial, positional_encoding,
           privacy, probability, propensity, proteomics)
