// optimization.scheduling against independent references: random small job
// shops and projects are solved by worker_s016 and every reply is judged by
// tests/oracles/s016_scheduling.py (its own feasibility test, the optimum of
// an exhaustive search over machine orders and of a glpsol MILP, networkx's
// longest precedence path). Also: equal arguments give equal replies, and the
// work budgets meet their boundaries on long inputs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "support/glpsol.h"
#include "support/library_fixture.h"
#include "support/record_replies.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

// Draws small instances from fixed seeds, writes them as JSON argument text and sends them to the
// worker. The two comparison tests log function, arguments and reply in a Recorded, then hand the
// whole log to the Python oracle in one run after the last call. Schedules found by a search are
// cut out of its reply and sent back to the matching verify function, so the log holds both the
// answer and the module's audit of it. The remaining tests compare replies with each other, with
// literal text at sizes just either side of a limit, or field by field when a search is cut short.
constexpr char kWorker[] = WORKER_S016_BIN;
constexpr char kModule[] = "optimization.scheduling";
class Scheduling : public LibrarySuite<kWorker> {};

namespace fs = std::filesystem;

// Looks first beside this source file, which works when __FILE__ still resolves, then climbs from
// the current directory towards the root. The result is empty when neither place has the script.
std::string model_path() {
  const char* rel = "tests/oracles/s016_scheduling.py";
  fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s016_scheduling.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    // The parent of a root path is the root itself, so d never becomes empty on an absolute path;
    // without this break the climb would not end.
    if (d == d.parent_path()) break;
  }
  return {};
}

// Lets the budget tests treat the oracle as an extra: their own field checks run either way, and
// only the external judgement depends on both commands succeeding.
bool have_references() {
  return std::system("command -v glpsol >/dev/null 2>&1") == 0 &&
         std::system("/usr/bin/python3 -c 'import networkx' >/dev/null 2>&1") == 0;
}

// An empty vector gives "[]", which projects without precedences rely on.
std::string list(const std::vector<int>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The same values as a run of bytes in the "@u8:" form (each value 0..255).
std::string bytes(std::size_t count, unsigned char value) {
  // Standard base64 alphabet. Three bytes become four characters, and a short last group is padded
  // with '='. One byte of value 1 has a = 1 and b = c = 0, so the indices are 0 and 16 and the
  // text is AQ==.
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw(count, static_cast<char>(value)), out = "\"@u8:";
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    const std::size_t left = raw.size() - i;
    // The cast keeps values from 128 up positive where char is signed; a negative value would turn
    // into a huge index into k.
    const unsigned a = static_cast<unsigned char>(raw[i]);
    const unsigned b = left > 1 ? static_cast<unsigned char>(raw[i + 1]) : 0;
    const unsigned c = left > 2 ? static_cast<unsigned char>(raw[i + 2]) : 0;
    out += k[a >> 2];
    out += k[((a & 3) << 4) | (b >> 4)];
    out += left > 1 ? k[((b & 15) << 2) | (c >> 6)] : '=';
    out += left > 2 ? k[c & 63] : '=';
  }
  return out + "\"";
}

// Calls recorded for the oracle: function, args and reply per line.
struct Recorded {
  // One call per line with tabs between the three parts, so none of them may contain a raw tab or
  // newline.
  std::string text;
  int calls = 0;
  void add(const std::string& function, const std::string& args, const std::string& reply) {
    text += function + "\t" + args + "\t" + reply + "\n";
    ++calls;
  }
};

// Runs the oracle on the recorded calls: its output, and whether it passed.
bool oracle_passes(const Recorded& r, const std::string& name, std::string& output) {
  // An unset and an empty TMPDIR both fall back to /tmp. The process id in the file name keeps
  // test processes running side by side from overwriting each other's log.
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".tsv";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the oracle opens the file. A named stream still open at popen could leave the tail of the log
  // unwritten.
  std::ofstream(path) << r.text;
  // The oracle's error stream is merged into the pipe, so a Python traceback ends up in the
  // failure message of the test.
  std::FILE* p = ::popen(("/usr/bin/python3 '" + model_path() + "' --check '" + path + "' 2>&1").c_str(), "r");
  if (!p) return false;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, got);
  // The pipe has been read to its end by now, so the child cannot be blocked on a full pipe while
  // pclose waits for it. Only a zero exit status counts as a pass.
  return ::pclose(p) == 0;
}

