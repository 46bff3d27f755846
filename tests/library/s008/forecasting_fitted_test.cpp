// forecasting.fitted: the parameter searches step by step against their
// reference model (tests/oracles/forecast_fitted_model.py, which checks that
// the golden numbers below are still written here), and the work ceilings on
// series too long for a case file.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/forecasting/fitted.h"
#include "library/forecasting/point.h"
#include "library/forecasting/detail/simplex.h"
#include "library/series.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

namespace sx = vorn::lib::forecasting::simplex;
namespace ft = vorn::lib::forecasting::fitted;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Evaluations, iterations, the values of the first twelve evaluations, the
// last evaluation's value and the answer.
void expect_trace(const sx::SimplexTrace& tr, const std::vector<double>& best, const std::vector<double>& golden) {
  ASSERT_EQ(golden.size(), 15 + best.size());
  EXPECT_EQ(static_cast<double>(tr.values.size()), golden[0]);
  EXPECT_EQ(static_cast<double>(tr.iterations), golden[1]);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(tr.values[i], golden[2 + i]) << "evaluation " << i;
  EXPECT_EQ(tr.values.back(), golden[14]);
  for (std::size_t i = 0; i < best.size(); ++i) EXPECT_EQ(best[i], golden[15 + i]) << "answer " << i;
}

double rosen(const std::vector<double>& x, const void*) {
  if (x[0] > 1.9) return kNaN;
  const double u = x[1] - x[0] * x[0];
  const double v = 1.0 - x[0];
  return v * v + 10.0 * (u * u);
}

double pinhole(const std::vector<double>& x, const void*) {
  if (x[0] == 1.05) return kNaN;
  const double u = x[0] - 2.0, v = x[1] - 1.0;
  return u * u + v * v;
}

double nothing(const std::vector<double>&, const void*) { return kNaN; }
double flat(const std::vector<double>&, const void*) { return 7.0; }

// The stated start-simplex examples: the evaluated points and the answer.
TEST(FittedSearches, StartSimplex) {
  struct Row {
    const char* what;
    sx::Objective f;
    std::vector<double> x0, lower, upper;
    std::vector<std::vector<double>> evaluated;
    std::vector<double> answer;
  };
  const std::vector<Row> rows{
      {"undefined everywhere", &nothing, {0.5, 2.0}, {kNaN, kNaN}, {kNaN, kNaN},
       {{0.525, 2.0}, {0.5, 2.1}, {0.5, 2.0}}, {}},
      // 1.5 is clamped to 0.9999, whose perturbation the bound brings back;
      // an unbounded 0 perturbs to 0.0001
      {"clamped start, constant objective", &flat, {1.5, 0.0}, {0.0001, kNaN}, {0.9999, kNaN},
       {{0.9999, 0.0}, {0.9999, 0.0001}, {0.9999, 0.0}}, {0.9999, 0.0}},
      {"constant objective keeps vertex 0", &flat, {2.0, -4.0, 1.0}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN},
       {{2.1, -4.0, 1.0}, {2.0, -4.2, 1.0}, {2.0, -4.0, 1.05}, {2.0, -4.0, 1.0}}, {2.1, -4.0, 1.0}},
  };
  for (const Row& r : rows) {
    sx::SimplexTrace tr;
    EXPECT_EQ(sx::simplex_minimise(r.x0, r.lower, r.upper, r.f, nullptr, &tr), r.answer) << r.what;
    EXPECT_EQ(tr.points, r.evaluated) << r.what;
  }
}

TEST(FittedSearches, SimplexTraceOnABentValley) {
  sx::SimplexTrace tr;
  const std::vector<double> best = sx::simplex_minimise({1.5, -0.5}, {-2.0, kNaN}, {2.0, 3.0}, &rosen, nullptr, &tr);
  expect_trace(tr, best,
               {109.0, 56.0, 89.17187890625004, 77.25625, 75.875, 65.49281640624999, 55.81849999999995,
                54.64474999999996, 45.52453515624995, 32.75400390624993, 20.870611572265556, 16.35893579101557,
                8.529758316040002, 5.022891616821273, 7.61274250500603e-05, 0.9990756779909057, 1.0006741769611702});
}

