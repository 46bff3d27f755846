// worker_s009: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(fused_kernels, fuzzy_logic, game_physics, game_theory, generation_loop, genetic, genomics, geochemistry,
           geodesy, geomorphology, geophysics, geotechnical)
