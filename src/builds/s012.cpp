// worker_s012: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(interpolate, interval, inventory, json::parser, json::writer, kalman, kinetics,
           kv_cache, latency_optimizer, laundry, lidar, lidar_mapping, limnochemistry, limnology,
           linalg, linalg_ext, linear_models, linear_programming, linguistics, llm_sampling,
           llmk::contract, llmk::gemv_fast, llmk::generate, llmk::residual)
