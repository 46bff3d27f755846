// The fused base-2 logarithm's single, batch and accumulating forms against
// the routine as it was first written (kept below as the reference), bit for
// bit, over every binade of both signs, subnormals, powers of two and their
// neighbours, 1 +- ulps, the reduction's sqrt(1/2) branch and the special
// values: about 1.1e8 inputs, on the CPU's own path and again with
// VORN_CPU_BASELINE=1.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/rtmath.h"
#include "support/baseline_pass.h"

namespace {

using namespace vorn;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The first log2_fused: ln's bit split and single-precision polynomial, each
// step written out, then s * log2(e) + e as one fused multiply-add.
double log2_fused_reference(double x) {
  static constexpr double kPoly[] = {
      0.070376836292, -0.1151461031,  0.1167699874,   -0.12420140846, 0.14249322787,
      -0.16668057665, 0.20000714765,  -0.24999993993, 0.33333331174,
  };
  if (std::isnan(x)) return x;
  if (x == 0) return -kInf;
  if (x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == kInf) return kInf;
  uint64_t b = std::bit_cast<uint64_t>(x);
  int64_t scale = 0;
  if ((b >> 52) == 0) {
    b = std::bit_cast<uint64_t>(x * 0x1p54);
    scale = 54;
  }
  const auto field = static_cast<int64_t>(b >> 52);
  const double m = std::bit_cast<double>((b & ((uint64_t{1} << 52) - 1)) | (uint64_t{0x3FE} << 52));
  int64_t e = m < 0.7071067811865476 ? field - 1023 : field - 1022;
  const double f = m < 0.7071067811865476 ? (m + m) - 1.0 : m - 1.0;
  e -= scale;
  double p = kPoly[0];
  for (int i = 1; i < 9; ++i) p = std::fma(p, f, kPoly[i]);
  const double z = f * f;
  double t = (f * z) * p;
  t = std::fma(z, -0.5, t);
  return std::fma(f + t, 1.4426950408889634, static_cast<double>(e));
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
double from(uint64_t b) { return std::bit_cast<double>(b); }

struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
  }
};

// Checks one buffer of inputs every way, counting the inputs that differ.
class Sweep {
 public:
  void add(double x) {
    buf_.push_back(x);
    if (buf_.size() == kChunk) flush();
  }

  void flush() {
    if (buf_.empty()) return;
    const std::size_t n = buf_.size();
    ref_.resize(n);
    out_.assign(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      ref_[i] = log2_fused_reference(buf_[i]);
      if (bits(rt::log2_fused(buf_[i])) != bits(ref_[i])) report("log2_fused", buf_[i], rt::log2_fused(buf_[i]), i);
    }
    // The batch from a shifted start, so that blocks of four fall everywhere.
    const std::size_t shift = rounds_ % 4;
    rt::log2_fused_n(buf_.data() + shift, out_.data() + 1, static_cast<int64_t>(n - shift));
    for (std::size_t i = shift; i < n; ++i)
      if (bits(out_[i - shift + 1]) != bits(ref_[i])) report("log2_fused_n", buf_[i], out_[i - shift + 1], i);
    // Sums over runs of varied lengths, the inputs as their own weights and
    // with mixed weights (positive, zero, negative, NaN).
    weights_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t r = rng_.next();
      weights_[i] = r % 16 == 0 ? 0.0 : r % 16 == 1 ? -0.5 : r % 64 == 2 ? std::nan("") : (r >> 11) * 0x1p-53;
    }
    for (std::size_t start = 0; start < n;) {
      const std::size_t len = std::min<std::size_t>(n - start, 1 + rng_.next() % 1200);
      check_sum(buf_.data() + start, buf_.data() + start, len, start);
      check_sum(weights_.data() + start, buf_.data() + start, len, start);
      start += len;
    }
    count_ += n;
    ++rounds_;
    buf_.clear();
  }

  uint64_t mismatches() const { return mismatches_; }
  uint64_t count() const { return count_; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  void check_sum(const double* w, const double* x, std::size_t len, std::size_t at) {
    double expect = 0.25;
    for (std::size_t i = 0; i < len; ++i)
      if (w[i] > 0) expect = std::fma(-w[i], ref_[at + i], expect);
    const double got = rt::accumulate_neg_log2(w, x, static_cast<int64_t>(len), 0.25);
    // Where two NaNs meet in a step, which payload survives is the
    // instruction form's choice; a NaN sum is never printed.
    if (std::isnan(expect) && std::isnan(got)) return;
    if (bits(expect) != bits(got)) report("accumulate_neg_log2", x[0], got, at);
  }

  void report(const char* what, double x, double got, std::size_t i) {
    if (++mismatches_ <= 10)
      ADD_FAILURE() << what << " at " << i << ": x = " << x << " (" << std::hexfloat << x << "), got " << got
                    << ", expected " << log2_fused_reference(x) << std::defaultfloat;
  }

  std::vector<double> buf_, ref_, out_, weights_;
  Rng rng_{0x2545F4914F6CDD1Dull};
  uint64_t mismatches_ = 0, count_ = 0, rounds_ = 0;
};

