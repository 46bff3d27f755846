// svm_kernel and svm_solver on worker_s023 over generated vectors: the
// kernels and centring against scikit-learn's pairwise kernels and
// KernelCenterer (the polynomial kernel there with gamma 1), and the seeded
// fit giving one model per seed.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/expect_close.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Sends generated vectors to the worker's kernel and solver functions and compares the numbers
// with scikit-learn's. The kernel test appends all results to one flat list in the order the
// Python script prints them, so a kernel added or moved on one side must be changed on the other.
// The fit test passes the model from one reply on as an argument of the prediction call, and
// compares predicted labels, not coefficients.
constexpr char kWorker[] = WORKER_S023_BIN;
class SvmKernel : public LibrarySuite<kWorker> {};

std::string rows_json(const std::vector<std::vector<double>>& rows) {
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) s += (i ? "," : "") + json_list(rows[i]);
  return s + "]";
}

TEST_F(SvmKernel, MatricesAgreeWithScikitLearn) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(59);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<std::vector<double>> rows(7, std::vector<double>(4));
  for (auto& r : rows)
    for (double& v : r) v = u(rng);
  const std::string X = rows_json(rows);
  std::vector<double> ours;
  // After the matrix come the kernel code, gamma, degree and coef0. The polynomial call passes
  // gamma 0.7 while the reference uses 1, so the expected value is (x.y + 0.5)^3 and gamma must
  // have no effect there. The sigmoid has no degree; its 3 only holds the position before coef0.
  for (const std::string& args : {X + ",0", X + ",1,0.7", X + ",2,0.7,3,0.5", X + ",3,0.3,3,-0.2"}) {
    const std::vector<double> k = reply_numbers(call("svm_kernel", "kernel_matrix", "[" + args + "]"));
    ours.insert(ours.end(), k.begin(), k.end());
  }
  const std::vector<double> lin = reply_numbers(call("svm_kernel", "kernel_matrix", "[" + X + ",0]"));
  std::string gram = "[";
  for (std::size_t i = 0; i < 7; ++i) {
    // The reply is read as a flat list of 49 numbers, so row i starts at 7i: row 2 is elements 14
    // to 20. The rows are rebuilt because kernel_center takes a nested matrix.
    std::vector<double> row(lin.begin() + static_cast<long>(i * 7), lin.begin() + static_cast<long>(i * 7 + 7));
    gram += (i ? "," : "") + json_list(row);
  }
  gram += "]";
  const std::vector<double> centred = reply_numbers(call("svm_kernel", "kernel_center", "[" + gram + "]"));
  ours.insert(ours.end(), centred.begin(), centred.end());
  // Five matrices of 49 values, 245 in all, printed row by row to match the flat replies.
  const std::vector<double> want = python_numbers(
      "import numpy as np\n"
      "from sklearn.metrics.pairwise import linear_kernel, rbf_kernel, polynomial_kernel, sigmoid_kernel\n"
      "from sklearn.preprocessing import KernelCenterer\n"
      "X = np.array(" + X + ")\n"
      "for K in (linear_kernel(X), rbf_kernel(X, gamma=0.7), polynomial_kernel(X, degree=3, gamma=1, coef0=0.5),\n"
      "          sigmoid_kernel(X, gamma=0.3, coef0=-0.2), KernelCenterer().fit_transform(linear_kernel(X))):\n"
      "    for v in K.ravel(): print(repr(float(v)))\n",
      "s023_kernels");
  expect_close_rel(ours, want, 1e-12, "kernel matrices against scikit-learn");
}

// With more than two samples the second index depends on the seed: the same
// seed gives the same model, and the fit separates separable data as
// scikit-learn's SVC does.
TEST_F(SvmKernel, SeededFitIsReproducibleAndSeparates) {
  VORN_NEED_REFERENCE(python_imports("numpy, sklearn"), "python3-numpy", "python3-sklearn");
  std::mt19937_64 rng(4);
  std::normal_distribution<double> g(0, 0.3);
  std::vector<double> X, y;
  for (int i = 0; i < 20; ++i) {
    const double label = i % 2 ? 1.0 : -1.0;
    // The classes centre on (2, 1) and (-2, -1) with a spread of 0.3, so they lie far apart and
    // both solvers should label every training point alike.
    X.push_back(label * 2 + g(rng));
    X.push_back(label + g(rng));
    y.push_back(label);
  }
  // Left open so that gamma and the seed can be appended; both fits use the same 0.5 and 11.
  const std::string args = "[" + json_list(X) + "," + json_list(y) + ",2,1.0,0.001,5,";
  const std::string first = call("svm_solver", "svm_fit_rbf", args + "0.5,11]");
  // The whole reply text is compared, so even a last-digit difference in a coefficient fails.
  EXPECT_EQ(call("svm_solver", "svm_fit_rbf", args + "0.5,11]"), first);
  ASSERT_EQ(first.rfind("{\"result\":{\"__corvane_struct\":\"SVMModel\"", 0), 0u) << first.substr(0, 200);
  // Strips the 10 characters of {"result": and the closing brace, leaving the model record. The
  // assertion before it guarantees that prefix.
  const std::string model = first.substr(10, first.size() - 11);
  const std::vector<double> ours = reply_numbers(call("svm_solver", "svm_predict_batch", "[" + model + "," + json_list(X) + "]"));
  const std::vector<double> want = python_numbers(
      "import numpy as np\nfrom sklearn.svm import SVC\n"
      "X = np.array(" + json_list(X) + ").reshape(-1, 2)\ny = np.array(" + json_list(y) + ")\n"
      "for v in SVC(kernel='rbf', gamma=0.5, C=1.0).fit(X, y).predict(X): print(repr(float(v)))\n",
      "s023_svc");
  EXPECT_EQ(ours, want);
}

}  // namespace
}  // namespace vorn::testing
