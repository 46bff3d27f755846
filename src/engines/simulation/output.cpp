/*
 * Turns an array of samples into the JSON reply of a simulation. summarize_samples sorts the
 * samples first, since the percentiles, tail mean, histogram and CDF all read them by position,
 * then appends each section to one JsonText in a fixed order. Its non_finite flag gathers over all
 * the sections and is tested once near the end, before the hash is computed. The sorted flag picks
 * bisection over a full scan for the loss count and the bins.
 */
#include "engines/simulation/output.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/sha256.h"
#include "engines/simulation/stats.h"

namespace vorn::engines::sim {

JsonText& JsonText::num(double x) {
  // The flag is only ever raised, and the number is still appended, so a caller must test the flag
  // before sending the text.
  if (!num::finite(x)) non_finite = true;
  num::append_float64(s, x);
  return held();
}

JsonText& JsonText::integer(int64_t v) {
  num::append_int(s, v);
  return held();
}

JsonText& JsonText::escaped(std::string_view t) {
  codec::append_escaped(s, t);
  return held();
}

std::string JsonText::finish() const { return non_finite ? std::string(kNonFiniteReply) : s; }

double envelope_score(double mean, double probability_of_loss, double expected_value_weight,
                      double downside_risk_weight) {
  // s is 1 for a positive finite mean, 0 for a negative one, and stays 0.5 for zero or NaN. With
  // mean 12, loss share 0.25 and weights 0.6 (expected) and 0.4 (downside), the score is 0.75 *
  // 0.4 + 1 * 0.6 = 0.9.
  double s = 0.5;
  if (!(mean == 0.0 || std::isnan(mean))) {
    double a = std::fabs(mean);
    s = (mean + a) / (a + a);
    s = rt::max(rt::min(s, 1.0), 0.0);
  }
  return rt::fma(1.0 - probability_of_loss, downside_risk_weight, s * expected_value_weight);
}

namespace {

// True when the first n values are finite and in non-decreasing order (a
// NaN fails the comparison, so any NaN is caught).
bool sorted_finite(std::span<const double> x, int64_t n) {
  if (n < 1 || static_cast<std::size_t>(n) > x.size()) return false;
  const double* v = x.data();
  // Finite ends are enough: once all neighbours are in order, whatever lies between them is
  // bounded by two finite numbers.
  bool ok = std::isfinite(v[0]) && std::isfinite(v[n - 1]);
  for (int64_t i = 1; i < n; ++i) ok &= v[i - 1] <= v[i];
  return ok;
}

int64_t histogram_bin(double x, double lo, double width) {
  int64_t b = rt::to_int64_trunc((x - lo) / width);
  if (b < 0) b = 0;
  // The largest sample lands on the upper edge: with lo 0, width 2 and x 100 the quotient is 50,
  // which belongs in the last bin.
  if (b > 49) b = 49;
  return b;
}

// The 50 bin counts of x[0, n) by histogram_bin. On a sorted finite list
// whose top quotient (hi - lo) / width stays below 2^63 the bin is a
// non-decreasing function of the position (subtraction, division by a
// positive width and truncation are monotone), so each bin's first position
// is found by bisection and the counts are exactly those of the loop.
void histogram_counts(std::span<const double> x, int64_t n, bool sorted, double lo, double hi, double width,
                      int64_t (&counts)[50]) {
  const double q = (hi - lo) / width;
  // A NaN quotient fails these comparisons too and goes to the plain loop.
  if (sorted && q >= 0.0 && q < 0x1p63) {
    const double* begin = x.data();
    const double* end = begin + n;
    const double* from = begin;
    for (int64_t k = 0; k < 50; ++k) {
      const double* to =
          k == 49 ? end : std::partition_point(from, end, [&](double v) { return histogram_bin(v, lo, width) <= k; });
      counts[k] = to - from;
      from = to;
    }
    return;
  }
  // This path adds to counts, so the caller must pass them zeroed; the bisection assigns them.
  for (int64_t i = 0; i < n; ++i) ++counts[histogram_bin(x[static_cast<std::size_t>(i)], lo, width)];
}

}  // namespace

std::string summarize_samples(std::span<double> samples, int64_t n, EnvelopeNames names,
                              double expected_value_weight, double downside_risk_weight, const JsonText& fragment) {
  stats_sort_parallel(samples, n);
  const std::span<const double> x = samples;
  double mean = stats_mean(x, n);
  double variance = stats_sample_variance(x, n, mean);
  auto pct = [&](int64_t p) { return stats_percentile_sorted(x, n, p); };
  const bool sorted = sorted_finite(x, n);
  // On a sorted list the values below 0.0 are a prefix.
  const int64_t losses =
      sorted ? std::partition_point(x.begin(), x.begin() + n, [](double v) { return v < 0.0; }) - x.begin()
             : stats_count_below_zero(x, n);
  // With n of 0 this is not finite, so the reply becomes kNonFiniteReply.
  double probability_of_loss = static_cast<double>(losses) / static_cast<double>(n);
  double score = envelope_score(mean, probability_of_loss, expected_value_weight, downside_risk_weight);
  // A NaN variance gives 0 here but is still caught, because variance itself goes through num
  // below.
  double std_dev = variance > 0.0 ? std::sqrt(variance) : 0.0;

  JsonText out;
  out.raw("{\"_proto\":1,\"engine_version\":\"").raw(names.engine_version);
  out.raw("\",\"engine_type\":\"").raw(names.engine_type);
  out.raw("\",\"simulation_model\":\"").raw(names.simulation_model);
  out.raw("\",\"scenarios_run\":").integer(n);
  out.raw(",\"summary\":{\"mean\":").num(mean).raw(",\"median\":").num(pct(50));
  out.raw(",\"std\":").num(std_dev).raw(",\"variance\":").num(variance).raw("}");
  out.raw(",\"percentiles\":{\"p5\":").num(pct(5));
  const int64_t levels[] = {10, 25, 50, 75, 90, 95, 99};
  for (int64_t p : levels) out.raw(",\"p").integer(p).raw("\":").num(pct(p));
  out.raw("}");
  out.raw(",\"risk\":{\"probability_of_loss\":").num(probability_of_loss);
  // The expected shortfall past var_95: the mean of the outcomes at or below it.
  out.raw(",\"var_95\":").num(pct(5)).raw(",\"cvar_95\":").num(stats_tail_mean_sorted(x, n, 5, sorted)).raw("}");
  out.raw(",\"score\":").num(score);

  if (n >= 1) {
    double lo = x[0], hi = x[static_cast<std::size_t>(n - 1)];
    // Equal samples would give a zero width, so the range is stretched by 1.0: width is about 0.02
    // and they all fall in bin 0.
    double top = lo == hi ? lo + 1.0 : hi;
    double width = (top - lo) / 50.0;
    // Near 1e17 adding 1.0 to lo changes nothing, so the width can still be 0 and must not reach
    // the division.
    if (width <= 0.0) width = 1.0;
    int64_t counts[50] = {};
    histogram_counts(x, n, sorted, lo, hi, width, counts);
    out.raw(",\"histogram_data\":{\"n_bins\":50,\"bins\":[");
    for (int k = 0; k < 50; ++k) {
      if (k) out.raw(",");
      out.raw("{\"bin_lo\":").num(rt::fma(static_cast<double>(k), width, lo));
      out.raw(",\"count\":").integer(counts[k]).raw("}");
    }
    out.raw("]}");

    // Thins the CDF to roughly 100 to 200 points: n = 1000 takes every 10th sample. Below 200
    // every sample is kept, which also prevents a step of 0 that would never end the loop.
    int64_t step = n / 100;
    if (step < 2) step = 1;
    std::vector<std::pair<double, double>> points;
    for (int64_t i = 0; i < n; i += step)
      points.emplace_back(x[static_cast<std::size_t>(i)], static_cast<double>(i + 1) / static_cast<double>(n));
    // The stride may stop short of the maximum: for n = 1000 the last index is 990, so hi is added
    // with 1.0.
    if (!(points.back().first == hi)) points.emplace_back(hi, 1.0);
    out.raw(",\"cdf_data\":{\"n_points\":").integer(static_cast<int64_t>(points.size())).raw(",\"points\":[");
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k) out.raw(",");
      out.raw("{\"x\":").num(points[k].first).raw(",\"cdf\":").num(points[k].second).raw("}");
    }
    out.raw("]}");
  }
  if (!fragment.s.empty()) out.raw(",").raw(fragment.s);
  // raw copies only the fragment's text, so its flag has to be tested separately.
  if (out.non_finite || fragment.non_finite) return std::string(kNonFiniteReply);

  // The hash covers version|type|n|mean|std|loss share|score, not the whole reply; changing the
  // order, separators or number format changes the hash for the same results.
  std::string digest;
  digest.append(names.engine_version).append("|").append(names.engine_type).append("|");
  num::append_int(digest, n);
  for (double v : {mean, std_dev, probability_of_loss, score}) {
    digest.push_back('|');
    num::append_float64(digest, v);
  }
  out.raw(",\"result_hash\":\"").raw(sha256::sha256_hex(digest)).raw("\"}");
  // A member is not moved implicitly on return, so std::move avoids copying the whole reply.
  return std::move(out.s);
}

}  // namespace vorn::engines::sim
