// worker_s011: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(image_morphology, image_palette, image_similarity)
