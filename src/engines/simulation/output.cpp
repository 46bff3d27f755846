#include "engines/simulation/output.h"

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
  if (!num::finite(x)) non_finite = true;
  num::append_float64(s, x);
  return *this;
}

JsonText& JsonText::integer(int64_t v) {
  num::append_int(s, v);
  return *this;
}

JsonText& JsonText::escaped(std::string_view t) {
  codec::append_escaped(s, t);
  return *this;
}

std::string JsonText::finish() const { return non_finite ? std::string(kNonFiniteReply) : s; }

double envelope_score(double mean, double probability_of_loss, double expected_value_weight,
                      double downside_risk_weight) {
  double s = 0.5;
  if (!(mean == 0.0 || std::isnan(mean))) {
    double a = std::fabs(mean);
    s = (mean + a) / (a + a);
    s = rt::max(rt::min(s, 1.0), 0.0);
  }
  return std::fma(1.0 - probability_of_loss, downside_risk_weight, s * expected_value_weight);
}

std::string summarize_samples(std::span<double> samples, int64_t n, EnvelopeNames names,
                              double expected_value_weight, double downside_risk_weight, const JsonText& fragment) {
  stats_sort_parallel(samples, n);
  const std::span<const double> x = samples;
  double mean = stats_mean(x, n);
  double variance = stats_sample_variance(x, n, mean);
  auto pct = [&](int64_t p) { return stats_percentile_sorted(x, n, p); };
  const int64_t losses = stats_count_below_zero(x, n);
  double probability_of_loss = static_cast<double>(losses) / static_cast<double>(n);
  double score = envelope_score(mean, probability_of_loss, expected_value_weight, downside_risk_weight);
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
  out.raw(",\"var_95\":").num(pct(5)).raw(",\"cvar_95\":").num(pct(2)).raw("}");
  out.raw(",\"score\":").num(score);

  if (n >= 1) {
    double lo = x[0], hi = x[static_cast<std::size_t>(n - 1)];
    double top = lo == hi ? lo + 1.0 : hi;
    double width = (top - lo) / 50.0;
    if (width <= 0.0) width = 1.0;
    int64_t counts[50] = {};
    for (int64_t i = 0; i < n; ++i) {
      int64_t b = rt::to_int64_trunc((x[static_cast<std::size_t>(i)] - lo) / width);
      if (b < 0) b = 0;
      if (b > 49) b = 49;
      ++counts[b];
    }
    out.raw(",\"histogram_data\":{\"n_bins\":50,\"bins\":[");
    for (int k = 0; k < 50; ++k) {
      if (k) out.raw(",");
      out.raw("{\"bin_lo\":").num(std::fma(static_cast<double>(k), width, lo));
      out.raw(",\"count\":").integer(counts[k]).raw("}");
    }
    out.raw("]}");

    int64_t step = n / 100;
    if (step < 2) step = 1;
    std::vector<std::pair<double, double>> points;
    for (int64_t i = 0; i < n; i += step)
      points.emplace_back(x[static_cast<std::size_t>(i)], static_cast<double>(i + 1) / static_cast<double>(n));
    if (!(points.back().first == hi)) points.emplace_back(hi, 1.0);
    out.raw(",\"cdf_data\":{\"n_points\":").integer(static_cast<int64_t>(points.size())).raw(",\"points\":[");
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k) out.raw(",");
      out.raw("{\"x\":").num(points[k].first).raw(",\"cdf\":").num(points[k].second).raw("}");
    }
    out.raw("]}");
  }
  if (!fragment.s.empty()) out.raw(",").raw(fragment.s);
  if (out.non_finite || fragment.non_finite) return std::string(kNonFiniteReply);

  std::string digest;
  digest.append(names.engine_version).append("|").append(names.engine_type).append("|");
  num::append_int(digest, n);
  for (double v : {mean, std_dev, probability_of_loss, score}) {
    digest.push_back('|');
    num::append_float64(digest, v);
  }
  out.raw(",\"result_hash\":\"").raw(sha256::sha256_hex(digest)).raw("\"}");
  return out.s;
}

}  // namespace vorn::engines::sim
