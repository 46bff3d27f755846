// Module optimization.scheduling: job shops and resource-constrained projects
// (RCPSP) given as flat lists. Lower bounds, audits of caller schedules, the
// semi-active schedule of given machine orders, a seeded tabu search for the
// job shop and serial schedule generation for projects.
//
// What holds for every function here:
// - Bad input never raises: a rejection is the status in the record's first
//   field, every other field at its failure value (the struct defaults).
// - The instance checks bound every count (at most 2^21 items, resources,
//   demands or pairs) before anything is sized by it.
// - One call spends at most 2^27 units of counted work; past that it answers
//   work_budget_exceeded_no_verdict (139), or, for a search, returns the best
//   schedule finished so far.
// - The searches draw only keyed Philox words under the caller's seed, so
//   equal arguments give equal records.
// - Times are compared with tolerances relative to the magnitudes involved,
//   in the order of operations written at each comparison (fused where the
//   comparison says fma).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/philox.h"
#include "core/reply_text.h"
#include "library/lp/core.h"
#include "library/graph/core.h"
#include "library/optimization/contract.h"
#include "numeric/heap.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization::scheduling {

using FL = std::vector<double>;
using IL = std::vector<int64_t>;

// ---- Records (defaults are the failure values) --------------------------------

struct JobShopBound {
  int64_t status = 0;
  bool ok = false;
  double lower_bound = -1.0;
  double job_bound = -1.0;
  double machine_bound = -1.0;
  int64_t critical_job = -1;
  int64_t critical_machine = -1;
  int64_t n_operations = 0;
  double total_work = -1.0;
};
VORN_RECORD(JobShopBound, status, ok, lower_bound, job_bound, machine_bound, critical_job, critical_machine,
            n_operations, total_work)

struct JobShopAudit {
  int64_t status = 0;
  bool feasible = false;
  int64_t violation = 0;
  int64_t violation_count = 0;
  int64_t first_op = -1;
  int64_t second_op = -1;
  int64_t machine = -1;
  bool has_amount = false;
  double violation_time = -1.0;
  double violation_amount = -1.0;
  bool measured = false;
  double makespan = -1.0;
  int64_t n_operations = 0;
};
VORN_RECORD(JobShopAudit, status, feasible, violation, violation_count, first_op, second_op, machine, has_amount,
            violation_time, violation_amount, measured, makespan, n_operations)

struct JobShopSchedule {
  int64_t status = 0;
  bool ok = false;
  bool schedule_found = false;
  bool schedule_verified = false;
  double makespan = -1.0;
  bool makespan_known = false;
  double lower_bound = -1.0;
  bool bound_known = false;
  double gap = -1.0;
  bool optimal = false;
  int64_t cycle_op = -1;
  int64_t ordered_ops = 0;
  int64_t n_operations = 0;
  FL starts;
  IL critical_path;
  IL machine_positions;
};
VORN_RECORD(JobShopSchedule, status, ok, schedule_found, schedule_verified, makespan, makespan_known, lower_bound,
            bound_known, gap, optimal, cycle_op, ordered_ops, n_operations, starts, critical_path, machine_positions)

struct JobShopResult {
  int64_t status = 0;
  bool ok = false;
  bool schedule_found = false;
  bool schedule_verified = false;
  double makespan = -1.0;
  bool makespan_known = false;
  double lower_bound = -1.0;
  bool bound_known = false;
  double gap = -1.0;
  bool has_relative_gap = false;
  double relative_gap = -1.0;
  bool optimal = false;
  double initial_makespan = -1.0;
  int64_t iterations = 0;
  int64_t evaluated_moves = 0;
  int64_t improvements = 0;
  int64_t cyclic_moves = 0;
  int64_t restarts = 0;
  bool iteration_limit_hit = false;
  bool budget_exhausted = false;
  bool neighbourhood_empty = false;
  int64_t n_operations = 0;
  FL starts;
  IL critical_path;
  IL machine_positions;
};
VORN_RECORD(JobShopResult, status, ok, schedule_found, schedule_verified, makespan, makespan_known, lower_bound,
            bound_known, gap, has_relative_gap, relative_gap, optimal, initial_makespan, iterations, evaluated_moves,
            improvements, cyclic_moves, restarts, iteration_limit_hit, budget_exhausted, neighbourhood_empty,
            n_operations, starts, critical_path, machine_positions)

struct RcpspBound {
  int64_t status = 0;
  bool ok = false;
  double lower_bound = -1.0;
  double critical_path_bound = -1.0;
  bool has_resource_bound = false;
  double resource_bound = -1.0;
  int64_t critical_resource = -1;
  int64_t cycle_activity = -1;
  int64_t ordered_activities = 0;
  int64_t n_activities = 0;
  IL critical_path;
};
VORN_RECORD(RcpspBound, status, ok, lower_bound, critical_path_bound, has_resource_bound, resource_bound,
            critical_resource, cycle_activity, ordered_activities, n_activities, critical_path)

struct RcpspAudit {
  int64_t status = 0;
  bool feasible = false;
  int64_t violation = 0;
  int64_t violation_count = 0;
  int64_t first_activity = -1;
  int64_t second_activity = -1;
  int64_t resource = -1;
  bool has_amount = false;
  double violation_time = -1.0;
  double violation_amount = -1.0;
  bool measured = false;
  double makespan = -1.0;
  int64_t n_activities = 0;
};
VORN_RECORD(RcpspAudit, status, feasible, violation, violation_count, first_activity, second_activity, resource,
            has_amount, violation_time, violation_amount, measured, makespan, n_activities)

struct RcpspPeak {
  int64_t status = 0;
  int64_t n_resources = 0;
  int64_t over_capacity_count = 0;
  bool ok = false;
  double makespan = -1.0;
  FL peak_usage;
  FL peak_time;
  IL over_capacity;
};
VORN_RECORD(RcpspPeak, status, n_resources, over_capacity_count, ok, makespan, peak_usage, peak_time, over_capacity)

struct RcpspResult {
  int64_t status = 0;
  bool ok = false;
  bool schedule_verified = false;
  bool makespan_known = false;
  double makespan = -1.0;
  bool bound_known = false;
  double lower_bound = -1.0;
  double critical_path_bound = -1.0;
  bool has_resource_bound = false;
  double resource_bound = -1.0;
  bool gap_known = false;
  double gap = -1.0;
  bool has_relative_gap = false;
  double relative_gap = -1.0;
  bool optimal = false;
  double first_pass_makespan = -1.0;
  int64_t passes = 0;
  int64_t improvements = 0;
  int64_t random_passes_run = 0;
  bool budget_exhausted = false;
  bool pass_limit_reached = false;
  int64_t delayed_activity = -1;
  int64_t overloading_activity = -1;
  int64_t overloaded_resource = -1;
  int64_t cycle_activity = -1;
  int64_t n_activities = 0;
  FL starts;
  IL activity_list;
  IL critical_chain;
};
VORN_RECORD(RcpspResult, status, ok, schedule_verified, makespan_known, makespan, bound_known, lower_bound,
            critical_path_bound, has_resource_bound, resource_bound, gap_known, gap, has_relative_gap, relative_gap,
            optimal, first_pass_makespan, passes, improvements, random_passes_run, budget_exhausted, pass_limit_reached,
            delayed_activity, overloading_activity, overloaded_resource, cycle_activity, n_activities, starts,
            activity_list, critical_chain)

namespace {

constexpr uint64_t kBudget = uint64_t{1} << 27;
constexpr uint64_t kMaxCount = uint64_t{1} << 26;  // jobs, operations per job; n and R before forming n x R
constexpr uint64_t kMaxSize = uint64_t{1} << 21;   // items, machines, resources, demands, pairs
constexpr int64_t kMaxIterations = int64_t{1} << 20;
constexpr int64_t kMaxTenure = 4096;
constexpr double kTimeFactor = 1025.0 * 0x1p-52;

uint64_t budget() { return guard::work_budget(kBudget); }

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// The larger magnitude of the finite ones among a and b (0 when neither is).
double scale(double a, double b) {
  double s = 0.0;
  if (std::isfinite(a)) s = std::fabs(a);
  if (std::isfinite(b) && std::fabs(b) > s) s = std::fabs(b);
  return s;
}
double tol(double factor, double a, double b) { return factor * scale(a, b); }
// (n + k) x 2^-52 in Float64.
double count_factor(std::size_t n, int k) { return static_cast<double>(n + static_cast<std::size_t>(k)) * 0x1p-52; }

bool bad_amount(double x) { return !(x >= 0.0) || !std::isfinite(x); }

// Seeds: a negative seed s keys as 2^63 + (-s - 1), never colliding with s >= 0.
uint64_t seed_key(int64_t seed) {
  const auto u = static_cast<uint64_t>(seed);
  return seed >= 0 ? u : (~u | (uint64_t{1} << 63));
}
uint64_t stream_id(std::string_view name) { return fnv::seeded_fnv1a64(name, 0) % 65527u + 8u; }

// A record whose lists could not be written in one reply frame is refused
// (the generic failure) instead of answered.

// ---- Shared audit state -----------------------------------------------------------

struct Audit {
  int64_t status = 0;
  bool feasible = false;
  int64_t violation = 0, count = 0, first = -1, second = -1, resource = -1;
  bool has_amount = false;
  double time = -1.0, amount = -1.0;
  bool measured = false;
  double makespan = -1.0;
  int64_t items = 0;
};

JobShopAudit jobshop_record(const Audit& a) {
  return JobShopAudit{a.status,     a.feasible, a.violation, a.count,    a.first,    a.second, a.resource,
                      a.has_amount, a.time,     a.amount,    a.measured, a.makespan, a.items};
}
RcpspAudit rcpsp_record(const Audit& a) {
  return RcpspAudit{a.status,     a.feasible, a.violation, a.count,    a.first,    a.second, a.resource,
                    a.has_amount, a.time,     a.amount,    a.measured, a.makespan, a.items};
}

// Largest start + duration, from 0.0.
double makespan_of(const FL& d, const FL& starts) {
  double ms = 0.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const double e = starts[i] + d[i];
    if (e > ms) ms = e;
  }
  return ms;
}

