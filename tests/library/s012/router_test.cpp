// Batches through worker_s012's router: each item is answered exactly as the
// same call made directly.
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class Router : public LibrarySuite<kWorker> {};

TEST_F(Router, BatchItemsAnswerLikeDirectCalls) {
  const std::vector<std::string> items = {
      R"({"module":"linalg","function":"mat_det","args":[{"v":[[1,2,3,4],2,2]}]})",
      R"({"module":"kalman","function":"mat_mul","args":[[[1,2],[3,4]],[[5],[6],[7]]]})",
      R"({"module":"json.writer","function":"json_add_int","args":["{","a",-5]})",
      R"({"module":"interval","function":"interval_div","args":[{"v":[1,2,false]},{"v":[0,5,false]}]})",
  };
  expect_batch_like_direct(items, 1);
}

}  // namespace
}  // namespace vorn::testing
