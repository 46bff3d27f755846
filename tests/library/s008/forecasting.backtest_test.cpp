// forecasting.backtest on worker_s008: every scored origin carries exactly
// the forecast that the method's own routine (forecasting.point, Croston of
// forecasting.intermittent) gives on that origin's window, failed origins
// are those whose routine fails, and the ceilings hold on long series. Origins and windows follow the rule t_k = min_train + k * step.
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class ForecastingBacktest : public LibrarySuite<kWorker> {};

struct Method {
  int code;
  std::string module, function;
  // Arguments after the window, in that routine's wire order.
  std::string tail;
};

std::vector<double> slice(const std::vector<double>& v, std::size_t from, std::size_t to) {
  return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST_F(ForecastingBacktest, OriginsCarryTheMethodsOwnForecasts) {
  // A trending seasonal series with an intermittent twin for Croston.
  std::vector<double> y(40), demand(40);
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = 10.0 + 0.4 * static_cast<double>(i) + static_cast<double>((i * 7) % 5) - 0.3 * static_cast<double>(i % 4);
    demand[i] = (i * 5) % 7 < 3 ? static_cast<double>((i * 3) % 4) : 0.0;
  }
  const int h = 3, min_train = 12, step = 5, period = 4, order = 14;
  const double alpha = 0.3, beta = 0.2, phi = 0.9, theta = 2.5;
  const std::string p = "forecasting.point";
  const std::vector<Method> methods = {
      {0, p, "baseline_forecast", "0,3,4"},
      {1, p, "baseline_forecast", "1,3,4"},
      {3, p, "baseline_forecast", "3,3,4"},
      {4, p, "ets_ann_forecast", "0.3,3"},
      {5, p, "ets_aan_forecast", "0.3,0.2,0.9,3"},
      {6, p, "ets_aaa_forecast", "0.3,0.2,0.9,4,3"},
      {7, p, "theta_forecast", "2.5,0.3,3"},
      {8, p, "theta_drift_forecast", "0.3,3"},
      {9, p, "ar_forecast_checked", "14,3"},  // fails on the short rolling windows
      {10, "forecasting.intermittent", "croston_forecast", "0.3,0.2,0,3"},
  };
  std::size_t total_scored = 0, total_failed = 0;
  for (const Method& m : methods) {
    for (bool expanding : {true, false}) {
      const std::vector<double>& series = m.code == 10 ? demand : y;
      const std::string args = "[" + json_list(series) + "," + std::to_string(m.code) + "," + std::to_string(h) + "," +
                               std::to_string(min_train) + "," + std::to_string(step) + "," +
                               (expanding ? "true" : "false") + "," + std::to_string(period) + "," +
                               std::to_string(order) + "," + json_number(alpha) + "," + json_number(beta) + "," +
                               json_number(phi) + "," + json_number(theta) + "]";
      const std::vector<double> r = record_numbers(call("forecasting.backtest", "backtest_flat", args));
      ASSERT_GE(r.size(), 11u) << m.function;
      const auto planned = static_cast<std::size_t>(r[7]), scored = static_cast<std::size_t>(r[8]);
      EXPECT_EQ(planned, 6u);  // (40 - 3 - 12) / 5 + 1
      std::vector<double> origins, forecasts;
      std::size_t failed = 0;
      for (std::size_t k = 0; k < planned; ++k) {
        const std::size_t t = min_train + k * step;
        const std::vector<double> window = slice(series, expanding ? 0 : t - min_train, t);
        const std::vector<double> f =
            record_numbers(call(m.module, m.function, "[" + json_list(window) + "," + m.tail + "]"));
        const std::size_t at = 4;  // the forecasts follow four scalar fields in both records
        if (f.empty() || f[0] != 300) {
          ++failed;
          continue;
        }
        origins.push_back(static_cast<double>(t));
        for (int s = 0; s < h; ++s) forecasts.push_back(f[at + static_cast<std::size_t>(s)]);
      }
      EXPECT_EQ(static_cast<std::size_t>(r[9]), failed) << m.function << (expanding ? " expanding" : " rolling");
      ASSERT_EQ(scored, origins.size()) << m.function;
      total_scored += scored;
      total_failed += failed;
      if (scored == 0) {
        EXPECT_EQ(r[0], 319);
        continue;
      }
      EXPECT_EQ(r[0], 300) << m.function;
      EXPECT_EQ(slice(r, 11, 11 + scored), origins) << m.function;
      EXPECT_EQ(slice(r, 11 + scored, 11 + scored + forecasts.size()), forecasts) << m.function;
    }
  }
  // Both outcomes occur: most origins score, the short AR windows fail.
  EXPECT_GT(total_scored, 90u);
  EXPECT_GE(total_failed, 6u);
}

// 33 origins of horizon 65,536 pass 2,097,152 scored cells: refused before
// any fit, with the planned count reported.
TEST_F(ForecastingBacktest, ScoredCellCeiling) {
  const int h = 65536;
  std::string series = "[1";
  for (int i = 1; i < 2 * h + 32; ++i) series += ",1";
  series += "]";
  const std::string args = "[" + series + ",0," + std::to_string(h) + "," + std::to_string(h) + ",1,false,0,0,0.5,0.5,0.5,2]";
  const std::vector<double> r = record_numbers(call("forecasting.backtest", "backtest_flat", args));
  ASSERT_GE(r.size(), 11u);
  EXPECT_EQ(r[0], 303);
  EXPECT_EQ(r[7], 33);
  EXPECT_EQ(r[9], 0);
}

// A series past 4,194,304 values is 303, its length reported; a value past
// the Float64 range in it is refused as the arguments are read, before that.
TEST_F(ForecastingBacktest, OverlongSeries) {
  std::string zeros;
  zeros.reserve(2 * 4194305);
  for (int i = 1; i < 4194305; ++i) zeros += ",0";
  const std::string tail = zeros + "],0,1,3,1,true,0,0,0.5,0.5,0.5,2]";
  const std::vector<double> r = record_numbers(call("forecasting.backtest", "backtest_flat", "[[1" + tail));
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r[0], 303);
  EXPECT_EQ(r[3], 4194305);
  EXPECT_EQ(with_details(R"({"type":"library_execute","module":"forecasting.backtest","function":"backtest_flat",)"
                         R"("args":[[1e999)" + tail + "}"),
            generic("forecasting.backtest", "backtest_flat",
                    "argument 0: element 0: non_finite_argument: 1e999 is past the Float64 range"));
}

}  // namespace
}  // namespace vorn::testing
