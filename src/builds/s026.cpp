// worker_s026: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(video_ops, video_quality, video_regions, video_similarity, video_storyboard, virology, vision_gate,
           viticulture, volcanology, voting, wastewater, watchmaking, water_chemistry, wavelet, weight_loader,
           welding, wind_energy, wood_science, workflow_engine)