// Returns the first token of the record's value list as text: a reply containing "v":[130,true
// gives 130. A reply without such a list, for example an error, gives an empty string, which
// matches none of the expected statuses.
std::string status_of(const std::string& reply) {
  const std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return {};
  return reply.substr(at + 5, reply.find(',', at) - at - 5);
}

// Operations are stored job after job, so operation k of job j sits at j * ops + k in both d and
// m.
struct JobShop {
  std::vector<int> d, m;
  int nj = 0, ops = 0, nm = 0;
  // The outer bracket is left open on purpose: callers append either "]" or the further arguments
  // of the function they call, then the bracket.
  std::string args() const {
    return "[" + list(d) + "," + list(m) + "," + std::to_string(nj) + "," + std::to_string(ops) + "," +
           std::to_string(nm);
  }
};

// Odd calls: every job visits each of three machines once, in its own order
// (durations 1..9). Even calls: any sizes, machines revisited or unused,
// some zero durations. Both stay small enough for an exhaustive search.
JobShop random_jobshop(std::mt19937_64& rng, bool classic) {
  JobShop js;
  if (classic) {
    // Nine operations in all. Each machine can order its three jobs in 6 ways, which leaves 6 * 6
    // * 6 = 216 combinations for the exhaustive search.
    js.nj = js.ops = js.nm = 3;
    std::uniform_int_distribution<int> dur(1, 9);
    for (int j = 0; j < 3; ++j) {
      std::vector<int> order{0, 1, 2};
      std::shuffle(order.begin(), order.end(), rng);
      for (int k = 0; k < 3; ++k) {
        js.d.push_back(dur(rng));
        js.m.push_back(order[static_cast<std::size_t>(k)]);
      }
    }
    return js;
  }
  js.nj = std::uniform_int_distribution<int>(2, 3)(rng);
  // Three jobs get at most two operations and two jobs at most three, so an instance never exceeds
  // six operations.
  js.ops = std::uniform_int_distribution<int>(1, js.nj == 2 ? 3 : 2)(rng);
  js.nm = std::uniform_int_distribution<int>(1, 3)(rng);
  std::uniform_int_distribution<int> dur(0, 9), mach(0, js.nm - 1);
  for (int o = 0; o < js.nj * js.ops; ++o) {
    // The first draw decides only whether the duration is zero, one time in ten; otherwise a
    // second draw gives 1 to 10. The number of draws therefore varies, and any change here shifts
    // every later instance of the same seed.
    js.d.push_back(dur(rng) == 0 ? 0 : dur(rng) + 1);
    js.m.push_back(mach(rng));
  }
  return js;
}

// The demands in q run activity by activity with r entries each, c holds one capacity per
// resource, and pred and succ are parallel: entry i of both is one precedence. As with JobShop,
// args leaves the outer bracket open.
struct Project {
  std::vector<int> d, q, c, pred, succ;
  int n = 0, r = 0;
  std::string args() const {
    return "[" + list(d) + "," + list(q) + "," + list(c) + "," + list(pred) + "," + list(succ) + "," +
           std::to_string(n) + "," + std::to_string(r);
  }
};

