// worker_s013: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(lora_adapters, loss_functions, lossk::contract, lossk::cross_entropy)
