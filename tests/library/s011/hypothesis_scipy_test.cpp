// The rank tests of hypothesis on worker_s011 against scipy.stats 1.10 with its
// defaults: kruskal, wilcoxon (zero_method "wilcox", no continuity correction,
// method "auto") and mannwhitneyu (continuity correction, method "auto"), the
// exact and the normal branches, ties, zeros, the three alternatives, and far
// tails near 1e-300. Expected values were computed with /usr/bin/python3
// (SciPy 1.10.1) by the call in each row's comment.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S011_BIN;
class RankTests : public LibrarySuite<kWorker> {};

struct Answer {
  double statistic = NAN, p_value = NAN;
  std::string method;
};

// A RankTest reply {"result":{"__corvane_struct":"RankTest","v":[s,p,"m"]}}.
Answer answer_of(const std::string& reply) {
  Answer a;
  std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return a;
  const char* p = reply.c_str() + at + 5;
  char* end = nullptr;
  a.statistic = std::strtod(p, &end);
  a.p_value = std::strtod(end + 1, &end);
  const std::size_t q = reply.find('"', static_cast<std::size_t>(end - reply.c_str()));
  const std::size_t r = q == std::string::npos ? q : reply.find('"', q + 1);
  if (r != std::string::npos) a.method = reply.substr(q + 1, r - q - 1);
  return a;
}

std::string list_of(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + json_number(v[i]);
  return s + "]";
}

// first, first + 1, ... (count values), each taken modulo `wrap` when wrap > 0, plus shift.
std::vector<double> ramp(int count, int first, int wrap = 0, int shift = 0) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back((wrap > 0 ? (first + i) % wrap : first + i) + shift);
  return v;
}

struct Row {
  std::string function, args;
  double statistic, p_value;
};

void expect_row(const Row& row, const std::string& reply) {
  const Answer a = answer_of(reply);
  EXPECT_NEAR(a.statistic, row.statistic, 1e-13 * std::fabs(row.statistic)) << row.function << " " << row.args;
  EXPECT_NEAR(a.p_value, row.p_value, 1e-12 * row.p_value) << row.function << " " << row.args << "\n" << reply;
}

