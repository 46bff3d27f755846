// Batch items naming the kernel and serving-formula modules of worker_s012
// are answered exactly as the same calls made directly, failures included.
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class LlmkRouter : public LibrarySuite<kWorker> {};

TEST_F(LlmkRouter, BatchItemsAnswerLikeDirectCalls) {
  // Some items are picked for their edges: the argmax list holds its maximum 3 at two positions,
  // the kv_cache_append_flat item declares three cache entries but passes two, and the last item
  // spells its module in capitals. The gemv item is a plain success: with both weights 1, its
  // columns sum to 5, 7 and 9.
  const std::vector<std::string> items = {
      R"({"module":"llmk.contract","function":"llmk_gemv_dims_check","args":[3,4,11,3]})",
      R"({"module":"llmk.gemv_fast","function":"gemv_transposed_parallel_flat","args":[[1,2,3,4,5,6],[1,1],2,3]})",
      R"({"module":"llmk.residual","function":"residual_add_flat","args":[[1,2],[3,4],2]})",
      R"({"module":"llmk.generate","function":"greedy_argmax_flat","args":[[1,3,3,2],4]})",
      R"({"module":"llmk.generate","function":"kv_cache_append_flat","args":[[1,2],[4],3,1]})",
      R"({"module":"llm_sampling","function":"length_penalty","args":[-12,7,1]})",
      R"({"module":"latency_optimizer","function":"token_streaming_headroom","args":[10,5,0]})",
      R"({"module":"kv_cache","function":"kv_quantization_error","args":[1.0,0.1,0]})",
      R"({"module":"LLMK.CONTRACT","function":"llmk_status_name","args":[560]})",
  };
  // The direct replies are the reference, so no expected values are kept here.
  expect_batch_like_direct(items, 2);
}

}  // namespace
}  // namespace vorn::testing
