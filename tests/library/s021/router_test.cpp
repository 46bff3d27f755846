// Batches through worker_s021's router: each item is answered exactly as the
// same call made directly.
#include <string>
#include <vector>

#include "core/json_text.h"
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
  std::string batch = R"({"type":"batch_execute","requests":[)", expected = R"({"results":[)";
  int failed = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string direct = ask(R"({"type":"library_execute",)" + items[i].substr(1));
    if (!json::get_string(direct, "error_code").empty()) ++failed;
    batch += (i ? "," : "") + items[i];
    expected += (i ? "," : "") + direct;
  }
  EXPECT_EQ(failed, 3);
  expected += R"(],"count":5,"ok":)" + std::to_string(5 - failed) + R"(,"failed":)" + std::to_string(failed) +
              R"(,"stopped_early":false})";
  EXPECT_EQ(ask(batch + "]}"), expected);
}

}  // namespace
}  // namespace vorn::testing
