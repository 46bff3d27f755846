// Members an engine reads are read as the type they are (core/members.h): a
// value of another type is refused as invalid_arguments, never read as the
// default or as a part of itself. A member inside an object of the request
// is refused naming that object too.
#pragma once
#include <string>

#include "core/error.h"
#include "core/members.h"

namespace vorn::engines {

// read(), with a member it refuses named in its object: "variables[0].params:
// member 'mean': expected a number, got a string". where() is asked for only
// once a member is refused; reads inside read() name no object of their own.
template <class Where, class Read>
decltype(auto) read_in(Where&& where, Read&& read) {
  try {
    return read();
  } catch (const InvalidArgument& e) {
    refuse_invalid(std::string(where()) + ": " + e.what());
  }
}

}  // namespace vorn::engines
