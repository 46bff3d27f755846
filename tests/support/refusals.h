// What a read refused with: the message of the InvalidArgument it threw, or
// "(read)" when it read without one.
#pragma once
#include <string>

#include "core/error.h"

namespace vorn::testing {

std::string refusal(auto&& read) {
  try {
    read();
  } catch (const InvalidArgument& e) {
    return e.what();
  }
  return "(read)";
}

}  // namespace vorn::testing
