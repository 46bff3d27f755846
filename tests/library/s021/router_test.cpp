// Batches through worker_s021's router: each item is answered exactly as the
// same call made directly.
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class Router : public LibrarySuite<kWorker> {};

TEST_F(Router, BatchItemsAnswerLikeDirectCalls) {
  const std::vector<std::string> items = {
      R"({"module":"set_ops","function":"to_set","args":[[3,1,3,2]]})",
      R"({"module":"sketch","function":"hll_add","args":[{"__corvane_struct":"HyperLogLog","v":[[0,0],2,1]},1]})",
      R"({"module":"sorting","function":"quicksort","args":[[1,1e999]]})",
      R"({"module":"Set_ops","function":"to_set","args":[[1]]})",
      R"({"module":"sparse","function":"sparse_trace"})",
  };
  expect_batch_like_direct(items, 3);
}

}  // namespace
}  // namespace vorn::testing
