// Module recommender: user-based collaborative filtering on a dense ratings
// matrix (row u = user u, entry i = item i, 0.0 = not rated).
//
// Rows may differ in length. Where an item-wise function reads an entry that
// a short row does not have, the entry counts as not rated. A user or item
// index outside the matrix is refused (the generic failure): the user has
// no row to compare. Scans over users times items (short rows read as
// unrated) are paid before they start.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::recommender {

using Rows = std::vector<std::vector<double>>;

namespace {


bool in_range(int64_t u, std::size_t n) { return u >= 0 && static_cast<uint64_t>(u) < n; }

// Refuses a user index that names no row of the matrix.
void check_user(const char* name, int64_t u, const Rows& r) {
  if (!in_range(u, r.size()))
    fail(std::string("user index ") + name + " = " + std::to_string(u) + " is outside the " +
         std::to_string(r.size()) + " users (rows of r)");
}

double entry(const std::vector<double>& row, std::size_t i) { return i < row.size() ? row[i] : 0.0; }

// Indices 0 .. n-1 by key, highest first; equal keys keep index order.
template <class K>
std::vector<int64_t> descending(const std::vector<K>& keys) {
  std::vector<int64_t> order(keys.size());
  std::iota(order.begin(), order.end(), int64_t{0});
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return keys[static_cast<std::size_t>(a)] > keys[static_cast<std::size_t>(b)];
  });
  return order;
}

std::size_t item_count(const Rows& r) { return r.empty() ? 0 : r[0].size(); }

}  // namespace

// The cosine similarity of two users' rating rows in a ratings matrix (one list per user, entry i
// the rating of item i, 0.0 = not rated), over the items both have rated (dot product and both
// norms on co-rated items only); a and b are 0-based user indices. A row b shorter than row a, or no
// co-rated item, answers 0.0. An index out of range is refused (the generic failure): a user
// without a row has no similarity to answer.
// Returns: the similarity, in [-1, 1] (in [0, 1] for positive ratings).
double cosine_sim_users(const Rows& r, int64_t a, int64_t b) {
  check_user("a", a, r);
  check_user("b", b, r);
  const auto& ra = r[static_cast<std::size_t>(a)];
  const auto& rb = r[static_cast<std::size_t>(b)];
  if (rb.size() < ra.size()) return 0.0;
  double dot = 0.0, na = 0.0, nb = 0.0;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    if (ra[i] == 0 || rb[i] == 0) continue;
    dot = rt::fma(ra[i], rb[i], dot);
    na = rt::fma(ra[i], ra[i], na);
    nb = rt::fma(rb[i], rb[i], nb);
  }
  if (na == 0 || nb == 0) return 0.0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

// Predicts user u's rating of an item by user-based collaborative filtering: among the other users
// who rated the item and have a positive cosine similarity with u (as
// `recommender.cosine_sim_users`, rows at least as long as u's), the k most similar (ties in user
// order) give a similarity-weighted mean of their ratings. Indices are 0-based; k = 0, or no such
// neighbour, answers 0.0 (no prediction, as 0.0 is no rating). u outside the matrix, an item
// outside u's row, or a negative k is refused (the generic failure).
// Returns: the predicted rating, or 0.0.
double predict_rating(const Rows& r, int64_t u, int64_t item, int64_t k) {
  check_user("u", u, r);
  if (!in_range(item, r[static_cast<std::size_t>(u)].size()))
    fail("item index item = " + std::to_string(item) + " is outside the " +
         std::to_string(r[static_cast<std::size_t>(u)].size()) + " items of r[" + std::to_string(u) +
         "], user u's row");
  if (k < 0) fail("neighbour count k must not be negative, got " + std::to_string(k));
  if (k == 0) return 0.0;
  const auto& ru = r[static_cast<std::size_t>(u)];
  const auto i = static_cast<std::size_t>(item);
  // A similarity is formed only with a row at least as long as u's, so the
  // scan reads no more than the matrix holds.
  std::vector<double> sims, ratings;
  for (std::size_t v = 0; v < r.size(); ++v) {
    if (static_cast<int64_t>(v) == u || r[v].size() < ru.size() || r[v][i] == 0) continue;
    const double s = cosine_sim_users(r, u, static_cast<int64_t>(v));
    if (s > 0) {
      sims.push_back(s);
      ratings.push_back(r[v][i]);
    }
  }
  const std::vector<int64_t> order = descending(sims);
  const std::size_t m = std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(order.size()));
  double total = 0.0, weighted = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const auto p = static_cast<std::size_t>(order[j]);
    total += sims[p];
    weighted = rt::fma(sims[p], ratings[p], weighted);
  }
  return total != 0 ? weighted / total : 0.0;
}

// Ranks the items of a ratings matrix (one list per user, 0.0 = not rated; the item count is the
// first row's length, entries missing from shorter rows count as not rated) by how many users rated
// them, most first, ties in item order. An empty matrix or first row answers [].
// Returns: the 0-based item indices, most-rated first.
std::vector<int64_t> popularity_ranking(const Rows& r) {
  const std::size_t m = item_count(r);
  if (m == 0) return {};
  guard::charge(r.size(), m);
  std::vector<int64_t> counts(m, 0);
  for (const auto& row : r)
    for (std::size_t i = 0; i < m; ++i) counts[i] += entry(row, i) != 0;
  return descending(counts);
}