Project random_project(std::mt19937_64& rng) {
  Project p;
  p.n = std::uniform_int_distribution<int>(3, 6)(rng);
  p.r = std::uniform_int_distribution<int>(1, 2)(rng);
  std::uniform_int_distribution<int> dur(0, 4), cap(2, 4), coin(0, 9);
  for (int a = 0; a < p.n; ++a) p.d.push_back(dur(rng));
  for (int r = 0; r < p.r; ++r) p.c.push_back(cap(rng));
  // A demand is drawn up to the capacity of its own resource, so every activity fits when run
  // alone and each instance has a feasible schedule.
  for (int a = 0; a < p.n; ++a)
    for (int r = 0; r < p.r; ++r) p.q.push_back(std::uniform_int_distribution<int>(0, p.c[r])(rng));
  // Precedences only run from a lower to a higher index, so the graph cannot contain a cycle. Each
  // pair is linked with probability 3/10, and an instance may have no link at all.
  for (int a = 0; a < p.n; ++a)
    for (int b = a + 1; b < p.n; ++b)
      if (coin(rng) < 3) {
        p.pred.push_back(a);
        p.succ.push_back(b);
      }
  return p;
}

TEST_F(Scheduling, JobShopsAgreeWithExhaustiveSearchAndGlpk) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  // The fixed seed repeats the same instances from run to run with one standard library; the
  // distributions and shuffle may draw differently under another.
  std::mt19937_64 rng(20261218);
  Recorded rec;
  auto ask_and_record = [&](const std::string& function, const std::string& args) {
    const std::string reply = call(kModule, function, args);
    rec.add(function, args, reply);
    return reply;
  };
  for (int k = 0; k < 14; ++k) {
    const JobShop js = random_jobshop(rng, k % 2 == 1);
    const std::string inst = js.args();
    ask_and_record("jobshop_bound_flat", inst + "]");
    for (const char* tail : {",0,300,4,15]", ",-7,300,2,1]", ",99,3,1,2]", ",5,0,1,1]"}) {
      const std::string reply = ask_and_record("jobshop_tabu_solve_flat", inst + tail);
      const std::string st = status_of(reply);
      EXPECT_TRUE(st == "130" || st == "131" || st == "132") << inst << tail << " " << reply;
      // The search's schedule audited by the module itself passes.
      const std::size_t at = reply.find("],[");
      // Finds the start of the first array in the reply, whose end is the first "],[". In
      // 9,[0,4],[1,0] the end is at 6 and the search backwards from 5 stops at the comma at 1, so
      // the five characters from 2 on are [0,4], brackets included.
      const std::size_t open = reply.rfind(",[", reply.find("],[") - 1);
      ASSERT_NE(at, std::string::npos);
      ask_and_record("jobshop_verify_flat", inst + "," + reply.substr(open + 1, at - open) + "]");
    }
    for (int t = 0; t < 3; ++t) {
      std::vector<int> ranks;
      // Only six values are possible, so the nine operations of a classic shop always include
      // ties, and negative ranks are covered too.
      std::uniform_int_distribution<int> rank(-2, 3);
      for (std::size_t o = 0; o < js.d.size(); ++o) ranks.push_back(rank(rng));
      ask_and_record("jobshop_schedule_from_ranks_flat", inst + "," + list(ranks) + "]");
    }
    // Start times near a schedule, most of them infeasible.
    std::vector<int> starts;
    std::uniform_int_distribution<int> when(0, 12);
    for (std::size_t o = 0; o < js.d.size(); ++o) starts.push_back(when(rng));
    ask_and_record("jobshop_verify_flat", inst + "," + list(starts) + "]");
  }
  std::string out;
  EXPECT_TRUE(oracle_passes(rec, "s016_scheduling_jobshop", out)) << out;
  // A zero exit alone is not enough: the oracle must also have printed its summary, so a script
  // that ends without judging anything does not pass.
  EXPECT_NE(out.find("checked "), std::string::npos) << out;
}

