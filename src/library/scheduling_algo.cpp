// Module scheduling_algo: CPU scheduling simulations on an integer clock
// and measures of their schedules. Rows are [arrival, burst, priority];
// schedule rows [process, start, completion, waiting], round-robin rows
// [process, completion, waiting]. Input outside the supported range, rows
// shorter than the fields read and clock arithmetic that would overflow an
// Int answer the generic failure.
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/work_meter.h"

namespace vorn::lib::scheduling_algo {

namespace {

using Rows = std::vector<std::vector<int64_t>>;

constexpr int64_t kInt32Max = 2147483647;

void need_fields(const Rows& rows, std::size_t fields) {
  for (const auto& r : rows)
    if (r.size() < fields) fail("row shorter than the fields read");
}

// A schedule row is a 4-field [process, start, completion, waiting] row or
// a 3-field round-robin [process, completion, waiting] row.
void need_schedule_rows(const Rows& rows) {
  for (const auto& r : rows)
    if (r.size() < 3) fail("schedule rows must hold 3 or 4 fields, got " + std::to_string(r.size()));
}

void need_positive_total(int64_t total) {
  if (total <= 0) fail("total time must be positive, got " + std::to_string(total));
}

int64_t add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) fail("clock overflow");
  return r;
}

int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) fail("clock overflow");
  return r;
}

// Row indices by key, smallest first: a selection sort whose swaps may
// reorder equal keys. The scans are paid before the first; each reports as
// it ends, so that the CPU backstop looks (a row's key may be a cache miss).
std::vector<std::size_t> selection_order(const Rows& rows, std::size_t field) {
  const std::size_t n = rows.size();
  guard::charge(n, n);
  std::vector<std::size_t> idx(n);
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < n; ++j)
      if (rows[idx[j]][field] < rows[idx[best]][field]) best = j;
    if (best != i) std::swap(idx[i], idx[best]);
    guard::settle_paid(n - i);
  }
  return idx;
}

// Non-preemptive selection by the key field, lowest index on a tie.
Rows run_selected(const Rows& procs, std::size_t key) {
  const std::size_t n = procs.size();
  need_fields(procs, key + 1);
  for (const auto& p : procs)
    if (p[0] > kInt32Max || p[key] >= kInt32Max) fail("value outside the supported range");
  guard::charge(n, 2 * n + 2);
  Rows out;
  out.reserve(n);
  std::vector<bool> done(n, false);
  int64_t clock = 0;
  while (out.size() < n) {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i] && procs[i][0] <= clock && (best == n || procs[i][key] < procs[best][key])) best = i;
    if (best == n) {
      int64_t next = INT64_MAX;
      for (std::size_t i = 0; i < n; ++i)
        if (!done[i] && procs[i][0] < next) next = procs[i][0];
      clock = next;
      continue;
    }
    const int64_t completion = add(clock, procs[best][1]);
    out.push_back({static_cast<int64_t>(best), clock, completion, sub(clock, procs[best][0])});
    done[best] = true;
    clock = completion;
    guard::settle_paid(2 * n + 2);  // paid above, as selection_order's scans
  }
  return out;
}

}  // namespace

// Simulates first-come-first-served CPU scheduling of processes given as rows [arrival, burst, ...]
// on an integer clock, in order of arrival (a selection sort, so equal arrivals may be reordered);
// the CPU idles until the next arrival. A row shorter than 2 fields or a clock that overflows an
// Int is refused (the generic failure).
// Returns: one row [process (0-based input index), start, completion, waiting] per process, in run
// order.
Rows fcfs(const Rows& procs) {
  need_fields(procs, 2);
  Rows out;
  out.reserve(procs.size());
  int64_t clock = 0;
  for (std::size_t p : selection_order(procs, 0)) {
    const int64_t arrival = procs[p][0];
    const int64_t start = clock > arrival ? clock : arrival;
    const int64_t completion = add(start, procs[p][1]);
    out.push_back({static_cast<int64_t>(p), start, completion, sub(start, arrival)});
    clock = completion;
  }
  return out;
}

// Simulates non-preemptive shortest-job-first scheduling of rows [arrival, burst, ...]: whenever
// the CPU is free, the arrived process with the shortest burst runs (lowest index on a tie); the
// CPU idles until the next arrival. Arrivals above 2^31 - 1, bursts of 2^31 - 1 or more, short rows
// or clock overflow are refused (the generic failure).
// Returns: one row [process (0-based index), start, completion, waiting] per process, in run order.
Rows sjf(const Rows& procs) { return run_selected(procs, 1); }

// Simulates non-preemptive priority scheduling of rows [arrival, burst, priority]: whenever the CPU
// is free, the arrived process with the lowest priority number runs (lowest index on a tie).
// Arrivals above 2^31 - 1, priorities of 2^31 - 1 or more, rows shorter than 3 fields or clock
// overflow are refused (the generic failure).
// Returns: one row [process (0-based index), start, completion, waiting] per process, in run order.
Rows priority_scheduling(const Rows& procs) { return run_selected(procs, 2); }

