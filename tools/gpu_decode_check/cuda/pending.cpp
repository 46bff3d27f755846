// Until the tensor-core shim lands: no tensor-core staging, so every tile
// takes the native chain.
#include "host/tc_path.h"

namespace gdc {

void tc_stage(CudaDecodeSession& s) { s.tc_state = -1; }

int64_t tc_prefill_tile(CudaDecodeSession&, int64_t, int64_t&, std::string_view) { return 608; }

}  // namespace gdc
