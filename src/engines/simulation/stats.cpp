#include "engines/simulation/stats.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/page_release.h"
#include "core/parallel.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/introsort.h"
#include "numeric/sort.h"

namespace vorn::engines::sim {

double stats_mean(std::span<const double> values, int64_t n) {
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) sum = sum + values[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(n);
}

double stats_sample_variance(std::span<const double> values, int64_t n, double mean) {
  if (n < 2) return 0.0;
  const std::size_t count = std::min(values.size(), static_cast<std::size_t>(n));
  return numeric::squared_deviations_fma(values.first(count), mean) / static_cast<double>(n - 1);
}

int64_t stats_percentile_index(int64_t n, int64_t p) {
  if (n <= 0) return 0;  // k would be negative and is raised to 0
  __int128 prod = static_cast<__int128>(p) * static_cast<__int128>(n - 1);
  __int128 k = prod / 100;
  if (prod % 100 != 0 && prod < 0) --k;  // floor, not truncation
  if (k > n - 1) k = n - 1;
  if (k < 0) k = 0;
  return static_cast<int64_t>(k);
}

double stats_percentile_sorted(std::span<const double> values, int64_t n, int64_t p) {
  if (values.empty()) return 0.0;
  return values[static_cast<std::size_t>(stats_percentile_index(n, p))];
}

double stats_tail_mean_sorted(std::span<const double> values, int64_t n, int64_t p, bool sorted) {
  if (n <= 0 || values.empty()) return 0.0;
  const int64_t k = stats_percentile_index(n, p);
  const double t = values[static_cast<std::size_t>(k)];
  if (std::isnan(t)) return t;
  if (sorted) {
    // Values before k are at or below t; the ties with t follow it.
    const auto first = values.begin();
    const auto end = std::partition_point(first + k, first + n, [t](double v) { return v <= t; });
    return stats_mean(values, end - first);
  }
  double sum = 0.0;
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    if (v <= t) {
      sum = sum + v;
      ++count;
    }
  }
  return sum / static_cast<double>(count);
}

int64_t stats_count_below_zero(std::span<const double> values, int64_t n) {
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i)
    if (values[static_cast<std::size_t>(i)] < 0.0) ++count;
  return count;
}

namespace {

// (-0.0 and +0.0 never meet here.)
using numeric::order_key;

// LSD radix sort by order_key, 11 bits a pass (six passes cover the key),
// of the n values in `in` into `out`; `in` serves as the other buffer and
// is not kept. Passes where every key has the same digit are skipped.
void radix_sort(double* in, double* out, int64_t n) {
  constexpr int kBits = 11;
  constexpr int kPasses = 6;
  constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  constexpr std::size_t kDigits = std::size_t{1} << kBits;
  std::vector<int64_t> counts(kPasses * kDigits, 0);
  for (int64_t i = 0; i < n; ++i) {
    uint64_t k = order_key(in[i]);
    for (int p = 0; p < kPasses; ++p) ++counts[p * kDigits + ((k >> (kBits * p)) & kMask)];
  }
  const double* src = in;
  double* dst = out;
  double* spare = in;
  bool moved = false;
  for (int p = 0; p < kPasses; ++p) {
    int64_t* c = counts.data() + p * kDigits;
    const int shift = kBits * p;
    if (c[(order_key(in[0]) >> shift) & kMask] == n) continue;
    int64_t sum = 0;
    for (std::size_t b = 0; b < kDigits; ++b) {
      int64_t count = c[b];
      c[b] = sum;
      sum += count;
    }
    for (int64_t i = 0; i < n; ++i) {
      double x = src[i];
      dst[c[(order_key(x) >> shift) & kMask]++] = x;
    }
    // The pass wrote dst; the next one reads it and writes the other buffer.
    double* written = dst;
    dst = written == out ? spare : out;
    src = written;
    moved = true;
  }
  if (!moved)
    std::copy(in, in + n, out);
  else if (src != out)
    std::copy(src, src + n, out);
}

struct ChunkFlags {
  bool non_finite = false;
  bool negative_zero = false;
  bool positive_zero = false;
};

// The pooled sort cuts the keys at splitters taken from a sample, one
// bucket per piece; at most this many pieces (bucket numbers fit a byte).
constexpr int64_t kMaxPieces = 256;
constexpr std::size_t kSplitterSlots = 255;

// The summary's sort of the runs' outcomes is not paid for (the runs are),
// but a long one lets the backstop look as each piece of a pass ends.
void piece_done(int64_t len) { guard::settle_paid(static_cast<uint64_t>(len) * guard::kFewOps); }

}  // namespace

