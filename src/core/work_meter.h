// The work of one call, counted against guard::kCallBudget.
//
// The dispatcher opens a CallScope for every library call (a library_execute,
// each batch item, each pipeline node) and the engine router one per request.
// Code reaches the open meter with nothing passed through its signatures; the
// worker pool's tasks charge the meter of the call that started them. A call
// pays for the work it does, never for its cap:
//
// - A loop whose trip count a request controls, capped or not, runs its
//   passes through passes(): each pass is paid as it begins, so a loop that
//   converges at pass 70 has paid for 70, whatever its cap.
//       for (int64_t it : guard::passes(max_iter, n * guard::kOp)) { ... }
// - Work that is certain before it starts (a sort, an elimination's columns,
//   n - 1 relaxation passes) may be paid at once with charge(); a pass whose
//   own work varies pays it with charge() as it begins.
// - Work a bound of the module's own contract admits (an LP within its size
//   limit, a search within its node cap) runs inside an Admitted scope and is
//   never cut by the call's budget.
//
// A charge fails (the generic failure) once the call's total would pass the
// budget; outside any call (unit tests, tools) nothing is counted. A size
// test whose answer the module specifies (a status for a product too large)
// runs before any charge for the work it would refuse.
//
// Steps are about a nanosecond each in the Release build; a unit of work
// costs one of the weights below. A module keeps a weight of its own only
// where a measurement shows these miss its unit by more than twice.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/error.h"
#include "core/guard.h"

namespace vorn::guard {

// Weights of one unit of work, in steps.
inline constexpr uint64_t kOp = 1;           // an add, compare, copy or fused multiply-add on a value in cache
inline constexpr uint64_t kFewOps = 4;       // a division, a square root, a random draw or a short formula
inline constexpr uint64_t kFormula = 16;     // a formula of a dozen operations, a small sort or search step
inline constexpr uint64_t kElementary = 64;  // exp, log, pow, a trigonometric or special function
inline constexpr uint64_t kScattered = 256;  // a visit out of cache: a graph node, a hash insert, an allocation

struct CallMeter {
  std::atomic<uint64_t> left{0};
  std::atomic<uint32_t> admitted{0};  // open Admitted scopes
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

// Work a bound of the module's own contract admits runs to the end: charges
// made inside this scope, by this thread or the pool tasks it starts, still
// count against the call (down to zero) but never fail it, so a caller that
// loops over such work fails at its own next charge once the budget is spent.
class Admitted {
 public:
  Admitted() : meter_(detail::t_call_meter) {
    if (meter_ != nullptr) meter_->admitted.fetch_add(1, std::memory_order_relaxed);
  }
  ~Admitted() {
    if (meter_ != nullptr) meter_->admitted.fetch_sub(1, std::memory_order_relaxed);
  }
  Admitted(const Admitted&) = delete;
  Admitted& operator=(const Admitted&) = delete;

 private:
  CallMeter* meter_;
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
      if (m->admitted.load(std::memory_order_relaxed) != 0) return;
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

// A loop with no cap of its own: passes(kNoCap, steps).
inline constexpr int64_t kNoCap = std::numeric_limits<int64_t>::max();

// Passes shorter than this are paid a batch at a time, never past the
// loop's last pass, so the meter's atomic update stays off a short loop's
// hot path.
inline constexpr uint64_t kPassBatchSteps = uint64_t{1} << 16;

// The passes first .. last - 1 of a loop, each paid steps_per_pass as it
// begins (see the top of this file).
template <class I>
class Passes {
  static_assert(std::is_integral_v<I>);

 public:
  class iterator {
   public:
    I operator*() const { return i_; }
    iterator& operator++() {
      if (++i_ == paid_to_ && i_ < last_) pay();
      return *this;
    }
    bool operator!=(const iterator& other) const { return i_ < other.i_; }
    bool operator==(const iterator& other) const { return !(*this != other); }

   private:
    friend class Passes;
    iterator(I i, I last, uint64_t steps, uint64_t batch) : i_(i), paid_to_(i), last_(last), steps_(steps), batch_(batch) {
      if (i_ < last_) pay();
    }
    void pay() {
      const uint64_t left = static_cast<uint64_t>(last_) - static_cast<uint64_t>(i_);
      const uint64_t passes = batch_ < left ? batch_ : left;
      paid_to_ = static_cast<I>(i_ + static_cast<I>(passes));
      charge(saturating_product(passes, steps_));
    }
    I i_, paid_to_, last_;
    uint64_t steps_, batch_;
  };

  Passes(I first, I last, uint64_t steps_per_pass)
      : first_(first), last_(last < first ? first : last), steps_(steps_per_pass) {}
  iterator begin() const {
    const uint64_t batch = steps_ == 0 ? std::numeric_limits<uint64_t>::max()
                           : steps_ >= kPassBatchSteps ? 1
                                                       : kPassBatchSteps / steps_;
    return iterator(first_, last_, steps_, batch);
  }
  iterator end() const { return iterator(last_, last_, 0, 1); }

 private:
  I first_, last_;
  uint64_t steps_;
};

// for (I pass : passes(limit, steps)): passes 0 .. limit - 1 (none when limit <= 0).
template <class I>
Passes<I> passes(I limit, uint64_t steps_per_pass) {
  return Passes<I>(I{0}, limit, steps_per_pass);
}
// for (I pass : passes(first, last, steps)): passes first .. last - 1.
template <class I>
Passes<I> passes(I first, std::type_identity_t<I> last, uint64_t steps_per_pass) {
  return Passes<I>(first, last, steps_per_pass);
}

}  // namespace vorn::guard
