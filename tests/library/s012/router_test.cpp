// Batches through worker_s012's router: each item is answered exactly as the
// same call made directly.
#include <string>
#include <vector>

#include "core/json_text.h"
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
  std::string batch = R"({"type":"batch_execute","requests":[)", expected = R"({"results":[)";
  int failed = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string direct = ask(R"({"type":"library_execute",)" + items[i].substr(1));
    if (!json::get_string(direct, "error_code").empty()) ++failed;
    batch += (i ? "," : "") + items[i];
    expected += (i ? "," : "") + direct;
  }
  EXPECT_EQ(failed, 1);
  expected += R"(],"count":4,"ok":)" + std::to_string(4 - failed) + R"(,"failed":)" + std::to_string(failed) +
              R"(,"stopped_early":false})";
  EXPECT_EQ(ask(batch + "]}"), expected);
}

}  // namespace
}  // namespace vorn::testing
