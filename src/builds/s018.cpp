// worker_s018: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(polymer, population, population_genetics, power_systems, printing, procurement,
           project_management)
