// data_quality.profile and data_quality.leakage on worker_s005 over generated
// columns too long for a case file: profiles against NumPy, the scan's
// correlation against scipy.stats.pearsonr.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends generated columns with their masks to the worker and checks the record that comes back,
// addressing its fields by index. Each Python script is built from the same column and mask text
// as the call, so both sides see one input. Counts and extremes must match exactly, while means,
// medians, deviations and correlations have a small tolerance.
constexpr char kWorker[] = WORKER_S005_BIN;
class ProfileAndLeakage : public LibrarySuite<kWorker> {};

// The text serves as JSON and, once a script has defined true and false, as a Python list. The
// std::string conversion is needed because two character pointers cannot be added.
std::string bool_list(const std::vector<bool>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += std::string(i ? "," : "") + (v[i] ? "true" : "false");
  return s + "]";
}

// The bound scales with the larger value: near 1000 it is 1e-9. Against 0 only 0 passes, and a NaN
// on either side fails. The a == b test also admits equal infinities, whose difference is NaN.
bool close(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b)); }

// The fields of a record reply in order, Bools read as 1 and 0; empty when
// the reply is not a record.
std::vector<double> record_fields(std::string reply) {
  const std::size_t v = reply.find("\"v\":");
  if (reply.rfind("{\"result\":{\"__corvane_struct\":", 0) != 0 || v == std::string::npos) return {};
  // Rewraps the field list as a plain result for reply_numbers; the 4 skips the quoted v and its
  // colon.
  reply = "{\"result\":" + reply.substr(v + 4);
  // Each Bool becomes one digit and so keeps its place among the fields: [true,2.5,false] turns
  // into [1,2.5,0]. The search resumes at the replaced spot, where the digit cannot match again,
  // so the loop ends.
  for (auto [from, to] : {std::pair<std::string, std::string>{"true", "1"}, {"false", "0"}})
    for (std::size_t at = reply.find(from); at != std::string::npos; at = reply.find(from, at))
      reply.replace(at, from.size(), to);
  return reply_numbers(reply);
}

TEST_F(ProfileAndLeakage, ColumnProfileAgreesWithNumpy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int trial = 0; trial < 5; ++trial) {
    const std::size_t n = 500 + 1500 * static_cast<std::size_t>(trial);
    // The scales run 1e-4, 0.1, 100, 1e5 and 1e8 over the trials, while the whole numbers mixed in
    // below keep their size, so a column can span many magnitudes.
    const double scale = std::pow(10.0, 3 * trial - 4);
    std::vector<double> v(n);
    std::vector<bool> mask(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto kind = rng() % 40;
      // Whole numbers repeat and give zeros; a value sent is always finite.
      v[i] = kind < 6 ? std::round(normal(rng) * 3) : normal(rng) * scale;
      mask[i] = rng() % 7 != 0;
    }
    const std::vector<double> got = record_fields(
        call("data_quality.profile", "profile_column", "[" + json_list(v) + "," + bool_list(mask) + "," +
                                                          std::to_string(n) + "]"));
    const std::string py =
        "import numpy as np\ntrue=True\nfalse=False\nv=np.array(" + json_list(v) +
        ")\nm=np.array(" + bool_list(mask) + ")\n" +
        "p=v[m]\nlive=p[np.isfinite(p)]\n"
        "print(len(p), int(np.isinf(p).sum()), len(live), int((live==0).sum()), int((live<0).sum()), "
        "int((live>0).sum()), len(np.unique(live)))\n"
        "print(repr(float(np.mean(live))), repr(float(np.std(live, ddof=1))), repr(float(live.min())), "
        "repr(float(live.max())), repr(float(np.median(live))), repr(float(np.abs(live).max())))\n";
    const std::vector<double> want = python_numbers(py, "s005_profile_numpy");
    ASSERT_EQ(got.size(), 26u) << trial;
    ASSERT_EQ(want.size(), 13u) << trial;
    // Mean and median to 1e-12 of the largest magnitude (the mean cancels).
    const double tol = 1e-12 * want[12];
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], want[0]) << "present";
    // The script counts infinities of both signs together, so the two fields are checked as a sum,
    // which is 0 for this finite data.
    EXPECT_EQ(got[5] + got[6], want[1]) << "infinities";
    EXPECT_EQ(got[7], want[2]) << "finite";
    EXPECT_EQ(got[8], want[3]) << "zeros";
    EXPECT_EQ(got[9], want[4]) << "negatives";
    EXPECT_EQ(got[10], want[5]) << "positives";
    EXPECT_EQ(got[11], want[6]) << "distinct";
    EXPECT_NEAR(got[15], want[7], tol) << "mean";
    EXPECT_TRUE(close(got[17], want[8])) << "std " << got[17] << " " << want[8];
    // The extremes are elements of the column, not computed values, so they are compared without a
    // tolerance.
    EXPECT_EQ(got[19], want[9]) << "min";
    EXPECT_EQ(got[21], want[10]) << "max";
    EXPECT_NEAR(got[23], want[11], tol) << "median";
  }
  // An infinite value cannot be sent: a number past the Float64 range is
  // refused where it stands.
  EXPECT_EQ(with_details(R"({"type":"library_execute","module":"data_quality.profile","function":"profile_column",)"
                         R"("args":[[1,-1e999],[true,true],2]})"),
            generic("data_quality.profile", "profile_column",
                    "argument 0: element 1: non_finite_argument: -1e999 is past the Float64 range"));
}

