// Module mlpk.embedding: the token-embedding layer on flat buffers: a range
// test of token ids, the gather of one weight row per token and the
// scatter-add of the upstream rows into a gradient of the table.
//
// Both passes run their items on the CPU pool with denormals flushed, also
// for one item. The gather splits the tokens (item w taking
// [w * (tokens / W), (w + 1) * (tokens / W)), the last item the rest); the
// scatter splits the columns the same way, so that every element of the
// gradient has one owner that adds into it in token order, whatever W is.
// W is the physical core count, or 1 when the call has fewer than 32,768
// elements or fewer tokens (gather) or columns (scatter) than W.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/parallel.h"
#include "core/reply_text.h"
#include "library/mlpk/contract.h"

namespace vorn::lib::mlpk::embedding {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

struct EmbedOut {
  Floats values;
  int64_t tokens = 0;
  int64_t dim = 0;
  int64_t status = 0;
};
VORN_RECORD(EmbedOut, values, tokens, dim, status)

struct EmbedGrad {
  Floats grad_table;
  int64_t rows_touched = 0;
  int64_t vocab = 0;
  int64_t dim = 0;
  int64_t status = 0;
};
VORN_RECORD(EmbedGrad, grad_table, rows_touched, vocab, dim, status)

namespace {

// The rules before the lengths: 391, 393, 394, or 390.
int64_t dims_check(int64_t tokens, int64_t vocab, int64_t dim) {
  if (tokens < 1 || vocab < 1 || dim < 1) return kEmptyDimension;
  if (tokens > kMaxRows || vocab > kMaxVocab || dim > kMaxWidth) return kDimensionTooLarge;
  if (dim > kWorkBudget / tokens || dim > kWorkBudget / vocab) return kWorkBudgetExceeded;
  return kOk;
}

// Item count for `split` parts of a call over `elements` values.
int64_t items_for(int64_t split, int64_t elements) {
  int64_t w = parallel::physical_cores();
  if (w < 1 || w > split || elements < kParallelElements) w = 1;
  return w;
}

}  // namespace

// Whether the first tokens ids are valid 0-based rows of a vocab-row table, each in 0..vocab-1 (a
// negative id is out of range); ids past the first tokens are not read. A tokens or vocab at or
// below 0, or fewer ids than tokens, answers false.
// Returns: true when every read id is in range.
bool embedding_ids_in_range(const Ints& ids, int64_t tokens, int64_t vocab) {
  if (tokens <= 0 || vocab <= 0 || ids.size() < static_cast<std::size_t>(tokens)) return false;
  const auto v = static_cast<uint64_t>(vocab);
  for (int64_t t = 0; t < tokens; ++t)
    if (static_cast<uint64_t>(ids[static_cast<std::size_t>(t)]) >= v) return false;
  return true;
}

// Token embedding lookup: for each of the first tokens ids, copies its row of dim values out of the
// table weights (vocab x dim, flat row-major). Sizes: all three at least 1, within their caps (2^24
// tokens, 2^22 vocabulary, 2^20 width), tokens * dim and vocab * dim at most 2^38; then the lists'
// lengths (392) and the ids' range (396).
// Returns: an EmbedOut record: values, tokens x dim flat row-major; tokens; dim; status, 390 (ok)
// or the first failing rule (391, 393, 394, 392, 396) with values empty (codes: see the family's
// status table).
EmbedOut embedding_fwd_flat(const Floats& weights, const Ints& ids, int64_t tokens, int64_t vocab, int64_t dim) {
  EmbedOut r;
  r.status = dims_check(tokens, vocab, dim);
  if (r.status != kOk) return r;
  if (ids.size() < static_cast<std::size_t>(tokens) || weights.size() < static_cast<std::size_t>(vocab * dim)) {
    r.status = kLengthMismatch;
    return r;
  }
  if (!embedding_ids_in_range(ids, tokens, vocab)) {
    r.status = kTokenIdOutOfRange;
    return r;
  }
  const int64_t n = tokens * dim;
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  // The record: n values at "0.0", tokens, dim and status at "0" at least.
  guard::check_result_text(guard::least_record_text(
      8, 4,
      guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText),
                            3 * guard::kLeastIntText)));
  huge_pages::assign_zeros(r.values, static_cast<std::size_t>(n));
  const int64_t w = items_for(tokens, n);
  const int64_t q = tokens / w;
  const double* src = weights.data();
  double* out = r.values.data();
  const auto row_bytes = static_cast<std::size_t>(dim) * sizeof(double);
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t t1 = item == w - 1 ? tokens : item * q + q;
        for (int64_t t = item * q; t < t1; ++t)
          std::memcpy(out + t * dim, src + ids[static_cast<std::size_t>(t)] * dim, row_bytes);
      },
      parallel::FpMode::flush_denormals);
  r.tokens = tokens;
  r.dim = dim;
  reply::check_record_reply(r, r.values);
  return r;
}

