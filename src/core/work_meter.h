// The work of one call, counted against guard::kCallBudget.
//
// The dispatcher opens a CallScope for every library call (a library_execute,
// each batch item, each pipeline node) and the engine router one per request.
// Code reaches the open meter through charge(), with nothing passed through
// its signatures; the worker pool's tasks charge the meter of the call that
// started them. Every loop whose trip count a request controls, and every
// recursion whose depth it controls, charges its steps: once up front where
// the count is known before the loop runs, else per pass. charge() fails (the
// generic failure) once the call's total would pass the budget; outside any
// call (unit tests, tools) it counts nothing.
//
// WorkMeter is a bound of a module's own (a stated step limit) on top of the
// call's: spend() counts against both.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/error.h"
#include "core/guard.h"

namespace vorn::guard {

struct CallMeter {
  std::atomic<uint64_t> left{0};
};

namespace detail {
inline thread_local CallMeter* t_call_meter = nullptr;
[[noreturn]] inline void call_budget_spent() { fail("call work budget spent"); }
}  // namespace detail

// The meter of the call running on this thread, or null.
inline CallMeter* current_call_meter() { return detail::t_call_meter; }

// Makes `meter` this thread's meter for the scope's life (the pool's tasks).
class AdoptCallMeter {
 public:
  explicit AdoptCallMeter(CallMeter* meter) : saved_(detail::t_call_meter) { detail::t_call_meter = meter; }
  ~AdoptCallMeter() { detail::t_call_meter = saved_; }
  AdoptCallMeter(const AdoptCallMeter&) = delete;
  AdoptCallMeter& operator=(const AdoptCallMeter&) = delete;

 private:
  CallMeter* saved_;
};

// Work a module has already admitted under a bound of its own (a stated
// size or iteration limit) runs to the end: charges made inside this scope,
// by this thread or the pool tasks it starts, count nothing.
class Uncounted {
 public:
  Uncounted() : inner_(nullptr) {}

 private:
  AdoptCallMeter inner_;
};

// Opens a meter of the whole call budget (4,096 times less under fuzzing
// limits) unless this thread already runs inside a call, whose meter then
// goes on counting.
class CallScope {
 public:
  CallScope() : owner_(detail::t_call_meter == nullptr) {
    if (owner_) {
      meter_.left.store(work_budget(kCallBudget), std::memory_order_relaxed);
      detail::t_call_meter = &meter_;
    }
  }
  explicit CallScope(uint64_t budget) : owner_(detail::t_call_meter == nullptr) {
    if (owner_) {
      meter_.left.store(budget, std::memory_order_relaxed);
      detail::t_call_meter = &meter_;
    }
  }
  ~CallScope() {
    if (owner_) detail::t_call_meter = nullptr;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallMeter meter_;
  bool owner_;
};

// Counts steps against the running call's budget.
inline void charge(uint64_t steps) {
  CallMeter* m = detail::t_call_meter;
  if (m == nullptr) return;
  uint64_t left = m->left.load(std::memory_order_relaxed);
  do {
    if (steps > left) {
      m->left.store(0, std::memory_order_relaxed);
      detail::call_budget_spent();
    }
  } while (!m->left.compare_exchange_weak(left, left - steps, std::memory_order_relaxed));
}
inline void charge(uint64_t count, uint64_t steps_each) { charge(saturating_product(count, steps_each)); }
inline void charge(uint64_t a, uint64_t b, uint64_t c) { charge(saturating_product(saturating_product(a, b), c)); }

// Steps the running call may still take (UINT64_MAX outside a call).
inline uint64_t call_steps_left() {
  CallMeter* m = detail::t_call_meter;
  return m == nullptr ? UINT64_MAX : m->left.load(std::memory_order_relaxed);
}

class WorkMeter {
 public:
  explicit WorkMeter(uint64_t budget) : left_(work_budget(budget)) {}
  void spend(uint64_t steps) {
    if (steps > left_) fail("work budget spent");
    left_ -= steps;
    charge(steps);
  }
  void spend(uint64_t count, uint64_t steps_each) { spend(saturating_product(count, steps_each)); }

 private:
  uint64_t left_;
};

}  // namespace vorn::guard