TEST_F(RankTests, AgreeWithScipy) {
  const std::vector<Row> rows = {
      {"kruskal_wallis_test", R"([[[2.9,3,2.5,2.6,3.2],[3.8,2.7,4,2.4],[2.8,3.4,3.7,2.2,2]]])",
       0.7714285714285722, 0.6799647735788936},  // stats.kruskal(*g)
      {"kruskal_wallis_test", R"([[[1,1,2,2,3],[2,3,3,4,4,4],[5,5,1]]])",
       4.489649923896491, 0.10594608334665512},  // stats.kruskal(*g)
      {"kruskal_wallis_test", R"([[[7],[1,2]]])",
       1.5, 0.22067136191984324},  // stats.kruskal(*g)
      {"wilcoxon_test", R"([[125,115,130,140,140,115,140,125,140,135],[110,122,125,120,140,124,123,137,135,145]])",
       18.0, 0.5936305914425295},  // stats.wilcoxon(x, y)  (a zero: normal)
      {"wilcoxon_test_1sample", R"([[6,8,14,16,23,24,28,29,41,-48,49,56,60,-67,75],"two-sided"])",
       24.0, 0.041259765625},  // stats.wilcoxon(d, alternative='two-sided')
      {"wilcoxon_test_1sample", R"([[6,8,14,16,23,24,28,29,41,-48,49,56,60,-67,75],"greater"])",
       96.0, 0.0206298828125},  // stats.wilcoxon(d, alternative='greater')
      {"wilcoxon_test_1sample", R"([[6,8,14,16,23,24,28,29,41,-48,49,56,60,-67,75],"less"])",
       96.0, 0.982330322265625},  // stats.wilcoxon(d, alternative='less')
      {"wilcoxon_test_1sample", R"([[1.5,-1.5,2,2,-3,3,4.25,-5,6,6,6,7,-8,9]])",
       28.0, 0.13525390625},  // stats.wilcoxon(d)  (ties, exact)
      {"wilcoxon_test_1sample", R"([[-0.4274,-0.3498,0.593,0.0289,0.6105,1.5195,-0.3446,0.1077,0.5489,0.6052,-1.2739,1.689,-0.7425,0.735,-1.6051,0.2298,-1.7014,-0.4586,0.2531,-1.1614,2.1048,0.9198,0.6069,1.5488,1.2008,-0.9632,-0.2643,1.2506,0.1769,-0.1492,-0.3445,-1.435,0.257,0.4165,1.2816,0.9015,0.1007,0.4241,-0.6826,-1.4485,-0.6954,-0.673,1.8133,0.95,1.1583,1.0628,-0.4946,-0.866,0.2636,1.9062]])",
       516.0, 0.24513084584396871},  // stats.wilcoxon(d)  (50: exact)
      {"wilcoxon_test_1sample", R"([[0.2876,0.1742,-1.9745,0.7055,-0.4983,-0.3124,-0.8916,-1.1288,-0.0706,0.328,-0.4411,-0.3499,1.0383,-0.9518,0.1316,1.7542,-0.6229,-0.7435,-0.0001,1.1635,-0.68,1.5683,1.219,-0.5972,0.4966,0.8711,0.5407,1.1679,1.0445,1.3994,-1.4069,1.7339,1.0211,-0.4233,2.7308,-1.4581,0.8149,0.4697,0.7948,0.5177,-1.0643,0.7368,1.0897,0.896,1.9892,-1.2053,1.9408,0.0972,-0.6679,0.3304,2.4319]])",
       460.0, 0.05706484924371916},  // stats.wilcoxon(d)  (51: normal)
      {"wilcoxon_test_1sample", R"([[1.4,1,-0.5,0.4,-0.3,0.5,-0.4,0,-0.1,-0.2,1.1,0.2,-1.2,3.5,1.1,0.7,-1.6,0.7,-0.2,-0.3,2.2,-1.4,1.7,-0.3,1.4,1.5,-0.8,1.2,-0.4,0.9,0.3,-0.1,1.4,-0.5,-0.2,-0.8,0.8,1.8,2.4,-0.7,-0.4,-2.3,-1.1,0,-0.5,-1.2,0.1,0.7,-0.2,-0.2,1.1,2.1,1.1,0.8,1.5,0.3,-0.1,2.4,1.5,-0.5],"less"])",
       1130.5, 0.9834296749849104},  // stats.wilcoxon(d, alternative='less')  (ties, zeros)
      {"wilcoxon_test_1sample", R"([[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]])",
       0.0, 5.960464477539063e-08},  // stats.wilcoxon(d)  (all positive: 2 / 2^25)
      {"mann_whitney_test", R"([[19,22,16,29,24],[20,11,17,12]])",
       17.0, 0.1111111111111111},  // stats.mannwhitneyu(x, y)
      {"mann_whitney_test", R"([[2.0217,0.7336,3.0299,1.2507,0.0939,0.8854,0.7741,1.782],[-2.745,-0.1448,-2.2281,1.893,1.069,-0.8384,1.074,-1.3923,-0.0952,0.6596,-1.7395,2.1588,-1.145,-0.0992,0.3062,0.3732,-0.9313,-0.4926,-1.0006,-0.5705,-1.7626,0.8697,-1.7176,-1.2561,1.2927,-0.5041,0.6753,0.7682,0.7309,0.0765,0.1382,-0.6029,0.2514,3.114,-0.1489,-0.5653,0.4837,0.5705,-1.2476,-0.4598],"two-sided"])",
       272.0, 0.0011155773745086493},  // stats.mannwhitneyu(x, y, alternative='two-sided')  (8: exact)
      {"mann_whitney_test", R"([[2.0217,0.7336,3.0299,1.2507,0.0939,0.8854,0.7741,1.782],[-2.745,-0.1448,-2.2281,1.893,1.069,-0.8384,1.074,-1.3923,-0.0952,0.6596,-1.7395,2.1588,-1.145,-0.0992,0.3062,0.3732,-0.9313,-0.4926,-1.0006,-0.5705,-1.7626,0.8697,-1.7176,-1.2561,1.2927,-0.5041,0.6753,0.7682,0.7309,0.0765,0.1382,-0.6029,0.2514,3.114,-0.1489,-0.5653,0.4837,0.5705,-1.2476,-0.4598],"greater"])",
       272.0, 0.0005577886872543247},  // stats.mannwhitneyu(x, y, alternative='greater')  (8: exact)
      {"mann_whitney_test", R"([[2.0217,0.7336,3.0299,1.2507,0.0939,0.8854,0.7741,1.782],[-2.745,-0.1448,-2.2281,1.893,1.069,-0.8384,1.074,-1.3923,-0.0952,0.6596,-1.7395,2.1588,-1.145,-0.0992,0.3062,0.3732,-0.9313,-0.4926,-1.0006,-0.5705,-1.7626,0.8697,-1.7176,-1.2561,1.2927,-0.5041,0.6753,0.7682,0.7309,0.0765,0.1382,-0.6029,0.2514,3.114,-0.1489,-0.5653,0.4837,0.5705,-1.2476,-0.4598],"less"])",
       272.0, 0.9995075460569529},  // stats.mannwhitneyu(x, y, alternative='less')  (8: exact)
      {"mann_whitney_test", R"([[1.1309,0.3286,0.497,1.9484,-0.3808,-0.5619,1.8679,0.5951,1.2739],[0.6699,-0.7538,1.1195,-2.0092,1.3578,0.499,1.8653,1.3187,-0.8518]])",
       46.0, 0.6588432549492806},  // stats.mannwhitneyu(x, y)  (9 and 9: normal)
      {"mann_whitney_test", R"([[1,2,2,3,3,3,4],[3,4,4,5,5,6,6,6],"less"])",
       3.5, 0.0023388674905236288},  // stats.mannwhitneyu(x, y, alternative='less')  (ties: normal)
  };
  for (const Row& row : rows) expect_row(row, call("hypothesis", row.function, row.args));
}

