// mat_condition_number against the call budget on worker_s012, with inputs
// too long to write out: a 1,500 x 1,500 inverse, well under a yardstick of
// eliminations, is answered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

TEST(ConditionNumberBudget, FifteenHundredSquareAnswers) {
  WorkerProcess worker(WORKER_S012_BIN, "", true);
  Client client = worker.connect();
  // diag(1, 2, ..., 1500): numpy.linalg.cond(numpy.diag(numpy.arange(1.0,
  // 1501.0)), numpy.inf) = 1500.0.
  const std::size_t n = 1500;
  std::string data;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (i || j) data += ',';
      data += i == j ? std::to_string(i + 1) : "0";
    }
  const std::optional<std::string> got = client.request(
      R"({"type":"library_execute","module":"linalg_ext","function":"mat_condition_number","args":[{"v":[[)" + data +
      "]," + std::to_string(n) + "," + std::to_string(n) + "]}]}");
  ASSERT_TRUE(got.has_value());
  const std::vector<double> v = reply_numbers(*got);
  ASSERT_EQ(v.size(), 1u) << got->substr(0, 300);
  EXPECT_NEAR(v[0], 1500.0, 1e-9);
}

}  // namespace
}  // namespace vorn::testing
