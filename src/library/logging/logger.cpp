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

// Hands out a logger handle for a name as a plain value: the module keeps no registry, creates
// nothing and writes nothing. The name is taken as given (not trimmed; the empty string is
// accepted); a name too long for one reply is refused.
// Returns: a Logger record: name, the name passed; level, always 1.
Logger get_logger(std::string name) {
  // The record: the name whole in its quotes and the level, 1.
  guard::check_result_text(guard::least_record_text(6, 2, guard::saturating_sum(name.size(), 2 + 1)));
  return Logger{std::move(name), 1};
}

const Module& module() {
  static const Module m{"logging.logger", {
      fn("get_logger", &get_logger),
  }};
  return m;
}

}  // namespace vorn::lib::logging::logger