// Which branch answers: the exact one for signed ranks up to 50 nonzero
// differences with no zero among them, for U up to 8 values in the smaller
// sample with no tie; the normal approximation otherwise.
TEST_F(RankTests, BranchFollowsScipyAuto) {
  const auto method = [](const char* function, const std::string& args) {
    return answer_of(call("hypothesis", function, args)).method;
  };
  EXPECT_EQ(method("wilcoxon_test_1sample", "[" + list_of(ramp(50, 1)) + "]"), "exact");
  EXPECT_EQ(method("wilcoxon_test_1sample", "[" + list_of(ramp(51, 1)) + "]"), "asymptotic");
  EXPECT_EQ(method("wilcoxon_test_1sample", "[[1,2,0,3]]"), "asymptotic");
  EXPECT_EQ(method("wilcoxon_test_1sample", "[[1,2,2,-3]]"), "exact");
  EXPECT_EQ(method("mann_whitney_test", "[" + list_of(ramp(8, 0)) + "," + list_of(ramp(200, 8)) + "]"), "exact");
  EXPECT_EQ(method("mann_whitney_test", "[" + list_of(ramp(9, 0)) + "," + list_of(ramp(9, 9)) + "]"), "asymptotic");
  EXPECT_EQ(method("mann_whitney_test", "[[1,2,3],[3,4,5]]"), "asymptotic");
  EXPECT_EQ(method("kruskal_wallis_test", "[[[1,2],[3]]]"), "asymptotic");
}

