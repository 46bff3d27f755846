// simulation on worker_s021: the state carried from call to call, and the
// M/M/1 queue against an independent model.
#include <cmath>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class Simulation : public LibrarySuite<kWorker> {};

const std::string M = "simulation";

std::string state(const std::string& fields) { return R"({"__corvane_struct":"SimState","v":[)" + fields + "]}"; }
std::string event(const std::string& fields) { return R"({"__corvane_struct":"Event","v":[)" + fields + "]}"; }

// The state from one reply is the argument of the next call.
TEST_F(Simulation, CallerCarriesTheStateAcrossCalls) {
  auto state_of = [](const std::string& reply) {
    std::string_view args = json::get_object_text(reply, "mutated_args");
    return std::string(json::get_object_text(args, "0"));
  };
  std::string s = state("0.0,[],[],[],[],[],[],0");
  for (const char* delay_type : {"4,1", "2,2", "9,3"})
    s = state_of(call(M, "schedule_event", "[" + s + "," + delay_type + "]"));
  std::string reply = call(M, "run_until", "[" + s + ",4]");
  EXPECT_EQ(reply, mutated("[" + event("2.0,2,1") + "," + event("4.0,1,0") + "]",
                           "{\"0\":" + state("4.0,[9.0],[3],[2],[2.0,4.0],[2,1],[1,0],3") + "}"));
  EXPECT_EQ(call(M, "sim_stats", "[" + state_of(reply) + "]"), ok("[2.0,4.0,1.0]"));
}

// Reference values from an independent model of the queue (libm's log);
// the worker uses the runtime's own ln, so the last digits may differ.
TEST_F(Simulation, MM1QueueIsDeterministic) {
  struct Mm1Case {
    std::string args;
    std::vector<double> want;
  } cases[] = {
      {"[1.0,2.0,1000]", {0.4254904428044597, 0.9242793690891137, 0.49195245487129324}},
      {"[0.5,1.0,3]", {0.0, 1.4355234143971336, 0.5571108145382826}},
  };
  for (const auto& c : cases) {
    std::string reply = call(M, "mm1_simulate", c.args);
    EXPECT_EQ(call(M, "mm1_simulate", c.args), reply);
    auto got = json::parse_float64_array(json::get_array_text(reply, "result"));
    ASSERT_EQ(got.size(), 3u) << reply;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-8 * (1 + std::fabs(c.want[i]))) << c.args;
  }
}

}  // namespace
}  // namespace vorn::testing