TEST_F(Scheduling, ProjectsAgreeWithGlpkAndLongestPaths) {
  VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
  VORN_NEED_REFERENCE(python_imports("networkx"), "python3-networkx");
  std::mt19937_64 rng(4321);
  Recorded rec;
  auto ask_and_record = [&](const std::string& function, const std::string& args) {
    const std::string reply = call(kModule, function, args);
    rec.add(function, args, reply);
    return reply;
  };
  for (int k = 0; k < 14; ++k) {
    Project p = random_project(rng);
    const std::string inst = p.args();
    ask_and_record("rcpsp_bound_flat", inst + "]");
    for (const char* tail : {",0,0]", ",3,25]", ",-5,200]"}) {
      const std::string reply = ask_and_record("rcpsp_sgs_solve_flat", inst + tail);
      const std::string st = status_of(reply);
      EXPECT_TRUE(st == "130" || st == "131" || st == "132") << inst << tail << " " << reply;
      // The first array of the reply is cut out as in the job shop test and takes the place of the
      // start times in the audit call.
      const std::size_t close = reply.find("],[");
      const std::size_t open = reply.rfind(",[", close - 1);
      ASSERT_NE(close, std::string::npos);
      ask_and_record("rcpsp_verify_flat", inst + "," + reply.substr(open + 1, close - open) + "]");
    }
    std::vector<int> starts;
    std::uniform_int_distribution<int> when(0, 6);
    for (int a = 0; a < p.n; ++a) starts.push_back(when(rng));
    ask_and_record("rcpsp_verify_flat", inst + "," + list(starts) + "]");
    // The same precedences closed into a cycle.
    if (!p.pred.empty()) {
      // Adds the reverse of the last precedence. With pred [0,1] and succ [2,3], pred becomes
      // [0,1,3] and succ [2,3,1], so 1 and 3 wait for each other. The index is size - 2 because
      // pred has already grown by one here. This comes last because it alters p; the calls above
      // use the text taken beforehand.
      p.pred.push_back(p.succ.back());
      p.succ.push_back(p.pred[p.pred.size() - 2]);
      const std::string reply = ask_and_record("rcpsp_bound_flat", p.args() + "]");
      EXPECT_EQ(status_of(reply), "133") << reply;
    }
  }
  std::string out;
  EXPECT_TRUE(oracle_passes(rec, "s016_scheduling_project", out)) << out;
  EXPECT_NE(out.find("checked "), std::string::npos) << out;
}

TEST_F(Scheduling, EqualArgumentsGiveEqualReplies) {
  const std::string shop = "[[4,3,2,5,1,3,2,2,4],[0,1,2,1,0,2,2,1,0],3,3,3";
  const std::string project = "[[3,2,4,2,3],[2,1,1,2,2,1,1,1,2,2],[3,3],[0,1],[2,3],5,2";
  for (const char* tail : {",11,200,3,8]", ",-11,200,3,8]"}) {
    const std::string a = call(kModule, "jobshop_tabu_solve_flat", shop + tail);
    // Requires a result before comparing, since two identical error replies would also be equal.
    EXPECT_EQ(a.rfind("{\"result\":", 0), 0u) << a;
    EXPECT_EQ(call(kModule, "jobshop_tabu_solve_flat", shop + tail), a);
  }
  for (const char* tail : {",11,50]", ",-11,50]"}) {
    const std::string a = call(kModule, "rcpsp_sgs_solve_flat", project + tail);
    EXPECT_EQ(a.rfind("{\"result\":", 0), 0u) << a;
    EXPECT_EQ(call(kModule, "rcpsp_sgs_solve_flat", project + tail), a);
  }
}

