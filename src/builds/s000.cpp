// worker_s000: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(ab_testing, accel::contract, accel::device, accel::gemm_metal, accounting, acoustics, activations,
           actuarial, adhesives, aerospace, agent_runtime, agriculture, agronomy, allocation, anomaly,
           antenna, apiculture, aquaculture, archaeology, arima, astrobiology, astronomy,
           atmospheric_chemistry, attnk::backward)