// The undefined first vertex keeps its rank for all 1000 iterations; the
// answer is the earliest-ranked vertex with a value, not an empty list.
TEST(FittedSearches, SimplexAnswersTheEarliestDefinedVertex) {
  sx::SimplexTrace tr;
  const std::vector<double> best = sx::simplex_minimise({1.0, 0.0}, {kNaN, kNaN}, {kNaN, kNaN}, &pinhole, nullptr, &tr);
  const std::vector<double> golden{3621.0, 1000.0, 1.99980001, 2.0, 1.9023000100000003, 1.9751062506250001,
                                   1.8790562556250001, 1.9688816437890626, 1.8965097666015627, 1.9551476813696294,
                                   1.0499999999999998, 1.5094500706679403e-262};
  EXPECT_EQ(static_cast<double>(tr.values.size()), golden[0]);
  EXPECT_EQ(static_cast<double>(tr.iterations), golden[1]);
  EXPECT_TRUE(std::isnan(tr.values[0]));
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(tr.values[1 + i], golden[2 + i]) << "evaluation " << i + 1;
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0], golden[10]);
  EXPECT_EQ(best[1], golden[11]);
}

TEST(FittedSearches, SimplexTraceOfADampedTrendFit) {
  const std::vector<double> y{3.0, 4.5, 4.0, 6.5, 7.0, 6.0, 8.5, 9.0, 11.0, 10.5, 12.0};
  const double a0 = 0.20006000000000002;
  sx::SimplexTrace tr;
  const std::vector<double> best = sx::bounded_simplex_minimise(
      y, {a0, 0.020096000000000003, 0.9782, 2.0, 0.75}, {0.0001, 0.0001, 0.8, kNaN, kNaN}, {0.9999, a0, 0.98, kNaN, kNaN},
      true, 1, false, &tr);
  expect_trace(tr, best,
               {277.0, 172.0, 26.329588012175122, 26.392104139290588, 26.18430046878028, 26.240360305866034,
                25.179945091143836, 26.48367076307462, 25.650634237649392, 25.4361741383924, 25.112930998762042,
                24.861071841214766, 24.753162809187295, 24.530456944142514, 18.285550305684193, 0.0001,
                0.00011658970990546596, 0.98, 1.9646483617265265, 0.997096574226359});
}

const std::vector<double> kGoldenSeries{2.0, 3.5, 3.0, 5.5, 4.0, 6.5, 7.5};

double ses_sse(double alpha, const void*) {
  const std::vector<double> e = vorn::lib::forecasting::point::ses_one_step_errors(kGoldenSeries, alpha);
  return e.size() == 2 ? e[0] : kNaN;
}

double theta_line_sse(double theta, const void* line) {
  const auto* ab = static_cast<const std::vector<double>*>(line);
  const std::vector<double> r = ft::theta_line_fit(kGoldenSeries, (*ab)[0], (*ab)[1], theta);
  return r.size() == 3 ? r[1] : kNaN;
}