// Simulates round-robin scheduling of rows [arrival, burst, ...] with the given time quantum: a
// ready queue in arrival order, newly arrived processes queued before the preempted one. No process
// answers []; a quantum below 1, a burst below 1, an arrival above 2^31 - 1, a short row or clock
// overflow is refused (the generic failure).
// Returns: one row [process (0-based index), completion, waiting] per process, in input order,
// waiting = completion - arrival - burst.
Rows round_robin(const Rows& procs, int64_t quantum) {
  if (quantum < 1) fail("quantum must be at least 1, got " + std::to_string(quantum));
  if (procs.empty()) return {};
  need_fields(procs, 2);
  for (const auto& p : procs)
    if (p[0] > kInt32Max || p[1] < 1) fail("value outside the supported range");
  const std::size_t n = procs.size();
  std::vector<int64_t> remaining(n), completion(n, 0), waiting(n, 0);
  std::vector<bool> queued(n, false);
  for (std::size_t i = 0; i < n; ++i) remaining[i] = procs[i][1];
  std::deque<std::size_t> ready;
  // Every slice scans the processes at most three times.
  uint64_t slices = 0;
  for (const auto& p : procs) {
    const uint64_t more = static_cast<uint64_t>((p[1] - 1) / quantum) + 1;
    slices = more > UINT64_MAX - slices ? UINT64_MAX : slices + more;
  }
  guard::charge(slices, 3 * n + 1);
  int64_t clock = 0;
  std::size_t finished = 0;
  auto admit = [&] {
    for (std::size_t i = 0; i < n; ++i)
      if (!queued[i] && procs[i][0] <= clock && remaining[i] > 0) {
        ready.push_back(i);
        queued[i] = true;
      }
  };
  while (finished < n) {
    admit();
    if (ready.empty()) {
      int64_t next = INT64_MAX;
      for (std::size_t i = 0; i < n; ++i)
        if (remaining[i] > 0 && procs[i][0] < next) next = procs[i][0];
      clock = next;
      admit();
    }
    const std::size_t p = ready.front();
    ready.pop_front();
    const int64_t run = remaining[p] < quantum ? remaining[p] : quantum;
    clock = add(clock, run);
    remaining[p] -= run;
    admit();
    if (remaining[p] == 0) {
      completion[p] = clock;
      waiting[p] = sub(clock, add(procs[p][0], procs[p][1]));
      ++finished;
    } else {
      ready.push_back(p);
    }
  }
  Rows out(n);
  for (std::size_t p = 0; p < n; ++p) out[p] = {static_cast<int64_t>(p), completion[p], waiting[p]};
  return out;
}

// The mean waiting time of a schedule: the mean of the last field of each row (the waiting column
// of the rows of `scheduling_algo.fcfs`, `scheduling_algo.sjf`, `scheduling_algo.priority_scheduling`
// and `scheduling_algo.round_robin`). No rows (a mean of nothing) or an empty row is refused (the
// generic failure).
// Returns: the mean waiting time, in clock units.
double avg_wait_time(const Rows& rows) {
  if (rows.empty()) fail("rows must not be empty");
  need_fields(rows, 1);
  double s = 0.0;
  for (const auto& r : rows) s += static_cast<double>(r.back());
  return s / static_cast<double>(rows.size());
}

namespace {
// a - b + c with the Int wrap-around.
int64_t wrap_sum(int64_t a, int64_t b, int64_t c) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b) + static_cast<uint64_t>(c));
}
}  // namespace

// The mean turnaround time of a schedule: per 4-field row [process, start, completion, waiting]
// completion - start + waiting, per 3-field round-robin row its completion (arrival taken as 0);
// fields past the fourth are not read. No rows, or a row of fewer than 3 fields, is refused.
// Returns: the mean turnaround, in clock units.
double avg_turnaround(const Rows& rows) {
  if (rows.empty()) fail("rows must not be empty");
  need_schedule_rows(rows);
  double s = 0.0;
  for (const auto& r : rows) {
    if (r.size() >= 4)
      s += static_cast<double>(wrap_sum(r[2], r[1], r[3]));
    else if (r.size() == 3)
      s += static_cast<double>(r[1]);
  }
  return s / static_cast<double>(rows.size());
}

// The throughput of a schedule, the number of rows (processes completed) over the total time. total
// <= 0 is refused.
// Returns: processes per clock unit.
double throughput(const Rows& rows, int64_t total) {
  need_positive_total(total);
  return static_cast<double>(rows.size()) / static_cast<double>(total);
}

// The CPU utilisation of a schedule: the busy time (completion - start per 4-field row, completion
// - waiting per 3-field row; fields past the fourth are not read) over the total time. total <= 0,
// or a row of fewer than 3 fields, is refused.
// Returns: the busy fraction (1.0 = always busy).
double cpu_utilization(const Rows& rows, int64_t total) {
  need_positive_total(total);
  need_schedule_rows(rows);
  double s = 0.0;
  for (const auto& r : rows) {
    if (r.size() >= 4)
      s += static_cast<double>(wrap_sum(r[2], r[1], 0));
    else if (r.size() == 3)
      s += static_cast<double>(wrap_sum(r[1], r[2], 0));
  }
  return s / static_cast<double>(total);
}

// The run order of a schedule for a Gantt chart: the process field of each row, ordered by start
// time (field 1; a selection sort, so equal starts may be reordered). No rows answer []; a short
// row is refused (the generic failure).
// Returns: the process numbers in order of start.
std::vector<int64_t> gantt_chart(const Rows& rows) {
  if (rows.empty()) return {};
  if (rows.size() == 1) {
    need_fields(rows, 1);
    return {rows[0][0]};
  }
  need_fields(rows, 2);
  std::vector<int64_t> out;
  out.reserve(rows.size());
  for (std::size_t i : selection_order(rows, 1)) out.push_back(rows[i][0]);
  return out;
}

const Module& module() {
  static const Module m{"scheduling_algo", {
      fn("fcfs", &fcfs),
      fn("sjf", &sjf),
      fn("priority_scheduling", &priority_scheduling),
      fn("round_robin", &round_robin),
      fn("avg_wait_time", &avg_wait_time),
      fn("avg_turnaround", &avg_turnaround),
      fn("throughput", &throughput),
      fn("cpu_utilization", &cpu_utilization),
      fn("gantt_chart", &gantt_chart),
  }};
  return m;
}

}  // namespace vorn::lib::scheduling_algo
