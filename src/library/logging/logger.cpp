// Module logging.logger: logger handles as plain values. The module keeps no
// registry and writes nothing; a handle is a name and the level 1.
#include <cstdint>
#include <string>
#include <utility>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::logging::logger {

struct Logger {
  std::string name;
  int64_t level = 1;
};
VORN_RECORD(Logger, name, level)

Logger get_logger(std::string name) {
  guard::check_result_at_least(name.size(), 1);  // the name comes back whole
  return Logger{std::move(name), 1};
}

const Module& module() {
  static const Module m{"logging.logger", {
      fn("get_logger", &get_logger),
  }};
  return m;
}

}  // namespace vorn::lib::logging::logger
