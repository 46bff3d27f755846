// Random grids from the process-wide stream: a fresh worker's draws give
// live fractions within a binomial bound of the density, and densities 0
// and 1 give all-dead and all-live grids exactly; population histories stop
// at their generation cap.
#include <cmath>
#include <cstdint>
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;

class RandomGrids : public LibrarySuite<kWorker> {
 protected:
  // Live cells of a rows x cols random grid, or -1 for a reply that is not
  // a grid of 0s and 1s of that shape.
  static int64_t live_cells(int rows, int cols, double density) {
    const std::string reply =
        call("cellular", "grid_randomize", "[" + std::to_string(rows) + "," + std::to_string(cols) + "," +
                                               std::to_string(density) + "]");
    const std::string prefix = R"({"result":[)";
    if (reply.rfind(prefix, 0) != 0) return -1;
    int64_t live = 0, cells = 0, rows_seen = 0;
    for (std::size_t i = prefix.size(); i < reply.size(); ++i) {
      const char ch = reply[i];
      if (ch == '[') ++rows_seen;
      if (ch == '0' || ch == '1') {
        ++cells;
        live += ch == '1';
      } else if (ch != '[' && ch != ']' && ch != ',' && ch != '}') {
        return -1;
      }
    }
    return rows_seen == rows && cells == int64_t{rows} * cols ? live : -1;
  }
};

TEST_F(RandomGrids, DensitiesZeroAndOneAreExact) {
  EXPECT_EQ(live_cells(40, 70, 0.0), 0);
  EXPECT_EQ(live_cells(40, 70, 1.0), 40 * 70);
}

TEST_F(RandomGrids, LiveFractionStaysWithinABinomialBound) {
  constexpr int kRows = 120, kCols = 150;
  constexpr double kCells = kRows * kCols;
  for (double p : {0.05, 0.3, 0.5, 0.8}) {
    const int64_t live = live_cells(kRows, kCols, p);
    ASSERT_GE(live, 0) << "density " << p;
    // Five standard deviations of Binomial(n, p).
    const double bound = 5 * std::sqrt(kCells * p * (1 - p));
    EXPECT_NEAR(static_cast<double>(live), kCells * p, bound) << "density " << p;
  }
}

// Up to 10,000 generations are answered in full (10,001 counts); more are
// refused rather than cut short.
class PopulationHistory : public LibrarySuite<kWorker> {};

TEST_F(PopulationHistory, AnswersTenThousandGenerationsAndRefusesMore) {
  std::string expected = R"({"result":[1)";
  for (int g = 0; g < 10000; ++g) expected += ",0";
  expected += "]}";
  EXPECT_EQ(call("cellular", "population_history", "[[[1]],1,1,10000]"), expected);
  EXPECT_EQ(call("cellular", "population_history", "[[[1]],1,1,20000]"), generic("cellular", "population_history"));
}

// A region whose run would pass one call's work many times over is refused
// up front.
TEST_F(PopulationHistory, RefusesARunPastTheWorkBudget) {
  // 350 x 350 cells, 10,000 generations, 9 reads a cell: above 2^33.
  std::string row = "[0", grid = "[";
  for (int c = 1; c < 350; ++c) row += ",0";
  row += "]";
  for (int r = 0; r < 350; ++r) grid += (r ? "," : "") + row;
  grid += "]";
  EXPECT_EQ(call("cellular", "population_history", "[" + grid + ",350,350,10000]"),
            R"({"error":"vorn_library_execution_failed: Vorn library execution failed for cellular.population_history.",)"
            R"("error_code":"vorn_library_execution_failed",)"
            R"("error_message":"Vorn library execution failed for cellular.population_history."})");
  EXPECT_EQ(call("cellular", "population_history", "[" + grid + ",350,350,2]"), R"({"result":[0,0,0]})");
}

}  // namespace
}  // namespace vorn::testing
