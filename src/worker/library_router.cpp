#include "worker/library_router.h"

#include <optional>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/failure.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/reply.h"
#include "worker/shared_tables.h"

namespace vorn::worker {

namespace {

// Inside a catch block: the failure with its reason.
std::string execution_failed() {
  return reply::error_envelope("vorn_library_execution_failed", "Vorn library execution failed.", reply::Escape::reply,
                               failure_reason());
}

}  // namespace

std::string library_execute_router(const Inventory& inventory, const lib::Call& call) {
  try {
    if (call.module.empty())
      return reply::error_envelope("invalid_arguments", "library_execute request requires a non-empty module.");
    if (call.function.empty())
      return reply::error_envelope("invalid_arguments", "library_execute request requires a non-empty function.");
    for (auto get : inventory.modules) {
      const lib::Module& m = get();
      if (m.name == call.module) return lib::dispatch(m, call);
    }
    std::vector<std::string_view> names;
    names.reserve(inventory.modules.size());
    for (auto get : inventory.modules) names.push_back(get().name);
    // The message is matched by clients as it is; the detail names the
    // build's modules.
    const std::string quoted = reply::quoted_text(call.module);
    const std::string detail = "'" + quoted + "'" + json::known_names_note(call.module, names, "modules");
    return reply::error_envelope("module_not_registered",
                                 "Module '" + quoted + "' is not registered in the executable Vorn runtime inventory.",
                                 reply::WholeDetail{detail});
  } catch (...) {
    report_failure("library_execute");
    return execution_failed();
  }
}

std::string library_execute_router(const Inventory& inventory, json::MemberIndex& request) {
  lib::Call call;
  std::optional<CallResultFile> files;
  try {
    call.module = json::string_member(request, "module");
    if (!call.module.empty()) {
      call.function = json::string_member(request, "function");
      // The argument array and its elements, found in one walk.
      if (!call.function.empty()) json::array_elements_member(request, "args", call.args);
    }
    // A member the call does not read (a misspelt "args" ran the function
    // with none) is refused; the walk goes on from where the reads ended.
    if (std::string m = json::check_members(request, "the library_execute request", members::kLibraryExecute);
        !m.empty())
      return reply::error_envelope("invalid_arguments", m);
    // A large result asked for as a file of the shared folder (null, as
    // absent, asks for none).
    const std::string prefix = json::string_member(request, "result_files");
    if (const std::size_t at = request.find("result_files"); at != json::npos && request.text()[at] == '"') {
      files.emplace(prefix);
      call.files = &*files;
    }
  } catch (const InvalidArgument& e) {
    return reply::error_envelope("invalid_arguments", e.what());
  } catch (...) {
    report_failure("library_execute");
    return execution_failed();
  }
  return library_execute_router(inventory, call);
}

std::string library_execute_router(const Inventory& inventory, std::string_view request) {
  json::MemberIndex index(request);
  return library_execute_router(inventory, index);
}

}  // namespace vorn::worker
