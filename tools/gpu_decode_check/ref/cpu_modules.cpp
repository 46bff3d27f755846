// Without device code the modules carry no PTX: the CPU device layer runs
// each entry's reference, and the tensor-core path is never staged.
#include <map>
#include <string>

#include "host/kernels.h"
#include "host/tc_path.h"

namespace gdc {

const PtxModule& kernel_module(std::string_view entry) {
  static std::map<std::string, std::string, std::less<>> names;
  static std::map<std::string, PtxModule, std::less<>> modules;
  auto it = modules.find(entry);
  if (it == modules.end()) {
    const std::string& name = names.emplace(std::string(entry), std::string(entry)).first->second;
    it = modules.emplace(name, PtxModule{name, "", "00000000000000000000000000000000"}).first;
  }
  return it->second;
}

void tc_stage(CudaDecodeSession& s) { s.tc_state = -1; }

int64_t tc_prefill_tile(CudaDecodeSession&, int64_t, int64_t&, std::string_view) { return 608; }

}  // namespace gdc
