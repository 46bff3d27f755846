// worker_s013: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(logging::logger, logic_circuit, logistics, lora_adapters, loss_functions, lossk::contract,
           lossk::cross_entropy, lottery, magnetism, marine, materials, matrix_decomp, matrix_ops, memory_system,
           metabolomics, metaldispatch::contract, metaldispatch::qwen3_decode,
           metaldispatch::qwen3_prefill_decode, metaldispatch::session_prefill_policy, metallurgy, meteorology,
           metrics_agg, microbiology, mineralogy)