// The first four probe pairs, the last pair and the answer.
void expect_probes(const std::vector<double>& probes, double answer, const std::vector<double>& golden) {
  ASSERT_EQ(probes.size(), 56u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(probes[i], golden[i]) << "probe " << i;
  EXPECT_EQ(probes[54], golden[8]);
  EXPECT_EQ(probes[55], golden[9]);
  EXPECT_EQ(answer, golden[10]);
}

TEST(FittedSearches, GoldenSectionProbesForTheSmoothingWeight) {
  std::vector<double> probes;
  const double alpha = sx::golden_section_minimise(0.01, 0.99, &ses_sse, nullptr, &probes);
  expect_probes(probes, alpha,
                {0.384326691025103, 0.615673308974897, 0.6156733089748969, 0.7586533820502062, 0.758653382050206,
                 0.8470199269246909, 0.7040398538493817, 0.7586533820502062, 0.7836123355618467, 0.7836128623025367,
                 0.7836130250743614});
}

TEST(FittedSearches, GoldenSectionProbesForTheta) {
  const std::vector<double> line = vorn::lib::series::linear_trend_fit(kGoldenSeries);
  std::vector<double> probes;
  const double theta = sx::golden_section_minimise(1.0, 10.0, &theta_line_sse, &line, &probes);
  expect_probes(probes, theta,
                {4.437694101250946, 6.562305898749054, 6.562305898749053, 7.875388202501893, 7.875388202501892,
                 8.68691769624716, 8.68691769624716, 9.188470506254731, 9.999987335484425, 9.999992172898923,
                 9.999993667742213});
}

constexpr char kWorker[] = WORKER_S008_BIN;
class Fitted : public LibrarySuite<kWorker> {};

std::string ones(std::size_t n) {
  std::string s = "[1";
  s.reserve(2 * n + 2);
  for (std::size_t i = 1; i < n; ++i) s += ",1";
  return s + "]";
}

std::string status_prefix(const std::string& record, int status) {
  return "{\"result\":{\"__corvane_struct\":\"" + record + "\",\"v\":[" + std::to_string(status) + ",";
}

// The ceilings are judged before any search runs.
TEST_F(Fitted, WorkCeilingsOnLongSeries) {
  const std::string m = "forecasting.fitted";
  const std::string holt_limit = ones(536871);
  EXPECT_EQ(call(m, "holt_fitted", "[" + holt_limit + ",1]").rfind(status_prefix("FittedForecast", 310), 0), 0u);
  EXPECT_EQ(call(m, "damped_fitted", "[" + holt_limit + ",1]").rfind(status_prefix("FittedForecast", 310), 0), 0u);
  EXPECT_EQ(call(m, "dotm_fitted", "[" + holt_limit + ",1]").rfind(status_prefix("DotmFit", 310), 0), 0u);
  EXPECT_EQ(call(m, "theta_fitted", "[" + ones(1298751) + ",1]").rfind(status_prefix("ThetaFit", 310), 0), 0u);
  // period 1000: at most floor(2^32 / 1007000) = 4265 values
  EXPECT_EQ(call(m, "ets_aaa_fitted", "[" + ones(4266) + ",1000,1]").rfind(status_prefix("FittedForecast", 310), 0),
            0u);
}

// Each pass of a search over the series pays as it begins, so the searches
// over a long series are cut by the call's budget (the generic failure),
// subnormal values among them, while one fit at a given theta over the same
// million values answers.
TEST_F(Fitted, SearchesOverLongSeriesAreCutByTheBudget) {
  const std::string m = "forecasting.fitted";
  std::string trend = "[";
  for (int i = 0; i < 1000000; ++i) {
    if (i > 0) trend += ',';
    trend += std::to_string(100.0 + (i * 37 % 101) / 50.0 + i * 0.001);
  }
  trend += ']';
  std::string subnormal = "[5e-324";
  for (int i = 1; i < 536870; ++i) subnormal += ",5e-324";
  subnormal += ']';
  const auto refused = [&](const std::string& f) {
    return R"({"error":"vorn_library_execution_failed: Vorn library execution failed for forecasting.fitted.)" + f +
           R"(.","error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for )"
           R"(forecasting.fitted.)" + f + R"(."})";
  };
  EXPECT_EQ(call(m, "theta_fitted", "[" + trend + ",3]"), refused("theta_fitted"));
  EXPECT_EQ(call(m, "damped_fitted", "[" + subnormal + ",3]"), refused("damped_fitted"));
  EXPECT_EQ(call(m, "theta_fitted_at", "[" + trend + ",2,3]").rfind(status_prefix("ThetaFit", 300), 0), 0u);
}

// A smoothing pass pays what it costs, so both searches of theta_fitted over
// 200,000 values fit within the call's budget. A constant series ties every
// probe, so each golden-section step keeps [x1, hi]: theta and alpha are the
// last brackets' midpoints on [1, 10] and [0.01, 0.99], the errors are zero
// and the forecast is the constant.
TEST_F(Fitted, ThetaSearchesOverTwoHundredThousandValuesAnswer) {
  EXPECT_EQ(call("forecasting.fitted", "theta_fitted", "[" + ones(200000) + ",2]"),
            R"({"result":{"__corvane_struct":"ThetaFit","v":[300,2,200000,[1.0,1.0],true,9.999993667742213,)"
            R"(0.9899993104874854,0.0,0.0,"ok"]}})");
}

}  // namespace
}  // namespace vorn::testing
