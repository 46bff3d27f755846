// Loops over linear programmes that each run to the end of their own
// bounds: where the loop has no bound of its own, the call's budget ends it
// instead of letting one request hold the worker; where the module's checks
// bound the loop too, the whole call is admitted, and past the ceiling on
// admitted work it answers its limit statuses.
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
  // Two objective rows over n variables, small integers of both signs.
  static std::string two_objectives(std::size_t n) {
    std::string costs = "[";
    for (std::size_t r = 0; r < 2; ++r)
      for (std::size_t j = 0; j < n; ++j)
        costs += std::string(r + j ? "," : "") + std::to_string(static_cast<int>((r * 7 + j * 3) % 11) - 5);
    return costs + "]";
  }
  static std::string identity(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) s += std::string(i + j ? "," : "") + (i == j ? "1" : "0");
    return s + "]";
  }
};

TEST_F(SolveLoops, PrioritySolvesAfterTheBudgetIsSpentEndTheCall) {
  // Two priorities over 200 variables under x <= 1: each priority's solve is
  // admitted and may spend the call's budget (its tableau alone takes 80,000
  // steps); the loop over priorities has no bound of its own, so a budget the
  // first solve outspends ends the call at the second.
  const std::size_t n = 200;
  const std::string args = "[" + two_objectives(n) + ",2," + std::to_string(n) + "," + identity(n) + "," + std::to_string(n) +
                           "," + repeat("0", n) + "," + repeat("1", n) + ",0.0]";
  const lib::Module& mo = lib::optimization::multiobjective::module();
  const std::string whole = lib::dispatch(mo, "lexicographic_linear_default", args);
  EXPECT_EQ(whole.rfind("{\"result\":{\"__corvane_struct\":\"LexResult\",\"v\":[0,", 0), 0u) << whole.substr(0, 120);
  {
    guard::CallScope call(uint64_t{1} << 16);
    EXPECT_EQ(lib::dispatch(mo, "lexicographic_linear_default", args),
              generic("optimization.multiobjective", "lexicographic_linear_default", "call work budget spent"));
  }
}

TEST_F(SolveLoops, AnchorSolvesAreAdmittedWithTheSearch) {
  // Two objectives over 400 variables in the unit box: the search's own
  // checks bound the anchor solves and the generations, so a budget the
  // first anchor outspends still answers the whole search.
  const std::size_t n = 400;
  const std::string args = "[" + two_objectives(n) + ",2," + std::to_string(n) + ",[],0,[],[]," + repeat("0", n) + "," +
                           repeat("1", n) + ",16,2,0.9,0.1,16,1]";
  const lib::Module& mo = lib::optimization::multiobjective::module();
  const std::string whole = lib::dispatch(mo, "nsga2_linear", args);
  EXPECT_EQ(whole.rfind("{\"result\":{\"__corvane_struct\":\"Nsga2Result\",\"v\":[", 0), 0u) << whole.substr(0, 120);
  {
    guard::CallScope call(uint64_t{1} << 21);
    EXPECT_EQ(lib::dispatch(mo, "nsga2_linear", args), whole);
  }
}

TEST_F(SolveLoops, AnchorSolvesPastTheCeilingAnswerTheLpLimit) {
  // The search above under a ceiling the first anchor outspends: that solve
  // stops as at its pivot cap, and the call answers that an inner LP was
  // neither optimal nor infeasible (146) with the LP's iteration limit (62).
  const std::size_t n = 400;
  const std::string args = "[" + two_objectives(n) + ",2," + std::to_string(n) + ",[],0,[],[]," + repeat("0", n) + "," +
                           repeat("1", n) + ",16,2,0.9,0.1,16,1]";
  const lib::Module& mo = lib::optimization::multiobjective::module();
  std::string cut;
  {
    guard::CallScope call(guard::kCallBudget, uint64_t{1} << 21);
    cut = lib::dispatch(mo, "nsga2_linear", args);
  }
  EXPECT_EQ(cut.rfind("{\"result\":{\"__corvane_struct\":\"Nsga2Result\",\"v\":[146,false,0,400,2,0,0,0,62,", 0), 0u)
      << cut.substr(0, 160);
  // Steps, not time: the same ceiling stops at the same place.
  guard::CallScope call(guard::kCallBudget, uint64_t{1} << 21);
  EXPECT_EQ(lib::dispatch(mo, "nsga2_linear", args), cut);
}

TEST_F(SolveLoops, GenerationsPastTheCeilingAnswerTheWorkLimit) {
  // min x and min y on the unit square: the anchors are two small solves,
  // each at 0; 512 generations of a population of 512 are within the
  // search's own bounds but far past a ceiling of 2^24 steps, so the search
  // stops at a generation and answers its work limit with its anchors.
  const std::string args = "[[1,0,0,1],2,2,[],0,[],[],[0,0],[1,1],512,512,0.9,0.1,8,7]";
  guard::CallScope call(guard::kCallBudget, uint64_t{1} << 24);
  EXPECT_EQ(lib::dispatch(lib::optimization::multiobjective::module(), "nsga2_linear", args),
            "{\"result\":{\"__corvane_struct\":\"Nsga2Result\",\"v\":[145,false,0,2,2,0,0,0,0,-1,true,0.0,[0.0,0.0],[],"
            "[],[]]}}");
}

}  // namespace
}  // namespace vorn::testing
