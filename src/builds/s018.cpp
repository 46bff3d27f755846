// worker_s018: the engine core and this build's slice of the module library.
#include "worker/build.h"

VORN_BUILD(pipeline, pipelines, pls, progexec::contract, progexec::exec, progexec::roundexact)
