// worker_s018: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(physics, phytochemistry, pipeline, pipelines, plasma_physics, pls, plumbing, pneumatics, polymer,
           polynomial, population, population_genetics, positional_encoding, power_systems, printing, privacy,
           probability, procurement, progexec::contract, progexec::exec, progexec::roundexact,
           project_management, propensity, proteomics)
