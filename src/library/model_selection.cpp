// Module model_selection: index splits for model evaluation. Positions are
// 0 .. n-1, every list ascending; a request that leaves no valid split gives
// no splits. Shuffles come from a private xorshift64 stream seeded by the
// call (numeric/xorshift64.h), so equal arguments give equal splits and a
// seed and its negation the same ones. Splits whose text could not fit one
// reply are refused before anything is allocated.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/xorshift64.h"
#include "core/rtmath.h"

namespace vorn::lib::model_selection {

using IntList = std::vector<int64_t>;

struct SplitIndices {
  IntList train_indices;
  IntList test_indices;
};
VORN_RECORD(SplitIndices, train_indices, test_indices)

using Splits = std::vector<SplitIndices>;

namespace {

// Fisher-Yates from the back, one step of the stream per swap.
void shuffle_indices(std::vector<std::size_t>& list, uint64_t& state) {
  guard::PaidPasses swaps(guard::kOp);  // uncharged: the swaps only let the clock be read
  for (std::size_t i = list.size(); i-- > 1; swaps.pass()) {
    state = numeric::xorshift64::step(state);
    const auto j = static_cast<std::size_t>(state % static_cast<uint64_t>(i + 1));
    std::swap(list[i], list[j]);
  }
}

// k splits holding `indices` positions in all, `records` the record count.
// A count that may be 0 but not below.
void require_count(const char* function, const char* name, int64_t v) {
  if (v < 0)
    refuse_invalid(std::string("model_selection.") + function + ": " + name + " = " + std::to_string(v) +
                   " must not be negative");
}

void check_splits(uint64_t records, uint64_t indices) {
  guard::check_allocation(indices, sizeof(int64_t));
  guard::check_result_at_least(guard::saturating_product(records, 40), 1);  // the tag text of each record
  guard::check_result_at_least(indices, 2);                                 // "0," per position at least
}

// The decimal digits of the positions 0 .. n-1.
uint64_t position_digits(uint64_t n) {
  uint64_t total = 0, lo = 0, hi = 10;
  for (uint64_t len = 1; lo < n; ++len, lo = hi, hi = hi > UINT64_MAX / 10 ? UINT64_MAX : hi * 10)
    total = guard::saturating_sum(total, guard::saturating_product((n < hi ? n : hi) - lo, len));
  return total;
}

// k splits each listing every position 0 .. n-1 once, in a train and a test
// list both non-empty: the digits, the commas between and the brackets.
void check_fold_splits(uint64_t k, uint64_t n) {
  guard::check_allocation(guard::saturating_product(k, n), sizeof(int64_t));
  const uint64_t split = guard::least_record_text(12, 2, guard::saturating_sum(position_digits(n), n + 2));
  guard::check_result_text(guard::least_list_of_texts(k, guard::saturating_product(k, split)));
}

// Splits f = 0 .. k-1 of positions 0 .. n-1 by their fold number.
Splits splits_by_fold(const std::vector<std::size_t>& fold, std::size_t k) {
  Splits out(k);
  guard::PaidPasses placed(guard::kOp);  // uncharged: the positions only let the clock be read
  for (std::size_t f = 0; f < k; ++f) {
    for (std::size_t p = 0; p < fold.size(); ++p, placed.pass())
      (fold[p] == f ? out[f].test_indices : out[f].train_indices).push_back(static_cast<int64_t>(p));
  }
  return out;
}

IntList range_list(int64_t lo, int64_t hi) {
  IntList r(static_cast<std::size_t>(hi - lo));
  std::iota(r.begin(), r.end(), lo);
  return r;
}

}  // namespace

// K-fold cross-validation splits of positions 0..n_samples-1 into n_splits folds, the first n mod k
// folds one larger; with shuffle the positions are first permuted (Fisher-Yates on a xorshift64
// stream seeded with seed, so equal arguments give equal splits), otherwise folds are consecutive
// blocks. A negative count is refused (invalid_arguments); fewer than 2 splits, more splits than
// samples, or no samples answer an empty list.
// Returns: one SplitIndices record per fold in fold order: train_indices, the other positions;
// test_indices, the fold's positions; both 0-based and ascending.
Splits kfold_splits(int64_t n_samples, int64_t n_splits, int64_t seed, bool shuffle) {
  require_count("kfold_splits", "n_samples", n_samples);
  require_count("kfold_splits", "n_splits", n_splits);
  if (n_splits > n_samples || n_samples < 1 || n_splits < 2) return {};
  const auto n = static_cast<uint64_t>(n_samples), k = static_cast<uint64_t>(n_splits);
  check_fold_splits(k, n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (shuffle) {
    uint64_t state = numeric::xorshift64::seeded(seed);
    shuffle_indices(order, state);
  }
  const std::size_t base = n / k, rem = n % k;
  std::vector<std::size_t> fold(n);
  std::size_t at = 0;
  for (std::size_t f = 0; f < k; ++f) {
    const std::size_t size = base + (f < rem ? 1 : 0);
    for (std::size_t i = 0; i < size; ++i) fold[order[at++]] = f;
  }
  return splits_by_fold(fold, k);
}

// Stratified k-fold splits: positions are grouped by label (groups in order of first appearance),
// each group shuffled on a xorshift64 stream seeded with seed, and dealt round-robin over the
// n_splits folds, continuing the rotation from group to group, so each fold keeps the label
// proportions. A negative n_splits is refused (invalid_arguments); fewer than 2 splits or more
// splits than labels answer an empty list.
// Returns: one SplitIndices record per fold in fold order: train_indices and test_indices, 0-based
// positions in ascending order.
Splits stratified_kfold_splits(const IntList& labels, int64_t n_splits, int64_t seed) {
  require_count("stratified_kfold_splits", "n_splits", n_splits);
  const std::size_t n = labels.size();
  if (n_splits < 2 || static_cast<uint64_t>(n_splits) > n) return {};
  const auto k = static_cast<std::size_t>(n_splits);
  check_fold_splits(k, n);
  uint64_t state = numeric::xorshift64::seeded(seed);
  // Positions grouped by label, ascending within a group; the groups then
  // taken in order of their first position (first appearance).
  std::vector<std::size_t> by_label(n);
  std::iota(by_label.begin(), by_label.end(), std::size_t{0});
  guard::PaidComparisons comparisons(guard::kOp);  // uncharged: the comparisons only let the clock be read
  std::stable_sort(by_label.begin(), by_label.end(),
                   comparisons.less_than([&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; }));
  std::vector<std::pair<std::size_t, std::size_t>> groups;  // [begin, end) in by_label
  guard::PaidPasses scanned(guard::kOp);
  for (std::size_t i = 0; i < n; scanned.pass()) {
    std::size_t j = i + 1;
    while (j < n && labels[by_label[j]] == labels[by_label[i]]) ++j;
    groups.emplace_back(i, j);
    i = j;
  }
  std::sort(groups.begin(), groups.end(), comparisons.less_than([&](const auto& a, const auto& b) {
    return by_label[a.first] < by_label[b.first];
  }));
  std::vector<std::size_t> fold(n);
  std::size_t c = 0;
  std::vector<std::size_t> members;
  for (const auto& [begin, end] : groups) {
    members.assign(by_label.begin() + static_cast<std::ptrdiff_t>(begin),
                   by_label.begin() + static_cast<std::ptrdiff_t>(end));
    shuffle_indices(members, state);
    scanned.pass();
    for (std::size_t p : members) {
      fold[p] = c;
      c = (c + 1) % k;
    }
  }
  return splits_by_fold(fold, k);
}

// Walk-forward (time series) splits: after the first train_size positions, the remaining n_samples
// - train_size are cut into n_splits consecutive test blocks (the first ones one larger when
// uneven); each split trains on everything before its block when expanding, else on the train_size
// positions just before it. A negative count is refused (invalid_arguments); a count of 0, or
// fewer remaining positions than splits, answers an empty list.
// Returns: one SplitIndices record per split in time order: train_indices and test_indices, 0-based
// and ascending.
Splits walk_forward_splits(int64_t n_samples, int64_t n_splits, int64_t train_size, bool expanding) {
  require_count("walk_forward_splits", "n_samples", n_samples);
  require_count("walk_forward_splits", "n_splits", n_splits);
  require_count("walk_forward_splits", "train_size", train_size);
  if (n_samples < 1 || n_splits < 1 || train_size < 1 || n_samples - train_size < n_splits) return {};
  const auto n = static_cast<uint64_t>(n_samples), k = static_cast<uint64_t>(n_splits);
  const auto w = static_cast<uint64_t>(train_size);
  const uint64_t train_max = expanding ? n : w;
  check_splits(k, guard::saturating_sum(guard::saturating_product(k, train_max), n - w));
  const uint64_t m = n - w, base = m / k, rem = m % k;
  Splits out;
  out.reserve(k);
  uint64_t start = w;
  for (uint64_t f = 0; f < k; ++f) {
    const uint64_t size = base + (f < rem ? 1 : 0);
    SplitIndices s;
    s.train_indices = range_list(static_cast<int64_t>(expanding ? 0 : start - w), static_cast<int64_t>(start));
    s.test_indices = range_list(static_cast<int64_t>(start), static_cast<int64_t>(start + size));
    out.push_back(std::move(s));
    start += size;
  }
  return out;
}

// Walk-forward splits with a purge and an embargo: test blocks as in
// `model_selection.walk_forward_splits` but starting after train_size + purge positions; each
// training set takes every earlier position except the purge positions just before its test block
// and the embargo positions right after each earlier test block. Negative purge or embargo count as
// 0. A negative n_samples, n_splits or train_size is refused (invalid_arguments); a count of 0, or
// fewer than n_splits positions left after train_size + purge, answers an empty list.
// Returns: one SplitIndices record per split in time order: train_indices and test_indices, 0-based
// and ascending.
Splits purged_walk_forward_splits(int64_t n_samples, int64_t n_splits, int64_t train_size, int64_t purge,
                                  int64_t embargo) {
  const int64_t p = purge > 0 ? purge : 0;
  const int64_t e = embargo > 0 ? embargo : 0;
  require_count("purged_walk_forward_splits", "n_samples", n_samples);
  require_count("purged_walk_forward_splits", "n_splits", n_splits);
  require_count("purged_walk_forward_splits", "train_size", train_size);
  if (n_samples < 1 || n_splits < 1 || train_size < 1) return {};
  // n - w - p < k, without leaving the Int range: n - w >= k first.
  if (n_samples - train_size < n_splits) return {};
  const int64_t m = n_samples - train_size - p;
  if (m < n_splits) return {};
  const auto n = static_cast<uint64_t>(n_samples), k = static_cast<uint64_t>(n_splits);
  check_splits(k, guard::saturating_sum(guard::saturating_product(k, n), n));
  const uint64_t base = static_cast<uint64_t>(m) / k, rem = static_cast<uint64_t>(m) % k;
  const auto up = static_cast<uint64_t>(p), ue = static_cast<uint64_t>(e);
  std::vector<bool> embargoed(n, false);
  Splits out;
  out.reserve(k);
  uint64_t start = static_cast<uint64_t>(train_size) + up;
  for (uint64_t f = 0; f < k; ++f) {
    const uint64_t size = base + (f < rem ? 1 : 0);
    SplitIndices s;
    for (uint64_t i = 0; i < start - up; ++i)
      if (!embargoed[i]) s.train_indices.push_back(static_cast<int64_t>(i));
    s.test_indices = range_list(static_cast<int64_t>(start), static_cast<int64_t>(start + size));
    out.push_back(std::move(s));
    start += size;
    const uint64_t stop = ue >= n - start ? n : start + ue;
    for (uint64_t i = start; i < stop; ++i) embargoed[i] = true;
  }
  return out;
}

// Temporal train/test split without shuffling: the last round(test_size * n_samples) positions
// (half rounded up, capped at n) form the test set; a test_size at or above 1 puts everything in
// the test set, at or below 0 nothing. A negative n_samples is refused (invalid_arguments); an
// n_samples of 0 answers empty lists.
// Returns: a SplitIndices record: train_indices, 0 .. n - n_test - 1; test_indices, the last n_test
// positions; both ascending.
SplitIndices train_test_split_temporal(int64_t n_samples, double test_size) {
  require_count("train_test_split_temporal", "n_samples", n_samples);
  if (n_samples <= 0) return {};
  const auto n = static_cast<uint64_t>(n_samples);
  check_splits(1, n);
  uint64_t n_test = 0;
  if (test_size >= 1.0) {
    n_test = n;
  } else if (test_size > 0.0) {
    const double t = std::trunc(rt::fma(test_size, static_cast<double>(n_samples), 0.5));
    n_test = t >= static_cast<double>(n) ? n : static_cast<uint64_t>(t);
  }
  SplitIndices s;
  s.train_indices = range_list(0, static_cast<int64_t>(n - n_test));
  s.test_indices = range_list(static_cast<int64_t>(n - n_test), n_samples);
  return s;
}

const Module& module() {
  static const Module m{"model_selection",
                        {
                            fn("walk_forward_splits", &walk_forward_splits),
                            fn("purged_walk_forward_splits", &purged_walk_forward_splits),
                            fn("stratified_kfold_splits", &stratified_kfold_splits),
                            fn("kfold_splits", &kfold_splits),
                            fn("train_test_split_temporal", &train_test_split_temporal),
                        }};
  return m;
}

}  // namespace vorn::lib::model_selection