void run_sweep(Sweep& sweep) {
  Rng rng{0x9E3779B97F4A7C15ull};
  const uint64_t frac = (uint64_t{1} << 52) - 1;
  // Every binade, positive (random fractions) and negative (fewer: all NaN).
  for (uint64_t field = 0; field < 2048; ++field) {
    for (int i = 0; i < 48000; ++i) sweep.add(from((field << 52) | (rng.next() & frac)));
    for (int i = 0; i < 1000; ++i) sweep.add(from((uint64_t{1} << 63) | (field << 52) | (rng.next() & frac)));
  }
  // Subnormals of every length.
  for (int i = 0; i < 1000000; ++i) sweep.add(from(rng.next() & (frac >> (rng.next() % 52))));
  // Powers of two and 64 neighbours on each side.
  for (int k = -1074; k <= 1023; ++k) {
    const uint64_t b = bits(std::ldexp(1.0, k));
    for (int64_t d = -64; d <= 64; ++d)
      if (static_cast<int64_t>(b) + d > 0) sweep.add(from(b + static_cast<uint64_t>(d)));
  }
  // 1 +- up to 2^20 ulps, and the reduction's branch at sqrt(1/2).
  for (uint64_t d = 0; d < (uint64_t{1} << 20); ++d) {
    sweep.add(from(bits(1.0) + d));
    sweep.add(from(bits(1.0) - d));
  }
  for (int64_t d = -65536; d <= 65536; ++d) sweep.add(from(bits(0.7071067811865476) + static_cast<uint64_t>(d)));
  for (double x : {0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), std::nan(""), -std::nan(""), from(0x7FF0000000000001ull),
                   from(0xFFF4000000000123ull), from(0x7FF8DEADBEEF0000ull), 0.5, 2.0, 10.0, 0.1})
    sweep.add(x);
  sweep.flush();
}

TEST(RtLog2Batch, EveryFormGivesTheFirstRoutinesBits) {
  Sweep sweep;
  run_sweep(sweep);
  EXPECT_EQ(sweep.mismatches(), 0u) << "of " << sweep.count() << " inputs";
}

TEST(RtLog2Batch, ValuesByHand) {
  // Exact at powers of two; log2(10) as the polynomial gives it; edges as ln's.
  EXPECT_EQ(rt::log2_fused(0x1p-1074), -1074.0);
  EXPECT_EQ(rt::log2_fused(0x1p1023), 1023.0);
  EXPECT_EQ(rt::log2_fused(1.0), 0.0);
  EXPECT_NEAR(rt::log2_fused(10.0), 3.321928094887362, 3e-9);
  EXPECT_EQ(rt::log2_fused(0.0), -kInf);
  EXPECT_TRUE(std::isnan(rt::log2_fused(-1.0)));
  const double x[7] = {0.25, 4.0, 0.0, -2.0, 0x1p-1070, 8.0, kInf};
  double y[7];
  rt::log2_fused_n(x, y, 7);
  EXPECT_EQ(y[0], -2.0);
  EXPECT_EQ(y[1], 2.0);
  EXPECT_EQ(y[2], -kInf);
  EXPECT_TRUE(std::isnan(y[3]));
  EXPECT_EQ(y[4], -1070.0);
  EXPECT_EQ(y[5], 3.0);
  EXPECT_EQ(y[6], kInf);
  // -(0.25 * -2 + 4 * 2 + 8 * 3) over the positive weights: zero and
  // negative weights skip their entries (here the 0 and -2 ones).
  const double w[7] = {0.25, 4.0, 0.0, -1.0, 0.0, 8.0, 0.0};
  EXPECT_EQ(rt::accumulate_neg_log2(w, x, 7, 0.0), -31.5);
  EXPECT_EQ(rt::accumulate_neg_log2(w, x, 0, 1.5), 1.5);
}

TEST(RtLog2Batch, BaselinePathAlike) {
  vorn::testing::expect_baseline_pass("RtLog2Batch.EveryForm*:RtLog2Batch.ValuesByHand");
}

}  // namespace
