// evaluation.binning and the drift gate on worker_s007 over generated
// predictions, against references written independently of the bin rules'
// description: equal-width edges as the smallest double whose bin reaches
// each index (bisection over the bit patterns), equal-count bins by
// numpy.searchsorted over the order statistics, per-bin counts and means by
// numpy.bincount, and the drift index with numpy's log (1e-9 relative).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "record_fields.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Checks the worker's binning and drift replies against a Python script that a test assembles as
// text. Inputs are drawn from a fixed seed and written both into the script and into the worker's
// arguments, so the two sides see the same numbers. The script runs once, after the last case has
// been appended, and its output is matched to the cases by position. Appending to the script and
// recording a case must therefore stay in step. Bin edges and bin summaries are compared as reply
// text, digit for digit, while the drift index gets a relative tolerance.
constexpr char kWorker[] = WORKER_S007_BIN;
class EvaluationBinning : public LibrarySuite<kWorker> {};

// The lines a Python script prints; empty when it cannot run.
std::vector<std::string> python_lines(const std::string& script, const std::string& name) {
  // TMPDIR wins if it is set and not empty, otherwise /tmp. The process id in the file name keeps
  // test processes running side by side from overwriting each other's script.
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".py";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it.
  std::ofstream(path) << script;
  std::vector<std::string> out;
  std::FILE* p = ::popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  std::string line;
  // ch is an int so that EOF stays distinct from the byte 0xff. A line is stored when its newline
  // arrives, so text after the last newline is dropped. Python's errors are discarded, and callers
  // notice a failed script by the number of lines.
  for (int ch; (ch = std::fgetc(p)) != EOF;) {
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    out.push_back(line);
    line.clear();
  }
  ::pclose(p);
  return out;
}

// The result, such as [1,2,3], reads the same as a Python list and as JSON.
std::string int_list(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// Predictions on a coarse grid (many ties, both ends included) and labels.
void sample(std::mt19937_64& rng, std::size_t n, std::vector<double>& p, std::vector<double>& y) {
  // 41 grid values from 0 to 1 in steps of 1/40, so a few hundred rows are bound to repeat some.
  // The label ignores the prediction. Each row draws the prediction first and the label second;
  // swapping them changes the data a seed gives.
  std::uniform_int_distribution<int> grid(0, 40);
  std::bernoulli_distribution coin(0.35);
  p.clear();
  y.clear();
  for (std::size_t i = 0; i < n; ++i) {
    p.push_back(grid(rng) / 40.0);
    y.push_back(coin(rng) ? 1.0 : 0.0);
  }
}

// For a power of two p * k is exact and the edges are exactly i/k. For other counts the product
// can round, so the smallest double that reaches a bin may differ from i/k. A count of 1 has no
// inner edge.
const std::vector<int> kBinCounts = {1, 2, 3, 7, 10, 22, 49, 97, 100, 640, 999, 1000, 1001, 4093, 4095, 4096};

TEST_F(EvaluationBinning, EqualWidthEdgesAreTheSmallestDoublesOfEachBin) {
  // Bit patterns of non-negative doubles sort like the doubles themselves, so halving the integer
  // range between 0.0 and 1.0 finds the first double with rule >= i in about 62 steps. It always
  // exists, since 1.0 falls in bin k - 1. For k = 2 and i = 1 the search ends at 0.5.
  const std::string script = R"(import struct
def bits(x): return struct.unpack('<q', struct.pack('<d', x))[0]
def val(b): return struct.unpack('<d', struct.pack('<q', b))[0]
def rule(p, k): return min(int(min(max(p, 0.0), 1.0) * k), k - 1)
for k in )" + int_list(kBinCounts) + R"(:
    edges = [0.0]
    for i in range(1, k):
        lo, hi = bits(0.0), bits(1.0)
        while lo < hi:
            mid = (lo + hi) // 2
            if rule(val(mid), k) >= i: hi = mid
            else: lo = mid + 1
        edges.append(val(lo))
    edges.append(1.0)
    print('{"result":[' + ','.join(repr(e) for e in edges) + ']}')
)";
  std::vector<std::string> want = python_lines(script, "s007_width_edges");
  ASSERT_EQ(want.size(), kBinCounts.size()) << "python reference did not run";
  // The script never sees the prediction 0.5, so these edges must depend on the bin count alone.
  for (std::size_t i = 0; i < kBinCounts.size(); ++i)
    EXPECT_EQ(call("evaluation.binning", "eval_bin_edges_flat", "[[0.5],1," + std::to_string(kBinCounts[i]) + ",0]"),
              want[i])
        << "k = " << kBinCounts[i];
}

