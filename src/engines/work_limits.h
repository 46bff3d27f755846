// Work bounds shared by the simulation and decision engines.
//
// Under fuzzing limits (guard::set_fuzzing_limits) the same code paths run
// with a smaller default run count and far lower bounds, so that one input
// costs a millisecond or so under full fuzzing instrumentation (a work unit
// there takes up to 10 us). Everywhere else the real figures hold.
#pragma once
#include <cstdint>

#include "core/guard.h"

namespace vorn::engines {

struct WorkLimits {
  int64_t default_runs;
  // Runs one engine request may ask for.
  int64_t max_runs;
  // Inner steps (draws, likelihood terms, formula evaluations) one request may cost.
  double max_work_units;
};

inline constexpr WorkLimits kRealLimits{10'000, 10'000'000, 4e9};
// 1,000 runs (the parallel Monte Carlo path) stay allowed, and the default
// mcmc chains over a few observations fit the work bound.
inline constexpr WorkLimits kFuzzingLimits{100, 2'000, 3e4};

// What one request's sample lists, tables and their sort scratch may hold
// together, so that a worker answering it stays well under 384 MB.
inline constexpr double kMaxHeldBytes = 320.0 * 1024 * 1024;
// Scratch of a parallel sort, in doubles per value sorted.
inline constexpr double kSortScratch = 9.0 / 8.0;

inline const WorkLimits& work_limits() { return guard::fuzzing_limits() ? kFuzzingLimits : kRealLimits; }
inline int64_t default_runs() { return work_limits().default_runs; }
inline int64_t max_runs() { return work_limits().max_runs; }
inline double max_work_units() { return work_limits().max_work_units; }

}  // namespace vorn::engines
