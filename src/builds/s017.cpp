// worker_s017: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(optmodel::formulation, optmodel::judge, optmodel::solve, orthodontics, packaging, paleomagnetism,
           paleontology, palynology, paper_science, pedology, pension, perfumery, pest_control,
           pharmacokinetics, pharmacology, photonics, photovoltaics)
