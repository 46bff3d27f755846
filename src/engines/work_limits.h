// Work bounds shared by the simulation and decision engines.
//
// Fuzzing builds (VORN_FUZZING) walk the same code paths with a smaller
// default run count and far lower bounds, so that one input costs
// milliseconds instead of seconds. Every other build uses the real figures.
#pragma once
#include <cstdint>

namespace vorn::engines {

#ifdef VORN_FUZZING
inline constexpr int64_t kDefaultRuns = 1000;  // still reaches the parallel Monte Carlo path
inline constexpr int64_t kMaxRuns = 100'000;
inline constexpr double kMaxWorkUnits = 2e5;
#else
inline constexpr int64_t kDefaultRuns = 10'000;
// Runs one engine request may ask for.
inline constexpr int64_t kMaxRuns = 10'000'000;
// Inner steps (draws, likelihood terms, formula evaluations) one request may cost.
inline constexpr double kMaxWorkUnits = 4e9;
#endif

}  // namespace vorn::engines
