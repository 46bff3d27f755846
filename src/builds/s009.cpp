// worker_s009: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(fused_kernels, fuzzy_logic, game_physics, game_theory, gaussian_process, gbdt, gemm::blocked,
           gemm::contract, gemm::quantized, generation_loop, genetic, genomics, geochemistry, geodesy,
           geometry, geomorphology, geophysics, geospatial::contract, geospatial::frame, geospatial::index,
           geospatial::join, geospatial::mapmatch, geospatial::polygon, geotechnical)
