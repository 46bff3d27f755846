#include "worker/library_router.h"

#include "core/codec.h"
#include "core/call_args.h"
#include "core/failure.h"
#include "core/json_text.h"
#include "core/reply.h"

namespace vorn::worker {

std::string library_execute_router(const Inventory& inventory, std::string_view request) {
  try {
    std::string module = json::get_string(request, "module");
    if (module.empty())
      return reply::error_envelope("invalid_arguments", "library_execute request requires a non-empty module.");
    std::string function = json::get_string(request, "function");
    if (function.empty())
      return reply::error_envelope("invalid_arguments", "library_execute request requires a non-empty function.");
    // The argument array and its elements, found in one walk.
    std::vector<std::string_view> args;
    json::get_array_elements(request, "args", args);
    for (auto get : inventory.modules) {
      const lib::Module& m = get();
      if (m.name == module) return lib::dispatch(m, function, std::move(args));
    }
    return reply::error_envelope(
        "module_not_registered", "Module '" + module + "' is not registered in the executable Vorn runtime inventory.");
  } catch (...) {
    report_failure("library_execute");
    return reply::error_envelope("vorn_library_execution_failed", "Vorn library execution failed.");
  }
}

}  // namespace vorn::worker