// Gradient of the embedding table: scatter-adds each token's upstream row of grad_out (tokens x
// dim, flat row-major) into the row of its id, in token order, so a repeated id accumulates. Sizes
// and ids are checked as for `mlpk.embedding.embedding_fwd_flat`.
// Returns: an EmbedGrad record: grad_table, vocab x dim flat row-major (zeros for unused rows);
// rows_touched, the number of distinct ids; vocab; dim; status, 390 (ok) or a refusal code with an
// empty table (codes: see the family's status table).
EmbedGrad embedding_bwd_flat(const Floats& grad_out, const Ints& ids, int64_t tokens, int64_t vocab, int64_t dim) {
  EmbedGrad r;
  r.status = dims_check(tokens, vocab, dim);
  if (r.status != kOk) return r;
  if (grad_out.size() < static_cast<std::size_t>(tokens * dim) || ids.size() < static_cast<std::size_t>(tokens)) {
    r.status = kLengthMismatch;
    return r;
  }
  if (!embedding_ids_in_range(ids, tokens, vocab)) {
    r.status = kTokenIdOutOfRange;
    return r;
  }
  const int64_t table = vocab * dim;
  guard::check_allocation(static_cast<uint64_t>(table), sizeof(double));
  // The record: the table at "0.0", rows_touched, vocab, dim and status at
  // "0" at least.
  guard::check_result_text(guard::least_record_text(
      9, 5,
      guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(table), guard::kLeastFloatText),
                            4 * guard::kLeastIntText)));
  huge_pages::assign_zeros(r.grad_table, static_cast<std::size_t>(table));
  const int64_t w = items_for(dim, tokens * dim);
  const int64_t q = dim / w;
  const double* src = grad_out.data();
  double* gt = r.grad_table.data();
  parallel::parallel_for(
      w,
      [&](int64_t item) {
        const int64_t c0 = item * q;
        const int64_t c1 = item == w - 1 ? dim : c0 + q;
        for (int64_t t = 0; t < tokens; ++t) {
          double* row = gt + ids[static_cast<std::size_t>(t)] * dim;
          const double* g = src + t * dim;
          for (int64_t j = c0; j < c1; ++j) row[j] = row[j] + g[j];
        }
      },
      parallel::FpMode::flush_denormals);
  std::vector<unsigned char> seen(static_cast<std::size_t>(vocab), 0);
  int64_t touched = 0;
  for (int64_t t = 0; t < tokens; ++t) {
    unsigned char& s = seen[static_cast<std::size_t>(ids[static_cast<std::size_t>(t)])];
    if (!s) {
      s = 1;
      ++touched;
    }
  }
  r.rows_touched = touched;
  r.vocab = vocab;
  r.dim = dim;
  reply::check_record_reply(r, r.grad_table);
  return r;
}

const Module& module() {
  static const Module m{"mlpk.embedding", {
      fn("embedding_ids_in_range", &embedding_ids_in_range),
      fn("embedding_fwd_flat", &embedding_fwd_flat),
      fn("embedding_bwd_flat", &embedding_bwd_flat),
  }};
  return m;
}

}  // namespace vorn::lib::mlpk::embedding
