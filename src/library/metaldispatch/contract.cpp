// Module metaldispatch.contract: the accelerator-dispatch status family
// (620-632) and the dispatch budget of a model.
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/manifest_file.h"

namespace vorn::lib::metaldispatch::contract {

// Name of a status code of the accelerator-dispatch family, 620 (metaldispatch_ok) to 632; 630 and
// any code outside 620..632 answer "metaldispatch_code_out_of_range" (codes: see the family's
// status table).
// Returns: the status name, such as "metaldispatch_shader_toolchain_absent" for 621.
std::string metaldispatch_status_name(int64_t code) {
  return std::string(checkpoint::metaldispatch_status_name(code));
}

// Number of accelerator dispatches one decode step of a model with n_layers layers takes, 6 per
// layer plus 3. A layer count outside 1..128, the dispatcher's supported range, answers 0: no real
// budget is below 9, so 0 reads as "none", as -1 does for an index.
// Returns: 6 * n_layers + 3, or 0 out of range.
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
