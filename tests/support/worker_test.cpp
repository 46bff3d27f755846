// Test-only build: no shipped inventory holds the test module.
#include "worker/build.h"

VORN_BUILD(testing)
