// The work of one call, counted against kCallBudget.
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
//   limit and pivot cap, a search within its node cap) runs inside an
//   Admitted scope: the call's budget never cuts it, but all the admitted
//   work of a call together never passes kAdmittedCeiling. Past it the call
//   is refused, or, in a scope opened with AtCeiling::stop, the module polls
//   ceiling_reached() at each pass and answers its own limit status.
//
// The admission rule. An admission is made by the module's own bound alone
// (a size, a cap or a work limit of its contract, never the budget left or
// the cap's size), checked before the work it admits. The scope opens at
// function level in the function that makes the check, right after it, and
// lasts until that function returns its reply: nothing after the scope
// closes charges the call, so an admitted answer is never refused for the
// work it was admitted to do. A caller with no bound of its own that loops
// over admitted work (a sweep of LPs) pays for its own passes and fails at
// its next charge once the budget is spent. Work inside a scope that the
// bound does not cover pays with charge_unadmitted(), which fails the call
// once it passes what the budget had left when the call was admitted. Pool
// tasks never open a scope (debug builds assert it): open it before the
// parallel loop.
//
// Debug builds check the rule on every library call (core/bind.cpp): a call
// that opened an Admitted scope must have a row in docs/budget.md's long-call
// table, and a charge after the call's last scope has closed aborts, unless
// that table declares the call a loop over admitted work.
//
// A charge fails (the generic failure) once the call's total would pass the
// budget; outside any call (unit tests, tools) nothing is counted. Charges
// are cheap (a thread's own counter, settled a batch at a time), so work
// that grows by varying amounts (a search's visits, a match's extensions)
// charges them as it goes, with no counter of its own. A size
// test whose answer the module specifies (a status for a product too large)
// runs before any charge for the work it would refuse.
//
// Steps are about a nanosecond each in the Release build; a unit of work
// costs one of the weights below. A module keeps a weight of its own only
// where a measurement shows these miss its unit by more than twice.
#pragma once
#include <time.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/guard.h"