// Start-time scans shared by both audits: true when one decided the audit.
bool bad_start(Audit& a, const FL& starts, const IL* machines) {
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (!std::isfinite(starts[i])) {
      a.status = sched_code::audited_schedule_violates_a_constraint;
      a.violation = 1;
      a.count = 1;
      a.first = static_cast<int64_t>(i);
      if (machines) a.resource = (*machines)[i];
      return true;
    }
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (starts[i] < 0.0) {
      a.status = sched_code::audited_schedule_violates_a_constraint;
      a.violation = 2;
      a.count = 1;
      a.first = static_cast<int64_t>(i);
      if (machines) a.resource = (*machines)[i];
      a.has_amount = true;
      a.time = starts[i];
      a.amount = -starts[i];
      return true;
    }
  return false;
}

// The audit's verdict once its passes ran: `recorded` holds the reported
// violation's fields.
void settle(Audit& a, const Audit& recorded, double largest) {
  if (a.count > 0) {
    a.status = sched_code::audited_schedule_violates_a_constraint;
    a.violation = recorded.violation;
    a.first = recorded.first;
    a.second = recorded.second;
    a.resource = recorded.resource;
    a.has_amount = true;
    a.time = recorded.time;
    a.amount = largest;
  } else {
    a.status = model_code::ok;
    a.feasible = true;
    a.amount = 0.0;
  }
}

// Budget exceeded: the fields found so far, no verdict.
void interrupt(Audit& a, const Audit& recorded, double largest) {
  a.status = sched_code::work_budget_exceeded_no_verdict;
  a.first = recorded.first;
  a.second = recorded.second;
  a.resource = recorded.resource;
  a.amount = largest;
}

// ---- Job shop ---------------------------------------------------------------------

int64_t jobshop_instance_check(const FL& d, const IL& mach, int64_t n_jobs, int64_t ops, int64_t n_machines) {
  if (n_jobs <= 0 || ops <= 0 || n_machines <= 0) return sched_code::nothing_to_schedule;
  const auto nj = static_cast<uint64_t>(n_jobs), no = static_cast<uint64_t>(ops),
             nm = static_cast<uint64_t>(n_machines);
  if (nj > kMaxCount || no > kMaxCount || d.size() != nj * no || mach.size() != d.size()) return model_code::parallel_arrays_length_mismatch;
  const uint64_t n = d.size();
  if (n > kMaxSize || nm > kMaxSize || n + nm > kMaxSize) return model_code::dimension_too_large;
  for (std::size_t i = 0; i < d.size(); ++i)
    if (bad_amount(d[i]) || mach[i] < 0 || mach[i] >= n_machines) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  double sum = 0.0;
  for (double x : d) sum += x;
  return std::isfinite(sum) ? model_code::ok : sched_code::invalid_duration_demand_capacity_index_or_parameter;
}

// Operations grouped by machine, ascending within a machine (stable counting sort).
struct Buckets {
  IL start;  // n_machines + 1 offsets
  IL ops;
};

Buckets bucket_by_machine(const IL& mach, std::size_t n, int64_t n_machines) {
  Buckets b;
  b.start.assign(at(n_machines) + 1, 0);
  for (std::size_t o = 0; o < n; ++o) ++b.start[at(mach[o]) + 1];
  for (std::size_t m = 0; m < at(n_machines); ++m) b.start[m + 1] += b.start[m];
  IL cursor(b.start.begin(), b.start.end() - 1);
  b.ops.assign(n, 0);
  for (std::size_t o = 0; o < n; ++o) b.ops[at(cursor[at(mach[o])]++)] = static_cast<int64_t>(o);
  return b;
}

JobShopBound jobshop_bound(const FL& d, const IL& mach, int64_t n_jobs, int64_t ops, int64_t n_machines) {
  JobShopBound b;
  const std::size_t per = at(ops);
  for (std::size_t j = 0; j < at(n_jobs); ++j) {
    double sum = 0.0;
    for (std::size_t k = 0; k < per; ++k) sum += d[j * per + k];
    if (j == 0 || sum > b.job_bound) {
      b.job_bound = sum;
      b.critical_job = static_cast<int64_t>(j);
    }
  }
  FL load(at(n_machines), 0.0);
  double total = 0.0;
  for (std::size_t o = 0; o < d.size(); ++o) {
    load[at(mach[o])] += d[o];
    total += d[o];
  }
  for (std::size_t m = 0; m < load.size(); ++m)
    if (m == 0 || load[m] > b.machine_bound) {
      b.machine_bound = load[m];
      b.critical_machine = static_cast<int64_t>(m);
    }
  b.ok = true;
  b.lower_bound = b.machine_bound > b.job_bound ? b.machine_bound : b.job_bound;
  b.n_operations = static_cast<int64_t>(d.size());
  b.total_work = total;
  return b;
}

// Audit of start times on an instance that passed its check.
Audit jobshop_audit(const FL& d, const IL& mach, int64_t ops, int64_t n_machines, const FL& starts) {
  Audit a;
  const std::size_t n = d.size();
  a.items = static_cast<int64_t>(n);
  if (starts.size() != n) {
    a.status = model_code::parallel_arrays_length_mismatch;
    return a;
  }
  if (bad_start(a, starts, &mach)) return a;
  a.measured = true;
  a.makespan = makespan_of(d, starts);

  Audit rec;
  double largest = -1.0;
  const std::size_t per = at(ops);
  for (std::size_t o = 0; o + 1 < n; ++o) {
    if ((o + 1) % per == 0) continue;
    const double end = starts[o] + d[o], next = starts[o + 1];
    if (next - end < -tol(kTimeFactor, end, next)) {
      const double amount = end - next;
      if (amount > largest) largest = amount;
      if (a.count++ == 0) {
        rec.violation = 3;
        rec.first = static_cast<int64_t>(o);
        rec.second = static_cast<int64_t>(o + 1);
        rec.resource = mach[o];
        rec.time = end;
      }
    }
  }

  const Buckets b = bucket_by_machine(mach, n, n_machines);
  uint64_t work = n + static_cast<uint64_t>(n_machines);
  const uint64_t limit = budget();
  for (std::size_t m = 0; m < at(n_machines); ++m) {
    const std::size_t lo = at(b.start[m]), hi = at(b.start[m + 1]);
    for (std::size_t i = lo; i < hi; ++i) {
      work += hi - i;
      if (work > limit) {
        interrupt(a, rec, largest);
        return a;
      }
      const std::size_t A = at(b.ops[i]);
      const double sa = starts[A], ea = sa + d[A];
      for (std::size_t j = i + 1; j < hi; ++j) {
        const std::size_t B = at(b.ops[j]);
        const double sb = starts[B], eb = sb + d[B];
        const double early_end = std::min(ea, eb), late_start = std::max(sa, sb);
        const double overlap = early_end - late_start;
        if (overlap > tol(kTimeFactor, early_end, late_start)) {
          if (overlap > largest) largest = overlap;
          if (a.count++ == 0) {
            rec.violation = 4;
            rec.first = static_cast<int64_t>(A);
            rec.second = static_cast<int64_t>(B);
            rec.resource = static_cast<int64_t>(m);
            rec.time = late_start;
          }
        }
      }
    }
  }
  settle(a, rec, largest);
  return a;
}

IL machine_predecessors(const IL& seq, const IL& mstart, std::size_t n) {
  IL pred(n, -1);
  for (std::size_t m = 0; m + 1 < mstart.size(); ++m)
    for (std::size_t p = at(mstart[m]) + 1; p < at(mstart[m + 1]); ++p) pred[at(seq[p])] = seq[p - 1];
  return pred;
}

IL sequence_positions(const IL& seq, const IL& mstart, std::size_t n) {
  IL pos(n, -1);
  for (std::size_t m = 0; m + 1 < mstart.size(); ++m)
    for (std::size_t p = at(mstart[m]); p < at(mstart[m + 1]); ++p)
      pos[at(seq[p])] = static_cast<int64_t>(p) - mstart[m];
  return pos;
}

