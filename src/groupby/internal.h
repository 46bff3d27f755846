// Shared preparation of the engines: column views by position and the
// null-check flags; a position outside the batch is an empty, all-null view.
#pragma once
#include <string>

#include "columnar/hash_index.h"
#include "groupby/groupby.h"

namespace vorn::groupby::detail {

struct Prepared {
  std::vector<const Column*> keys, values;
  std::vector<const double*> key_data, value_data;
  std::vector<uint8_t> value_flags;
  bool key_mode = false;  // some key view needs null tests
  int64_t rows = 0;
  int64_t K = 0, A = 0;
  const IntList* codes = nullptr;
};

const Column* view_at(const Batch& b, int64_t pos);
Prepared prepare(const Batch& b, const IntList& key_cols, const IntList& value_cols, const IntList& codes);

inline bool key_null(const Prepared& p, int64_t r) {
  if (!p.key_mode) return false;
  for (const Column* c : p.keys)
    if (!columnar::row_valid(*c, r)) return true;
  return false;
}

// Feeds row r's value cells into the A accumulators of one group.
inline void feed_row(const Prepared& p, GroupAccumulator* accs, int64_t r) {
  const IntList& codes = *p.codes;
  for (int64_t k = 0; k < p.A; ++k) {
    if (p.value_flags[k] && !columnar::row_valid(*p.values[k], r)) continue;
    accumulate_value(accs[k], codes[k], p.value_data[k][r]);
  }
}

GroupResult empty_result();
bool bad_counts(const IntList& value_cols, const IntList& codes);
// Fills the median cells (code 7) from the rows of each group.
void fill_medians(const Prepared& p, GroupResult& r);
inline bool has_median(const IntList& codes) {
  for (int64_t c : codes)
    if (c == 7) return true;
  return false;
}

}  // namespace vorn::groupby::detail