TEST_F(Scheduling, WorkBudgetsMeetTheirBoundaries) {
  // One machine with k operations costs k + 1 + k(k + 1)/2 to audit.
  for (int k : {16382, 16383}) {
    // Against a budget of 2^27 = 134,217,728, 16,382 operations cost 134,209,536 and pass, while
    // 16,383 cost 134,225,920 and are refused. Unit operations starting at 0, 1, 2 and so on fill
    // the machine without overlap, so the smaller case is also a feasible schedule of length k.
    std::vector<int> zeros(static_cast<std::size_t>(k), 0), starts;
    for (int i = 0; i < k; ++i) starts.push_back(i);
    const std::string reply = call(kModule, "jobshop_verify_flat",
                                   "[" + bytes(static_cast<std::size_t>(k), 1) + "," + list(zeros) + "," +
                                       std::to_string(k) + ",1,1," + list(starts) + "]");
    const std::string n = std::to_string(k);
    EXPECT_EQ(
        reply,
        k == 16382
            ? R"({"result":{"__corvane_struct":"JobShopAudit","v":[0,true,0,0,-1,-1,-1,false,-1.0,0.0,true,)" + n +
                  ".0," + n + "]}}"
            : R"({"result":{"__corvane_struct":"JobShopAudit","v":[139,false,0,0,-1,-1,-1,false,-1.0,-1.0,true,)" + n +
                  ".0," + n + "]}}");
  }
  {
    // 12,000 operations on 12,000 machines: n x machines alone is over.
    std::vector<int> machines, ranks(12000, 0);
    // Every operation has its own machine, and 12,000 * 12,000 = 144,000,000 already exceeds 2^27.
    for (int i = 0; i < 12000; ++i) machines.push_back(i);
    EXPECT_EQ(
        call(kModule, "jobshop_schedule_from_ranks_flat",
             "[" + bytes(12000, 1) + "," + list(machines) + ",1,12000,12000," + list(ranks) + "]"),
        R"({"result":{"__corvane_struct":"JobShopSchedule","v":[139,false,false,false,-1.0,false,-1.0,false,-1.0,false,-1,0,12000,[],[],[]]}})");
  }
  {
    // n x jobs above the budget: no search.
    std::vector<int> zeros(11586, 0);
    // With one operation per job, n and the job count are both 11,586, the smallest number whose
    // square, 134,235,396, is above 2^27.
    EXPECT_EQ(
        call(kModule, "jobshop_tabu_solve_flat", "[" + bytes(11586, 1) + "," + list(zeros) + ",11586,1,1,0,10,1,1]"),
        R"({"result":{"__corvane_struct":"JobShopResult","v":[139,false,false,false,-1.0,false,-1.0,false,-1.0,false,-1.0,false,-1.0,0,0,0,0,0,false,false,false,11586,[],[],[]]}})");
  }
  // One resource measured at n starts of n units each: n^2 against 2^27.
  for (int n : {11585, 11586}) {
    // 11,585 squared is 134,212,225, just inside the budget. All activities start at 0 and use one
    // unit each, so the peak equals the capacity exactly: usage 1.0, still feasible.
    const std::string ns = std::to_string(n);
    const std::string inst =
        bytes(static_cast<std::size_t>(n), 1) + "," + bytes(static_cast<std::size_t>(n), 1) + ",[" + ns + "]";
    const std::string starts = bytes(static_cast<std::size_t>(n), 0);
    EXPECT_EQ(call(kModule, "rcpsp_peak_usage_flat", "[" + inst + "," + ns + ",1," + starts + "]"),
              n == 11585 ? R"({"result":{"__corvane_struct":"RcpspPeak","v":[0,1,0,true,1.0,[11585.0],[0.0],[0]]}})"
                         : R"({"result":{"__corvane_struct":"RcpspPeak","v":[139,1,0,false,-1.0,[],[],[]]}})");
    EXPECT_EQ(
        call(kModule, "rcpsp_verify_flat", "[" + inst + ",[],[]," + ns + ",1," + starts + "]"),
        n == 11585
            ? R"({"result":{"__corvane_struct":"RcpspAudit","v":[0,true,0,0,-1,-1,-1,false,-1.0,0.0,true,1.0,11585]}})"
            : R"({"result":{"__corvane_struct":"RcpspAudit","v":[139,false,0,0,-1,-1,-1,false,-1.0,-1.0,true,1.0,11586]}})");
  }
  // 11,586 activities cannot finish one activity list (n per step, n steps).
  EXPECT_EQ(
      call(kModule, "rcpsp_sgs_solve_flat", "[" + bytes(11586, 1) + ",[],[],[],[],11586,0,0,0]"),
      R"({"result":{"__corvane_struct":"RcpspResult","v":[139,false,false,false,-1.0,false,-1.0,-1.0,false,-1.0,false,-1.0,false,-1.0,false,-1.0,0,0,0,false,false,-1,-1,-1,-1,11586,[],[],[]]}})");
  // 2,048 activities on 1,025 resources hold 2,099,200 demands: above the ceiling.
  EXPECT_EQ(call(kModule, "rcpsp_bound_flat",
                 "[" + bytes(2048, 1) + "," + bytes(2048u * 1025u, 0) + "," + bytes(1025, 1) + ",[],[],2048,1025]"),
            R"({"result":{"__corvane_struct":"RcpspBound","v":[2,false,-1.0,-1.0,false,-1.0,-1,-1,0,0,[]]}})");
}

