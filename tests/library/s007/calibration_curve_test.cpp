// The shared equal-width calibration binning, called as a routine the way
// the calibration and evaluation modules call it: inputs the evaluation
// checks never let through (probabilities outside [0, 1], real outcomes,
// lists of different lengths, no bins).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/calibration_curve.h"

namespace vorn::numeric {
namespace {

TEST(CalibrationCurve, ClampsAndBinsAsDocumented) {
  // 1.0 lands in the last bin, -0.2 in bin 0, 0.25 in bin 1; 7 and 0 are the
  // outcome sums; the longer outcome list is cut to the probabilities.
  std::vector<double> p = {1.0, -0.2, 0.25, 0.3, 2.5};
  std::vector<double> o = {1.0, 0.0, 3.0, 4.0, 2.0, 99.0};
  CalibrationCurve c = calibration_curve(p, o, 4);
  EXPECT_EQ(c.bin_centres, (std::vector<double>{0.125, 0.375, 0.625, 0.875}));
  EXPECT_EQ(c.counts, (std::vector<int64_t>{1, 2, 0, 2}));
  EXPECT_EQ(c.mean_outcome, (std::vector<double>{0.0, 3.5, 0.0, 1.5}));
}

TEST(CalibrationCurve, NoBinsGiveEmptyLists) {
  std::vector<double> p = {0.5};
  for (int64_t k : {int64_t{0}, int64_t{-3}}) {
    CalibrationCurve c = calibration_curve(p, p, k);
    EXPECT_TRUE(c.bin_centres.empty() && c.mean_outcome.empty() && c.counts.empty());
  }
  CalibrationCurve one = calibration_curve({}, {}, 1);
  EXPECT_EQ(one.bin_centres, std::vector<double>{0.5});
  EXPECT_EQ(one.counts, std::vector<int64_t>{0});
  EXPECT_EQ(one.mean_outcome, std::vector<double>{0.0});
}

TEST(CalibrationCurve, BinRuleAtTheEdges) {
  EXPECT_EQ(calibration_bin(0.8999999999999999, 10), 9);  // the product rounds to 9.0
  EXPECT_EQ(calibration_bin(0.8999999999999998, 10), 8);
  EXPECT_EQ(calibration_bin(0.9, 10), 9);
  EXPECT_EQ(calibration_bin(-0.0, 10), 0);
  EXPECT_EQ(calibration_bin(1.0, 1), 0);
  EXPECT_EQ(calibration_bin(0.9999999999999999, 4096), 4095);
}

}  // namespace
}  // namespace vorn::numeric
