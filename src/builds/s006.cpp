// worker_s006: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(eigen_full, election, embeddings)
