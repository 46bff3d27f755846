// Grouped aggregation over a columnar Batch.
//
// Every engine answers with a GroupResult whose groups stand in order of first
// appearance in the table (the group of the earliest row first); its key
// values are those of the group's first row. A row with a null key cell is
// counted in null_key_rows and belongs to no group. Aggregation codes:
// 0 sum, 1 avg, 2 min, 3 max, 4 count, 5 var, 6 std, 7 median. Engines that
// merge partial accumulators may differ from the serial engine in the last
// bits of sum, avg, var and std; radix and fused equal it bit for bit.
// No engine raises: every refusal falls back to a more general engine.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::groupby {

using columnar::Batch;
using columnar::Column;
using IntList = std::vector<int64_t>;

struct GroupAccumulator {
  double key = 0, count = 0, sum = 0, mean = 0, m2 = 0, min = 0, max = 0;
  bool seen = false;
};

struct GroupResult {
  std::vector<double> keys;  // key_width values per group
  int64_t key_width = 0;
  int64_t n_aggs = 0;
  IntList codes;
  std::vector<double> values;  // group-major, n_aggs per group
  std::vector<uint8_t> valid;
  std::vector<double> counts;  // empty where the caller asked for none
  int64_t null_key_rows = 0;
  // The engine that produced it: "serial", "whole_table", "banded", "radix",
  // "dense", "coded_dense", "packed_key" or "fused".
  const char* engine = "";
};

void accumulate_value(GroupAccumulator& acc, int64_t code, double v);
void accumulate_full(GroupAccumulator& acc, double v);
void merge_accumulators(GroupAccumulator& into, const GroupAccumulator& from);
GroupResult finalize_groups(std::vector<double> keys, int64_t key_width, const std::vector<GroupAccumulator>& accs,
                            int64_t n_aggs, const IntList& codes, int64_t null_key_rows);
std::vector<uint8_t> columns_need_null_check(const std::vector<const Column*>& columns, int64_t rows);

// Engines.
// `groups`, here and below: the groups the table is expected to hold (0:
// not known), which the engine's lists and tables are sized for before they
// grow.
GroupResult group_by_serial(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                            int64_t groups = 0);
GroupResult group_whole_table(const Batch& b, const IntList& value_cols, const IntList& codes);
GroupResult group_by_banded(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                            int64_t workers, int64_t groups = 0);
GroupResult group_by_many_radix(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                const IntList& codes, int64_t workers, int64_t groups = 0);

// Internal plan statuses (never shown to a user).
enum PlanStatus : int64_t {
  plan_ok = 330,
  plan_no_domain = 331,
  plan_bad_key = 332,
  plan_bad_counts = 333,
  plan_unsupported_aggregation = 334,
  plan_over_budget = 335,
  plan_domain_refused = 336,
};

std::pair<int64_t, GroupResult> group_by_dense(const Batch& b, int64_t key_col, const IntList& value_cols,
                                               const IntList& codes, int64_t workers, int64_t domain,
                                               int64_t groups = 0);

struct KeySample {
  int kind = 0;  // 0 none, 1 dense, 2 banded, 3 radix
  int64_t domain = 0;
};
KeySample sample_group_keys(const Batch& b, const IntList& key_cols, int64_t workers, int64_t rows);
GroupResult choose_group_engine(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                const IntList& codes, int64_t workers, int64_t groups = 0);

// Coded-dense engine (one integral key below a known domain).
int64_t coded_dense_admit(int64_t domain, int64_t value_count, const IntList& codes, int64_t workers, bool dense);
std::pair<int64_t, GroupResult> group_by_coded_dense(const Batch& b, int64_t key_col, int64_t domain,
                                                     const IntList& value_cols, const IntList& codes,
                                                     int64_t workers, bool parallel_merge, bool counts = true);
int64_t coded_dense_width(int64_t n_aggs, bool dense);
// Test-only: false makes every engine keep full accumulators, as for
// var, std and median (true restores the compact state of codes 0 to 4).
void set_compact_state_for_testing(bool enabled);
// Test-only: domains of at least `domain` codes take the key-range form of the
// coded-dense engine (domain <= 0 restores the default, 16,384).
void set_coded_key_range_threshold_for_testing(int64_t domain);

// Packed-key engine (2 to 8 integral keys folded into one mixed-radix code).
struct KeyDomainPlan {
  int64_t key_count = 0;
  std::vector<double> lo, hi;
  IntList base, range, stride;
  int64_t domain = 0;
  int64_t status = plan_no_domain;
};
KeyDomainPlan plan_key_domain(const Batch& b, const IntList& key_cols, int64_t limit);
int64_t packed_key_budget(int64_t domain, int64_t n_aggs, int64_t workers, int64_t n_keys);
std::pair<int64_t, GroupResult> group_by_packed_key(const Batch& b, const IntList& key_cols,
                                                    const IntList& value_cols, const IntList& codes,
                                                    int64_t workers, const KeyDomainPlan& plan, int64_t groups = 0);

// Fused single-key radix engine and the plan executor.
struct ComposedPlan {
  int kind = 4;  // 1 coded dense, 2 packed key, 3 fused, 4 chooser
  int64_t workers = 1;
  int64_t domain = 0;
  bool parallel_merge = false;
  bool values_dense = true;  // no value cell needs a null test
  int64_t groups = 0;  // the groups expected (0: not known)
  // False: the engines that build their cells in one pass leave the
  // result's counts empty (the caller reads none).
  bool counts = true;
  KeyDomainPlan key_plan;
};
bool fused_radix_eligible(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                          int64_t workers);
int64_t sample_partition_peak(const Batch& b, int64_t key_col, int64_t limit);
int64_t fused_segment_capacity(int64_t rows, int64_t workers, int64_t peak, int64_t limit);
GroupResult group_by_many_radix_fused(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                                      const IntList& codes, int64_t workers, const ComposedPlan& plan);

// The entry: plans, runs and returns one GroupResult. Past the query's
// memory bound (columnar/query_limits.h) the group tables are refused before
// they are built.
ComposedPlan plan_group_by(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes,
                           int64_t workers);
GroupResult group_by_composed(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                              const IntList& codes, int64_t workers);
// The same groups with one result cell per distinct (value column, code):
// aggregate j of the request reads slot slot_of[j] of result (whose n_aggs
// and codes are the slots'). The caller's `out_columns` columns over the
// groups, built next, are counted with the group state. The cells' counts
// are filled where `counts` asks for them (or the engine builds them anyway).
struct SharedGroups {
  GroupResult result;
  IntList slot_of;
};
SharedGroups group_by_shared(const Batch& b, const IntList& key_cols, const IntList& value_cols,
                             const IntList& codes, int64_t workers, int64_t out_columns, bool counts = false);

}  // namespace vorn::groupby
