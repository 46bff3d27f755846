// The starts of the ml.* k-means: greedy k-means++ seeding on keyed
// Philox-4x64-10 streams (core/philox.h), one stream per start, so that a
// call's answer is a pure function of its arguments: no process-wide state,
// no dependence on the thread that runs it.
//
// Start s draws the words of key (kSeed, 0), counter (0, s, p >> 2, 0), lane
// p & 3, for p = 0, 1, 2, ... in order; a draw is word_to_unit of one word.
//   - The first centre is index_of(u, n) = min(trunc(u n), n - 1).
//   - closest[i] = squared distance of point i to its nearest centre so far.
//   - Each later centre draws trials(k) = 2 + trunc(ln k) candidates, each
//     from one draw: with pot = the sum of closest (in index order) > 0, the
//     first index whose running sum of closest passes u pot strictly (the
//     last index of positive weight when rounding leaves none); with pot 0
//     (every point on a centre), index_of(u, n). The candidate whose
//     sum of min(closest[i], its squared distance to point i) is least wins
//     (ties: the first drawn); closest takes its minima.
// A Lloyd pass that empties a cluster draws its refill index_of(u, n) from
// the same stream, after the seeding's words.
// Squared distances over the first d coordinates: acc = fma(diff, diff, acc)
// in coordinate order.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/philox.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::ml::kmeans_starts {

// Starts per call (scikit-learn's n_init for k-means++ before 1.4); the best
// by inertia is answered, ties to the first.
inline constexpr uint64_t kStarts = 10;
inline constexpr uint64_t kSeed = 0x6B6D65616E73ull;

// Steps of one distance of a Lloyd assignment (point to centroid, with its
// square root and comparison), measured beside the yardstick
// (bench/budget_calibration.py's k-means rows): 1.8 ns up to 2
// coordinates, the next centroids' chains overlapping one another's up to
// about 32 coordinates (0.3 to 0.5 ns a coordinate), then about 1 ns a
// coordinate, each fused step waiting for the last.
inline constexpr uint64_t assignment_steps(uint64_t d) {
  if (d == 0) return 2 * guard::kOp;  // no coordinate: a call and a comparison
  const uint64_t overlapped = d + 2 < guard::kFewOps ? guard::kFewOps : guard::saturating_sum(d, 2);
  return guard::saturating_sum(overlapped, d > 32 ? guard::saturating_product(d - 32, 3) / 2 : 0);
}

// Sixteenths of a step of one distance of the assignment that takes sixteen
// rows at a time (1 to 128 coordinates, ml.clustering.kmeans), measured
// beside the yardstick: about 0.3 ns up to 6 coordinates, then some 0.02 ns
// a coordinate more, the rows' chains side by side.
inline constexpr uint64_t lane_assignment_sixteenths(uint64_t d) { return d <= 6 ? 11 : 11 + (d - 6) * 3 / 4; }

// Steps of one point of a seeding scan (its running sum, squared distance,
// minimum and the candidate's sum): the sums' chains, 0.7 to 1.1 ns a
// point, outweigh the distance up to 8 coordinates; past them the
// distances of four points side by side, about 0.25 ns a coordinate, and
// 0.15 ns more past 32 (measured beside the yardstick).
inline constexpr uint64_t seed_point_steps(uint64_t d) {
  return d <= 8 ? 2 + d / 2 : (d + 2) / 2 + (d > 32 ? (d - 32) * 3 / 10 : 0);
}

class Stream {
 public:
  explicit Stream(uint64_t start) : start_(start) {}
  double unit() { return philox::word_to_unit(philox::philox4x64_10_word(kSeed, 0, 0, 0, 0, start_, pos_++)); }
  std::size_t index_below(std::size_t n) {
    const double x = std::trunc(unit() * static_cast<double>(n));
    const auto i = static_cast<std::size_t>(x);
    return i < n ? i : n - 1;
  }

 private:
  uint64_t start_;
  uint64_t pos_ = 0;
};

inline double squared_prefix(const std::vector<double>& a, const std::vector<double>& b, std::size_t d) {
  double acc = 0.0;
  for (std::size_t j = 0; j < d; ++j) {
    const double diff = a[j] - b[j];
    acc = rt::fma(diff, diff, acc);
  }
  return acc;
}

