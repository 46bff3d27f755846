// Module simulation end to end on worker_s021: the event queue travels in
// the SimState record, handed back through mutated_args.
#include <cmath>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "s021_fixture.h"

namespace vorn::testing {
namespace {

class Simulation : public S021Suite {};

const std::string M = "simulation";

std::string state(const std::string& fields) { return R"({"__corvane_struct":"SimState","v":[)" + fields + "]}"; }
std::string event(const std::string& fields) { return R"({"__corvane_struct":"Event","v":[)" + fields + "]}"; }

const std::string kFresh = state("0.0,[],[],[],[],[],[],0");
const std::string kThree = state("0.0,[1.0,3.0,5.0],[1,2,3],[0,1,2],[],[],[],3");

TEST_F(Simulation, QueueOperationsReportTheirState) {
  const std::string two = state("0.0,[1.0,3.0],[8,7],[1,0],[],[],[],2");
  const std::string after_two = state("3.0,[5.0],[3],[2],[1.0,3.0],[1,2],[0,1],3");
  expect_replies(
      M, {
             {"create_sim", "[]", ok(kFresh)},
             {"schedule_event", "[" + kFresh + ",5,1]", mutated("0", state("0.0,[5.0],[1],[0],[],[],[],1"))},
             {"schedule_event", "[" + state("0.0,[3.0],[7],[0],[],[],[],1") + ",1,8]", mutated("1", two)},
             {"next_event", "[" + two + "]", mutated(event("1.0,8,1"), state("1.0,[3.0],[7],[0],[1.0],[8],[1],2"))},
             // equal times leave in scheduling order
             {"schedule_event", "[" + state("0.0,[2.0],[1],[0],[],[],[],1") + ",2,5]",
              mutated("1", state("0.0,[2.0,2.0],[1,5],[0,1],[],[],[],2"))},
             // a negative delay schedules before now; now stays
             {"schedule_event", "[" + state("5.0,[6.0],[1],[0],[],[],[],1") + ",-2,4]",
              mutated("1", state("5.0,[3.0,6.0],[4,1],[1,0],[],[],[],2"))},
             {"next_event", "[" + state("5.0,[3.0],[4],[1],[],[],[],2") + "]",
              mutated(event("3.0,4,1"), state("3.0,[],[],[],[3.0],[4],[1],2"))},
             {"cancel_event", "[" + two + ",0]", mutated("true", state("0.0,[1.0],[8],[1],[],[],[],2"))},
             {"cancel_event", "[" + two + ",7]", mutated("false", two)},
             {"cancel_event", "[" + after_two + ",1]", mutated("false", after_two)},  // already processed
             {"has_events", "[" + kFresh + "]", ok("false")},
             {"has_events", "[" + two + "]", ok("true")},
             {"run_until", "[" + kThree + ",3]",
              mutated("[" + event("1.0,1,0") + "," + event("3.0,2,1") + "]", after_two)},
             {"run_until", "[" + kThree + ",0.5]", mutated("[]", kThree)},
             {"sim_stats", "[" + kFresh + "]", ok("[0.0,0.0,0.0]")},
             {"sim_stats", "[" + after_two + "]", ok("[2.0,3.0,1.0]")},
         });
}

TEST_F(Simulation, RefusalsCarryNoState) {
  expect_replies(M,
                 {
                     {"next_event", "[" + kFresh + "]", generic(M, "next_event")},
                     {"next_event", "[" + state("0.0,[],[],[],[],[],[]") + "]", generic(M, "next_event")},
                     {"has_events", "[" + state("1e999,[],[],[],[],[],[],0") + "]", generic(M, "has_events")},
                     // parallel lists of unequal length are refused before any read
                     {"next_event", "[" + state("0.0,[1.0,2.0],[1],[0,1],[],[],[],2") + "]", generic(M, "next_event")},
                     {"run_until", "[" + state("0.0,[1.0],[1],[0],[1.0],[],[],1") + ",5]", generic(M, "run_until")},
                     {"cancel_event", "[" + state("0.0,[1.0],[1],[],[],[],[],1") + ",0]", generic(M, "cancel_event")},
                     {"schedule_event", "[" + kFresh + ",1e999,1]", generic(M, "schedule_event")},
                     {"schedule_event", "[" + state("1e308,[],[],[],[],[],[],0") + ",1e308,1]",
                      generic(M, "schedule_event")},  // the new time overflows
                     {"next_event", "[" + state("0.0,[1e999],[1],[0],[],[],[],1") + "]", generic(M, "next_event")},
                     {"run_until", "[" + kThree + ",1e999]", generic(M, "run_until")},
                     {"create_sim", "[1]", arity(M, "create_sim", "0", 1)},
                     {"schedule_event", "[" + kFresh + ",1]", arity(M, "schedule_event", "3", 2)},
                     {"cancel_event", "[" + kFresh + "]", arity(M, "cancel_event", "2", 1)},
                     {"next_event", "[]", arity(M, "next_event", "1", 0)},
                     {"mm1_simulate", "[1,2]", arity(M, "mm1_simulate", "3", 2)},
                     {"step", "[]", unknown_function(M, "step")},
                 });
}

// The state from one reply is the argument of the next call.
TEST_F(Simulation, CallerCarriesTheStateAcrossCalls) {
  auto state_of = [](const std::string& reply) {
    std::string_view args = json::get_object_text(reply, "mutated_args");
    return std::string(json::get_object_text(args, "0"));
  };
  std::string s = kFresh;
  for (const char* delay_type : {"4,1", "2,2", "9,3"})
    s = state_of(call(M, "schedule_event", "[" + s + "," + delay_type + "]"));
  std::string reply = call(M, "run_until", "[" + s + ",4]");
  EXPECT_EQ(reply, mutated("[" + event("2.0,2,1") + "," + event("4.0,1,0") + "]",
                           state("4.0,[9.0],[3],[2],[2.0,4.0],[2,1],[1,0],3")));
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
  expect_replies(M, {
                        {"mm1_simulate", "[1,2,0]", generic(M, "mm1_simulate")},  // 0/0 means
                        {"mm1_simulate", "[1,2,-3]", ok("[-0.0,-0.0,0.0]")},
                        {"mm1_simulate", "[0,2,5]", generic(M, "mm1_simulate")},
                        {"mm1_simulate", "[1e999,2,5]", generic(M, "mm1_simulate")},
                        // More customers than 2^32 would hold the worker for minutes or centuries.
                        {"mm1_simulate", "[1,2,4294967297]", generic(M, "mm1_simulate")},
                        {"mm1_simulate", "[1,2,9223372036854775807]", generic(M, "mm1_simulate")},
                    });
}

}  // namespace
}  // namespace vorn::testing
