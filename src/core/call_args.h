// A call's argument array and its elements found in one walk, and
// lib::dispatch taking them so.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"

namespace vorn::json {

// get_array_text(t, key) and, into elements, split_array of it, in one walk.
std::string_view get_array_elements(std::string_view t, std::string_view key, std::vector<std::string_view>& elements);

}  // namespace vorn::json

namespace vorn::lib {

// dispatch(m, function, args_text) where args are split_array(args_text).
std::string dispatch(const Module& m, std::string_view function, std::vector<std::string_view> args);

}  // namespace vorn::lib
