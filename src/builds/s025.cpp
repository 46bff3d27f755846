// worker_s025: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(traffic_signal, transportation, tribochemistry, tribology, ultrasonics, units, urban_planning,
           veterinary, video_accessibility, video_color, video_features, video_gate)
