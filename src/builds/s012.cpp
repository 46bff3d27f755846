// worker_s012: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(interpolate, interval, json::parser, json::writer, kalman, kv_cache, latency_optimizer, linalg, linalg_ext,
           linear_models, linear_programming, llm_sampling, llmk::contract, llmk::gemv_fast, llmk::generate,
           llmk::residual)
