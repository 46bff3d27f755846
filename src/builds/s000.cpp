// worker_s000: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(accel::contract, accel::device, accel::gemm_metal, acoustics, adhesives, aerospace, agriculture,
           agronomy, anomaly, antenna, apiculture, aquaculture, archaeology, arima, astrobiology, astronomy,
           atmospheric_chemistry, attnk::backward)
