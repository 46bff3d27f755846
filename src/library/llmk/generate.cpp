// Module llmk.generate: two steps of a decode loop on flat lists, both on the
// calling thread. The append places the new entries after the old cache;
// the greedy pick takes the first position of the running maximum (strictly
// greater replaces it, so a NaN never does and ties go to the lowest index).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "library/llmk/contract.h"

namespace vorn::lib::llmk::generate {

using Floats = std::vector<double>;

struct KvAppendResult {
  Floats cache;
  int64_t length = 0;
  int64_t status = 0;
};
VORN_RECORD(KvAppendResult, cache, length, status)

struct GreedyResult {
  int64_t index = -1;
  double value = 0.0;
  int64_t status = 0;
};
VORN_RECORD(GreedyResult, index, value, status)

// Appends new_len key/value entries to a flat cache of cache_len entries: the new list follows the
// old one unchanged. Sizes are checked as `llmk.contract.llmk_kv_append_dims_check` (the appended
// cache at most 2^24 values).
// Returns: a KvAppendResult record: cache, the old values followed by the added ones; length,
// cache_len + new_len; status, 560 (llmk_ok) or a refusal code with an empty cache and length 0
// (codes: see the family's status table).
KvAppendResult kv_cache_append_flat(const Floats& cache, const Floats& added, int64_t cache_len, int64_t new_len) {
  KvAppendResult r;
  r.status = contract::llmk_kv_append_dims_check(cache_len, static_cast<int64_t>(cache.size()), new_len,
                                                  static_cast<int64_t>(added.size()));
  if (r.status != kOk) return r;
  const auto total = static_cast<uint64_t>(cache_len) + static_cast<uint64_t>(new_len);
  // The record: total values at "0.0", the length and the status at "0" at least.
  guard::check_result_text(guard::least_record_text(
      14, 3, guard::saturating_sum(guard::least_list_text(total, guard::kLeastFloatText), 2 * guard::kLeastIntText)));
  guard::check_allocation(total, sizeof(double));
  r.cache.reserve(static_cast<std::size_t>(total));
  r.cache.insert(r.cache.end(), cache.begin(), cache.end());
  r.cache.insert(r.cache.end(), added.begin(), added.end());
  r.length = static_cast<int64_t>(total);
  return r;
}

// Greedy decoding step: the position of the largest of vocab logits, the lowest index on a tie; a
// NaN never counts as larger. Sizes are checked as `llmk.contract.llmk_argmax_dims_check`. A NaN
// first logit leaves no maximum: index -1 and value 0.0 with status 560.
// Returns: a GreedyResult record: index, the 0-based token id (-1 on refusal); value, its logit;
// status, 560 (llmk_ok) or a refusal code with value 0.0 (codes: see the family's status table).
GreedyResult greedy_argmax_flat(const Floats& logits, int64_t vocab) {
  GreedyResult r;
  r.status = contract::llmk_argmax_dims_check(vocab, static_cast<int64_t>(logits.size()));
  if (r.status != kOk) return r;
  double m = logits[0];
  for (std::size_t i = 1; i < logits.size(); ++i)
    if (logits[i] > m) m = logits[i];
  for (std::size_t i = 0; i < logits.size(); ++i)
    if (m <= logits[i]) {
      r.index = static_cast<int64_t>(i);
      r.value = logits[i];
      return r;
    }
  return r;  // only a NaN first logit gets here
}

const Module& module() {
  static const Module m{"llmk.generate", {
      fn("kv_cache_append_flat", &kv_cache_append_flat),
      fn("greedy_argmax_flat", &greedy_argmax_flat),
  }};
  return m;
}

}  // namespace vorn::lib::llmk::generate
