// The reasons behind the engines' size refusals: what a request would hold
// beside the bound it passed. They are written out only with
// VORN_FAILURE_DETAIL=1 (and by input mode); the reply stays the generic
// failure.
#pragma once
#include <string>
#include <string_view>

namespace vorn::engines {

// Whole figures as integers (below 9e18), anything else as a float.
void append_figure(std::string& s, double v);

// "<what>: <value> <unit>, at most <bound>".
std::string size_reason(std::string_view what, double value, std::string_view unit, double bound);

}  // namespace vorn::engines
