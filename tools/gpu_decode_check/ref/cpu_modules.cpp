// Without device code the modules carry no PTX: the CPU device layer runs
// each entry's reference. No tensor-core backend is installed here, so
// staging fails silently unless a test installs one.
#include <map>
#include <string>

#include "host/kernels.h"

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

}  // namespace gdc
