// Equality-join producers on one key column per side, and the joined batch.
//
// A key is null when its row is invalid or its value is NaN; a null key never
// matches. Non-null keys match when their normalised bits are equal (-0.0
// matches 0.0). Every producer returns pairs in ascending left-row order, a
// left row's matches in ascending right-row order; serial and parallel paths
// return identical JoinIndices. Diagnostic lines go to standard output.
#pragma once
#include <cstdint>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::query {

using columnar::Batch;
using columnar::Column;

// The path a producer took ("serial", "dense", "coded" or "radix" build,
// "serial"/"parallel" probe), for tests.
struct JoinPath {
  std::string_view build, probe;
};

struct JoinIndices {
  std::vector<int64_t> left_rows;
  std::vector<int64_t> right_rows;
  int64_t unmatched = 0;
  int64_t null_keys = 0;
  int64_t keep_unmatched = 0;
  // left_rows is 0, 1, ..., each left row on one pair in order (the joined
  // batch then takes the left columns as they are).
  bool left_in_order = false;
  JoinPath path;
};

// `right_keys`: the distinct right keys expected (0: unknown), which the
// index's lists are sized for. `codes` > 0: both keys are codes below it
// (a text key's places in the left key's texts), and the index is addressed
// by them; the pairs are the same. `admit`, when given, sees how many pairs
// the probe counted before their lists are made (and may throw).
JoinIndices hash_join_indices(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep_unmatched,
                              int64_t right_keys = 0, int64_t codes = 0,
                              const std::function<void(int64_t)>& admit = {});
// Throws std::runtime_error with the direct-address message when the shape fails.
JoinIndices direct_address_join(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep_unmatched);
bool is_sorted_nulls_last(const Batch& b, int64_t key);
JoinIndices merge_join(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep_unmatched);
// The rows merge_join makes of the same sorted sides, by the same walk.
int64_t merge_join_count(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep_unmatched);
// The rows a hash join makes, its index sized for `right_keys` (0: unknown);
// `codes` as for hash_join_indices (the right rows counted by code, in a
// list of `codes` counts, no hash table).
int64_t hash_join_count(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool keep_unmatched,
                        int64_t right_keys = 0, int64_t codes = 0);
// The left rows whose key the right rows hold (present) or do not, the
// index sized for `right_keys` (0: unknown); `admit`, when given, sees how
// many before their list is made (and may throw).
std::vector<int64_t> hash_semi_anti_rows(const Batch& left, int64_t lk, const Batch& right, int64_t rk, bool present,
                                         int64_t right_keys = 0, const std::function<void(int64_t)>& admit = {});
// The bytes a semi or anti join of `left_rows` rows of `left_columns`
// columns with `right_rows` rows of `right_keys` distinct keys holds at its
// peak where it keeps `kept` rows: the index hash_semi_anti_rows builds
// over the right rows, then each left row's verdict and the rows kept,
// then their columns beside the pages of the index and the verdicts that
// the columns do not take.
uint64_t semi_anti_bytes(int64_t left_rows, int64_t left_columns, int64_t right_rows, int64_t right_keys, int64_t kept);
// The bytes an inner or left join of `left_rows` rows with `right_rows`
// rows (`right_keys` distinct keys) holds at its peak for `pairs` pairs and
// `columns` columns out, by `method` (hash, merge or direct_address): the
// right rows' index as it is built, the pairs beside it, then the pairs
// beside the joined columns and the pages of the index and the probe that
// the columns do not take; `codes` as for hash_join_indices.
uint64_t join_peak_bytes(int64_t left_rows, int64_t right_rows, int64_t right_keys, int64_t pairs, int64_t columns,
                         std::string_view method, int64_t codes = 0);
// `path`, when given, gets the gather's: "serial" or "parallel".
Column gather_column(const Column& c, const std::vector<int64_t>& rows, std::string_view* path = nullptr);
// `wanted`, when given, flags each column out (the left ones, then the
// right): one not flagged holds no rows, and the null cells it would hold
// are counted into *skipped_nulls.
Batch join_output_batch(const Batch& left, const Batch& right, const JoinIndices& ix, const std::string& prefix,
                        const std::vector<uint8_t>* wanted = nullptr, int64_t* skipped_nulls = nullptr);

// Test-only: the next parallel scatter of this kind on any thread ends with
// one task's write cursor off by one, so its check fails and the serial
// kernel re-runs. Inert until set; consumed by the scatter it hits.
enum class JoinCursorFault { none, probe_scatter, direct_probe_scatter };
void inject_join_cursor_fault_for_testing(JoinCursorFault fault);

}  // namespace vorn::query
