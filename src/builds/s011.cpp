// worker_s011: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(image_features, image_morphology, image_ops, image_palette, image_quality, image_regions, image_resize,
           image_similarity)