// The mean of the non-zero ratings of each item of a ratings matrix (one list per user, 0.0 = not
// rated; the item count is the first row's length, entries missing from shorter rows count as not
// rated). An item nobody rated gets 0.0; an empty matrix answers [].
// Returns: one mean per item, in item order.
std::vector<double> mean_rating_per_item(const Rows& r) {
  const std::size_t m = item_count(r);
  if (m == 0) return {};
  guard::charge(r.size(), m);
  std::vector<double> sums(m, 0.0), counts(m, 0.0);
  for (const auto& row : r)
    for (std::size_t i = 0; i < m; ++i) {
      const double v = entry(row, i);
      if (v == 0) continue;
      sums[i] += v;
      counts[i] += 1;
    }
  for (std::size_t i = 0; i < m; ++i) sums[i] = counts[i] > 0 ? sums[i] / counts[i] : 0.0;
  return sums;
}

// The mean of each user's non-zero ratings in a ratings matrix (one list per user, 0.0 = not
// rated); a user with no rating gets 0.0.
// Returns: one mean per user, in row order.
std::vector<double> mean_rating_per_user(const Rows& r) {
  std::vector<double> out;
  out.reserve(r.size());
  for (const auto& row : r) {
    double sum = 0.0;
    int64_t count = 0;
    for (double v : row)
      if (v != 0) {
        sum += v;
        ++count;
      }
    out.push_back(count > 0 ? sum / static_cast<double>(count) : 0.0);
  }
  return out;
}

// The indices of the n highest scores, highest first (ties keep index order). n = 0 or an empty
// list answers []; n past the length returns every index; a negative n is refused with the generic
// failure.
// Returns: up to n 0-based indices, best first.
std::vector<int64_t> top_n_items(const std::vector<double>& scores, int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1 || scores.empty()) return {};
  std::vector<int64_t> order = descending(scores);
  if (static_cast<uint64_t>(n) < order.size()) order.resize(static_cast<std::size_t>(n));
  return order;
}

// The number of items rated (non-zero) by both user a and user b of a ratings matrix (one list per
// user, 0-based indices; entries missing from b's shorter row count as not rated). A or b out of
// range is refused (the generic failure), whether or not a has a rating.
// Returns: the count of co-rated items.
int64_t item_overlap(const Rows& r, int64_t a, int64_t b) {
  check_user("a", a, r);
  check_user("b", b, r);
  const auto& ra = r[static_cast<std::size_t>(a)];
  int64_t count = 0;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    if (ra[i] == 0) continue;
    count += entry(r[static_cast<std::size_t>(b)], i) != 0;
  }
  return count;
}

// Recommends to a user with no history the n most popular items, the first n of
// `recommender.popularity_ranking` (most-rated first, ties in item order). n = 0 or an empty matrix
// answers []; a negative n is refused with the generic failure.
// Returns: up to n 0-based item indices, most-rated first.
std::vector<int64_t> cold_start_recommend(const Rows& r, int64_t n) {
  argument_checks::require_count("n", n);
  if (n < 1) return {};
  std::vector<int64_t> ranking = popularity_ranking(r);
  if (static_cast<uint64_t>(n) < ranking.size()) ranking.resize(static_cast<std::size_t>(n));
  return ranking;
}

// The root-mean-square error of predicted against actual ratings over the entries whose actual
// rating is non-zero (0.0 = not rated, skipped). A predicted list shorter than actual is refused
// with the generic failure (its ratings have no prediction, and 0.0 would read as a perfect fit),
// and so is an actual list with no rated entry (empty included): a mean over nothing has no value.
// Returns: the RMSE, in rating units.
double rmse_ratings(const std::vector<double>& predicted, const std::vector<double>& actual) {
  if (predicted.size() < actual.size()) {
    fail("rmse_ratings: predicted has " + std::to_string(predicted.size()) + " values, fewer than the " +
         std::to_string(actual.size()) + " ratings of actual");
  }
  double sum = 0.0;
  int64_t count = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == 0) continue;
    const double d = predicted[i] - actual[i];
    sum = rt::fma(d, d, sum);
    ++count;
  }
  if (count == 0) {
    fail("actual has no rated (non-zero) entry among its " + std::to_string(actual.size()) +
         ": no error to average");
  }
  return std::sqrt(sum / static_cast<double>(count));
}

const Module& module() {
  static const Module m{"recommender",
                        {
                            fn("cosine_sim_users", &cosine_sim_users),
                            fn("predict_rating", &predict_rating),
                            fn("popularity_ranking", &popularity_ranking),
                            fn("mean_rating_per_item", &mean_rating_per_item),
                            fn("mean_rating_per_user", &mean_rating_per_user),
                            fn("top_n_items", &top_n_items),
                            fn("item_overlap", &item_overlap),
                            fn("cold_start_recommend", &cold_start_recommend),
                            fn("rmse_ratings", &rmse_ratings),
                        }};
  return m;
}

}  // namespace vorn::lib::recommender