struct Evaluation {
  bool acyclic = false;
  int64_t placed = 0;
  int64_t lowest_unplaced = -1;
  double makespan = -1.0;
  int64_t last = -1;
  FL starts;
  IL critical_pred;
};

// The semi-active schedule of the job orders and machine sequences.
Evaluation evaluate_sequences(const FL& d, std::size_t n, int64_t ops, const IL& mpred) {
  const std::size_t per = at(ops);
  // The precedence graph row by row, each row listing its arcs in the order
  // the scan over operations adds them: the job arc o -> o+1 while visiting o,
  // the machine arc p -> o while visiting o.
  IL msucc(n, -1);
  for (std::size_t o = 0; o < n; ++o)
    if (mpred[o] >= 0) msucc[at(mpred[o])] = static_cast<int64_t>(o);
  graph::CsrGraph g;
  g.n = n;
  g.offsets.reserve(n + 1);
  g.targets.reserve(2 * n);
  g.offsets.push_back(0);
  for (std::size_t u = 0; u < n; ++u) {
    const bool job_arc = (u + 1) % per != 0;
    const int64_t ms = msucc[u];
    if (ms >= 0 && at(ms) < u) g.targets.push_back(ms);
    if (job_arc) g.targets.push_back(static_cast<int64_t>(u + 1));
    if (ms >= 0 && at(ms) > u) g.targets.push_back(ms);
    g.offsets.push_back(static_cast<int64_t>(g.targets.size()));
  }
  const IL order = graph::kahn_order(g.view());

  Evaluation ev;
  ev.placed = static_cast<int64_t>(order.size());
  if (order.size() < n) {
    std::vector<char> seen(n, 0);
    for (int64_t o : order) seen[at(o)] = 1;
    for (std::size_t o = 0; o < n; ++o)
      if (!seen[o]) {
        ev.lowest_unplaced = static_cast<int64_t>(o);
        break;
      }
    return ev;
  }
  ev.acyclic = true;
  ev.starts.assign(n, 0.0);
  ev.critical_pred.assign(n, -1);
  for (int64_t oi : order) {
    const std::size_t o = at(oi);
    double start = 0.0;
    int64_t cp = -1;
    if (o % per != 0) {
      start = ev.starts[o - 1] + d[o - 1];
      cp = static_cast<int64_t>(o - 1);
    }
    if (mpred[o] >= 0) {
      const std::size_t p = at(mpred[o]);
      const double end = ev.starts[p] + d[p];
      if (end > start) {
        start = end;
        cp = mpred[o];
      }
    }
    ev.starts[o] = start;
    ev.critical_pred[o] = cp;
  }
  ev.makespan = 0.0;
  ev.last = 0;
  for (std::size_t o = 0; o < n; ++o) {
    const double end = ev.starts[o] + d[o];
    if (end > ev.makespan) {
      ev.makespan = end;
      ev.last = static_cast<int64_t>(o);
    }
  }
  return ev;
}