TEST_F(Scheduling, SearchesStopAtTheWorkBudget) {
  // A two-machine flow shop of 8,000 unit jobs: its optimum n + 1 lies above
  // the bound n, and one dispatch already costs most of the budget.
  {
    const int jobs = 8000;
    std::vector<int> machines;
    for (int j = 0; j < jobs; ++j) {
      machines.push_back(0);
      machines.push_back(1);
    }
    const std::string args =
        "[" + bytes(2 * jobs, 1) + "," + list(machines) + "," + std::to_string(jobs) + ",2,2,3,1000000,8,50]";
    const std::string reply = call(kModule, "jobshop_tabu_solve_flat", args);
    const std::vector<std::string> v = record_fields(reply);
    // Stops the test on a reply of another shape, because the checks below index v directly.
    ASSERT_EQ(v.size(), 25u) << reply.substr(0, 300);
    EXPECT_EQ(v[0], "132");
    EXPECT_GE(std::stod(v[4]), jobs + 1.0);
    EXPECT_EQ(v[6], "8000.0");
    EXPECT_GE(std::stoll(v[13]), 1);
    // At least one iteration ran but fewer than the million allowed, which together with the two
    // flags below pins the reason for stopping to the budget.
    EXPECT_LT(std::stoll(v[13]), 1000000);
    EXPECT_EQ(v[18], "false");  // not the iteration limit
    EXPECT_EQ(v[19], "true");   // the budget
    Recorded rec;
    rec.add("jobshop_tabu_solve_flat", args, reply);
    std::string out;
    if (have_references()) {
      EXPECT_TRUE(oracle_passes(rec, "s016_scheduling_budget_shop", out)) << out;
    }
  }
  // 100 activities of which no two fit together: every pass gives 100 above
  // the energy bound 200/3, so the passes run until the budget.
  {
    // Each activity needs 2 of 3 units, so two at once would need 4. They must run one after
    // another, and no pass can reach the bound and end the search early.
    const std::string args = "[" + bytes(100, 1) + "," + bytes(100, 2) + ",[3],[],[],100,1,0,100000]";
    const std::string reply = call(kModule, "rcpsp_sgs_solve_flat", args);
    const std::vector<std::string> v = record_fields(reply);
    ASSERT_EQ(v.size(), 29u) << reply.substr(0, 300);
    EXPECT_EQ(v[0], "132");
    EXPECT_EQ(v[4], "100.0");
    EXPECT_EQ(v[6], "66.66666666666667");
    EXPECT_EQ(v[15], "100.0");
    EXPECT_LT(std::stoll(v[16]), 100001);
    EXPECT_EQ(std::stoll(v[18]), std::stoll(v[16]) - 1);
    EXPECT_EQ(v[19], "true");   // the budget
    EXPECT_EQ(v[20], "false");  // not every pass
    Recorded rec;
    rec.add("rcpsp_sgs_solve_flat", args, reply);
    std::string out;
    if (have_references()) {
      EXPECT_TRUE(oracle_passes(rec, "s016_scheduling_budget_project", out)) << out;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
