// Module metaldispatch.contract: the accelerator-dispatch status family
// (620-632) and the dispatch budget of a model.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/manifest_file.h"

namespace vorn::lib::metaldispatch::contract {

std::string metaldispatch_status_name(int64_t code) {
  return std::string(checkpoint::metaldispatch_status_name(code));
}

int64_t metaldispatch_dispatch_budget(int64_t n_layers) {
  if (n_layers < 1 || n_layers > 128) return 0;
  return 6 * n_layers + 3;
}

const Module& module() {
  static const Module m{"metaldispatch.contract",
                        {
                            fn("metaldispatch_status_name", &metaldispatch_status_name),
                            fn("metaldispatch_dispatch_budget", &metaldispatch_dispatch_budget),
                        }};
  return m;
}

}  // namespace vorn::lib::metaldispatch::contract
