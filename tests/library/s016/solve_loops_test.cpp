// Searches whose own caps come from the caller, and loops over linear
// programmes that each run to the end of their own bounds: the call's
// budget ends them instead of letting one request hold the worker (these
// inputs took half a minute and more before it did).
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/work_meter.h"
#include "support/library_fixture.h"

namespace vorn::lib::optimization::multiobjective {
const Module& module();
}

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;

class SolveLoops : public LibrarySuite<kWorker> {
 protected:
  static std::string repeat(const std::string& item, std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s + "]";
  }
  static std::string identity(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s += std::string(i + j ? "," : "") + (i == j ? "1" : "0");
    return s + "]";
  }
};

TEST_F(SolveLoops, AnActiveSetSearchPastTheBudgetIsCutWhateverItsCap) {
  // min x'x/2 - sum x on 0 <= x <= 0.5: the search adds one bound a pass,
  // n + 1 passes of O(n^3) fused steps each; its cap of 100,000 would let it
  // run (110 s at n = 300), the call's budget does not.
  const std::size_t n = 300;
  const std::string args = "[" + identity(n) + "," + std::to_string(n) + "," + repeat("-1", n) + ",[],0,[],[]," +
                           repeat("0", n) + "," + repeat("0.5", n) + "," + repeat("3", n) + ",100000,1e-9,1e-9,7]";
  EXPECT_EQ(call("optimization.quadratic", "qp_solve", args), generic("optimization.quadratic", "qp_solve"));
  // The same search on n = 20 converges within its cap: x = 0.5 everywhere.
  const std::string small = "[" + identity(20) + ",20," + repeat("-1", 20) + ",[],0,[],[]," + repeat("0", 20) + "," +
                            repeat("0.5", 20) + "," + repeat("3", 20) + ",100000,1e-9,1e-9,7]";
  const std::string reply = call("optimization.quadratic", "qp_solve", small);
  EXPECT_EQ(reply.rfind("{\"result\":{\"__corvane_struct\":\"QPSolution\",\"v\":[0,true,", 0), 0u)
      << reply.substr(0, 120);
  EXPECT_NE(reply.find(repeat("0.5", 20)), std::string::npos) << reply.substr(0, 400);
}

TEST_F(SolveLoops, AnchorSolvesAfterTheBudgetIsSpentEndTheCall) {
  // Two objectives over 400 variables in the unit box: each anchor solve is
  // admitted and may spend the call's budget, the anchors' loop is not, so a
  // budget the first anchor outspends ends the call at the second. The whole
  // budget admits the search to its end.
  const std::size_t n = 400;
  std::string costs = "[";
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t j = 0; j < n; ++j)
      costs += std::string(r + j ? "," : "") + std::to_string(static_cast<int>((r * 7 + j * 3) % 11) - 5);
  costs += "]";
  const std::string args = "[" + costs + ",2," + std::to_string(n) + ",[],0,[],[]," + repeat("0", n) + "," +
                           repeat("1", n) + ",16,2,0.9,0.1,16,1]";
  const lib::Module& mo = lib::optimization::multiobjective::module();
  const std::string whole = lib::dispatch(mo, "nsga2_linear", args);
  EXPECT_EQ(whole.rfind("{\"result\":{\"__corvane_struct\":\"Nsga2Result\",\"v\":[", 0), 0u) << whole.substr(0, 120);
  {
    guard::CallScope call(uint64_t{1} << 21);
    EXPECT_EQ(lib::dispatch(mo, "nsga2_linear", args), generic("optimization.multiobjective", "nsga2_linear"));
  }
}

}  // namespace
}  // namespace vorn::testing
