// Failures are exceptions carrying a message; the handler that receives one
// turns it into the reply its request family uses.
#pragma once
#include <stdexcept>
#include <string>

namespace vorn {

[[noreturn]] inline void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace vorn