IL trace_critical_path(const Evaluation& ev, std::size_t n) {
  IL path;
  if (!ev.acyclic || n < 1 || ev.last < 0) return path;
  for (int64_t o = ev.last; o >= 0; o = ev.critical_pred[at(o)]) {
    if (path.size() == n) return {};
    path.push_back(o);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// (n + 1026) x 2^-52 times the larger finite magnitude of a and b.
double optimality_tol(std::size_t n, double a, double b) { return count_factor(n, 1026) * scale(a, b); }

JobShopSchedule schedule_failure(int64_t status, int64_t n_operations) {
  JobShopSchedule s;
  s.status = status;
  s.n_operations = n_operations;
  return s;
}

JobShopResult result_failure(int64_t status, int64_t n_operations) {
  JobShopResult r;
  r.status = status;
  r.n_operations = n_operations;
  return r;
}

// Randomised earliest-start dispatching: ties on the start go to the shorter
// operation, then the smaller keyed draw, the smaller machine, the lower job.
IL dispatch_sequences(const FL& d, const IL& mach, int64_t n_jobs, int64_t ops, const IL& mstart, uint64_t key,
                      uint64_t sid, uint64_t restart) {
  const std::size_t n = d.size(), jobs = at(n_jobs), per = at(ops);
  IL seq(n, 0), next(jobs, 0), cursor(mstart.begin(), mstart.end() - 1);
  FL job_ready(jobs, 0.0), machine_ready(mstart.size() - 1, 0.0);
  // The draw of an operation depends only on (restart, operation): taken
  // once, when a tie first needs it (draws lie in [0, 1); -1 marks none yet).
  FL drawn(n, -1.0);
  auto draw = [&](std::size_t o) {
    if (drawn[o] < 0.0) drawn[o] = philox::word_to_unit(philox::philox4x64_10_word(key, 0, restart, o, 0, sid, 0));
    return drawn[o];
  };
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t best = jobs, best_op = 0;
    double best_es = 0.0;
    for (std::size_t j = 0; j < jobs; ++j) {
      if (at(next[j]) >= per) continue;
      const std::size_t o = j * per + at(next[j]);
      const double es = std::max(machine_ready[at(mach[o])], job_ready[j]);
      bool take = best == jobs || es < best_es;
      if (!take && es == best_es) {
        if (d[o] < d[best_op]) {
          take = true;
        } else if (d[o] == d[best_op]) {
          const double r = draw(o), r_best = draw(best_op);
          take = r < r_best || (r == r_best && mach[o] < mach[best_op]);
        }
      }
      if (take) {
        best = j;
        best_op = o;
        best_es = es;
      }
    }
    const std::size_t m = at(mach[best_op]);
    const double end = best_es + d[best_op];
    job_ready[best] = end;
    machine_ready[m] = end;
    seq[at(cursor[m]++)] = static_cast<int64_t>(best_op);
    ++next[best];
  }
  return seq;
}

IL sequence_index_of(const IL& seq, std::size_t n) {
  IL index(n, -1);
  for (std::size_t p = 0; p < seq.size(); ++p) index[at(seq[p])] = static_cast<int64_t>(p);
  return index;
}

// ---- RCPSP ----------------------------------------------------------------------

int64_t rcpsp_instance_check(const FL& d, const FL& q, const FL& c, const IL& pred, const IL& succ, int64_t n,
                             int64_t r) {
  if (n <= 0 || r < 0) return sched_code::nothing_to_schedule;
  const auto un = static_cast<uint64_t>(n), ur = static_cast<uint64_t>(r);
  if (d.size() != un) return model_code::parallel_arrays_length_mismatch;
  const bool demands_fit = un <= kMaxCount && ur <= kMaxCount && q.size() == un * ur;
  if (!demands_fit || c.size() != ur || pred.size() != succ.size()) return model_code::parallel_arrays_length_mismatch;
  if (un > kMaxSize || ur > kMaxSize || un + ur > kMaxSize) return model_code::dimension_too_large;
  if (q.size() > kMaxSize || pred.size() > kMaxSize) return model_code::dimension_too_large;
  double sum = 0.0;
  for (double x : d) {
    if (bad_amount(x)) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  }
  for (double x : d) sum += x;
  if (!std::isfinite(sum)) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  for (double x : c)
    if (bad_amount(x)) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  for (double x : q)
    if (bad_amount(x)) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  for (std::size_t i = 0; i < pred.size(); ++i)
    if (pred[i] < 0 || pred[i] >= n || succ[i] < 0 || succ[i] >= n) return sched_code::invalid_duration_demand_capacity_index_or_parameter;
  return model_code::ok;
}

// a x R + r of the first demand no schedule can hold, or -1.
int64_t first_overloading_demand(const FL& d, const FL& q, const FL& c, std::size_t n, std::size_t r_count) {
  for (std::size_t a = 0; a < n; ++a) {
    if (!(d[a] > 0.0)) continue;
    for (std::size_t r = 0; r < r_count; ++r) {
      const double x = q[a * r_count + r];
      if (x > 0.0 && x > c[r] + tol(kTimeFactor, x, c[r])) return static_cast<int64_t>(a * r_count + r);
    }
  }
  return -1;
}

struct Precedence {
  IL order;
  bool acyclic = false;
  int64_t cycle_activity = -1;
  IL pred_start, preds, succ_start, succs;
};

Precedence build_precedence(const IL& pred, const IL& succ, std::size_t n) {
  Precedence p;
  p.pred_start.assign(n + 1, 0);
  p.succ_start.assign(n + 1, 0);
  for (std::size_t i = 0; i < pred.size(); ++i) {
    ++p.pred_start[at(succ[i]) + 1];
    ++p.succ_start[at(pred[i]) + 1];
  }
  for (std::size_t a = 0; a < n; ++a) {
    p.pred_start[a + 1] += p.pred_start[a];
    p.succ_start[a + 1] += p.succ_start[a];
  }
  p.preds.assign(pred.size(), 0);
  p.succs.assign(pred.size(), 0);
  IL pc(p.pred_start.begin(), p.pred_start.end() - 1), sc(p.succ_start.begin(), p.succ_start.end() - 1);
  for (std::size_t i = 0; i < pred.size(); ++i) {
    p.preds[at(pc[at(succ[i])]++)] = pred[i];
    p.succs[at(sc[at(pred[i])]++)] = succ[i];
  }
  // The successor rows list each node's arcs in pair order: the graph the
  // pairs build edge by edge.
  const graph::CsrView view{n, p.succ_start, p.succs, {}};
  p.order = graph::kahn_order(view);
  p.acyclic = p.order.size() >= n;
  if (!p.acyclic) {
    std::vector<char> seen(n, 0);
    for (int64_t a : p.order) seen[at(a)] = 1;
    for (std::size_t a = 0; a < n; ++a)
      if (!seen[a]) {
        p.cycle_activity = static_cast<int64_t>(a);
        break;
      }
  }
  return p;
}

FL activity_tails(const FL& d, const Precedence& p) {
  FL tail(d.size(), 0.0);
  for (auto it = p.order.rbegin(); it != p.order.rend(); ++it) {
    const std::size_t a = at(*it);
    double mx = 0.0;
    for (std::size_t k = at(p.succ_start[a]); k < at(p.succ_start[a + 1]); ++k) mx = std::max(mx, tail[at(p.succs[k])]);
    tail[a] = d[a] + mx;
  }
  return tail;
}

// Demand on resource r at instant t of the counted activities (all when
// counted is null) other than skip.
double resource_usage_at(double t, std::size_t r, const FL& d, const FL& q, const FL& starts, std::size_t r_count,
                         const std::vector<char>* counted, int64_t skip) {
  double u = 0.0;
  for (std::size_t c = 0; c < d.size(); ++c) {
    if (static_cast<int64_t>(c) == skip || (counted && !(*counted)[c]) || !(d[c] > 0.0)) continue;
    const double s = starts[c], f = s + d[c];
    if (s - tol(kTimeFactor, s, t) <= t && t <= f - tol(kTimeFactor, f, t)) u += q[c * r_count + r];
  }
  return u;
}

// Bound of an instance that passed its check.
RcpspBound rcpsp_bound(const FL& d, const FL& q, const FL& c, const IL& pred, const IL& succ, int64_t n_act,
                       int64_t n_res) {
  RcpspBound b;
  const std::size_t n = at(n_act), rc = at(n_res);
  b.n_activities = n_act;
  if (const int64_t k = first_overloading_demand(d, q, c, n, rc); k >= 0) {
    b.status = sched_code::demand_exceeds_capacity_no_schedule_exists;
    b.critical_resource = k % n_res;
    return b;
  }
  const Precedence p = build_precedence(pred, succ, n);
  if (!p.acyclic) {
    b.status = sched_code::precedence_cycle_no_schedule_exists;
    b.cycle_activity = p.cycle_activity;
    b.ordered_activities = static_cast<int64_t>(p.order.size());
    return b;
  }
  FL es(n, 0.0), ef(n, 0.0);
  for (int64_t ai : p.order) {
    const std::size_t a = at(ai);
    double s = 0.0;
    for (std::size_t k = at(p.pred_start[a]); k < at(p.pred_start[a + 1]); ++k) {
      const std::size_t q0 = at(p.preds[k]);
      if (es[q0] + d[q0] > s) s = es[q0] + d[q0];
    }
    es[a] = s;
    ef[a] = s + d[a];
  }
  double M = 0.0;
  std::size_t m = 0;
  for (std::size_t a = 0; a < n; ++a)
    if (ef[a] > M) {
      M = ef[a];
      m = a;
    }
  const double chain_factor = count_factor(n, 1025);
  IL chain{static_cast<int64_t>(m)};
  for (std::size_t cur = m; chain.size() <= n;) {
    int64_t next = -1;
    for (std::size_t k = at(p.pred_start[cur]); k < at(p.pred_start[cur + 1]); ++k) {
      const std::size_t pk = at(p.preds[k]);
      if (ef[pk] >= rt::fma(-chain_factor, scale(es[cur], ef[pk]), es[cur]) && es[cur] > 0.0) {
        next = p.preds[k];
        break;
      }
    }
    if (next < 0 || chain.size() == n) break;
    chain.push_back(next);
    cur = at(next);
  }
  std::reverse(chain.begin(), chain.end());

  double best = 0.0;
  int64_t bottleneck = -1;
  for (std::size_t r = 0; r < rc; ++r) {
    double e = 0.0;
    for (std::size_t a = 0; a < n; ++a) e = rt::fma(d[a], q[a * rc + r], e);
    auto fail_at = [&](int64_t status) {
      RcpspBound f;
      f.status = status;
      f.critical_resource = static_cast<int64_t>(r);
      f.ordered_activities = n_act;
      f.n_activities = n_act;
      return f;
    };
    if (!std::isfinite(e)) return fail_at(sched_code::invalid_duration_demand_capacity_index_or_parameter);
    if (e <= 0.0) continue;
    if (c[r] <= 0.0) return fail_at(sched_code::internal_schedule_failed_verification);
    const double ratio = e / c[r];
    if (!std::isfinite(ratio)) return fail_at(sched_code::invalid_duration_demand_capacity_index_or_parameter);
    if (ratio > best) {
      best = ratio;
      bottleneck = static_cast<int64_t>(r);
    }
  }
  double total = 0.0;
  for (double x : d) total += x;
  b.status = model_code::ok;
  b.ok = true;
  b.critical_path_bound = M < total ? M : total;
  if (bottleneck >= 0) {
    b.has_resource_bound = true;
    b.resource_bound = best < total ? best : total;
    b.lower_bound = b.resource_bound > b.critical_path_bound ? b.resource_bound : b.critical_path_bound;
  } else {
    b.lower_bound = b.critical_path_bound;
  }
  b.critical_resource = bottleneck;
  b.ordered_activities = n_act;
  b.critical_path = std::move(chain);
  return b;
}

// Audit of start times on an instance that passed its check.
Audit rcpsp_audit(const FL& d, const FL& q, const FL& c, const IL& pred, const IL& succ, std::size_t n, std::size_t rc,
                  const FL& starts) {
  Audit a;
  a.items = static_cast<int64_t>(n);
  if (starts.size() != n) {
    a.status = model_code::parallel_arrays_length_mismatch;
    return a;
  }
  if (bad_start(a, starts, nullptr)) return a;
  a.measured = true;
  a.makespan = makespan_of(d, starts);

  Audit rec;
  double largest = -1.0;
  for (std::size_t i = 0; i < pred.size(); ++i) {
    const std::size_t p = at(pred[i]), s = at(succ[i]);
    const double f = starts[p] + d[p];
    if (starts[s] - f < -tol(kTimeFactor, f, starts[s])) {
      const double amount = f - starts[s];
      if (amount > largest) largest = amount;
      if (a.count++ == 0) {
        rec.violation = 3;
        rec.first = pred[i];
        rec.second = succ[i];
        rec.time = f;
      }
    }
  }
  if (rc >= 1) {
    const double fit = count_factor(n, 1024);
    const uint64_t limit = budget();
    uint64_t work = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (!(d[j] > 0.0)) continue;
      const double t = starts[j];
      for (std::size_t r = 0; r < rc; ++r) {
        const double u = resource_usage_at(t, r, d, q, starts, rc, nullptr, -1);
        work += n;
        if (work > limit) {
          interrupt(a, rec, largest);
          return a;
        }
        if (u - c[r] > tol(fit, u, c[r])) {
          if (u - c[r] > largest) largest = u - c[r];
          if (a.count++ == 0) {
            rec.violation = 5;
            rec.first = static_cast<int64_t>(j);
            rec.resource = static_cast<int64_t>(r);
            rec.time = t;
          }
        }
      }
    }
  }
  settle(a, rec, largest);
  return a;
}

RcpspResult sgs_failure(int64_t status, int64_t n_activities) {
  RcpspResult r;
  r.status = status;
  r.n_activities = n_activities;
  return r;
}

enum class PassEnd { complete, budget, stuck };

// One serial schedule-generation pass: the activity list, then the decoding.
struct SgsPass {
  const FL& d;
  const FL& q;
  const FL& c;
  const Precedence& prec;
  const FL& tail;
  std::size_t n, rc;
  uint64_t key, sid, limit;
  uint64_t work = 0;
  FL keys;
  IL list;
  FL starts;

