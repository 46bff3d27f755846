// svm_solver's predictions against the call budget on worker_s023, with
// inputs too long to write out: rows far from every support vector, whose
// RBF values are all subnormal, are refused by the budget's steps rather
// than run past it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_client.h"

namespace vorn::testing {
namespace {

std::string numbers(int count, double first, double step) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    s += std::to_string(first + step * i);
  }
  return s + "]";
}

// 512 support vectors one apart at gamma 1 and 400,000 rows a thousand past
// the last: 2 x 10^8 exps, each clamped to exp(-709.436...), a subnormal
// value. Paid as ordinary exps they fit in the budget and ran past three
// yardsticks; the subnormal ones pay their slow path and the call is
// refused by its steps.
TEST(SvmSolverBudget, PredictionsOfSubnormalKernelsAreRefusedByTheirSteps) {
  const int count = 512;
  std::string dual = "[";
  for (int e = 0; e < count; ++e) dual += e ? ",1.0" : "1.0";
  dual += "]";
  const std::string model = R"({"v":[1,1,[],0.0,[],1.0,)" + numbers(count, 0, 1) + "," + dual + "," +
                            std::to_string(count) + "]}";
  const std::string rows = numbers(400000, 1000.0 + count, 1);
  WorkerProcess worker(WORKER_S023_BIN, "", true);
  Client client = worker.connect();
  const std::optional<std::string> got = client.request(
      R"({"type":"library_execute","module":"svm_solver","function":"svm_predict_batch","args":[)" + model + "," +
      rows + "]}");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->rfind(R"({"error":"vorn_library_execution_failed)", 0), 0u) << got->substr(0, 200);
  const std::string detail = worker.take_stderr();
  EXPECT_NE(detail.find("svm_solver.svm_predict_batch: budget: call work budget spent"), std::string::npos) << detail;
  // A few rows near the support vectors still answer: each is closest to
  // a vector of coefficient 1, so every decision value is positive.
  const std::optional<std::string> near = client.request(
      R"({"type":"library_execute","module":"svm_solver","function":"svm_predict_batch","args":[)" + model +
      ",[0.25,100.5,511]]}");
  EXPECT_EQ(near.value_or(""), R"({"result":[1.0,1.0,1.0]})");
}

}  // namespace
}  // namespace vorn::testing
