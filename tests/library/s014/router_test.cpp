// worker_s014's module table: every one of its 24 modules is routed to its
// dispatcher (an unknown function is answered by the module itself, not
// "module_not_registered"), and batch items answer as the same direct calls.
// The formula modules have a suite of their own, which runs on a build that
// carries only them: ctest -R s014 -E S014Inventory.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S014_BIN;

// The table in its search order (byte order of the names).
constexpr std::array<std::string_view, 24> kInventory = {
    "mining",           "mixture_models",      "mixture_of_experts", "ml.classifiers",  "ml.clustering",
    "ml.knn",           "ml.metrics",          "ml.naive_bayes",     "ml.preprocessing", "ml.random_forest",
    "ml_metrics_extended", "mlpk.activation",  "mlpk.contract",      "mlpk.embedding",  "mlpk.gated_ffn",
    "model_abi",        "model_compare",       "model_interop",      "model_parallel",  "model_router",
    "model_selection",  "model_serialization", "moe_production",     "moe_routing",
};

constexpr std::array<std::string_view, 9> kFormulaModules = {
    "mining",         "mixture_of_experts",  "model_abi",      "model_interop", "model_parallel",
    "model_router",   "model_serialization", "moe_production", "moe_routing",
};

// An unknown function reaches the module's own dispatcher.
class RoutedModules : public LibrarySuite<kWorker> {
 protected:
  static void expect_routed(std::string_view module) {
    const std::string r = call(module, "no_such_function", "[]");
    EXPECT_EQ(r.rfind(reply_to_detail(unknown_function(module, "no_such_function"), "no_such_function"), 0), 0u) << r;
  }
};
class S014Inventory : public RoutedModules {};
class S014FormulaModules : public RoutedModules {};

TEST_F(S014Inventory, EveryModuleOfTheTableIsRouted) {
  EXPECT_TRUE(std::is_sorted(kInventory.begin(), kInventory.end()));
  EXPECT_EQ(std::adjacent_find(kInventory.begin(), kInventory.end()), kInventory.end());
  for (std::string_view module : kInventory) expect_routed(module);
}

TEST_F(S014Inventory, StatusNameOfTheKernelContract) {
  EXPECT_EQ(call("mlpk.contract", "mlp_status_name", "[390]"), ok(R"("ok")"));
  // Four edits from mlpk.contract, but only in case: it is the one meant.
  EXPECT_EQ(call("MLPK.contract", "mlp_status_name", "[390]"),
            reply_to_detail(err("module_not_registered",
                                "Module 'MLPK.contract' is not registered in the executable Vorn runtime inventory."),
                            "MLPK.contract",
                            " (did you mean 'mlpk.contract'?); known modules: mining, mixture_models, mixture_of_experts, ml.classifiers, "
                            "ml.clustering, ml.knn, ml.metrics, ml.naive_bayes, ml.preprocessing, ml.random_forest, "
                            "ml_metrics_extended, mlpk.activation, mlpk.contract, mlpk.embedding, mlpk.gated_ffn, "
                            "model_abi, model_compare, model_interop, model_parallel, model_router, "
                            "model_selection, model_serialization, moe_production, moe_routing") +
                "\"}");
}

TEST_F(S014FormulaModules, AreRoutedAndInTheTable) {
  for (std::string_view module : kFormulaModules) {
    EXPECT_NE(std::find(kInventory.begin(), kInventory.end(), module), kInventory.end()) << module;
    expect_routed(module);
  }
}

TEST_F(S014FormulaModules, BatchItemsAnswerLikeDirectCalls) {
  const std::vector<std::string> items = {
      R"({"module":"mixture_of_experts","function":"expert_capacity","args":[1000,8,1.25]})",
      R"({"module":"moe_routing","function":"noisy_top_k_gate","args":[0.25,1,800]})",
      R"({"module":"moe_production","function":"token_drop_fraction","args":[150,100]})",
      R"({"module":"model_serialization","function":"weight_quantization_bits","args":[1e999]})",
      R"({"module":"model_router","function":"model_freshness_score","args":[0,30,30]})",
      R"({"module":"model_parallel","function":"pipeline_bubble_fraction","args":[4,8]})",
      R"({"module":"model_interop","function":"model_card_perplexity","args":[-200,100]})",
      R"({"module":"model_abi","function":"activation_layout_index","args":[1,2,3,4,8,16,32,1]})",
      R"({"module":"mining","function":"net_smelter_return","args":[2,1000,90]})",
      R"({"module":"Model_abi","function":"dtype_byte_width","args":[1]})",
  };
  expect_batch_like_direct(items, 4);
}

}  // namespace
}  // namespace vorn::testing