  PassEnd run(uint64_t p) {
    if (work > limit) return PassEnd::budget;
    // An activity's key depends on the pass and the activity only.
    keys.assign(n, 0.0);
    for (std::size_t a = 0; a < n; ++a)
      keys[a] = philox::word_to_unit(philox::philox4x64_10_word(key, 0, p, a, 0, sid, 0));
    IL counter(n);
    for (std::size_t a = 0; a < n; ++a) counter[a] = prec.pred_start[a + 1] - prec.pred_start[a];
    std::vector<char> listed(n, 0);
    list.clear();
    for (std::size_t step = 0; step < n; ++step) {
      if (work > limit) return PassEnd::budget;
      std::size_t choice = n;
      for (std::size_t a = 0; a < n; ++a) {
        if (listed[a] || counter[a] > 0) continue;
        if (choice == n) {
          choice = a;
        } else if (p == 0) {
          if (tail[a] > tail[choice] || (tail[a] == tail[choice] && keys[a] < keys[choice])) choice = a;
        } else if (keys[a] < keys[choice]) {
          choice = a;
        }
      }
      if (choice == n) return PassEnd::stuck;
      list.push_back(static_cast<int64_t>(choice));
      listed[choice] = 1;
      for (std::size_t k = at(prec.succ_start[choice]); k < at(prec.succ_start[choice + 1]); ++k)
        --counter[at(prec.succs[k])];
      work += n;
    }

    const double fit = count_factor(n, 1024);
    starts.assign(n, 0.0);
    std::vector<char> placed(n, 0);
    std::vector<double> heap;
    for (int64_t ai : list) {
      const std::size_t a = at(ai);
      if (work > limit) return PassEnd::budget;
      double es = 0.0;
      for (std::size_t k = at(prec.pred_start[a]); k < at(prec.pred_start[a + 1]); ++k) {
        const std::size_t pk = at(prec.preds[k]);
        if (starts[pk] + d[pk] > es) es = starts[pk] + d[pk];
      }
      if (!(d[a] > 0.0)) {
        starts[a] = es;
      } else {
        heap.clear();
        heap.push_back(es);
        for (std::size_t j = 0; j < n; ++j)
          if (placed[j] && d[j] > 0.0 && starts[j] + d[j] > es) {
            heap.push_back(starts[j] + d[j]);
            numeric::min_heap_sift_up(heap, heap.size() - 1);
          }
        work += n;
        if (work > limit) return PassEnd::budget;
        bool found = false, have_prev = false;
        double prev = 0.0;
        while (!heap.empty()) {
          numeric::HeapPop popped = numeric::heap_pop_min(std::move(heap));
          heap = std::move(popped.heap);
          const double t = popped.minimum;
          if (have_prev && t == prev) continue;
          have_prev = true;
          prev = t;
          work += n;
          if (fits(a, t, placed, fit)) {
            starts[a] = t;
            found = true;
            break;
          }
          if (work > limit) return PassEnd::budget;
        }
        if (!found) return PassEnd::stuck;
      }
      placed[a] = 1;
      work += n;
    }
    return PassEnd::complete;
  }

  // Whether activity a fits at t beside the placed activities: tested at t
  // and at every start inside [t, t + d_a), where usage can rise.
  bool fits(std::size_t a, double t, const std::vector<char>& placed, double fit) {
    const double until = t + d[a];
    for (std::size_t j = 0; j <= n; ++j) {
      double e = t;
      if (j > 0) {
        const std::size_t pj = j - 1;
        if (!placed[pj] || !(d[pj] > 0.0) || !(t < starts[pj] && starts[pj] < until)) continue;
        e = starts[pj];
      }
      work += rc;
      for (std::size_t r = 0; r < rc; ++r) {
        const double need = q[a * rc + r];
        if (!(need > 0.0)) continue;
        const double v = resource_usage_at(e, r, d, q, starts, rc, &placed, static_cast<int64_t>(a)) + need;
        work += n;
        if (v > rt::fma(fit, scale(v, c[r]), c[r])) return false;
      }
    }
    return true;
  }
};

}  // namespace

// ---- Vocabularies -------------------------------------------------------------------

// The name of a status code of the scheduling functions: 130 optimal by the lower bound, 131 feasible not proven
// optimal, 132 limit reached (feasible, not proven optimal), 133 precedence cycle (no schedule exists), 134 a demand
// exceeds its capacity (no schedule exists), 135 the audited schedule violates a constraint, 136 internal schedule
// failed verification, 137 invalid duration, demand, capacity, index or parameter, 138 nothing to schedule, 139 work
// budget exceeded (no verdict); other codes as the model vocabulary (0 "ok", 1 length mismatch, 2 too large), else
// "unknown_status_<code>".
// Returns: the code's name as a string.
std::string sched_status_name(int64_t code) {
  const uint64_t k = static_cast<uint64_t>(code) - static_cast<uint64_t>(sched_code::kFirst);
  if (k < sched_code::kNames.size()) return std::string(sched_code::kNames[k]);
  return lp::model_status_name(code);
}

// The name of a violation code of the schedule audits: 0 none, 1 non-finite start time, 2 negative start time, 3
// precedence violated, 4 two operations on one machine at once, 5 resource over capacity; any other code reads
// "unknown_violation".
// Returns: the violation's name as a string.
std::string sched_violation_name(int64_t code) {
  static constexpr const char* kNames[] = {
      "none",
      "non_finite_start_time",
      "negative_start_time",
      "precedence_violated",
      "two_operations_on_one_machine_at_once",
      "resource_over_capacity",
  };
  const auto k = static_cast<uint64_t>(code);
  return k < 6 ? kNames[k] : "unknown_violation";
}

// ---- Job-shop functions -----------------------------------------------------------------

// A lower bound on the makespan of a job shop: the larger of the longest job (sum of its durations) and the most
// loaded machine (sum of the durations on it). Operation k of job j is entry j * ops_per_job + k of durations
// (finite, >= 0) and machines (0-based machine index below n_machines); each job runs its operations in that order
// and each machine does one operation at a time.
// Returns: a JobShopBound record: status (0, or 137 bad data, 138 nothing to schedule, 1 or 2 for sizes; see
// `optimization.scheduling.sched_status_name`), ok, lower_bound, job_bound, machine_bound, critical_job and
// critical_machine (the first attaining each), n_operations and total_work (sum of all durations).
JobShopBound jobshop_bound_flat(const FL& durations, const IL& machines, int64_t n_jobs, int64_t ops_per_job,
                                int64_t n_machines) {
  if (const int64_t st = jobshop_instance_check(durations, machines, n_jobs, ops_per_job, n_machines); st != model_code::ok) {
    JobShopBound b;
    b.status = st;
    return b;
  }
  return jobshop_bound(durations, machines, n_jobs, ops_per_job, n_machines);
}

// Audits a caller's job-shop schedule, one start time per operation (same layout as durations): starts finite and >=
// 0, each job's operations in order without overlap, and no two operations overlapping on a machine, to a tolerance
// relative to the times. Operation k of job j is entry j * ops_per_job + k of durations (finite, >= 0) and machines
// (0-based machine index below n_machines); each job runs its operations in that order and each machine does one
// operation at a time.
// Returns: a JobShopAudit record: status (0 feasible, 135 a violation, 139 work budget exceeded, or an instance
// code), feasible, violation (the first violation's code, see `optimization.scheduling.sched_violation_name`),
// violation_count, first_op and second_op, machine, has_amount, violation_time, violation_amount (the largest overlap
// or lateness), measured, makespan and n_operations.
JobShopAudit jobshop_verify_flat(const FL& durations, const IL& machines, int64_t n_jobs, int64_t ops_per_job,
                                 int64_t n_machines, const FL& starts) {
  if (const int64_t st = jobshop_instance_check(durations, machines, n_jobs, ops_per_job, n_machines); st != model_code::ok) {
    JobShopAudit a;
    a.status = st;
    return a;
  }
  return jobshop_record(jobshop_audit(durations, machines, ops_per_job, n_machines, starts));
}

