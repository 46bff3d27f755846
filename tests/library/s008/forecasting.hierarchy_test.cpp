// forecasting.hierarchy on worker_s008 over a generated forest of 300 nodes
// and 4 periods: bottom-up keeps the leaves and makes every parent the sum of
// its children, top-down keeps the roots and shares each reconciled parent in
// proportion to its children's given values; both results are coherent, and
// their values agree with exact rational arithmetic in Python.
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;
class ForecastingHierarchy : public LibrarySuite<kWorker> {};

std::string json_ints(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

TEST_F(ForecastingHierarchy, ReconciliationsOfAGeneratedForest) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 100);
  const int nodes = 300, h = 4;
  std::vector<int> parent(nodes);
  for (int i = 0; i < nodes; ++i)
    parent[static_cast<std::size_t>(i)] = i < 3 || rng() % 10 == 0 ? -1 : static_cast<int>(rng() % static_cast<unsigned>(i));
  std::vector<double> values(static_cast<std::size_t>(nodes * h));
  for (double& v : values) v = 0.5 + u(rng);
  const std::string args = "[" + json_list(values) + "," + json_ints(parent) + "," + std::to_string(h) + ",0]";
  const std::string script_head = "from fractions import Fraction as F\nparent=" + json_ints(parent) +
                                  "\nh=" + std::to_string(h) + "\nv=[F(x) for x in " + json_list(values) + "]\n" +
                                  "n=len(parent)\nkids=[[c for c in range(n) if parent[c]==p] for p in range(n)]\n";
  for (const std::string method : {"reconcile_bottom_up_flat", "reconcile_top_down_flat"}) {
    const std::vector<double> r = record_numbers(call("forecasting.hierarchy", method, args));
    ASSERT_EQ(r.size(), 6u + values.size() + 7u) << method;
    EXPECT_EQ(r[0], 300) << method;
    EXPECT_EQ(r[6 + values.size() + 1], 1) << method << " coherent";
    const std::vector<double> rec(r.begin() + 6, r.begin() + 6 + static_cast<std::ptrdiff_t>(values.size()));
    // The exact reconciliation from the given values, then the largest
    // relative difference of the returned values from it.
    std::string script = script_head + "rec=[F(x) for x in " + json_list(rec) + "]\nex=[F(0)]*len(v)\n";
    if (method == "reconcile_bottom_up_flat") {
      script +=
          "for i in range(n-1,-1,-1):\n"
          "  for c in range(h):\n"
          "    if not kids[i]: ex[i*h+c]=v[i*h+c]\n"
          "    if parent[i]>=0: ex[parent[i]*h+c]+=ex[i*h+c]\n";
    } else {
      script +=
          "for i in range(n):\n"
          "  for c in range(h):\n"
          "    p=parent[i]\n"
          "    if p<0: ex[i*h+c]=v[i*h+c]; continue\n"
          "    s=sum(v[k*h+c] for k in kids[p])\n"
          "    ex[i*h+c]=ex[p*h+c]*v[i*h+c]/s if s>0 else F(0)\n";
    }
    script += "print(float(max(abs(a-b)/max(abs(b),F(1)) for a,b in zip(rec,ex))))\n";
    const std::vector<double> err = python_numbers(script, "s008_hierarchy_exact");
    ASSERT_EQ(err.size(), 1u) << method;
    EXPECT_LT(err[0], 1e-13) << method;
  }
}

}  // namespace
}  // namespace vorn::testing
