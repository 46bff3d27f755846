// Failures are exceptions carrying a message; the handler that receives one
// turns it into the reply its request family uses.
#pragma once
#include <stdexcept>
#include <string>

namespace vorn {

// A module's own refusal: exactly a std::runtime_error.
[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

// The codec's and binder's refusal of an argument they cannot decode.
struct ArgumentRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A function's refusal of a name or value it does not know (a unit, a
// method, a distribution): answered as invalid_arguments with the message,
// which says what was not known and where, not the generic failure.
struct InvalidArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The guard's refusal of a call past its work, allocation or reply bounds.
struct BudgetRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void refuse_argument(const std::string& message) { throw ArgumentRefusal(message); }
[[noreturn]] inline void refuse_invalid(const std::string& message) { throw InvalidArgument(message); }
[[noreturn]] inline void refuse_budget(const std::string& message) { throw BudgetRefusal(message); }

}  // namespace vorn