// The semi-active job-shop schedule of given machine orders: on each machine the operations run in ascending rank
// (ranks has one entry per operation; ties keep operation order), each operation as early as its job and machine
// predecessors allow. Orders that contradict the job sequences form a cycle (status 133, cycle_op the lowest
// operation not placed). Operation k of job j is entry j * ops_per_job + k of durations (finite, >= 0) and machines
// (0-based machine index below n_machines); each job runs its operations in that order and each machine does one
// operation at a time.
// Returns: a JobShopSchedule record: status (130 optimal by the bound, 131 feasible not proven optimal, 133 cycle, or
// an instance code), ok, schedule_found, schedule_verified, makespan, makespan_known, lower_bound (that of
// `optimization.scheduling.jobshop_bound_flat`), bound_known, gap (makespan minus bound), optimal, cycle_op,
// ordered_ops, n_operations, starts (per operation), critical_path (operation indices, first to last) and
// machine_positions (each operation's position on its machine).
JobShopSchedule jobshop_schedule_from_ranks_flat(const FL& durations, const IL& machines, int64_t n_jobs,
                                                 int64_t ops_per_job, int64_t n_machines, const IL& ranks) {
  const int64_t st = jobshop_instance_check(durations, machines, n_jobs, ops_per_job, n_machines);
  const std::size_t n = durations.size();
  const auto n_ops = static_cast<int64_t>(n);
  if (st != model_code::ok) return schedule_failure(st, st == sched_code::nothing_to_schedule ? 0 : n_ops);
  if (ranks.size() != n) return schedule_failure(model_code::parallel_arrays_length_mismatch, n_ops);
  const Buckets b = bucket_by_machine(machines, n, n_machines);
  const uint64_t limit = budget();
  uint64_t work = n * static_cast<uint64_t>(n_machines);
  if (work > limit) return schedule_failure(sched_code::work_budget_exceeded_no_verdict, n_ops);
  for (std::size_t m = 0; m < at(n_machines); ++m) {
    const auto k = static_cast<uint64_t>(b.start[m + 1] - b.start[m]);
    work += k * k;
    if (work > limit) return schedule_failure(sched_code::work_budget_exceeded_no_verdict, n_ops);
  }
  IL seq = b.ops;
  for (std::size_t m = 0; m < at(n_machines); ++m)
    std::stable_sort(seq.begin() + b.start[m], seq.begin() + b.start[m + 1],
                     [&](int64_t x, int64_t y) { return ranks[at(x)] < ranks[at(y)]; });
  const IL mpred = machine_predecessors(seq, b.start, n);
  Evaluation ev = evaluate_sequences(durations, n, ops_per_job, mpred);
  if (!ev.acyclic) {
    JobShopSchedule s = schedule_failure(sched_code::precedence_cycle_no_schedule_exists, n_ops);
    s.cycle_op = ev.lowest_unplaced;
    s.ordered_ops = ev.placed;
    return s;
  }
  const Audit audit = jobshop_audit(durations, machines, ops_per_job, n_machines, ev.starts);
  IL path = trace_critical_path(ev, n);
  if (audit.status == sched_code::work_budget_exceeded_no_verdict || audit.status != model_code::ok || path.empty()) {
    JobShopSchedule s = schedule_failure(audit.status == sched_code::work_budget_exceeded_no_verdict ? sched_code::work_budget_exceeded_no_verdict : sched_code::internal_schedule_failed_verification, n_ops);
    s.ordered_ops = n_ops;
    return s;
  }
  const double lb = jobshop_bound(durations, machines, n_jobs, ops_per_job, n_machines).lower_bound;
  const double ms = ev.makespan, t = optimality_tol(n, ms, lb);
  if (lb - t > ms) {
    JobShopSchedule s = schedule_failure(sched_code::internal_schedule_failed_verification, n_ops);
    s.ordered_ops = n_ops;
    return s;
  }
  JobShopSchedule s;
  s.ok = s.schedule_found = s.schedule_verified = s.makespan_known = s.bound_known = true;
  s.makespan = ms;
  s.lower_bound = lb;
  s.gap = ms - lb > 0.0 ? ms - lb : 0.0;
  s.optimal = t >= s.gap;
  s.status = s.optimal ? sched_code::optimal_by_lower_bound : sched_code::feasible_not_proven_optimal;
  s.ordered_ops = n_ops;
  s.n_operations = n_ops;
  s.starts = std::move(ev.starts);
  s.critical_path = std::move(path);
  s.machine_positions = sequence_positions(seq, b.start, n);
  reply::check_record_reply(s, s.starts, s.critical_path, s.machine_positions);
  return s;
}

// Searches for a short job-shop schedule by tabu search: a start from a dispatch rule (earliest start, then shortest
// duration, ties by a keyed draw), then at each iteration the best non-tabu swap of two adjacent operations of one
// machine on the critical path (a tabu swap only when it beats the best), with tabu_tenure 1 to 4,096, a restart from
// a fresh dispatch after stall_limit iterations without improvement, and at most max_iterations iterations (0 to
// 1,048,576). It stops early when the makespan meets the lower bound. Draws come from keyed Philox streams under the
// caller's seed, so equal arguments give equal results. Operation k of job j is entry j * ops_per_job + k of
// durations (finite, >= 0) and machines (0-based machine index below n_machines); each job runs its operations in
// that order and each machine does one operation at a time.
// Returns: a JobShopResult record: status (130 optimal by the bound, 131 feasible not proven optimal, 132 limit
// reached, 137 bad parameter, or an instance code), ok, schedule_found, schedule_verified, makespan, makespan_known,
// lower_bound, bound_known, gap, has_relative_gap and relative_gap (gap / bound), optimal, initial_makespan,
// iterations, evaluated_moves, improvements, cyclic_moves, restarts, iteration_limit_hit, budget_exhausted,
// neighbourhood_empty, n_operations, starts, critical_path and machine_positions of the best schedule.
JobShopResult jobshop_tabu_solve_flat(const FL& durations, const IL& machines, int64_t n_jobs, int64_t ops_per_job,
                                      int64_t n_machines, int64_t seed, int64_t max_iterations, int64_t tabu_tenure,
                                      int64_t stall_limit) {
  const int64_t st = jobshop_instance_check(durations, machines, n_jobs, ops_per_job, n_machines);
  const std::size_t n = durations.size();
  const auto n_ops = static_cast<int64_t>(n);
  if (st != model_code::ok) return result_failure(st, st == sched_code::nothing_to_schedule ? 0 : n_ops);
  if (max_iterations < 0 || max_iterations > kMaxIterations || tabu_tenure < 1 || tabu_tenure > kMaxTenure ||
      stall_limit < 1)
    return result_failure(sched_code::invalid_duration_demand_capacity_index_or_parameter, n_ops);
  const uint64_t limit = budget();
  const uint64_t nj = static_cast<uint64_t>(n_jobs), nm = static_cast<uint64_t>(n_machines);
  if (n * nj > limit) return result_failure(sched_code::work_budget_exceeded_no_verdict, n_ops);

  const double lb = jobshop_bound(durations, machines, n_jobs, ops_per_job, n_machines).lower_bound;
  const Buckets b = bucket_by_machine(machines, n, n_machines);
  const uint64_t key = seed_key(seed);
  const uint64_t sid_dispatch = stream_id("optimization.scheduling.jobshop");
  const uint64_t sid_moves = stream_id("optimization.scheduling.jobshop.neighbourhood");

  IL seq = dispatch_sequences(durations, machines, n_jobs, ops_per_job, b.start, key, sid_dispatch, 0);
  IL index = sequence_index_of(seq, n);
  IL mpred = machine_predecessors(seq, b.start, n);
  Evaluation cur = evaluate_sequences(durations, n, ops_per_job, mpred);
  if (!cur.acyclic) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
  IL best_seq = seq;
  double best = cur.makespan;
  const double initial = cur.makespan;

  uint64_t work = n * nj + nm;
  const uint64_t eval_cost = n + nm + static_cast<uint64_t>(tabu_tenure);
  const uint64_t restart_cost = eval_cost + n * nj + nm;

  struct Tabu {
    int64_t first = -1, second = -1, expiry = 0;
  };
  std::vector<Tabu> ring(at(tabu_tenure));
  std::size_t write = 0;
  int64_t evaluated = 0, improvements = 0, cyclic = 0, restarts = 0, stall = 1, iterations = max_iterations;
  bool budget_stop = false, empty_stop = false;

  auto swap_at = [&](int64_t u, int64_t v) {
    const std::size_t pu = at(index[at(u)]), pv = at(index[at(v)]);
    std::swap(seq[pu], seq[pv]);
    std::swap(index[at(u)], index[at(v)]);
  };

  for (int64_t it = 0; it < max_iterations; ++it) {
    if (lb + optimality_tol(n, best, lb) >= best) {
      iterations = it;
      break;
    }
    if (work > limit) {
      budget_stop = true;
      iterations = it;
      break;
    }
    const IL path = trace_critical_path(cur, n);
    if (path.empty()) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
    std::vector<std::pair<int64_t, int64_t>> moves;
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
      if (mpred[at(path[k + 1])] == path[k]) moves.emplace_back(path[k], path[k + 1]);
    if (moves.empty()) {
      empty_stop = true;
      iterations = it;
      break;
    }
    const IL order = philox::keyed_permutation(static_cast<int64_t>(moves.size()), key, sid_moves,
                                               n * (static_cast<uint64_t>(it) + 1));
    bool chosen = false, stop = false;
    std::pair<int64_t, int64_t> pick{-1, -1};
    double pick_ms = 0.0;
    for (int64_t mi : order) {
      if (work > limit) {
        budget_stop = stop = true;
        iterations = it + 1;
        break;
      }
      const auto [u, v] = moves[at(mi)];
      swap_at(u, v);
      const Evaluation cand = evaluate_sequences(durations, n, ops_per_job, machine_predecessors(seq, b.start, n));
      work += eval_cost;
      ++evaluated;
      swap_at(v, u);
      if (!cand.acyclic) {
        ++cyclic;
        continue;
      }
      bool tabu = false;
      for (const Tabu& t : ring)
        if (t.expiry > it + 1 && ((t.first == u && t.second == v) || (t.first == v && t.second == u))) {
          tabu = true;
          break;
        }
      if (tabu && !(cand.makespan < best - optimality_tol(n, cand.makespan, best))) continue;
      if (!chosen || cand.makespan < pick_ms) {
        chosen = true;
        pick = {u, v};
        pick_ms = cand.makespan;
      }
    }
    if (stop) break;
    if (chosen) {
      work += eval_cost;
      swap_at(pick.first, pick.second);
      ring[write] = Tabu{pick.first, pick.second, it + tabu_tenure + 2};
      write = (write + 1) % ring.size();
      mpred = machine_predecessors(seq, b.start, n);
      cur = evaluate_sequences(durations, n, ops_per_job, mpred);
      if (!cur.acyclic) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
      if (cur.makespan < best - optimality_tol(n, cur.makespan, best)) {
        best_seq = seq;
        best = cur.makespan;
        ++improvements;
        stall = 0;
      }
    } else {
      stall = stall_limit;
    }
    bool restarted = false;
    if (stall >= stall_limit) {
      work += restart_cost;
      seq = dispatch_sequences(durations, machines, n_jobs, ops_per_job, b.start, key, sid_dispatch,
                               static_cast<uint64_t>(restarts) + 1);
      index = sequence_index_of(seq, n);
      mpred = machine_predecessors(seq, b.start, n);
      cur = evaluate_sequences(durations, n, ops_per_job, mpred);
      if (!cur.acyclic) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
      ++restarts;
      if (cur.makespan < best - optimality_tol(n, cur.makespan, best)) {
        best_seq = seq;
        best = cur.makespan;
        ++improvements;
      }
      restarted = true;
    }
    stall = restarted ? 1 : stall + 1;
  }

  const IL best_pred = machine_predecessors(best_seq, b.start, n);
  Evaluation fin = evaluate_sequences(durations, n, ops_per_job, best_pred);
  if (!fin.acyclic) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
  const Audit audit = jobshop_audit(durations, machines, ops_per_job, n_machines, fin.starts);
  if (audit.status == sched_code::work_budget_exceeded_no_verdict) return result_failure(sched_code::work_budget_exceeded_no_verdict, n_ops);
  IL path = trace_critical_path(fin, n);
  if (path.empty() || audit.status != model_code::ok) return result_failure(sched_code::internal_schedule_failed_verification, n_ops);
  const double ms = fin.makespan, t = optimality_tol(n, ms, lb);
  if (lb - t > ms || std::fabs(audit.makespan - ms) > optimality_tol(n, audit.makespan, ms))
    return result_failure(sched_code::internal_schedule_failed_verification, n_ops);

  JobShopResult r;
  r.ok = r.schedule_found = r.schedule_verified = r.makespan_known = r.bound_known = true;
  r.makespan = ms;
  r.lower_bound = lb;
  r.gap = ms - lb > 0.0 ? ms - lb : 0.0;
  r.has_relative_gap = lb > 0.0;
  r.relative_gap = lb > 0.0 ? r.gap / lb : -1.0;
  r.optimal = t >= r.gap;
  r.initial_makespan = initial;
  r.iterations = iterations;
  r.evaluated_moves = evaluated;
  r.improvements = improvements;
  r.cyclic_moves = cyclic;
  r.restarts = restarts;
  r.iteration_limit_hit = iterations >= max_iterations && !r.optimal;
  r.budget_exhausted = budget_stop;
  r.neighbourhood_empty = empty_stop;
  r.status = r.optimal ? sched_code::optimal_by_lower_bound : (budget_stop || r.iteration_limit_hit || !empty_stop) ? sched_code::limit_reached_feasible_not_proven_optimal : sched_code::feasible_not_proven_optimal;
  r.n_operations = n_ops;
  r.starts = std::move(fin.starts);
  r.critical_path = std::move(path);
  r.machine_positions = sequence_positions(best_seq, b.start, n);
  reply::check_record_reply(r, r.starts, r.critical_path, r.machine_positions);
  return r;
}

