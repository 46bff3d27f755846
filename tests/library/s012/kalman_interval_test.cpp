// kalman and interval, end to end on worker_s012.
#include <gtest/gtest.h>

#include "s012_client.h"

namespace {

// Builds the text of a KalmanState as the worker writes it: a tag and a positional list "v" of
// mean and covariance. The cases use it both for arguments and for expected replies, and both
// parts are pasted in unchanged, so the caller supplies the number format. Replies are compared as
// exact text, where a whole number carries ".0": state("[1,2]", ...) suits an argument, while the
// reply for the same mean needs "[1.0,2.0]".
std::string state(std::string_view mean, std::string_view cov) {
  return "{\"__corvane_struct\":\"KalmanState\",\"v\":[" + std::string(mean) + "," + std::string(cov) + "]}";
}
// The expected reply form of an interval: tagged, with lo, hi and the empty flag in that order.
// The bounds must be spelled as the worker prints them, such as "2.0".
std::string iv(std::string_view lo, std::string_view hi, bool empty) {
  return "{\"__corvane_struct\":\"Interval\",\"v\":[" + std::string(lo) + "," + std::string(hi) + "," +
         (empty ? "true" : "false") + "]}";
}
// The argument form of an interval, without the struct tag, so these cases also show that the
// positional list alone is enough on input. Nothing here orders the bounds or clears them when
// empty is set, which lets a case send (5, -5) or an empty interval with leftover bounds.
std::string in(std::string_view lo, std::string_view hi, bool empty = false) {
  return "{\"v\":[" + std::string(lo) + "," + std::string(hi) + "," + (empty ? "true" : "false") + "]}";
}

// Shapes that do not fit reply with an empty list, not an error, while surplus input is cut off.
// In the first mat_mul the product uses only the first two rows of the second operand: 1*5 + 2*6 =
// 17 and 3*5 + 4*6 = 39, and the row [7] plays no part. mat_transpose takes its width from the
// first row, so a longer later row is trimmed and a shorter one gives []. Values outside the
// double range, given or computed, produce the generic error instead.
TEST(Kalman, MatrixOperations) {
  // Each row is a function name, the argument list as JSON text and the full expected reply. The
  // inverse of [[4,7],[2,6]] has determinant 10, and its last digits pin the arithmetic: 6 * 0.1
  // gives 0.6000000000000001, whereas 6 / 10 would print 0.6. A zero determinant, as 1*4 - 2*2,
  // gives a matrix of zeros and not [].
  s012::expect_replies(
      "kalman",
      {
          {"mat_identity", "[0]", s012::ok("[]")},
          {"mat_identity", "[-3]", s012::ok("[]")},
          {"mat_identity", "[2]", s012::ok("[[1.0,0.0],[0.0,1.0]]")},
          {"mat_mul", "[[[1,2],[3,4]],[[5],[6],[7]]]", s012::ok("[[17.0],[39.0]]")},
          {"mat_mul", "[[[1,2]],[[1]]]", s012::ok("[]")},
          {"mat_mul", "[[[]],[[1,2]]]", s012::ok("[[0.0,0.0]]")},
          {"mat_mul", "[[[1,2],[3]],[[1],[2]]]", s012::ok("[]")},
          {"mat_mul", "[[[1,2],[3,4]],[[1,2],[3]]]", s012::ok("[]")},
          {"mat_transpose", "[[[1,2],[3,4,9]]]", s012::ok("[[1.0,3.0],[2.0,4.0]]")},
          {"mat_transpose", "[[[1,2,3],[4,5]]]", s012::ok("[]")},
          {"mat_transpose", "[[]]", s012::ok("[]")},
          {"mat_transpose", "[[[]]]", s012::ok("[]")},
          {"mat_add", "[[[1,2],[3,4]],[[10,20],[30,40],[9,9]]]", s012::ok("[[11.0,22.0],[33.0,44.0]]")},
          {"mat_add", "[[[1,2],[3,4]],[[10,20]]]", s012::ok("[]")},
          {"mat_sub", "[[[1,2],[3,4]],[[10,20],[30,40]]]", s012::ok("[[-9.0,-18.0],[-27.0,-36.0]]")},
          {"mat_sub", "[[[],[]],[[],[]]]", s012::ok("[[],[]]")},
          {"mat_scale", "[[[1,2],[3,4]],0.5]", s012::ok("[[0.5,1.0],[1.5,2.0]]")},
          {"mat_scale", "[[[1,2],[3]],2]", s012::ok("[]")},
          {"mat_scale", "[[[1]],1e999]", s012::generic("kalman", "mat_scale")},
          {"mat_inv_2x2", "[[[1,2],[2,4]]]", s012::ok("[[0.0,0.0],[0.0,0.0]]")},
          {"mat_inv_2x2", "[[[4,7],[2,6]]]", s012::ok("[[0.6000000000000001,-0.7000000000000001],[-0.2,0.4]]")},
          {"mat_inv_2x2", "[[[4,7]]]", s012::ok("[]")},
          {"mat_inv_2x2", "[[[4],[2,6]]]", s012::ok("[]")},
          {"matvec", "[[[1,2],[3,4]],[1,1,5]]", s012::ok("[3.0,7.0]")},
          {"matvec", "[[[1,2]],[1]]", s012::ok("[]")},
          {"matvec", "[[[1e308,1e308]],[10,1]]", s012::generic("kalman", "matvec")},
          {"matvec", "[[[1]]]", s012::arity("kalman", "matvec", "2", 1)},
          {"nope", "[]", s012::unknown("kalman", "nope")},
      });
}

// Covers one filter step at a time, then the scalar smoother. Prediction is F x and F P F^T + Q:
// the first case gives mean [1+2, 2] and covariance [[2,1],[1,1]] plus 0.5 on the diagonal. An
// update takes one or two measurements; three are refused even though h and r have matching
// shapes. An infinite measurement also returns the state, unlike an infinite noise value in
// kalman_smooth_1d, which is an error.
TEST(Kalman, PredictUpdateSmooth) {
  // A unit covariance keeps the gains easy to check. With h = [1,0] and r = 1 the innovation
  // variance is 1 + 1 = 2 and the gain 0.5, so measuring 3 moves the first mean from 1 to 1 + 0.5
  // * 2 = 2 and halves its variance.
  const std::string s2 = state("[1,2]", "[[1,0],[0,1]]");
  // For kalman_smooth_1d the two numbers after the series are process noise, then measurement
  // noise. With 0 and 1 the gains run 1/2, 1/3, 1/4 after the first value, so [1,2,3,4] becomes
  // its running averages 1, 1.5, 2, 2.5. Both at zero returns the series itself, and a negative
  // one gives [].
  s012::expect_replies(
      "kalman",
      {
          {"kalman_predict", "[" + s2 + ",[[1,1],[0,1]],[[0.5,0],[0,0.5]]]",
           s012::ok(state("[3.0,2.0]", "[[2.5,1.0],[1.0,1.5]]"))},
          // A mean shorter than the width of f gives an empty mean.
          {"kalman_predict", "[" + state("[1]", "[[1,0],[0,1]]") + ",[[1,1],[0,1]],[[0,0],[0,0]]]",
           s012::ok(state("[]", "[[2.0,1.0],[1.0,1.0]]"))},
          {"kalman_update", "[" + s2 + ",[3],[[1,0]],[[1]]]", s012::ok(state("[2.0,2.0]", "[[0.5,0.0],[0.0,1.0]]"))},
          {"kalman_update", "[" + s2 + ",[3,4],[[1,0],[0,1]],[[1,0],[0,1]]]",
           s012::ok(state("[2.0,3.0]", "[[0.5,0.0],[0.0,0.5]]"))},
          // Updates that cannot be done return the state as it came.
          {"kalman_update", "[" + s2 + ",[],[[1,0]],[[1]]]", s012::ok(state("[1.0,2.0]", "[[1.0,0.0],[0.0,1.0]]"))},
          {"kalman_update", "[" + s2 + ",[1,2,3],[[1,0],[0,1],[1,1]],[[1,0,0],[0,1,0],[0,0,1]]]",
           s012::ok(state("[1.0,2.0]", "[[1.0,0.0],[0.0,1.0]]"))},
          {"kalman_update", "[" + state("[]", "[]") + ",[1],[[1]],[[1]]]", s012::ok(state("[]", "[]"))},
          {"kalman_update", "[" + s2 + ",[3],[[1,0],[0,1]],[[1]]]", s012::ok(state("[1.0,2.0]", "[[1.0,0.0],[0.0,1.0]]"))},
          {"kalman_update", "[" + state("[1,2]", "[[1,0,0],[0,1,0]]") + ",[3],[[1,0]],[[1]]]",
           s012::ok(state("[1.0,2.0]", "[[1.0,0.0,0.0],[0.0,1.0,0.0]]"))},
          {"kalman_update", "[" + s2 + ",[1e999],[[1,0]],[[1]]]", s012::ok(state("[1.0,2.0]", "[[1.0,0.0],[0.0,1.0]]"))},
          // A singular innovation covariance gives a zero gain: P comes back as I * P.
          {"kalman_update", "[" + state("[1,2]", "[[2,1],[1,3]]") + ",[5],[[0,0]],[[0]]]",
           s012::ok(state("[1.0,2.0]", "[[2.0,1.0],[1.0,3.0]]"))},
          {"kalman_update", "[" + s2 + ",[3],[[1,0]]]", s012::arity("kalman", "kalman_update", "4", 3)},
          {"kalman_update", "[{\"v\":[[1]]},[3],[[1]],[[1]]]", s012::generic("kalman", "kalman_update")},
          {"kalman_smooth_1d", "[[5],3,7]", s012::ok("[5.0]")},
          {"kalman_smooth_1d", "[[1,2,3,4],0,1]", s012::ok("[1.0,1.5,2.0,2.5]")},
          {"kalman_smooth_1d", "[[1,2,3],0,0]", s012::ok("[1.0,2.0,3.0]")},
          {"kalman_smooth_1d", "[[1,2,3],-1,1]", s012::ok("[]")},
          {"kalman_smooth_1d", "[[1,2,3],1,-1]", s012::ok("[]")},
          {"kalman_smooth_1d", "[[],1,1]", s012::ok("[]")},
          {"kalman_smooth_1d", "[[1,2],1e999,1]", s012::generic("kalman", "kalman_smooth_1d")},
      });
}

// A request above the cap is answered with the 1024 x 1024 identity, not refused. The whole reply
// is compared, about 4.2 million characters, so a wrong size and a single wrong entry both fail.
TEST(Kalman, IdentityIsCappedAt1024Rows) {
  std::string expected = "[";
  for (int i = 0; i < 1024; ++i) {
    expected += std::string(i ? "," : "") + "[";
    for (int j = 0; j < 1024; ++j) expected += (j ? "," : "") + std::string(i == j ? "1.0" : "0.0");
    expected += "]";
  }
  EXPECT_EQ(s012::call("kalman", "mat_identity", "[5000]"), s012::ok(expected + "]"));
}

TEST(Kalman, OversizedStateIsReturnedUnchanged) {
  // More than 1024 entries: the capped identity could not give an n x n
  // covariance back, so the update is refused like any misfit.
  const int n = 1025;
  // One measurement of the first entry: h is 1 x n with a leading 1 and r is 1 x 1, so every shape
  // fits and only n stands in the way. An update that went ahead would show, since the measurement
  // 5 against mean 0 with gain 0.5 would move the first entry to 2.5.
  std::string mean = "[", cov = "[", h = "[[";
  for (int i = 0; i < n; ++i) {
    mean += i ? ",0" : "0";
    h += i ? ",0" : "1";
    cov += std::string(i ? "," : "") + "[";
    for (int j = 0; j < n; ++j) cov += (j ? "," : "") + std::string(i == j ? "1" : "0");
    cov += "]";
  }
  mean += "]";
  cov += "]";
  h += "]]";
  // The same values again in reply spelling, "0.0" and "1.0", because the comparison is on text
  // and not on numbers.
  std::string mean_out = "[", cov_out = "[";
  for (int i = 0; i < n; ++i) {
    mean_out += i ? ",0.0" : "0.0";
    cov_out += std::string(i ? "," : "") + "[";
    for (int j = 0; j < n; ++j) cov_out += (j ? "," : "") + std::string(i == j ? "1.0" : "0.0");
    cov_out += "]";
  }
  EXPECT_EQ(s012::call("kalman", "kalman_update", "[{\"v\":[" + mean + "," + cov + "]},[5]," + h + ",[[1]]]"),
            s012::ok(state(mean_out + "]", cov_out + "]")));
}

// Results come from the extreme endpoint combinations: subtraction gives [1-20, 2-10], and the
// products 2, -8, -3 and 12 give [-8, 12]. Division fails when zero lies in the divisor, including
// at either end, but an empty operand is answered first and yields the empty interval. An
// argument's "v" needs three entries, finite bounds and a real boolean; the number 1 does not pass
// for true.
TEST(Interval, Arithmetic) {
  // The one spelling of an empty result. Bounds carried by an empty operand do not survive into
  // it.
  const std::string E = s012::ok(iv("0.0", "0.0", true));
  auto g = [](const char* f) { return s012::generic("interval", f); };
  s012::expect_replies(
      "interval",
      {
          {"empty_interval", "[]", E},
          {"interval", "[5,1]", E},
          {"interval", "[2,2]", s012::ok(iv("2.0", "2.0", false))},
          {"interval", "[1e999,2]", g("interval")},
          {"interval_add", "[" + in("1", "2") + "," + in("10", "20") + "]", s012::ok(iv("11.0", "22.0", false))},
          {"interval_add", "[" + in("1", "2") + "," + in("5", "6", true) + "]", E},
          {"interval_add", "[" + in("1e308", "1e308") + "," + in("1e308", "1e308") + "]", g("interval_add")},
          {"interval_sub", "[" + in("1", "2") + "," + in("10", "20") + "]", s012::ok(iv("-19.0", "-8.0", false))},
          {"interval_mul", "[" + in("-2", "3") + "," + in("-1", "4") + "]", s012::ok(iv("-8.0", "12.0", false))},
          {"interval_div", "[" + in("1", "2") + "," + in("4", "8") + "]", s012::ok(iv("0.125", "0.5", false))},
          {"interval_div", "[" + in("1", "2") + "," + in("0", "5") + "]", g("interval_div")},
          {"interval_div", "[" + in("1", "2") + "," + in("-3", "0") + "]", g("interval_div")},
          {"interval_div", "[" + in("1", "2") + "," + in("-1", "1") + "]", g("interval_div")},
          {"interval_div", "[" + in("1", "2", true) + "," + in("-1", "1") + "]", E},
          {"interval_div", "[" + in("1", "2") + "," + in("-1", "1", true) + "]", E},
          // An out-of-order divisor passes the zero test.
          {"interval_div", "[" + in("1", "2") + "," + in("5", "-5") + "]", s012::ok(iv("-0.4", "0.4", false))},
          {"interval_add", "[" + in("1", "2") + "]", s012::arity("interval", "interval_add", "2", 1)},
          {"interval_add", "[{\"v\":[1,2]}," + in("1", "2") + "]", g("interval_add")},
          {"interval_add", "[{\"v\":[1,2,1]}," + in("1", "2") + "]", g("interval_add")},
          {"interval_add", "[{\"v\":[1e999,2,false]}," + in("1", "2") + "]", g("interval_add")},
          {"nope", "[]", s012::unknown("interval", "nope")},
      });
}

// Bounds are closed: [1,2] and [2,3] overlap, and their intersection is the single point [2,2].
// The hull skips an empty operand, so its leftover bounds 7 and 9 have no effect. Measures of an
// empty interval are 0, while bounds given out of order are used as they stand, making the width
// of (3, 1) equal to -2. The last case overflows although the midpoint 1.25e308 would fit, because
// the endpoints are added before halving.
TEST(Interval, SetsAndMeasures) {
  const std::string E = s012::ok(iv("0.0", "0.0", true));
  s012::expect_replies(
      "interval",
      {
          {"interval_contains", "[" + in("1", "2") + ",1]", s012::ok("true")},
          {"interval_contains", "[" + in("1", "2") + ",2]", s012::ok("true")},
          {"interval_contains", "[" + in("1", "2") + ",2.5]", s012::ok("false")},
          {"interval_contains", "[" + in("0", "0", true) + ",0]", s012::ok("false")},
          {"interval_overlaps", "[" + in("1", "2") + "," + in("2", "3") + "]", s012::ok("true")},
          {"interval_overlaps", "[" + in("1", "2") + "," + in("2.5", "3") + "]", s012::ok("false")},
          {"interval_overlaps", "[" + in("1", "2") + "," + in("1", "2", true) + "]", s012::ok("false")},
          {"interval_intersection", "[" + in("1", "2") + "," + in("2", "3") + "]", s012::ok(iv("2.0", "2.0", false))},
          {"interval_intersection", "[" + in("1", "2") + "," + in("3", "4") + "]", E},
          {"interval_union_hull", "[" + in("1", "2") + "," + in("5", "6") + "]", s012::ok(iv("1.0", "6.0", false))},
          {"interval_union_hull", "[" + in("7", "9", true) + "," + in("5", "6") + "]", s012::ok(iv("5.0", "6.0", false))},
          {"interval_union_hull", "[" + in("5", "6") + "," + in("7", "9", true) + "]", s012::ok(iv("5.0", "6.0", false))},
          {"interval_union_hull", "[" + in("1", "2", true) + "," + in("5", "6", true) + "]", E},
          {"interval_width", "[" + in("1", "4") + "]", s012::ok("3.0")},
          {"interval_midpoint", "[" + in("1", "4") + "]", s012::ok("2.5")},
          {"interval_radius", "[" + in("1", "4") + "]", s012::ok("1.5")},
          {"interval_width", "[" + in("3", "1") + "]", s012::ok("-2.0")},
          {"interval_width", "[" + in("1", "4", true) + "]", s012::ok("0.0")},
          {"interval_midpoint", "[" + in("1", "4", true) + "]", s012::ok("0.0")},
          {"interval_radius", "[" + in("1", "4", true) + "]", s012::ok("0.0")},
          {"interval_width", "[" + in("-1e308", "1e308") + "]", s012::non_finite("interval", "interval_width")},
          {"interval_midpoint", "[" + in("1e308", "1.5e308") + "]", s012::non_finite("interval", "interval_midpoint")},
      });
}

}  // namespace
