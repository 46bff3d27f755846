// worker_s011: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(hypothesis, image_features, image_morphology, image_ops, image_palette, image_quality,
           image_regions, image_resize, image_similarity, imbalance, immunology, inference::assume,
           inference::core, inference::glm, inference::multiplicity, inference::power,
           inference::resample, inference::robust, inference_cost_latency, inference_engine,
           inference_security, information_theory, insurance, integrate)