// ---- RCPSP functions ------------------------------------------------------------------------

// A lower bound on the makespan of a resource-constrained project: the larger of the critical-path length (longest
// precedence chain of durations) and the largest resource energy bound sum(duration * demand) / capacity (not
// rounded). Activities 0..n_activities-1 have durations (finite, >= 0); demands is n_activities x n_resources flat
// row-major (demands[a * n_resources + r]) against capacities per resource; precedence is the parallel lists pred and
// succ (activity pred[i] must finish before succ[i] starts, 0-based). A precedence cycle gives status 133 and a
// demand above its capacity 134.
// Returns: an RcpspBound record: status (0, 133, 134, or an instance code; see
// `optimization.scheduling.sched_status_name`), ok, lower_bound, critical_path_bound, has_resource_bound,
// resource_bound, critical_resource (-1 when no resource bounds), cycle_activity, ordered_activities, n_activities
// and critical_path (activity indices of a longest chain, first to last).
RcpspBound rcpsp_bound_flat(const FL& durations, const FL& demands, const FL& capacities, const IL& pred,
                            const IL& succ, int64_t n_activities, int64_t n_resources) {
  if (const int64_t st = rcpsp_instance_check(durations, demands, capacities, pred, succ, n_activities, n_resources);
      st != model_code::ok) {
    RcpspBound b;
    b.status = st;
    return b;
  }
  RcpspBound b = rcpsp_bound(durations, demands, capacities, pred, succ, n_activities, n_resources);
  reply::check_record_reply(b, b.critical_path);
  return b;
}

// Audits a caller's project schedule, one start time per activity: starts finite and >= 0, every precedence pair
// respected, and at every moment each resource's total demand within its capacity, to tolerances relative to the
// times. Activities 0..n_activities-1 have durations (finite, >= 0); demands is n_activities x n_resources flat
// row-major (demands[a * n_resources + r]) against capacities per resource; precedence is the parallel lists pred and
// succ (activity pred[i] must finish before succ[i] starts, 0-based).
// Returns: an RcpspAudit record: status (0 feasible, 135 a violation, 139 work budget exceeded, or an instance code),
// feasible, violation (the first violation's code, see `optimization.scheduling.sched_violation_name`),
// violation_count, first_activity, second_activity, resource, has_amount, violation_time, violation_amount, measured,
// makespan and n_activities.
RcpspAudit rcpsp_verify_flat(const FL& durations, const FL& demands, const FL& capacities, const IL& pred,
                             const IL& succ, int64_t n_activities, int64_t n_resources, const FL& starts) {
  if (const int64_t st = rcpsp_instance_check(durations, demands, capacities, pred, succ, n_activities, n_resources);
      st != model_code::ok) {
    RcpspAudit a;
    a.status = st;
    return a;
  }
  return rcpsp_record(
      rcpsp_audit(durations, demands, capacities, pred, succ, at(n_activities), at(n_resources), starts));
}

// The peak use of each resource under a caller's schedule: the total demand of the activities running at each
// activity's start, the highest per resource and its earliest time, flagged where it exceeds capacity. Durations,
// demands (n_activities x n_resources flat row-major) and capacities as for the project functions; starts must be
// finite and >= 0 (status 135 otherwise); no precedence is read.
// Returns: an RcpspPeak record: status (0, 135, 139, or an instance code), n_resources, over_capacity_count, ok,
// makespan, peak_usage and peak_time (per resource; time -1.0 when no activity has a positive duration) and
// over_capacity (per resource, 1 when over capacity, else 0).
RcpspPeak rcpsp_peak_usage_flat(const FL& durations, const FL& demands, const FL& capacities, int64_t n_activities,
                                int64_t n_resources, const FL& starts) {
  RcpspPeak pk;
  if (const int64_t st = rcpsp_instance_check(durations, demands, capacities, {}, {}, n_activities, n_resources);
      st != model_code::ok) {
    pk.status = st;
    return pk;
  }
  const std::size_t n = at(n_activities), rc = at(n_resources);
  pk.n_resources = n_resources;
  if (starts.size() != n) {
    pk.status = model_code::parallel_arrays_length_mismatch;
    return pk;
  }
  Audit scan;
  if (bad_start(scan, starts, nullptr)) {
    pk.status = sched_code::audited_schedule_violates_a_constraint;
    return pk;
  }
  FL peak(rc, 0.0), when(rc, -1.0);
  IL over(rc, 0);
  const uint64_t limit = budget();
  uint64_t work = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!(durations[j] > 0.0)) continue;
    const double t = starts[j];
    for (std::size_t r = 0; r < rc; ++r) {
      const double w = resource_usage_at(t, r, durations, demands, starts, rc, nullptr, -1);
      work += n;
      guard::settle_paid(guard::saturating_product(n, guard::kFewOps));
      if (work > limit) {
        pk.status = sched_code::work_budget_exceeded_no_verdict;
        return pk;
      }
      if (w > peak[r]) {
        peak[r] = w;
        when[r] = t;
      } else if (w == peak[r] && (when[r] < 0.0 || when[r] > t)) {
        when[r] = t;
      }
    }
  }
  const double fit = count_factor(n, 1024);
  int64_t count = 0;
  for (std::size_t r = 0; r < rc; ++r)
    if (peak[r] > rt::fma(fit, scale(peak[r], capacities[r]), capacities[r])) {
      over[r] = 1;
      ++count;
    }
  pk.status = model_code::ok;
  pk.ok = true;
  pk.over_capacity_count = count;
  pk.makespan = makespan_of(durations, starts);
  pk.peak_usage = std::move(peak);
  pk.peak_time = std::move(when);
  pk.over_capacity = std::move(over);
  reply::check_record_reply(pk, pk.peak_usage, pk.peak_time, pk.over_capacity);
  return pk;
}

