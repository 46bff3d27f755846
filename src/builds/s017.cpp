// worker_s017: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(optmodel::formulation, optmodel::judge, optmodel::solve, orthodontics, packaging, paged_kv_cache,
           paleomagnetism, paleontology, palynology, pandas_groupby, paper_science, pattern, pde, pedology,
           pension, perceptual_hash, perfumery, persistence, pest_control, petri_net, pharmacokinetics,
           pharmacology, photonics, photovoltaics)
