// worker_s002: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(boolean_algebra, bpe_tokenizer, brewing, bryology, cache, calibration, cardiology,
           cartography, category_theory, causal, causal_inference::base, causal_inference::dag,
           causal_inference::estimators, causal_inference::panel, causal_inference::propensity,
           causal_inference::sensitivity, causal_inference::uplift, cellular, cellular_automata,
           ceramics, chaos, checksum, chromatography, climate)