namespace vorn::guard {

// The work one call may do: a library call (a library_execute, each batch
// item, each pipeline node) or one engine request. A step is about one
// nanosecond of work in the Release build on the reference machine (15 cores,
// x86-64): loops charge their inner operations, weighted where one operation
// costs more, so a call that spends the whole budget stops after 3.4-3.8 s
// of CPU (docs/limits.md) with its family's generic failure. Admitted work may take kAdmittedCeiling
// steps besides, a few minutes (docs/limits.md: 3 to 4 measured alone, more under
// load).
inline constexpr uint64_t kCallBudget = uint64_t{1} << 32;
inline constexpr uint64_t kAdmittedCeiling = uint64_t{1} << 38;

// Weights of one unit of work, in steps.
inline constexpr uint64_t kOp = 1;           // an add, compare, copy or fused multiply-add on a value in cache
inline constexpr uint64_t kFewOps = 4;       // a division, a square root, a random draw or a short formula
inline constexpr uint64_t kFormula = 16;     // a formula of a dozen operations, the runtime's exp or ln, a search step
inline constexpr uint64_t kElementary = 64;  // pow, a trigonometric or special function, a term of a series of them
inline constexpr uint64_t kScattered = 256;  // a visit out of cache: a graph node, a hash insert, an allocation

// The CPU backstop. The steps are the rule: the same request stops at the
// same place on any machine. The backstop is the net under them, for work
// a weight misses: a call governed by the budget is refused once the
// process has spent kCpuBackstopNs of CPU (all threads) on it since the
// request's frame was read (a batch's or pipeline's later calls: since they
// began), twice the budget's yardstick on the reference machine;
// inside admitted work, once it has spent kAdmittedCpuBackstopNs, twice the
// ceiling's. The clock is read at every kSettlesPerClock-th settle of the
// call (its threads' together, counted afresh for each call), about every
// 2^20 steps (a read takes about a microsecond). Work paid before it runs
// (a product charged whole) settles as it goes with settle_paid(). The
// sanitizers' slowdown would trip it where the steps are meant to, so their
// builds scale it, and a backstop set from outside, by kSanitizerScale.
// GCC defines no macro for UndefinedBehaviorSanitizer: CMake defines
// VORN_SANITIZED_BUILD whenever the flags hold -fsanitize=.
#ifndef VORN_SANITIZED_BUILD
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VORN_SANITIZED_BUILD 1
#endif
#endif
#endif
#ifdef VORN_SANITIZED_BUILD
inline constexpr uint64_t kSanitizerScale = 16;
#else
inline constexpr uint64_t kSanitizerScale = 1;
#endif
inline constexpr uint64_t kCpuBackstopNs = uint64_t{8'000'000'000} * kSanitizerScale;
inline constexpr uint64_t kAdmittedCpuBackstopNs = uint64_t{480'000'000'000} * kSanitizerScale;
inline constexpr uint32_t kSettlesPerClock = 16;

// The process's CPU time, all threads, in nanoseconds.
inline uint64_t process_cpu_ns() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

namespace detail {
// The process CPU time at which the request being answered was read (0:
// none noted): the first call the request opens counts from there.
inline std::atomic<uint64_t> request_arrival_ns{0};
// The CPU time since the request arrived at which a look before its first
// call (while its frame was read or its members indexed) found the call
// backstop passed (0: none did).
inline std::atomic<uint64_t> request_passed_ns{0};
// The backstops in force, kCpuBackstopNs and kAdmittedCpuBackstopNs unless
// set_cpu_backstops() changed them.
inline std::atomic<uint64_t> cpu_backstop_ns{kCpuBackstopNs};
inline std::atomic<uint64_t> admitted_cpu_backstop_ns{kAdmittedCpuBackstopNs};
}  // namespace detail

// Marks a request as read (its frame whole and checked): its first call's
// CPU time counts from here.
inline void note_request_arrival() {
  detail::request_arrival_ns.store(process_cpu_ns(), std::memory_order_relaxed);
}
// The same with the CPU time read earlier, as a large frame began to come.
inline void note_request_arrival(uint64_t at_ns) { detail::request_arrival_ns.store(at_ns, std::memory_order_relaxed); }
// Marks a request as read without reading the clock: its first call counts
// from its own opening.
inline void clear_request_arrival() { detail::request_arrival_ns.store(0, std::memory_order_relaxed); }
// What the looks made while the request's frame was read found: the CPU
// time past the backstop at which one found it passed, or 0.
inline void note_backstop_passed_before_call(uint64_t used_ns) {
  detail::request_passed_ns.store(used_ns, std::memory_order_relaxed);
}
// Other backstops (tests, an operator's setting): 0 keeps the one in force.
// Admitted work's is never below the call's.
inline void set_cpu_backstops(uint64_t call_ns, uint64_t admitted_ns) {
  if (call_ns != 0) detail::cpu_backstop_ns.store(call_ns, std::memory_order_relaxed);
  if (admitted_ns != 0) detail::admitted_cpu_backstop_ns.store(admitted_ns, std::memory_order_relaxed);
  const uint64_t call = detail::cpu_backstop_ns.load(std::memory_order_relaxed);
  if (detail::admitted_cpu_backstop_ns.load(std::memory_order_relaxed) < call)
    detail::admitted_cpu_backstop_ns.store(call, std::memory_order_relaxed);
}
// The backstops in force.
inline uint64_t cpu_backstop_ns() { return detail::cpu_backstop_ns.load(std::memory_order_relaxed); }
inline uint64_t admitted_cpu_backstop_ns() {
  return detail::admitted_cpu_backstop_ns.load(std::memory_order_relaxed);
}

// A request's bound on the memory it may take (0: none) and the part of it
// one pass's estimated intermediates may take, what the request keeps from
// its start (its text, its reply's room) and what its work holds between
// passes: set on the request's thread, read by the checks of its pool tasks
// as of its own.
struct MemoryBound {
  int64_t bound = 0;
  int64_t pass_bound = 0;
  uint64_t kept = 0;
  uint64_t held = 0;
};

struct CallMeter {
  uint64_t budget = 0;                     // the call budget
  uint64_t cpu_start_ns = 0;               // the process CPU time the call counts from
  uint64_t passed_before_ns = 0;           // the CPU at which the backstop passed before the call, or 0
  std::atomic<uint64_t> left{0};           // of the call budget
  std::atomic<uint64_t> admitted_left{0};  // of the ceiling on admitted work
  std::atomic<uint64_t> unadmitted_left{0};  // while admitted: what the budget had then, less unadmitted work
  std::atomic<uint32_t> admitted{0};       // open Admitted scopes
  std::atomic<uint32_t> refusing{0};       // of them, those refused past the ceiling
  std::atomic<uint64_t> settles{0};        // so far, all threads: the clock is read every kSettlesPerClock
  std::atomic<uint64_t> clock_reads{0};    // of the backstop's clock
  // What the reply enclosing this call's own (a batch's) holds around it, at
  // least: its size checks count it (guard::reply_envelope_bytes). 0 for a
  // call answered alone.
  uint64_t enclosing_reply_bytes = 0;
  MemoryBound memory;
  // For debug builds' checks of a library call (core/bind.cpp): its name, and
  // whether it may charge after its scopes close, set by the dispatcher;
  // whether a scope has opened and whether, since, the last one has closed.
  std::string_view module, function;
  bool loops_over_admitted = false;
  std::atomic<bool> ran_admitted{false};
  std::atomic<bool> admitted_closed{false};
};

// Charges gather on their thread and reach the meter a batch at a time, so a
// charge costs no atomic update: a thread's unsettled steps never pass
// kChargeBatch, nor what the meter had left when it last settled.
inline constexpr uint64_t kChargeBatch = uint64_t{1} << 16;

namespace detail {

struct ThreadCharges {
  CallMeter* meter = nullptr;
  uint64_t pending = 0;    // charged here, not yet taken from the meter
  uint64_t settle_at = 0;  // settle once pending reaches this
  uint64_t unadmitted = 0;           // of pending, charged with charge_unadmitted
  uint64_t unadmitted_settle_at = 0;  // settle once that reaches this
  uint64_t paid_run = 0;  // steps paid before they ran (settle_paid), run since the last settle
  bool in_pool_task = false;
};
inline thread_local ThreadCharges t_charges;

[[noreturn]] inline void call_budget_spent() { refuse_budget("call work budget spent"); }

// The refusal of a charge made with more than half the budget left: work
// paid before it began that could not fit, not a running loop cut short.
// (The detail says so; the reply is the same.)
[[noreturn]] inline void call_budget_spent_at_once(uint64_t steps, uint64_t left) {
  refuse_budget("call work budget spent at once (" + std::to_string(steps) + " steps asked, " + std::to_string(left) +
                " left)");
}

// Takes steps from `a`, down to zero; `after` is what is left. True when
// the steps were more than it held, which `had` then gets.
inline bool take(std::atomic<uint64_t>& a, uint64_t steps, uint64_t& after, uint64_t* had = nullptr) {
  uint64_t left = a.load(std::memory_order_relaxed);
  do {
    if (steps > left) {
      a.store(0, std::memory_order_relaxed);
      after = 0;
      if (had != nullptr) *had = left;
      return true;
    }
  } while (!a.compare_exchange_weak(left, left - steps, std::memory_order_relaxed));
  after = left - steps;
  return false;
}

#ifndef NDEBUG
// Once a library call's last Admitted scope has closed it charges nothing
// more, unless it is a declared loop over admitted work.
inline void check_charge_after_scopes(const CallMeter& m) {
  if (m.function.empty() || m.loops_over_admitted || !m.admitted_closed.load(std::memory_order_relaxed) ||
      m.admitted.load(std::memory_order_relaxed) != 0)
    return;
  std::fprintf(stderr,
               "vorn: %.*s.%.*s charged work after its Admitted scope closed: open the scope at function level in "
               "the bound function so that it lasts until the reply\n",
               static_cast<int>(m.module.size()), m.module.data(), static_cast<int>(m.function.size()),
               m.function.data());
  std::abort();
}
#endif

// The refusal past the CPU backstop (the budget's own generic failure).
[[noreturn]] inline void cpu_backstop_passed(uint64_t used_ns, uint64_t backstop_ns, bool admitted) {
  refuse_budget(std::string(admitted ? "admitted work's" : "call") + " CPU backstop passed (" +
                std::to_string(used_ns / 1'000'000) + " ms of CPU since the request arrived, backstop " +
                std::to_string(backstop_ns / 1'000'000) + " ms)");
}

// Counts `count` settles of the call and reads the clock when they reach a
// multiple of kSettlesPerClock. Past the backstop the call is refused;
// inside admitted work whose scopes all stop at the ceiling, the ceiling is
// reached instead, so that the module answers its own limit status.
inline void check_cpu_backstop(CallMeter& m, bool admitted, uint64_t count = 1) {
  const uint64_t before = m.settles.fetch_add(count, std::memory_order_relaxed);
  if (before % kSettlesPerClock + count < kSettlesPerClock) return;
  m.clock_reads.fetch_add(1, std::memory_order_relaxed);
  const uint64_t backstop = (admitted ? admitted_cpu_backstop_ns : cpu_backstop_ns).load(std::memory_order_relaxed);
  // Passed before the call opened: refused at its first look, whatever it
  // may be admitted to.
  if (m.passed_before_ns != 0)
    cpu_backstop_passed(m.passed_before_ns, cpu_backstop_ns.load(std::memory_order_relaxed), false);
  const uint64_t now = process_cpu_ns();
  const uint64_t used = now > m.cpu_start_ns ? now - m.cpu_start_ns : 0;
  if (used <= backstop) return;
  if (admitted && m.refusing.load(std::memory_order_relaxed) == 0) {
    m.admitted_left.store(0, std::memory_order_relaxed);
    return;
  }
  cpu_backstop_passed(used, backstop, admitted);
}

inline uint64_t batch_within(uint64_t left) { return left < kChargeBatch ? left : kChargeBatch; }

// Where this thread settles next: never past what the meter it counts
// against (the ceiling inside admitted work, else the budget) has left.
inline void reset_settle_at(ThreadCharges& t) {
  const CallMeter* m = t.meter;
  if (m == nullptr) {
    t.settle_at = t.unadmitted_settle_at = 0;
  } else if (m->admitted.load(std::memory_order_relaxed) != 0) {
    t.settle_at = batch_within(m->admitted_left.load(std::memory_order_relaxed));
    t.unadmitted_settle_at = batch_within(m->unadmitted_left.load(std::memory_order_relaxed));
  } else {
    t.settle_at = t.unadmitted_settle_at = batch_within(m->left.load(std::memory_order_relaxed));
  }
}

// Takes the pending steps from the meter. Past the budget the call fails
// unless `quiet`. Admitted work takes the budget down to zero without
// failing and counts against the ceiling, past which the call fails unless
// `quiet` or every open Admitted scope stops at the ceiling; its unadmitted
// part also fails the call, unless `quiet`, once it passes what the budget
// had when the call was admitted.
inline void settle(ThreadCharges& t, bool quiet) {
  CallMeter* m = t.meter;
  const uint64_t steps = t.pending, unadmitted = t.unadmitted;
  t.pending = t.unadmitted = 0;
  uint64_t after = 0;
  const bool admitted = m->admitted.load(std::memory_order_relaxed) != 0;
  // A charge of a clock read's worth of batches at once (a long pass of a
  // loop paid as it begins) counts as that many settles: the clock is read
  // before the pass runs.
  if (!quiet)
    check_cpu_backstop(*m, admitted, steps >= kSettlesPerClock * kChargeBatch ? steps / kChargeBatch : 1);
  if (admitted) {
    take(m->left, steps, after);
    uint64_t room = 0;
    const bool spent = unadmitted != 0 && take(m->unadmitted_left, unadmitted, room);
    const bool past = take(m->admitted_left, steps, after);
    reset_settle_at(t);
    if (spent && !quiet) call_budget_spent();
    if (past && !quiet && m->refusing.load(std::memory_order_relaxed) != 0) call_budget_spent();
    return;
  }
  uint64_t had = 0;
  const bool past = take(m->left, steps, after, &had);
  t.settle_at = t.unadmitted_settle_at = batch_within(after);
  if (past && !quiet) {
    if (had > m->budget / 2) call_budget_spent_at_once(steps, had);
    call_budget_spent();
  }
}

// Makes `meter` this thread's meter, settling what was pending on the old one.
inline void switch_meter(CallMeter* meter) {
  ThreadCharges& t = t_charges;
  if (t.meter != nullptr && t.pending != 0) settle(t, true);
  t.meter = meter;
  t.pending = t.unadmitted = t.paid_run = 0;
  reset_settle_at(t);
}

}  // namespace detail

// The meter of the call running on this thread, or null.
inline CallMeter* current_call_meter() { return detail::t_charges.meter; }

// Marks this thread as running a pool task for the scope's life.
class PoolTask {
 public:
  PoolTask() : saved_(detail::t_charges.in_pool_task) { detail::t_charges.in_pool_task = true; }
  ~PoolTask() { detail::t_charges.in_pool_task = saved_; }
  PoolTask(const PoolTask&) = delete;
  PoolTask& operator=(const PoolTask&) = delete;

 private:
  bool saved_;
};

// Makes `meter` this thread's meter for the scope's life (the pool's tasks).
class AdoptCallMeter {
 public:
  explicit AdoptCallMeter(CallMeter* meter) : saved_(detail::t_charges.meter) { detail::switch_meter(meter); }
  ~AdoptCallMeter() { detail::switch_meter(saved_); }
  AdoptCallMeter(const AdoptCallMeter&) = delete;
  AdoptCallMeter& operator=(const AdoptCallMeter&) = delete;

 private:
  CallMeter* saved_;
};

// What an Admitted scope does once the call's admitted work reaches the
// ceiling: refuse the call at its next charge, or go on so that the module,
// polling ceiling_reached() at each pass, answers its own limit status.
// (Stopping holds only where no refusing scope is open around it.)
enum class AtCeiling { refuse, stop };

// True once the admitted work of the call running on this thread has
// reached the ceiling.
inline bool ceiling_reached() {
  const detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return false;
  const uint64_t left = t.meter->admitted_left.load(std::memory_order_relaxed);
  return left <= (t.meter->admitted.load(std::memory_order_relaxed) != 0 ? t.pending : 0);
}

// Work a bound of the module's own contract admits runs to the end of that
// bound or of the ceiling: charges made inside this scope, by this thread or
// the pool tasks it starts, count against the call's budget (down to zero)
// without ever failing it, and against the ceiling. A caller that loops over
// such work fails at its own next charge once the budget is spent.
class Admitted {
 public:
  explicit Admitted(AtCeiling at = AtCeiling::refuse)
      : meter_(detail::t_charges.meter), refusing_(at == AtCeiling::refuse) {
    assert(!detail::t_charges.in_pool_task && "a pool task opens no Admitted scope: open it before the loop");
    if (meter_ == nullptr) return;
    detail::ThreadCharges& t = detail::t_charges;
    if (t.pending != 0) detail::settle(t, false);  // the work before it is not admitted
    if (meter_->admitted.load(std::memory_order_relaxed) == 0)
      meter_->unadmitted_left.store(meter_->left.load(std::memory_order_relaxed), std::memory_order_relaxed);
    meter_->admitted.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    meter_->ran_admitted.store(true, std::memory_order_relaxed);
#endif
    if (refusing_) meter_->refusing.fetch_add(1, std::memory_order_relaxed);
    detail::reset_settle_at(t);
  }
  ~Admitted() {
    if (meter_ == nullptr) return;
    detail::ThreadCharges& t = detail::t_charges;
    if (t.meter == meter_ && t.pending != 0) detail::settle(t, true);
    if (refusing_) meter_->refusing.fetch_sub(1, std::memory_order_relaxed);
#ifndef NDEBUG
    if (meter_->admitted.fetch_sub(1, std::memory_order_relaxed) == 1)
      meter_->admitted_closed.store(true, std::memory_order_relaxed);
#else
    meter_->admitted.fetch_sub(1, std::memory_order_relaxed);
#endif
    if (t.meter == meter_) detail::reset_settle_at(t);
  }
  Admitted(const Admitted&) = delete;
  Admitted& operator=(const Admitted&) = delete;

  bool ceiling_reached() const { return guard::ceiling_reached(); }

 private:
  CallMeter* meter_;
  bool refusing_;
};

// Opens a meter of the whole call budget and ceiling (4,096 times less under
// fuzzing limits) unless this thread already runs inside a call, whose meter
// then goes on counting. Tests pass smaller ones.
class CallScope {
 public:
  CallScope() : CallScope(work_budget(kCallBudget)) {}
  explicit CallScope(uint64_t budget) : CallScope(budget, work_budget(kAdmittedCeiling)) {}
  CallScope(uint64_t budget, uint64_t ceiling) : owner_(detail::t_charges.meter == nullptr) {
    if (owner_) {
      const uint64_t arrival = detail::request_arrival_ns.exchange(0, std::memory_order_relaxed);
      meter_.cpu_start_ns = arrival != 0 ? arrival : process_cpu_ns();
      meter_.passed_before_ns = detail::request_passed_ns.exchange(0, std::memory_order_relaxed);
      meter_.budget = budget;
      meter_.left.store(budget, std::memory_order_relaxed);
      meter_.admitted_left.store(ceiling, std::memory_order_relaxed);
      detail::switch_meter(&meter_);
      if (meter_.passed_before_ns != 0) {
        // Passed already: the call's first charge settles and reads the clock.
        meter_.settles.store(kSettlesPerClock - 1, std::memory_order_relaxed);
        detail::t_charges.settle_at = 1;
      }
    }
  }
  ~CallScope() {
    if (owner_) detail::switch_meter(nullptr);
  }
  // The call's reply goes inside another holding `bytes` around it.
  void set_enclosing_reply_bytes(uint64_t bytes) {
    if (owner_) meter_.enclosing_reply_bytes = bytes;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallMeter meter_;
  bool owner_;
};

// Counts steps against the running call's budget.
inline void charge(uint64_t steps) {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return;
#ifndef NDEBUG
  if (steps != 0) detail::check_charge_after_scopes(*t.meter);
#endif
  t.pending = steps > UINT64_MAX - t.pending ? UINT64_MAX : t.pending + steps;
  if (t.pending >= t.settle_at) detail::settle(t, false);
}
inline void charge(uint64_t count, uint64_t steps_each) { charge(saturating_product(count, steps_each)); }
inline void charge(uint64_t a, uint64_t b, uint64_t c) { charge(saturating_product(saturating_product(a, b), c)); }
// Counts steps of work inside an Admitted scope that its bound does not
// cover: like any work there they count against the ceiling, and they fail
// the call once they pass what its budget had when it was admitted.
// Outside a scope, the same as charge().
inline void charge_unadmitted(uint64_t steps) {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return;
#ifndef NDEBUG
  if (steps != 0) detail::check_charge_after_scopes(*t.meter);
#endif
  t.pending = steps > UINT64_MAX - t.pending ? UINT64_MAX : t.pending + steps;
  t.unadmitted = steps > UINT64_MAX - t.unadmitted ? UINT64_MAX : t.unadmitted + steps;
  if (t.pending >= t.settle_at || t.unadmitted >= t.unadmitted_settle_at) detail::settle(t, false);
}
// Takes this thread's pending steps from the meter now (failing past the
// budget): a pool task settles before it counts as done, and so counts as a
// settle of its call even when its work was paid before it ran.
inline void settle_charges() {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return;
  if (t.pending != 0) {
    t.paid_run = 0;
    detail::settle(t, false);
  } else if (t.paid_run != 0) {
    t.paid_run = 0;
    detail::check_cpu_backstop(*t.meter, t.meter->admitted.load(std::memory_order_relaxed) != 0);
  }
}

// A kernel whose work was charged before it began (a product paid whole)
// reports each block or row panel it finishes with the block's steps: every
// kChargeBatch of them count as a settle of the call, so the backstop's
// clock is read as often as for work charged as it goes. Nothing is taken
// from the budget.
inline void settle_paid(uint64_t steps) {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return;
  t.paid_run = steps > UINT64_MAX - t.paid_run ? UINT64_MAX : t.paid_run + steps;
  if (t.paid_run < kChargeBatch) return;
  const uint64_t settles = t.paid_run / kChargeBatch;
  t.paid_run %= kChargeBatch;
  detail::check_cpu_backstop(*t.meter, t.meter->admitted.load(std::memory_order_relaxed) != 0, settles);
}

// The passes of a loop paid before it began (one charge for all of them):
// call pass() as each ends, and every kChargeBatch steps of them settle as
// the loop runs, so that the backstop's clock is read as for work charged
// as it goes.
class PaidPasses {
 public:
  explicit PaidPasses(uint64_t steps_each)
      : steps_(steps_each == 0 ? 1 : steps_each),
        every_(kChargeBatch / steps_ == 0 ? 1 : kChargeBatch / steps_),
        left_(every_) {}
  PaidPasses(const PaidPasses&) = delete;
  PaidPasses& operator=(const PaidPasses&) = delete;

  void pass() {
    if (--left_ == 0) {
      left_ = every_;
      settle_paid(every_ * steps_);
    }
  }

 private:
  uint64_t steps_, every_, left_;
};

// The comparisons of a sort paid before it began (std::sort, stable_sort,
// nth_element): pass it less_than(less) and every kChargeBatch steps of
// comparisons settle as the sort runs. The comparisons, and so the order,
// are those of `less`.
class PaidComparisons {
 public:
  explicit PaidComparisons(uint64_t steps_each) : paid_(steps_each) {}

  template <class Less>
  auto less_than(Less less) {
    return [this, less](const auto& a, const auto& b) {
      paid_.pass();
      return less(a, b);
    };
  }

 private:
  PaidPasses paid_;
};

// Reads the backstop's clock now for the running call (a step that charges
// nothing but may take long, such as decoding a large argument text).
inline void check_cpu_backstop_now() {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return;
  detail::check_cpu_backstop(*t.meter, t.meter->admitted.load(std::memory_order_relaxed) != 0, kSettlesPerClock);
}

// The bytes of text a step that charges nothing walks between looks.
inline constexpr std::size_t kLookBytes = std::size_t{1} << 20;

// A look at the call backstop before the request's first call opens (a
// long walk over its text): past it, that call is refused at its first look.
// Inside a call, or once the request's first call has opened, nothing.
inline void look_before_call() {
  if (detail::t_charges.meter != nullptr) return;
  const uint64_t arrival = detail::request_arrival_ns.load(std::memory_order_relaxed);
  if (arrival == 0 || detail::request_passed_ns.load(std::memory_order_relaxed) != 0) return;
  const uint64_t now = process_cpu_ns();
  const uint64_t used = now > arrival ? now - arrival : 0;
  if (used > cpu_backstop_ns()) detail::request_passed_ns.store(used, std::memory_order_relaxed);
}

// Whether a look before the request's first call found the backstop passed.
inline bool passed_before_call() { return detail::request_passed_ns.load(std::memory_order_relaxed) != 0; }

// For a request that opens no call: refused as a call would be at its first
// look when a look before it found the backstop passed.
inline void refuse_if_passed_before_call() {
  const uint64_t used = detail::request_passed_ns.exchange(0, std::memory_order_relaxed);
  if (used != 0) detail::cpu_backstop_passed(used, cpu_backstop_ns(), false);
}

// How often the running call has read the backstop's clock (0 outside a call).
inline uint64_t call_clock_reads() {
  const CallMeter* m = detail::t_charges.meter;
  return m == nullptr ? 0 : m->clock_reads.load(std::memory_order_relaxed);
}

// After a join: the other threads' charges have moved the meter, so this
// thread settles next by what the meter has left now.
inline void resume_after_join() {
  detail::ThreadCharges& t = detail::t_charges;
  if (t.meter != nullptr) detail::reset_settle_at(t);
}

// Steps the running call may still take (UINT64_MAX outside a call).
inline uint64_t call_steps_left() {
  const detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr) return UINT64_MAX;
  const uint64_t left = t.meter->left.load(std::memory_order_relaxed);
  return left > t.pending ? left - t.pending : 0;
}

// Refuses at once, as the budget would, work certain before it starts
// (steps in all) that the running call's budget cannot hold, charging
// nothing: the work charges as it runs. For a call that would otherwise
// allocate and fill for that work before the charge that refuses it.
// Inside admitted work, nothing.
inline void require_steps(uint64_t steps) {
  const detail::ThreadCharges& t = detail::t_charges;
  if (t.meter == nullptr || t.meter->admitted.load(std::memory_order_relaxed) != 0) return;
  const uint64_t left = call_steps_left();
  if (steps <= left) return;
  if (left > t.meter->budget / 2) detail::call_budget_spent_at_once(steps, left);
  detail::call_budget_spent();
}

// A loop with no cap of its own: passes(kNoCap, steps).
inline constexpr int64_t kNoCap = std::numeric_limits<int64_t>::max();

// The passes first .. last - 1 of a loop, each paying steps_per_pass as it
// begins (see the top of this file).
template <class I>
class Passes {
  static_assert(std::is_integral_v<I>);

 public:
  class iterator {
   public:
    I operator*() const { return i_; }
    iterator& operator++() {
      if (++i_ < last_) charge(steps_);
      return *this;
    }
    bool operator!=(const iterator& other) const { return i_ < other.i_; }
    bool operator==(const iterator& other) const { return !(*this != other); }

   private:
    friend class Passes;
    iterator(I i, I last, uint64_t steps) : i_(i), last_(last), steps_(steps) {}
    I i_, last_;
    uint64_t steps_;
  };

  Passes(I first, I last, uint64_t steps_per_pass)
      : first_(first), last_(last < first ? first : last), steps_(steps_per_pass) {}
  iterator begin() const {
    if (first_ < last_) charge(steps_);
    return iterator(first_, last_, steps_);
  }
  iterator end() const { return iterator(last_, last_, 0); }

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
