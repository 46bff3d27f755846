// worker_s006: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(discrete_event::warmup, distillation, distributed_collectives, distribution_fit, distributions,
           document_layout, document_vision, dosimetry, drones, earth, ecohydrology, ecology,
           economic_indicators, ecophysiology, eigen_full, election, electrical, electrochemistry,
           electrostatics, elevator, embeddings, encoding, encryption_modes, endocrinology)