TEST_F(EvaluationBinning, SummariesAgreeWithNumpyUnderBothPolicies) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(20261218);
  // Equal-count cuts are the order statistics at (j * n) // k, and side='right' sends a value
  // equal to a cut into the bin above it. With n = 1 and k = 4 all three cuts are the one
  // prediction, which lands in bin 3 and leaves bins 0 to 2 empty. Taking at least 1 as the
  // divisor gives empty bins a mean of 0.0 instead of 0/0. Each report prints two lines, hence the
  // indices 2 * i and 2 * i + 1 below.
  std::string script = R"(import numpy as np
def f(x): return repr(float(x))
def ints(v): return '[' + ','.join(str(int(c)) for c in v) + ']'
def floats(v): return '[' + ','.join(f(c) for c in v) + ']'
def report(p, y, k, policy):
    p = np.array(p); y = np.array(y); n = len(p)
    if policy == 0:
        idx = np.minimum((np.clip(p, 0.0, 1.0) * k).astype(np.int64), k - 1)
        lo = hi = None
    else:
        s = np.sort(p)
        cuts = np.array([s[(j * n) // k] for j in range(1, k)])
        idx = np.searchsorted(cuts, p, side='right')
        e = [0.0] + list(cuts) + [1.0]
        lo, hi = e[:-1], e[1:]
    cnt = np.bincount(idx, minlength=k)
    den = np.maximum(cnt, 1)
    mp = np.bincount(idx, weights=p, minlength=k) / den
    rate = np.bincount(idx, weights=y, minlength=k) / den
    occ = int(np.count_nonzero(cnt))
    print('{"result":{"__corvane_struct":"BinAssignment","v":[360,%d,%d,%d,%d,%s]}}' % (n, k, policy, occ, ints(idx)))
    if policy == 1:
        print('{"result":{"__corvane_struct":"EvalBins","v":[360,%d,%d,1,%d,%s,%s,%s,%s,%s]}}'
              % (n, k, occ, floats(lo), floats(hi), ints(cnt), floats(mp), floats(rate)))
    else:
        print('%s|%s|%s|%d' % (ints(cnt), floats(mp), floats(rate), occ))
)";
  struct Run {
    std::size_t n;
    int k;
    int policy;
    std::vector<double> p, y;
  };
  std::vector<Run> runs;
  // The sizes include uneven splits (300 rows in 7 bins) and more bins than rows (40 in 97), where
  // empty bins cannot be avoided.
  for (int policy : {0, 1})
    for (auto [n, k] : std::vector<std::pair<std::size_t, int>>{{1, 4}, {5, 5}, {300, 7}, {999, 10}, {1000, 64}, {40, 97},
                                                                {2000, 4096}}) {
      Run r{n, k, policy, {}, {}};
      sample(rng, n, r.p, r.y);
      script += "report(" + json_list(r.p) + "," + json_list(r.y) + "," + std::to_string(k) + "," +
                std::to_string(policy) + ")\n";
      runs.push_back(std::move(r));
    }
  std::vector<std::string> want = python_lines(script, "s007_bins_numpy");
  ASSERT_EQ(want.size(), 2 * runs.size()) << "python reference did not run";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    std::string head = json_list(r.p) + "," + std::to_string(r.n) + "," + std::to_string(r.k) + "," +
                       std::to_string(r.policy) + "]";
    EXPECT_EQ(call("evaluation.binning", "eval_bin_assign_flat", "[" + head), want[2 * i]) << r.n << " " << r.k;
    std::string built = call("evaluation.binning", "eval_bins_build",
                             "[" + json_list(r.p) + "," + json_list(r.y) + "," + std::to_string(r.n) + "," +
                                 std::to_string(r.k) + "," + std::to_string(r.policy) + "]");
    if (r.policy == 1) {
      EXPECT_EQ(built, want[2 * i + 1]) << r.n << " " << r.k;
      continue;
    }
    // Equal width: counts, means and occupancy (the edges are the test above).
    std::string w = want[2 * i + 1];
    // The equal-width line is counts|means|rates|occupancy. The first three form the end of the
    // expected reply and the occupancy belongs to its start; the edges between them are left
    // unchecked.
    std::size_t a = w.find('|'), b = w.find('|', a + 1), c = w.find('|', b + 1);
    std::string tail = "," + w.substr(0, a) + "," + w.substr(a + 1, b - a - 1) + "," + w.substr(b + 1, c - b - 1) + "]}}";
    std::string prefix = "{\"result\":{\"__corvane_struct\":\"EvalBins\",\"v\":[360," + std::to_string(r.n) + "," +
                         std::to_string(r.k) + ",0," + w.substr(c + 1) + ",";
    EXPECT_EQ(built.rfind(prefix, 0), 0u) << built.substr(0, 120);
    // Without this check a reply shorter than tail would make the unsigned subtraction below wrap
    // around.
    ASSERT_GE(built.size(), tail.size());
    EXPECT_EQ(built.substr(built.size() - tail.size()), tail) << r.n << " " << r.k;
  }
}