// Schedules a resource-constrained project by the serial schedule-generation scheme: an activity list respecting
// precedence, then each activity at its earliest start where precedence and every resource allow. The first pass
// orders by the longest remaining path (tail), ties by a keyed draw; random_passes more passes (0 to 1,048,576) use
// random precedence-feasible lists from a keyed Philox stream under the caller's seed; the shortest schedule is kept
// and the search stops when it meets the lower bound of `optimization.scheduling.rcpsp_bound_flat`. Activities
// 0..n_activities-1 have durations (finite, >= 0); demands is n_activities x n_resources flat row-major (demands[a *
// n_resources + r]) against capacities per resource; precedence is the parallel lists pred and succ (activity pred[i]
// must finish before succ[i] starts, 0-based).
// Returns: an RcpspResult record: status (130 optimal by the bound, 131 feasible not proven optimal, 132 pass limit
// or budget reached, 133 cycle, 134 demand above capacity, or an instance code), ok, schedule_verified,
// makespan_known, makespan, bound_known, lower_bound, critical_path_bound, has_resource_bound, resource_bound,
// gap_known, gap, has_relative_gap, relative_gap, optimal, first_pass_makespan, passes, improvements,
// random_passes_run, budget_exhausted, pass_limit_reached, delayed_activity, overloading_activity,
// overloaded_resource, cycle_activity, n_activities, starts (per activity), activity_list (the order scheduled) and
// critical_chain.
RcpspResult rcpsp_sgs_solve_flat(const FL& durations, const FL& demands, const FL& capacities, const IL& pred,
                                 const IL& succ, int64_t n_activities, int64_t n_resources, int64_t seed,
                                 int64_t random_passes) {
  const int64_t st = rcpsp_instance_check(durations, demands, capacities, pred, succ, n_activities, n_resources);
  if (st != model_code::ok) return sgs_failure(st, st == sched_code::nothing_to_schedule ? 0 : n_activities);
  if (static_cast<uint64_t>(random_passes) > static_cast<uint64_t>(kMaxIterations))
    return sgs_failure(sched_code::invalid_duration_demand_capacity_index_or_parameter, n_activities);
  const std::size_t n = at(n_activities), rc = at(n_resources);
  if (const int64_t k = first_overloading_demand(durations, demands, capacities, n, rc); k >= 0) {
    RcpspResult r = sgs_failure(sched_code::demand_exceeds_capacity_no_schedule_exists, n_activities);
    r.overloading_activity = k / n_resources;
    r.overloaded_resource = k % n_resources;
    return r;
  }
  const Precedence prec = build_precedence(pred, succ, n);
  if (!prec.acyclic) {
    RcpspResult r = sgs_failure(sched_code::precedence_cycle_no_schedule_exists, n_activities);
    r.cycle_activity = prec.cycle_activity;
    return r;
  }
  const RcpspBound bound = rcpsp_bound(durations, demands, capacities, pred, succ, n_activities, n_resources);
  if (!bound.ok) return sgs_failure(bound.status, n_activities);
  const double lb = bound.lower_bound;
  const FL tail = activity_tails(durations, prec);
  const double f_cmp = count_factor(n, 1026), f_chain = count_factor(n, 1025);

  SgsPass pass{
      durations, demands, capacities, prec, tail, n, rc, seed_key(seed), stream_id("optimization.scheduling.rcpsp"),
      budget(),  0,       {},         {},   {}};
  const uint64_t total = static_cast<uint64_t>(random_passes) + 1;
  bool has_best = false, budget_stop = false;
  double best = 0.0, first_pass = -1.0;
  FL best_starts;
  IL best_list;
  int64_t passes = 0, improvements = 0;
  for (uint64_t p = 0; p < total; ++p) {
    const PassEnd end = pass.run(p);
    if (end == PassEnd::stuck) return sgs_failure(sched_code::internal_schedule_failed_verification, n_activities);
    if (end == PassEnd::budget) {
      budget_stop = true;
      break;
    }
    const double ms = makespan_of(durations, pass.starts);
    if (p == 0) first_pass = ms;
    const bool improved = has_best && rt::fma(-f_cmp, scale(ms, best), best) > ms;
    if (!has_best || improved) {
      best_starts = pass.starts;
      best_list = pass.list;
      if (has_best) ++improvements;
      best = ms;
      has_best = true;
    }
    ++passes;
    if (best <= rt::fma(f_cmp, scale(best, lb), lb)) break;
  }
  if (!has_best) return sgs_failure(sched_code::work_budget_exceeded_no_verdict, n_activities);

  const double gap = best - lb > 0.0 ? best - lb : 0.0;
  const double tol_gap = f_cmp * scale(best, lb);
  const bool optimal = gap <= tol_gap;
  const Audit audit = rcpsp_audit(durations, demands, capacities, pred, succ, n, rc, best_starts);
  if (audit.status == sched_code::work_budget_exceeded_no_verdict) return sgs_failure(sched_code::work_budget_exceeded_no_verdict, n_activities);
  if (!audit.feasible || lb - tol_gap > best || std::fabs(audit.makespan - best) > f_cmp * scale(audit.makespan, best))
    return sgs_failure(sched_code::internal_schedule_failed_verification, n_activities);

  std::size_t last = 0;
  double last_end = best_starts[0] + durations[0];
  for (std::size_t a = 1; a < n; ++a)
    if (best_starts[a] + durations[a] > last_end) {
      last_end = best_starts[a] + durations[a];
      last = a;
    }
  IL chain{static_cast<int64_t>(last)};
  int64_t delayed = -1;
  for (std::size_t cur = last;;) {
    if (chain.size() > n) {
      delayed = -1;
      break;
    }
    int64_t next = -1;
    for (std::size_t k = at(prec.pred_start[cur]); k < at(prec.pred_start[cur + 1]); ++k) {
      const std::size_t p = at(prec.preds[k]);
      const double end = best_starts[p] + durations[p];
      if (std::fabs(end - best_starts[cur]) <= f_chain * scale(end, best_starts[cur])) {
        next = prec.preds[k];
        break;
      }
    }
    if (next < 0) {
      delayed = best_starts[cur] > 0.0 ? static_cast<int64_t>(cur) : -1;
      break;
    }
    chain.push_back(next);
    cur = at(next);
  }
  if (chain.size() > n) chain.resize(n);
  std::reverse(chain.begin(), chain.end());

  RcpspResult r;
  r.ok = r.schedule_verified = r.makespan_known = r.bound_known = r.gap_known = true;
  r.makespan = best;
  r.lower_bound = lb;
  r.critical_path_bound = bound.critical_path_bound;
  r.has_resource_bound = bound.has_resource_bound;
  r.resource_bound = bound.resource_bound;
  r.gap = gap;
  r.has_relative_gap = lb > 0.0;
  r.relative_gap = lb > 0.0 ? gap / lb : -1.0;
  r.optimal = optimal;
  r.first_pass_makespan = first_pass;
  r.passes = passes;
  r.improvements = improvements;
  r.random_passes_run = passes - 1;
  r.budget_exhausted = budget_stop;
  r.pass_limit_reached = random_passes >= 1 && static_cast<uint64_t>(passes) == total && !optimal;
  r.status = optimal ? sched_code::optimal_by_lower_bound
             : (budget_stop || r.pass_limit_reached) ? sched_code::limit_reached_feasible_not_proven_optimal
                                                     : sched_code::feasible_not_proven_optimal;
  r.delayed_activity = delayed;
  r.n_activities = n_activities;
  r.starts = std::move(best_starts);
  r.activity_list = std::move(best_list);
  r.critical_chain = std::move(chain);
  reply::check_record_reply(r, r.starts, r.activity_list, r.critical_chain);
  return r;
}

const Module& module() {
  static const Module m{"optimization.scheduling",
                        {
                            fn("sched_status_name", &sched_status_name),
                            fn("sched_violation_name", &sched_violation_name),
                            fn("jobshop_bound_flat", &jobshop_bound_flat),
                            fn("jobshop_verify_flat", &jobshop_verify_flat),
                            fn("jobshop_schedule_from_ranks_flat", &jobshop_schedule_from_ranks_flat),
                            fn("jobshop_tabu_solve_flat", &jobshop_tabu_solve_flat),
                            fn("rcpsp_bound_flat", &rcpsp_bound_flat),
                            fn("rcpsp_verify_flat", &rcpsp_verify_flat),
                            fn("rcpsp_peak_usage_flat", &rcpsp_peak_usage_flat),
                            fn("rcpsp_sgs_solve_flat", &rcpsp_sgs_solve_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::scheduling
