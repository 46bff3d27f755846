// forecasting.interval on worker_s008: the work ceilings at their edges
// (too long for a case file), the bootstrap's keyed words through Random123's
// Philox-4x64-10, and the empirical band against NumPy's linear quantile on
// a backtest's own errors.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/random123_draws.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class ForecastingInterval : public LibrarySuite<kWorker> {};

const std::string M = "forecasting.interval";

// Since 37 and 101 share no factor, any 101 consecutive entries take the values -50 to 50 once
// each, in scrambled order: index 3 gives 111 % 101 - 50 = -40. The data is fixed, so no generator
// or seed is needed.
std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>((i * 37) % 101) - 50.0;
  return v;
}

// Builds the wire arguments for both band functions: errors row by row (one row per origin), the
// two dimensions, a zero point forecast and level 0.9. The tail must be empty or start with its
// own comma, as in ",40,1,1" for replicates, seed and stream.
std::string band_args(std::size_t origins, std::size_t horizon, const std::string& tail) {
  return "[" + json_list(ramp(origins * horizon)) + "," + std::to_string(origins) + "," + std::to_string(horizon) +
         "," + json_list(std::vector<double>(horizon, 0.0)) + ",0.9" + tail + "]";
}

TEST_F(ForecastingInterval, OriginCeilings) {
  // One more origin than 4096 is refused although it makes only 4097 cells, so this limit is on
  // origins alone.
  EXPECT_EQ(record_status(call(M, "interval_empirical_flat", band_args(4097, 1, ""))), 310);
  // Here the origin count is allowed and the cell count is not: 4096 * 17 = 69,632 is refused,
  // while 4096 * 16 = 65,536 below is accepted.
  EXPECT_EQ(record_status(call(M, "interval_empirical_flat", band_args(4096, 17, ""))), 310);
  EXPECT_EQ(record_status(call(M, "interval_empirical_flat", band_args(4096, 16, ""))), 300);
  EXPECT_EQ(record_status(call(M, "interval_bootstrap_flat", band_args(4097, 1, ",40,1,1"))), 310);
  EXPECT_EQ(record_status(call(M, "interval_bootstrap_flat", band_args(4096, 16, ",4096,1,1"))), 300);
}

// With a column of distinct values 0..n-1 the bootstrap's two quantiles at
// level 0.5 (positions 0.25 and 0.75 of the sorted resample) are order
// statistics of the indices that Random123's words pick.
TEST_F(ForecastingInterval, BootstrapDrawsAreTheKeyedWords) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  const int origins = 20, replicates = 41;  // (41 - 1) * 0.25 = 10, * 0.75 = 30
  // The largest seed is 2^62 and the largest stream 2^32. Cut to 32 bits, either would become 0
  // and repeat the draws of another case, so these values show that the full width reaches the
  // generator.
  for (uint64_t seed : {0ull, 9ull, 4611686018427387904ull}) {
    for (uint64_t stream : {0ull, 3ull, 4294967296ull}) {
      for (int horizon : {1, 3}) {
        std::vector<double> res(static_cast<std::size_t>(origins * horizon));
        // Every column holds its own row numbers and the point forecast is zero, so a bound in the
        // reply is directly a drawn row index.
        for (int r = 0; r < origins; ++r)
          for (int s = 0; s < horizon; ++s) res[static_cast<std::size_t>(r * horizon + s)] = r;
        const std::string args = "[" + json_list(res) + "," + std::to_string(origins) + "," + std::to_string(horizon) +
                                 "," + json_list(std::vector<double>(static_cast<std::size_t>(horizon), 0.0)) +
                                 ",0.5," + std::to_string(replicates) + "," + std::to_string(seed) + "," +
                                 std::to_string(stream) + "]";
        const std::vector<double> band = record_numbers(call(M, "interval_bootstrap_flat", args));
        ASSERT_GE(band.size(), static_cast<std::size_t>(6 + 3 * horizon)) << args;
        for (int s = 0; s < horizon; ++s) {
          std::vector<double> draws;
          for (int b = 0; b < replicates; ++b) {
            // Draws are numbered step after step: with 41 replicates, step 2 and replicate 5 use
            // draw 2 * 41 + 5 = 87. Steps therefore never share a draw, and step 0 gets the same
            // ones whatever the horizon.
            const uint64_t p = static_cast<uint64_t>(s * replicates + b);
            draws.push_back(static_cast<double>(random123_index(seed, stream, p, static_cast<std::size_t>(origins))));
          }
          std::sort(draws.begin(), draws.end());
          // Six scalars come first, then centre, lower and upper, each one horizon long. For
          // horizon 3 and step 1, lower is at 6 + 4 = 10 and upper at 6 + 7 = 13.
          const std::size_t lower = 6 + static_cast<std::size_t>(horizon + s);
          const std::size_t upper = 6 + static_cast<std::size_t>(2 * horizon + s);
          // Both quantile positions are whole numbers, so nothing is interpolated and exact
          // equality holds.
          EXPECT_EQ(band[lower], draws[10]) << "seed " << seed << " stream " << stream << " step " << s;
          EXPECT_EQ(band[upper], draws[30]) << "seed " << seed << " stream " << stream << " step " << s;
        }
      }
    }
  }