TEST_F(EvaluationBinning, DriftIndexAgreesWithNumpyLog) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(7);
  std::vector<double> ref, cur, unused;
  std::string script;
  std::vector<std::string> args;
  for (int k : {2, 5, 10, 40}) {
    sample(rng, 400, ref, unused);
    sample(rng, 300, cur, unused);
    // The square root raises each value strictly between 0 and 1. With k = 40 the smallest
    // non-zero value, 1/40, becomes about 0.158 and lands in bin 6, so bins 1 to 5 hold no current
    // rows and can become one-sided.
    for (double& v : cur) v = std::sqrt(v);  // shifted towards 1
    args.push_back("[" + json_list(ref) + ",400," + json_list(cur) + ",300," + std::to_string(k) + ",0.1]");
    script += "r = np.bincount(np.minimum((np.array(" + json_list(ref) + ") * " + std::to_string(k) + ").astype(int), " +
              std::to_string(k - 1) + "), minlength=" + std::to_string(k) + ") / 400\n";
    script += "c = np.bincount(np.minimum((np.array(" + json_list(cur) + ") * " + std::to_string(k) + ").astype(int), " +
              std::to_string(k - 1) + "), minlength=" + std::to_string(k) + ") / 300\n";
    // The sum covers bins occupied on both sides, which keeps zero out of the logarithm and the
    // division; bins occupied on one side are counted apart.
    script += "both = (r > 0) & (c > 0)\nprint(np.sum(np.log(c[both] / r[both]) * (c[both] - r[both])), "
              "np.count_nonzero(both), np.count_nonzero((r > 0) != (c > 0)))\n";
  }
  std::vector<double> want = numpy_numbers(script, "s007_psi_numpy");
  ASSERT_EQ(want.size(), 3 * args.size()) << "numpy reference did not run";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string reply = call("evaluation.gates", "psi_drift_gate_flat", args[i]);
    // status, complete, psi, psi_lower_bound, threshold, decided, drift, reference_n, current_n, bin_count,
    // bins_compared, one_sided_bins, policy
    std::vector<double> f = record_fields(reply);
    ASSERT_EQ(f.size(), 13u) << reply;
    // Both factors of a term have the same sign, so the sum, and with it the tolerance, is not
    // negative. The partial sum is compared with field 3, the lower bound, since one-sided bins
    // are left out of it.
    EXPECT_NEAR(f[3], want[3 * i], 1e-9 * want[3 * i]) << args[i];
    EXPECT_EQ(f[10], want[3 * i + 1]);
    EXPECT_EQ(f[11], want[3 * i + 2]);
    // One-sided bins change the status: 360 without them, 376 with at least one.
    EXPECT_EQ(f[0], want[3 * i + 2] == 0 ? 360 : 376);
  }
}

}  // namespace
}  // namespace vorn::testing
