// Until the device code lands: no PTX modules (obtaining a kernel fails with
// the platform's error) and no tensor-core staging.
#include "host/kernels.h"
#include "host/tc_path.h"

namespace gdc {

const PtxModule& kernel_module(std::string_view) {
  static const PtxModule none{"none", "", "00000000000000000000000000000000"};
  return none;
}

void tc_stage(CudaDecodeSession& s) { s.tc_state = -1; }

int64_t tc_prefill_tile(CudaDecodeSession&, int64_t, int64_t&, std::string_view) { return 608; }

}  // namespace gdc