TEST_F(ProfileAndLeakage, ScanCorrelationAgreesWithScipy) {
  VORN_NEED_REFERENCE(python_imports("scipy"), "python3-scipy");
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int trial = 0; trial < 4; ++trial) {
    const std::size_t n = 300 + 700 * static_cast<std::size_t>(trial);
    // The noise is 0.05, 0.2, 0.45 and 0.8. The expected correlation, 2 / sqrt(4 + noise^2), is
    // then about 0.9997, 0.995, 0.976 and 0.928, which puts trials on both sides of the 0.999 sent
    // with the call.
    const double noise = 0.05 * (trial + 1) * (trial + 1);
    std::vector<double> target(n), feature(n);
    std::vector<bool> fmask(n), tmask(n, true);
    for (std::size_t i = 0; i < n; ++i) {
      target[i] = normal(rng);
      feature[i] = 2.0 * target[i] + noise * normal(rng);
      fmask[i] = rng() % 10 != 0;
    }
    const std::string reply = call("data_quality.leakage", "leakage_scan_flat",
                                   "[" + json_list(feature) + "," + bool_list(fmask) + "," + json_list(target) + "," +
                                       bool_list(tmask) + "," + std::to_string(n) + ",0.999,1]");
    const std::vector<double> fields = record_fields(reply);
    std::string py = "from scipy import stats\nf=" + json_list(feature) + "\nt=" + json_list(target) + "\nm=" +
                     bool_list(fmask) + "\n";
    // The definitions go in front because the line that assigns m already uses both names. The
    // filter keeps the rows whose feature is present; every target is.
    py = "true=True\nfalse=False\n" + py +
         "x=[a for a,k in zip(f,m) if k]\ny=[b for b,k in zip(t,m) if k]\nprint(len(x), repr(abs(float(stats.pearsonr(x,y)[0]))))\n";
    const std::vector<double> want = python_numbers(py, "s005_leakage_scipy");
    ASSERT_EQ(fields.size(), 22u) << reply.substr(0, 200);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(fields[3], want[0]) << "comparable rows";
    EXPECT_EQ(fields[15], 1) << "correlation computed";
    EXPECT_TRUE(close(fields[16], want[1])) << fields[16] << " " << want[1];
    // The flag is judged by the correlation the worker itself reports, so a rounding difference
    // from SciPy near the limit cannot change the expected answer.
    EXPECT_EQ(fields[17], fields[16] >= 0.999 ? 1 : 0);
    // The missingness step is the mask alone against a continuous target:
    // more than two target values, so it is not computed.
    EXPECT_EQ(fields[18], 0);
  }
}

}  // namespace
}  // namespace vorn::testing
