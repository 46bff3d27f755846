// worker_s008: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(feature_selection, fft, filepath::pathlib, finance)
