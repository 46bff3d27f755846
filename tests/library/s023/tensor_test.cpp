// tensor on worker_s023 over generated data: reductions, element functions
// and selections against NumPy, results chained through Tensor1D records.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Runs tensor functions in the worker on two random vectors and gathers every result into one flat
// list, which is compared at the end with what a NumPy script prints. Some calls take the record
// from an earlier reply, so the difference, its sigmoid and the selection form a chain inside the
// worker. The order of the pushes must match the order of the prints.
constexpr char kWorker[] = WORKER_S023_BIN;
class Tensor : public LibrarySuite<kWorker> {};

// A record holds the values and then their count, which has to agree with the list.
std::string tensor(const std::vector<double>& v) {
  return R"({"__corvane_struct":"Tensor1D","v":[)" + json_list(v) + "," + std::to_string(v.size()) + "]}";
}

// The result record of a reply, to pass on as the next call's argument.
std::string record(const std::string& reply) { return reply.substr(10, reply.size() - 11); }

TEST_F(Tensor, AgreesWithNumPy) {
  VORN_NEED_REFERENCE(python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(102);
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<double> a(200), b(200);
  for (double& v : a) v = u(rng);
  for (double& v : b) v = u(rng);
  const std::string A = tensor(a), B = tensor(b);
  std::vector<double> ours;
  // These eight names and the dot product line up one to one with the tuple in the Python script.
  for (const char* f : {"sum_t", "mean_t", "max_t", "min_t", "argmax", "argmin", "norm", "count_nonzero"}) {
    const std::vector<double> r = reply_numbers(call("tensor", f, "[" + A + "]"));
    ASSERT_EQ(r.size(), 1u) << f;
    ours.push_back(r[0]);
  }
  ours.push_back(reply_numbers(call("tensor", "dot", "[" + A + "," + B + "]")).at(0));
  // sigmoid of (a - b) clipped to [-1, 2], then its indices above 0.5.
  const std::string diff = record(call("tensor", "sub", "[" + A + "," + B + "]"));
  const std::string sig = record(call("tensor", "apply_fn", "[" + diff + ",\"sigmoid\"]"));
  // The slice covers the whole tensor, so it serves to read back all 200 sigmoid values.
  const std::string sliced = call("tensor", "slice_t", "[" + sig + ",0,200]");
  const std::size_t v = sliced.find("\"v\":");
  ASSERT_NE(v, std::string::npos) << sliced.substr(0, 200);
  // Wrapping the field list as a plain result lets reply_numbers read it: 200 values followed by
  // the size, hence 201.
  const std::vector<double> s = reply_numbers("{\"result\":" + sliced.substr(v + 4));
  ASSERT_EQ(s.size(), 201u);
  ours.insert(ours.end(), s.begin(), s.end() - 1);  // the trailing size
  const std::vector<double> idx = reply_numbers(call("tensor", "where_gt", "[" + sig + ",0.5]"));
  ours.insert(ours.end(), idx.begin(), idx.end());
  const std::vector<double> want = python_numbers(
      "import numpy as np\na = np.array(" + json_list(a) + ")\nb = np.array(" + json_list(b) + ")\n"
      "for v in (a.sum(), a.mean(), a.max(), a.min(), a.argmax(), a.argmin(), np.linalg.norm(a),\n"
      "          np.count_nonzero(a), a.dot(b)): print(repr(float(v)))\n"
      "s = 1.0 / (1.0 + np.exp(-(a - b)))\n"
      "for v in s: print(repr(float(v)))\n"
      "for v in np.nonzero(s > 0.5)[0]: print(int(v))\n",
      "s023_tensor");
  // The total is 9 scalars, 200 sigmoid values and the selected indices, so equal lengths also
  // mean that both sides selected equally many. For an index, at most 199, the tolerance is far
  // below 1 and amounts to equality.
  ASSERT_EQ(ours.size(), want.size()) << "NumPy is missing";
  for (std::size_t i = 0; i < ours.size(); ++i)
    EXPECT_LE(std::fabs(ours[i] - want[i]), 1e-12 * std::fmax(1.0, std::fabs(want[i]))) << "value " << i;
}

}  // namespace
}  // namespace vorn::testing
