// worker_s025: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(video_accessibility, video_color, video_features, video_gate)