void stats_sort_parallel(std::span<double> values, int64_t n) {
  const int64_t w = parallel::physical_cores();
  if (n < kParallelSortMin || w < 2 || n > static_cast<int64_t>(values.size())) {
    numeric::introsort(values, n);
    return;
  }
  std::unique_ptr<double[]> scratch;
  std::unique_ptr<uint8_t[]> ids;  // each value's bucket
  try {
    scratch.reset(new double[static_cast<std::size_t>(n)]);
    ids.reset(new uint8_t[static_cast<std::size_t>(n)]);
  } catch (const std::bad_alloc&) {
    numeric::introsort(values, n);  // the serial sort needs no extra memory
    return;
  }
  double* v = values.data();
  double* s = scratch.get();
  // More pieces than threads, so that a thread the system holds back does
  // not hold up each pass (any cut gives the same output).
  const int64_t pieces = std::min<int64_t>(4 * w, kMaxPieces);
  std::vector<ChunkFlags> flags(static_cast<std::size_t>(pieces));
  parallel::parallel_for(pieces, [&](int64_t c) {
    parallel::Range r = parallel::chunk_range(c, n, pieces);
    ChunkFlags f;
    for (int64_t i = r.begin; i < r.end; ++i) {
      double x = v[i];
      if (!std::isfinite(x))
        f.non_finite = true;
      else if (x == 0.0)
        (std::signbit(x) ? f.negative_zero : f.positive_zero) = true;
    }
    flags[static_cast<std::size_t>(c)] = f;
    piece_done(r.end - r.begin);
  });
  ChunkFlags all;
  for (const ChunkFlags& f : flags) {
    all.non_finite = all.non_finite || f.non_finite;
    all.negative_zero = all.negative_zero || f.negative_zero;
    all.positive_zero = all.positive_zero || f.positive_zero;
  }
  if (all.non_finite || (all.negative_zero && all.positive_zero)) {
    numeric::introsort(values, n);
    return;
  }
  // Splitters from an evenly spaced sample: bucket b holds the keys with b
  // splitters at or below them, so buckets follow key order and equal keys
  // share one. Each piece counts its values per bucket (keeping each
  // value's bucket), scatters them into the scratch in bucket order, and
  // each bucket is then radix-sorted straight into its final place.
  const auto buckets = static_cast<std::size_t>(pieces);
  std::vector<uint64_t> splitters(kSplitterSlots, ~uint64_t{0});
  {
    const int64_t samples = 32 * pieces;
    std::vector<uint64_t> sample(static_cast<std::size_t>(samples));
    for (int64_t i = 0; i < samples; ++i) sample[static_cast<std::size_t>(i)] = order_key(v[i * (n / samples)]);
    std::sort(sample.begin(), sample.end());
    for (std::size_t j = 0; j + 1 < buckets; ++j) splitters[j] = sample[(j + 1) * static_cast<std::size_t>(samples) / buckets];
  }
  const uint64_t* spl = splitters.data();
  auto bucket_of = [spl](double x) {
    const uint64_t k = order_key(x);
    std::size_t b = 0;
    for (std::size_t step = 128; step > 0; step >>= 1) b += spl[b + step - 1] <= k ? step : 0;
    return b;
  };
  std::vector<int64_t> offsets(buckets * buckets, 0);  // piece-major
  parallel::parallel_for(pieces, [&](int64_t c) {
    parallel::Range r = parallel::chunk_range(c, n, pieces);
    int64_t* count = offsets.data() + static_cast<std::size_t>(c) * buckets;
    for (int64_t i = r.begin; i < r.end; ++i) {
      const std::size_t b = bucket_of(v[i]);
      ids[static_cast<std::size_t>(i)] = static_cast<uint8_t>(b);
      ++count[b];
    }
    piece_done(r.end - r.begin);
  });
  std::vector<int64_t> bucket_begin(buckets + 1, 0);
  int64_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_begin[b] = sum;
    for (std::size_t c = 0; c < buckets; ++c) {
      int64_t& o = offsets[c * buckets + b];
      const int64_t count = o;
      o = sum;
      sum += count;
    }
  }
  bucket_begin[buckets] = sum;
  parallel::parallel_for(pieces, [&](int64_t c) {
    parallel::Range r = parallel::chunk_range(c, n, pieces);
    int64_t* at = offsets.data() + static_cast<std::size_t>(c) * buckets;
    for (int64_t i = r.begin; i < r.end; ++i) s[at[ids[static_cast<std::size_t>(i)]]++] = v[i];
    piece_done(r.end - r.begin);
  });
  parallel::parallel_for(pieces, [&](int64_t b) {
    const int64_t lo = bucket_begin[static_cast<std::size_t>(b)];
    const int64_t len = bucket_begin[static_cast<std::size_t>(b) + 1] - lo;
    if (len > 0) radix_sort(s + lo, v + lo, len);
    piece_done(7 * len);  // a count and six passes
  });
  pages::release_on_pool(s, static_cast<std::size_t>(n) * sizeof(double));
  pages::release_on_pool(ids.get(), static_cast<std::size_t>(n));
}

}  // namespace vorn::engines::sim