#endif
}

// A rolling backtest's errors, cut into bands: every bound is the point plus
// NumPy's linear quantile of that step's column.
TEST_F(ForecastingInterval, EmpiricalBandOfABacktest) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::vector<double> y(80);
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] = 20.0 + std::sin(0.7 * static_cast<double>(i)) * 5.0 + static_cast<double>((i * 13) % 7);
  const int h = 2;
  const std::vector<double> r = record_numbers(call(
      "forecasting.backtest", "backtest_flat", "[" + json_list(y) + ",4,2,30,2,false,0,0,0.4,0.5,0.5,2]"));
  ASSERT_EQ(r[0], 300);
  const auto scored = static_cast<std::size_t>(r[8]);
  // (80 - 2 - 30) / 2 + 1 = 25 origins. The band's arguments and the NumPy reshape below repeat
  // this 25 as a literal, so they must change together with the series length, window or step.
  ASSERT_EQ(scored, 25u);
  // Errors follow 11 leading fields, the origins and two blocks of scored * h values, so they
  // start at 11 + 25 + 100 = 136.
  const std::size_t errors_at = 11 + scored + 2 * scored * h;
  const std::vector<double> errors(r.begin() + static_cast<std::ptrdiff_t>(errors_at),
                                   r.begin() + static_cast<std::ptrdiff_t>(errors_at + scored * h));
  const std::vector<double> point = {21.5, 22.25};
  const std::vector<double> band = record_numbers(call(
      M, "interval_empirical_flat", "[" + json_list(errors) + ",25,2," + json_list(point) + ",0.8]"));
  ASSERT_EQ(band[0], 300);
  std::string script = "import numpy as np\ne=np.array(" + json_list(errors) + ").reshape(25, 2)\n";
  for (int s = 0; s < h; ++s)
    script += "for q in (0.1, 0.9): print(repr(float(" + json_number(point[static_cast<std::size_t>(s)]) +
              " + np.quantile(e[:," + std::to_string(s) + "], q, method='linear'))))\n";
  // NumPy prints lower then upper for each step, while the record lists both lowers before both
  // uppers; hence the crossed indices below. Level 0.8 leaves 0.1 in each tail, at position 24 *
  // 0.1 = 2.4 of the sorted column, so values are interpolated and compared within a tolerance.
  const std::vector<double> ref = numpy_numbers(script, "s008_interval_quantiles");
  ASSERT_EQ(ref.size(), 4u);
  // fields: status, method, horizon, origins, level, m, centre[2], lower[2], upper[2]
  EXPECT_NEAR(band[8], ref[0], 1e-12 * std::fabs(ref[0]));
  EXPECT_NEAR(band[10], ref[1], 1e-12 * std::fabs(ref[1]));
  EXPECT_NEAR(band[9], ref[2], 1e-12 * std::fabs(ref[2]));
  EXPECT_NEAR(band[11], ref[3], 1e-12 * std::fabs(ref[3]));
}

}  // namespace
}  // namespace vorn::testing
