#include "core/bind.h"

namespace vorn::lib {

std::string dispatch(const Module& m, std::string_view function, std::string_view args_text) {
  const FunctionDef* def = nullptr;
  for (const auto& f : m.functions)
    if (f.name == function) {
      def = &f;
      break;
    }
  if (!def) {
    std::string msg = "Function '";
    msg.append(function).append("' is not registered for module ").append(m.name).append(".");
    return codec::error_envelope("function_not_registered", msg);
  }
  std::vector<std::string_view> args;
  try {
    args = json::split_array(args_text);
  } catch (...) {
    return codec::generic_failure(m.name, def->name);
  }
  auto n = static_cast<int64_t>(args.size());
  if (n < def->min_args || n > def->max_args) {
    std::string msg = "Function ";
    msg.append(m.name).append(".").append(def->name).append(" expected ");
    for (int k = def->min_args; k <= def->max_args; ++k) {
      if (k > def->min_args) msg.append(" or ");
      num::append_int(msg, k);
    }
    msg.append(" arguments, received ");
    num::append_int(msg, n);
    msg.append(".");
    return codec::error_envelope("invalid_arguments", msg);
  }
  return def->invoke(m.name, def->name, args);
}

}  // namespace vorn::lib
