// A worker executable: the engine core and one build's inventory.
#include "worker/entry.h"
#include "worker/library_router.h"

namespace vorn::builds::VORN_BUILD_ID {
const worker::Inventory& inventory();
}

int main(int argc, char** argv) {
  return vorn::worker::worker_main(argc, argv, vorn::builds::VORN_BUILD_ID::inventory());
}
