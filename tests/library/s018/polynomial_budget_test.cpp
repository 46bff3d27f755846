// poly_from_roots against the call budget on worker_s018, with inputs too
// long to write out: a product of tens of thousands of linear factors,
// which takes well under a yardstick, is answered; one the budget cannot
// hold is refused before the work.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/reference.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

std::string roots_request(std::size_t zeros, const std::string& first) {
  std::string s = R"({"type":"library_execute","module":"polynomial","function":"poly_from_roots","args":[[)" + first;
  for (std::size_t i = 0; i < zeros; ++i) s += ",0";
  return s + "]]}";
}

TEST(PolynomialBudget, LongProductsWithinTheBudgetAnswer) {
  WorkerProcess worker(WORKER_S018_BIN, "", true);
  Client client = worker.connect();
  // (x - 2) x^69999: numpy.poly([2] + [0] * 69999)[::-1], zeros up to
  // -2 and 1 at degrees 69999 and 70000.
  const std::optional<std::string> got = client.request(roots_request(69999, "2"));
  ASSERT_TRUE(got.has_value());
  const std::vector<double> c = reply_numbers(*got);
  ASSERT_EQ(c.size(), 70001u) << got->substr(0, 200);
  for (std::size_t i = 0; i < 69999; ++i) ASSERT_EQ(c[i], 0.0) << i;
  EXPECT_EQ(c[69999], -2.0);
  EXPECT_EQ(c[70000], 1.0);
  // 200,000 factors pass the budget: refused before the work.
  const std::optional<std::string> over = client.request(roots_request(199999, "2"));
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->rfind(R"({"error":"vorn_library_execution_failed)", 0), 0u) << over->substr(0, 200);
  const std::string detail = worker.take_stderr();
  EXPECT_NE(detail.find("call work budget spent at once"), std::string::npos) << detail;
}

}  // namespace
}  // namespace vorn::testing