// squared_prefix of rows i .. i + 3 to one centre c, the four chains side
// by side (each alone waits on its last fused step).
template <class Rows>
inline void squared_prefix4(const Rows& rows, std::size_t i, const double* c, std::size_t d, double out[4]) {
  const double *a0 = rows[i].data(), *a1 = rows[i + 1].data(), *a2 = rows[i + 2].data(), *a3 = rows[i + 3].data();
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (std::size_t j = 0; j < d; ++j) {
    const double x = c[j];
    const double e0 = a0[j] - x, e1 = a1[j] - x, e2 = a2[j] - x, e3 = a3[j] - x;
    s0 = rt::fma(e0, e0, s0);
    s1 = rt::fma(e1, e1, s1);
    s2 = rt::fma(e2, e2, s2);
    s3 = rt::fma(e3, e3, s3);
  }
  out[0] = s0, out[1] = s1, out[2] = s2, out[3] = s3;
}

inline uint64_t trials(uint64_t k) { return 2 + static_cast<uint64_t>(std::log(static_cast<double>(k))); }

// The steps of one candidate (or the first centre): its draw, a Philox
// block, then its scan of the n points.
inline uint64_t candidate_steps(uint64_t n, uint64_t d) {
  return guard::saturating_sum(2 * guard::kFormula, guard::saturating_product(n, seed_point_steps(d)));
}

// The k centres of one start, as row indices in the order chosen (a row may
// repeat when fewer than k distinct points exist). Each candidate's scan is
// charged as it begins. rows holds n >= 1 rows of at least d coordinates.
template <class Rows>
std::vector<std::size_t> seed(const Rows& rows, std::size_t d, std::size_t k, Stream& stream) {
  const std::size_t n = rows.size();
  const uint64_t scan = candidate_steps(n, d);
  std::vector<std::size_t> centres;
  centres.reserve(k);
  guard::charge(scan);
  centres.push_back(stream.index_below(n));
  std::vector<double> closest(n), trial(n), best(n);
  double pot = 0.0;
  {
    const double* c = rows[centres[0]].data();
    std::size_t i = 0;
    for (double dd[4]; i + 4 <= n; i += 4) {
      squared_prefix4(rows, i, c, d, dd);
      for (std::size_t q = 0; q < 4; ++q) {
        closest[i + q] = dd[q];
        pot += dd[q];
      }
    }
    for (; i < n; ++i) {
      closest[i] = squared_prefix(rows[i], rows[centres[0]], d);
      pot += closest[i];
    }
  }
  const uint64_t tries = trials(k);
  while (centres.size() < k) {
    std::size_t chosen = 0;
    double chosen_pot = 0.0;
    for (uint64_t t = 0; t < tries; ++t) {
      guard::charge(scan);
      const double u = stream.unit();
      std::size_t cand = 0;
      if (pot > 0.0) {
        const double target = u * pot;
        double running = 0.0;
        std::size_t last_positive = 0;
        bool found = false;
        for (std::size_t i = 0; i < n; ++i) {
          if (closest[i] > 0.0) last_positive = i;
          running += closest[i];
          if (running > target) {
            cand = i;
            found = true;
            break;
          }
        }
        if (!found) cand = last_positive;
      } else {
        const auto i = static_cast<std::size_t>(std::trunc(u * static_cast<double>(n)));
        cand = i < n ? i : n - 1;
      }
      double p = 0.0;
      const double* c = rows[cand].data();
      std::size_t i = 0;
      for (double dd[4]; i + 4 <= n; i += 4) {
        squared_prefix4(rows, i, c, d, dd);
        for (std::size_t q = 0; q < 4; ++q) {
          trial[i + q] = dd[q] < closest[i + q] ? dd[q] : closest[i + q];
          p += trial[i + q];
        }
      }
      for (; i < n; ++i) {
        const double dd = squared_prefix(rows[i], rows[cand], d);
        trial[i] = dd < closest[i] ? dd : closest[i];
        p += trial[i];
      }
      if (t == 0 || p < chosen_pot) {
        chosen = cand;
        chosen_pot = p;
        best.swap(trial);
      }
    }
    centres.push_back(chosen);
    closest.swap(best);
    pot = chosen_pot;
  }
  return centres;
}

// new_label[c]: the clusters renamed in the order their first point comes,
// those without points after them in their own order, so that a partition
// found by different starts answers the same names.
inline std::vector<std::size_t> first_seen_order(const std::vector<int64_t>& labels, std::size_t k) {
  std::vector<std::size_t> rename(k, k);
  std::size_t next = 0;
  for (int64_t l : labels) {
    const auto c = static_cast<std::size_t>(l);
    if (rename[c] == k) rename[c] = next++;
  }
  for (std::size_t c = 0; c < k; ++c)
    if (rename[c] == k) rename[c] = next++;
  return rename;
}

}  // namespace vorn::lib::ml::kmeans_starts