// Long samples built here as in the reference: the exact U against a long
// sample, and far tails down to 1e-295, which keep their relative digits.
TEST_F(RankTests, LongSamplesAgreeWithScipy) {
  const std::string wide = list_of(ramp(1800, 1));
  const std::string tied = list_of(ramp(1800, 0, 50, 1));
  const std::string kw_wide = "[[" + list_of(ramp(450, 0)) + "," + list_of(ramp(450, 1000)) + "," +
                              list_of(ramp(450, 2000)) + "]]";
  const std::string kw_tied = "[[" + list_of(ramp(400, 0, 30)) + "," + list_of(ramp(400, 0, 30, 15)) + "," +
                              list_of(ramp(400, 0, 30, 30)) + "]]";
  const std::vector<Row> rows = {
      // stats.wilcoxon(range(1, 1801))
      {"wilcoxon_test_1sample", "[" + wide + "]", 0.0, 1.2770531709975783e-295},
      // stats.wilcoxon([(i % 50) + 1 for i in range(1800)])
      {"wilcoxon_test_1sample", "[" + tied + "]", 0.0, 1.1937363436289065e-295},
      // stats.mannwhitneyu(range(900, 1800), range(900))
      {"mann_whitney_test", "[" + list_of(ramp(900, 900)) + "," + list_of(ramp(900, 0)) + "]", 810000.0,
       2.2453868370761107e-295},
      // stats.mannwhitneyu([i % 40 + 20 for i in range(900)], [i % 40 for i in range(900)], alternative='greater')
      {"mann_whitney_test", "[" + list_of(ramp(900, 0, 40, 20)) + "," + list_of(ramp(900, 0, 40)) + ",\"greater\"]",
       708800.0, 1.7271871915509146e-167},
      // stats.mannwhitneyu([0.5], range(1, 301)): 2/301, exact
      {"mann_whitney_test", "[[0.5]," + list_of(ramp(300, 1)) + "]", 0.0, 0.006644518272425249},
      // stats.mannwhitneyu(range(300, 308), range(300)): 2/C(308, 8), exact
      {"mann_whitney_test", "[" + list_of(ramp(8, 300)) + "," + list_of(ramp(300, 0)) + "]", 2400.0,
       1.0913159701127372e-15},
      // stats.kruskal(*[[1000 * j + i for i in range(450)] for j in range(3)])
      {"kruskal_wallis_test", kw_wide, 1199.111769059955, 4.132261110201691e-261},
      // stats.kruskal(*[[(i % 30) + 15 * j for i in range(400)] for j in range(3)])
      {"kruskal_wallis_test", kw_tied, 812.6487388324473, 3.432167698813035e-177},
  };
  for (const Row& row : rows) expect_row(row, call("hypothesis", row.function, row.args));
}

// Symmetry: swapping the samples turns U1 into n1 n2 - U1 and leaves the
// two-sided p; "less" of x against y is "greater" of y against x.
TEST_F(RankTests, MannWhitneySwap) {
  for (const std::string& pair : {std::string("[1.5,2,9,4],[3,5,6,7,8,0.5]"), std::string("[1,2,2,3],[2,5,6,7,7]")}) {
    const std::size_t cut = pair.find("],[") + 1;
    const std::string x = pair.substr(0, cut), y = pair.substr(cut + 1);
    const Answer xy = answer_of(call("hypothesis", "mann_whitney_test", "[" + x + "," + y + "]"));
    const Answer yx = answer_of(call("hypothesis", "mann_whitney_test", "[" + y + "," + x + "]"));
    EXPECT_EQ(xy.p_value, yx.p_value) << pair;
    const Answer less = answer_of(call("hypothesis", "mann_whitney_test", "[" + x + "," + y + ",\"less\"]"));
    const Answer greater = answer_of(call("hypothesis", "mann_whitney_test", "[" + y + "," + x + ",\"greater\"]"));
    EXPECT_EQ(less.p_value, greater.p_value) << pair;
  }
}

}  // namespace
}  // namespace vorn::testing
