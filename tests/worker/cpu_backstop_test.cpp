// The CPU backstop under the call budget: a call whose steps miss its work
// is refused once its CPU time passes the backstop, with the budget's own
// generic failure, and the next call starts a clock of its own. Work paid
// before it runs (a matrix product, an engine's runs, a library loop) is
// refused as it goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/work_meter.h"
#include "support/expected_replies.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

std::string call_text(const std::string& function, const std::string& args) {
  return R"({"type":"library_execute","module":"vorn_test","function":")" + function + R"(","args":)" + args + "}";
}

// The engines' and the short-form kinds' refusal by the backstop.
const std::string kEngineRefused = R"({"error":"vorn worker dispatch failed","detail":"call CPU backstop passed ()";

const std::string kGenericFailure =
    R"({"error":"vorn_library_execution_failed: Vorn library execution failed for vorn_test.underpaid.","error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for vorn_test.underpaid."})";

TEST(CpuBackstop, UnderpaidWorkIsRefusedAndEachCallHasItsOwnClock) {
  ::setenv("VORN_CPU_BACKSTOP_MS", "300", 1);
  WorkerProcess worker(WORKER_TEST_BIN, "", true);
  ::unsetenv("VORN_CPU_BACKSTOP_MS");
  Client client = worker.connect();
  // 2^40 passes would take days; the steps alone would stop them after hours.
  const std::string refused = client.request(call_text("underpaid", "[1099511627776]")).value_or("");
  EXPECT_EQ(without_details(refused), kGenericFailure);
  EXPECT_NE(refused.find(R"("detail":"call CPU backstop passed ()"), std::string::npos) << refused;
  const std::string reason = worker.take_stderr();
  EXPECT_NE(reason.find("vorn_test.underpaid: budget: call CPU backstop passed ("), std::string::npos) << reason;
  // The setting is scaled under the sanitizers as the built-in backstop is.
  const std::string backstop = std::to_string(300 * guard::kSanitizerScale);
  EXPECT_NE(reason.find(" ms of CPU since the request arrived, backstop " + backstop + " ms)"), std::string::npos)
      << reason;
  // A short call right after answers; a call past the steps is still refused by them.
  EXPECT_EQ(client.request(call_text("underpaid", "[1000]")).value_or(""), R"({"result":1})");
  EXPECT_NE(client.request(call_text("spend", "[8589934592]")).value_or("").find("vorn_library_execution_failed"),
            std::string::npos);
  EXPECT_NE(worker.take_stderr().find("call work budget spent"), std::string::npos);
  // In a batch each item is a call with its own clock.
  const std::string batch = R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"underpaid","args":[1099511627776]},{"module":"vorn_test","function":"underpaid","args":[10]}]})";
  const std::string r = client.request(batch).value_or("");
  EXPECT_NE(r.find(R"("results":[{"error":"vorn_library_execution_failed)"), std::string::npos) << r;
  EXPECT_NE(r.find(R"(},{"result":1}],"count":2,"ok":1,"failed":1)"), std::string::npos) << r;
  EXPECT_NE(worker.take_stderr().find("call CPU backstop passed"), std::string::npos);
}

// The binary, with the backstop setting in the environment until unset.
std::string with_backstop(const char* ms, const std::string& binary) {
  ::setenv("VORN_CPU_BACKSTOP_MS", ms, 1);
  return binary;
}

// A worker started with the backstop set to `ms` milliseconds.
struct LowBackstopWorker {
  WorkerProcess worker;
  Client client;
  LowBackstopWorker(const std::string& binary, const char* ms)
      : worker(with_backstop(ms, binary), "", true), client(worker.connect()) {
    ::unsetenv("VORN_CPU_BACKSTOP_MS");
  }
};

std::string repeated(const std::string& item, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + item;
  return out;
}

// kalman.mat_mul of two 1500 x 1500 matrices is 3.4e9 fused steps paid at
// once, within the budget: about 1.5 s of CPU in a Release build, refused
// once it passes a backstop of 100 ms. The matrices come from a dataset, so
// that the call's own CPU is the product's; its entries are written short
// (4.5 MB of text), so that the open stays far within the backstop in the
// instrumented build too, where threads reading a text in parts share its
// coverage counters and run many times slower.
std::string s012_binary() {
#ifdef WORKER_S012_BIN
  return WORKER_S012_BIN;
#else
  const std::string test_bin = WORKER_TEST_BIN;
  return test_bin.substr(0, test_bin.rfind('/')) + "/../worker_s012";
#endif
}

TEST(CpuBackstop, AMatrixProductPaidAtOnceIsRefusedAsItRuns) {
  const std::string binary = s012_binary();
  ASSERT_EQ(::access(binary.c_str(), X_OK), 0) << binary << " is not built";
  LowBackstopWorker w(binary, "100");
  const std::string row = "[" + repeated("1", 1500) + "]";
  const std::string opened =
      w.client.request(R"({"type":"dataset_open","name":"m","value":[)" + repeated(row, 1500) + "]}").value_or("");
  ASSERT_NE(opened.find(R"("handle":"ds_1")"), std::string::npos) << opened.substr(0, 300);
  w.worker.take_stderr();
  const std::string product =
      R"({"type":"batch_execute","requests":[{"module":"kalman","function":"mat_mul","args":["@ds_1","@ds_1"]}]})";
  const std::string r = w.client.request(product).value_or("");
  EXPECT_NE(r.find(R"("results":[{"error":"vorn_library_execution_failed)"), std::string::npos) << r.substr(0, 300);
  const std::string reason = w.worker.take_stderr();
  EXPECT_NE(reason.find("kalman.mat_mul: budget: call CPU backstop passed"), std::string::npos) << reason;
  // A small product right after answers.
  EXPECT_EQ(w.client.request(R"({"type":"library_execute","module":"kalman","function":"mat_mul","args":[[[1,2],[3,4]],[[5,6],[7,8]]]})")
                .value_or(""),
            R"({"result":[[19.0,22.0],[43.0,50.0]]})");
}

// Library loops paid before they run, each within the budget and seconds
// of CPU in a Release build: refused by a backstop of 50 ms while they run,
// and the next call answers. The CPU the reason reports stays near the
// backstop: a check after the loop would report the whole loop's.
std::string lcg_text(std::size_t n, uint64_t x, const char* alphabet, uint64_t letters) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s += alphabet[(x >> 33) % letters];
  }
  return s;
}

std::string lcg_list(std::size_t n, uint64_t x, uint64_t below) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s += (i ? "," : "") + std::to_string((x >> 33) % below);
  }
  return s + "]";
}

struct PaidLoop {
  const char* binary;
  std::string module, function, args;  // the long call
  std::string small_args, small_reply;  // a short call right after (none: a ping)
};

void expect_refused_as_it_runs(const PaidLoop& c, const char* ms) {
  LowBackstopWorker w(c.binary, ms);
  const std::string name = c.module + "." + c.function;
  auto ask = [&](const std::string& args) {
    return w.client
        .request(R"({"type":"library_execute","module":")" + c.module + R"(","function":")" + c.function +
                 R"(","args":)" + args + "}")
        .value_or("");
  };
  const std::string r = ask(c.args);
  EXPECT_EQ(without_details(r), generic(c.module, c.function)) << r.substr(0, 200);
  EXPECT_NE(r.find(R"("detail":"call CPU backstop passed ()"), std::string::npos) << r.substr(0, 300);
  const std::string reason = w.worker.take_stderr();
  const std::string passed = name + ": budget: call CPU backstop passed (";
  const std::size_t at = reason.find(passed);
  ASSERT_NE(at, std::string::npos) << reason;
  const uint64_t used_ms = std::strtoull(reason.c_str() + at + passed.size(), nullptr, 10);
  EXPECT_LT(used_ms, 4 * std::strtoull(ms, nullptr, 10) * guard::kSanitizerScale) << reason;
  if (c.small_args.empty())
    EXPECT_EQ(w.client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})") << name;
  else
    EXPECT_EQ(ask(c.small_args), c.small_reply) << name;
}

TEST(CpuBackstop, LibraryLoopsPaidAtOnceAreRefusedAsTheyRun) {
  // Two texts of 200,000 random bytes: 3,125 words of bit vector for each
  // byte of the other, about 2 s of CPU.
  const std::string texts =
      R"([")" + lcg_text(200000, 1, "acgt", 4) + R"(",")" + lcg_text(200000, 2, "acgt", 4) + R"("])";
  // 20,000 values within 1e-12 of each other: every pair compared, about 1 s.
  std::string close = "[0";
  for (int i = 1; i < 20000; ++i) close += i % 2 ? ",1e-13" : ",2e-13";
  close += "]";
  const PaidLoop loops[] = {
      {WORKER_S024_BIN, "text.fuzzy", "levenshtein_distance", texts, R"(["kitten","sitting"])", ok("3")},
      {WORKER_S023_BIN, "string_distance", "damerau_levenshtein", texts, R"(["ca","abc"])", ok("3")},
      {WORKER_S023_BIN, "string_distance", "edit_similarity", texts, R"(["abcd","abce"])", ok("0.75")},
      {WORKER_S003_BIN, "copula", "kendall_tau", "[" + close + "," + lcg_list(20000, 3, 1000) + "]",
       "[[1,2,3],[1,3,2]]", ok("0.3333333333333333")},
      // 8,000,000 draws and swaps across 64 MB.
      {WORKER_S019_BIN, "random_utils", "random_permutation", "[8000000]", "[1]", ok("[0]")},
      // Five passes over a transition table of 2,000 x 2,000, read down its
      // columns: seconds, paid before the first.
      {WORKER_S010_BIN, "hmm", "hmm_baum_welch", "[[0,1,1,0,2,2,1,0],2000,3,5,0]", "", ""},
      // 6,871,748 radical inverses of 23 digits, about 1.5 s before the reply.
      {WORKER_S020_BIN, "sampling", "halton_sequence", "[6871748,2]", "[4,2]", ok("[0.5,0.25,0.75,0.125]")},
      // A page of millions of rows, a vector each (a document page must now hold all its pixels, so its
      // functions no longer reach such a page from a short list).
      {WORKER_S011_BIN, "image_resize", "bilinear_downscale", "[[[0,4],[8,12]],2,4887108]", "", ""},
      // 100,000 resamples of 1,000 values, about 1.5 s.
      {WORKER_S022_BIN, "stats_bootstrap", "bootstrap_se", "[" + lcg_list(1000, 4, 1000) + ",100000,0]", "", ""},
      // 200,000 moves of a point of 1,000 coordinates, a draw each: seconds.
      {WORKER_S016_BIN, "optimization_meta", "simulated_annealing", "[[" + repeated("2,-1", 500) + "],0,1,0.95,200000]",
       "", ""},
      // Millions of pieces of random text, each kept as a string of its own.
      {WORKER_S017_BIN, "pattern", "split_string", R"([")" + lcg_text(12000000, 5, ",a", 2) + R"(",","])",
       R"(["a,b",","])", ok(R"(["a","b"])")},
      {WORKER_S015_BIN, "net.url", "query_parse", R"([")" + lcg_text(16000000, 6, "a=&", 3) + R"("])",
       R"(["a=1&b=2"])", ok(R"([["a","1"],["b","2"]])")},
      // 1,000,000 steps of a system, vectors of their own each: seconds.
      {WORKER_S016_BIN, "ode", "rk4_solve_system", "[[1,2],[-1,0.5],0,250000,0.25]", "[[1],[0],0,1,0.5]",
       ok("[[1.0],[1.0],[1.0]]")},
  };
  for (const PaidLoop& c : loops) expect_refused_as_it_runs(c, "50");
}

// kendall_tau of a million pairs of random values sorts them and counts the
// inversions by merges: about 0.3 s of CPU after 0.1 s of reading the
// request, so a backstop of 150 ms passes while they run. (The sanitizers
// slow the reading and the sort alike, but the backstop 16 times.)
TEST(CpuBackstop, ARankCorrelationsSortIsRefusedAsItRuns) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the scaled backstop outlasts the sort";
#endif
  expect_refused_as_it_runs({WORKER_S003_BIN, "copula", "kendall_tau",
                             "[" + lcg_list(1000000, 1, 1000000) + "," + lcg_list(1000000, 2, 1000000) + "]",
                             "[[1,2,3],[3,2,1]]", ok("-1.0")},
                            "150");
}

// n copies of item, comma-separated, inside open and close.
std::string list_of(const char* open, const std::string& item, std::size_t n, const char* close) {
  std::string s = open;
  s.reserve(s.size() + n * (item.size() + 1) + 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += item;
  }
  return s + close;
}

// Decoding an argument charges nothing, but the decoders report the text
// they read as they go, on the pool's threads too: a long argument is
// refused while it is decoded, near the backstop, not once all of it has
// been (0.4 to 0.9 s of CPU in a Release build, reading the frame included).
TEST(CpuBackstop, LongArgumentsAreRefusedAsTheyAreDecoded) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the scaled backstop outlasts the decoding";
#endif
  const PaidLoop lists[] = {
      // 8,000,000 strings, one element each.
      {WORKER_TEST_BIN, "vorn_test", "strings", list_of("[[", R"("a")", 8000000, "]]"), R"([["a","b"]])",
       ok(R"(["a","b"])")},
      // One row of 16,000,000 integers.
      {WORKER_TEST_BIN, "vorn_test", "int_matrix", list_of("[[[", "0", 16000000, "]]]"), "[[[1,2],[3]]]",
       ok("[[1,2],[3]]")},
      // 2,000,000 records, a list of fields each, read element by element.
      {WORKER_TEST_BIN, "vorn_test", "pairs_echo", list_of("[[", R"({"v":[1.5,2]})", 2000000, "]]"),
       R"([[{"v":[1.5,2]}]])", ok(R"([{"__corvane_struct":"Pair","v":[1.5,2]}])")},
      // 30,000 rows of 512 values, read in chunks on the pool.
      {WORKER_TEST_BIN, "vorn_test", "int_matrix", list_of("[[", list_of("[", "7", 512, "]"), 30000, "]]"),
       "[[[1,2],[3]]]", ok("[[1,2],[3]]")},
  };
  for (const PaidLoop& c : lists) expect_refused_as_it_runs(c, "50");
}

// An engine's runs are paid before the first: 30,000 paths of 1,000 steps
// (a normal and an exp each) fit the budget and take seconds of CPU. They
// are refused while they run, not at a charge after them: the CPU the
// reason reports is near the backstop, far from the whole run's.
TEST(CpuBackstop, AnEngineRequestPaidAtOnceIsRefusedAsItRuns) {
  LowBackstopWorker w(WORKER_TEST_BIN, "50");
  const std::string paths =
      R"({"engine_type":"time_series","runs":30000,"time_series_config":{"model":"gbm","horizons":[1000]}})";
  EXPECT_EQ(w.client.request(paths).value_or("").rfind(kEngineRefused, 0), 0u);
  const std::string reason = w.worker.take_stderr();
  const std::string passed = "budget: call CPU backstop passed (";
  const std::size_t at = reason.find(passed);
  ASSERT_NE(at, std::string::npos) << reason;
  const uint64_t used_ms = std::strtoull(reason.c_str() + at + passed.size(), nullptr, 10);
  EXPECT_LT(used_ms, 10 * 50 * guard::kSanitizerScale) << reason;
  EXPECT_EQ(w.client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
}

// Ten million runs of one variable: LHS's shuffle of its permutation,
// importance sampling's runs and the summary's sort of the outcomes were
// each paid before they began. They are refused as they go, near the
// backstop, not once they end (1.1 to 1.6 s of CPU in a Release build).
TEST(CpuBackstop, LongSimulationLoopsAreRefusedAsTheyRun) {
  LowBackstopWorker w(WORKER_TEST_BIN, "50");
  const std::string passed = "budget: call CPU backstop passed (";
  for (const std::string engine : {"lhs", "importance_sampling", "monte_carlo"}) {
    const std::string runs = R"({"engine_type":")" + engine +
                             R"(","runs":10000000,"seed":1,"variables":[{"name":"x0","distribution":"uniform","params":{"low":0,"high":1}}]})";
    EXPECT_EQ(w.client.request(runs).value_or("").rfind(kEngineRefused, 0), 0u) << engine;
    const std::string reason = w.worker.take_stderr();
    const std::size_t at = reason.find(passed);
    ASSERT_NE(at, std::string::npos) << engine << " " << reason;
    const uint64_t used_ms = std::strtoull(reason.c_str() + at + passed.size(), nullptr, 10);
    EXPECT_LT(used_ms, 10 * 50 * guard::kSanitizerScale) << engine << " " << reason;
  }
}

// Building the resident column table is paid entry by entry, so the
// backstop sees a long one: refused, the table is left empty (as any
// init leaves it first), and a small one is built right after.
TEST(CpuBackstop, ALongColumnTableIsRefusedAsItIsBuilt) {
  LowBackstopWorker w(WORKER_TEST_BIN, "1");
  const std::string init = R"({"type":"column_rank_init","entries":[)" +
                           repeated(R"({"column":"customer_account_id","source_id":1})", 200000) + "]}";
  EXPECT_EQ(w.client.request(init).value_or("").rfind(kEngineRefused, 0), 0u);
  EXPECT_NE(w.worker.take_stderr().find("budget: call CPU backstop passed ("), std::string::npos);
  const std::string query = R"({"type":"column_rank_query","hint":"account","candidate_ids":[0]})";
  EXPECT_EQ(w.client.request(query).value_or(""), R"({"error":"resident column rank not initialized"})");
  EXPECT_EQ(w.client.request(R"({"type":"column_rank_init","entries":[{"column":"account_id"}]})").value_or(""),
            R"({"status":"ok","count":1})");
  EXPECT_NE(w.client.request(query).value_or("").find(R"("ranked":[{"id":0,)"), std::string::npos);
}

// A member of nested arrays, about 8 MB: units 60 deep, whose plan hash
// walks each level's text (tens of times the member's bytes) while no op
// looks at the clock.
std::string nested_member() {
  const std::string unit = std::string(60, '[') + "0" + std::string(60, ']');
  return "[" + repeated(unit, 66000) + "]";
}

const std::string kPlanRefused = R"({"error":"invalid_arguments: the 'ops' array: call CPU backstop passed ()";

// A plan's text is paid as it is checked and hashed, and the backstop looks
// as that goes: an op holding a long member is refused whether it would
// answer or fail.
TEST(CpuBackstop, AQueryPlanOfLongTextIsRefusedAsItIsHashed) {
  LowBackstopWorker w(WORKER_TEST_BIN, "20");
  const std::string pad = nested_member();
  for (const std::string op : {R"({"op":"limit","count":1,"pad":)", R"({"op":"nope","pad":)"}) {
    const std::string q =
        R"({"type":"query_execute","columns":["a","b"],"rows":[[1,2],[3,4]],"ops":[)" + op + pad + "}]}";
    const std::string r = w.client.request(q).value_or("");
    EXPECT_EQ(r.rfind(kPlanRefused, 0), 0u) << op << " " << r.substr(0, 300);
  }
  EXPECT_EQ(w.client.request(R"({"type":"query_execute","columns":["a"],"rows":[[1],[2]],"ops":[{"op":"limit","count":1}]})")
                .value_or("")
                .rfind(R"({"result":{"columns":["a"],"rows":[[1.0]]},)", 0),
            0u);
}

// A pipeline's hash of its nodes is its own call, after the nodes': a node
// holding a long argument is refused, whether it names a function or not.
TEST(CpuBackstop, APipelineOfLongNodesIsRefusedAsItIsHashed) {
  LowBackstopWorker w(WORKER_TEST_BIN, "20");
  const std::string pad = nested_member();
  const std::string generic =
      R"({"error":"vorn_library_execution_failed: Vorn library execution failed.","error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed.","detail":"call CPU backstop passed ()";
  for (const std::string node : {R"({"module":"vorn_test","function":"nope","args":[)",
                                 R"({"module":"vorn_test","function":"underpaid","args":[10,)"}) {
    const std::string r =
        w.client.request(R"({"type":"pipeline_execute","nodes":[)" + node + pad + "]}]}").value_or("");
    EXPECT_EQ(r.rfind(generic, 0), 0u) << node << " " << r.substr(0, 300);
    const std::string reason = w.worker.take_stderr();
    EXPECT_NE(reason.find("request.pipeline_execute: budget: call CPU backstop passed ("), std::string::npos)
        << node << " " << reason;
  }
  EXPECT_NE(w.client.request(R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"underpaid","args":[10]}]})")
                .value_or("")
                .find(R"("results":[1],)"),
            std::string::npos);
}

// A join of 1,000 by 1,000 rows on one key makes a million rows of 13
// columns, a 54 MB reply, which takes several times the join's CPU to
// measure and write: it is refused as it is written. (The sanitizers slow
// the writing less than the sixteen times they scale the backstop by, so
// their builds set a lower one.)
TEST(CpuBackstop, ALargeQueryReplyIsRefusedAsItIsWritten) {
  LowBackstopWorker w(WORKER_TEST_BIN, guard::kSanitizerScale == 1 ? "400" : "40");
  auto rows = [](int width) { return "[" + repeated("[" + repeated("0", width) + "]", 1000) + "]"; };
  const std::string q =
      R"({"type":"query_execute","columns":["k","a0","a1","a2","a3","a4","a5"],"rows":)" + rows(7) +
      R"(,"tables":[{"name":"t","columns":["k","b0","b1","b2","b3","b4"],"rows":)" + rows(6) +
      R"(}],"ops":[{"op":"join","table":"t","on":"k"}]})";
  const std::string r = w.client.request(q).value_or("");
  EXPECT_NE(r.substr(0, 300).find("call CPU backstop passed ("), std::string::npos) << r.substr(0, 300);
  if (guard::kSanitizerScale == 1) {
    EXPECT_EQ(r.rfind(R"({"error":"invalid_arguments: writing the result: call CPU backstop passed ()", 0), 0u)
        << r.substr(0, 300);
  }
  EXPECT_EQ(w.client.request(R"({"type":"ping"})").value_or(""), R"({"status":"ok"})");
}

// The symmetry check of a complete graph of 1,500 nodes whose rows come
// unsorted: reading its 2,250,000 edges takes about a fifth of the CPU of
// sorting, merging and checking them (about 0.5 s), which charge nothing
// and report each row as they go.
TEST(CpuBackstop, AGraphsSymmetryCheckIsRefusedAsItRuns) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the scaled backstop outlasts the check";
#endif
  const int n = 1500;
  std::string row_ptr = "[0", targets = "[", weights = "[";
  for (int u = 0; u < n; ++u) {
    row_ptr += "," + std::to_string((u + 1) * n);
    for (int v = n - 1; v >= 0; --v) {
      targets += (u || v != n - 1 ? "," : "") + std::to_string(v);
      weights += u || v != n - 1 ? ",1" : "1";
    }
  }
  expect_refused_as_it_runs({WORKER_S010_BIN, "graph_analytics.adjacency", "graph_csr_symmetry_driver",
                             "[" + row_ptr + "]," + targets + "]," + weights + "]," + std::to_string(n) + ",0]",
                             "", ""},
                            "200");
}

// A request's CPU counts from the reading of its frame: receiving and
// checking 48 MB of two-byte characters costs a hundred times what reading
// them as a text argument the call does not answer and echoing 1 MiB do,
// and the backstop sees it once the large arguments are decoded.
TEST(CpuBackstop, ALargeFramesReadingCountsTowardsItsCall) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the scaled backstop outlasts the reading";
#endif
  LowBackstopWorker w(WORKER_TEST_BIN, "30");
  std::string pad;
  for (int i = 0; i < 24'000'000; ++i) pad += "\xC3\xA9";
  const std::string arg(std::size_t{1} << 20, 'a');
  const std::string r = w.client
                            .request(R"({"type":"library_execute","module":"vorn_test","function":"first_of","args":[")" +
                                     arg + R"(",")" + pad + R"("]})")
                            .value_or("");
  EXPECT_EQ(without_details(r), generic("vorn_test", "first_of"));
  EXPECT_NE(r.find(R"("detail":"call CPU backstop passed ()"), std::string::npos) << r.substr(0, 300);
  EXPECT_NE(w.worker.take_stderr().find("vorn_test.first_of: budget: call CPU backstop passed ("), std::string::npos);
  // The same call in a small frame answers.
  EXPECT_EQ(w.client.request(call_text("echo", R"(["ab"])")).value_or(""), R"({"result":"ab"})");
}

// The backstop looks while a large frame is read and checked: a request
// whose frame alone takes past it is refused by its first call, in the form
// the backstop answers for its kind, with the CPU of the look that found it
// passed, not that of the whole frame; a kind that opens no call, before
// its handler runs. The same request again is refused the same way, though
// its frame's buffer is kept from the first.
TEST(CpuBackstop, AFrameReadPastTheBackstopIsRefusedAsItIsRead) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the scaled backstop outlasts the reading";
#endif
  std::string pad;
  for (int i = 0; i < 24'000'000; ++i) pad += "\xC3\xA9";
  const std::string value = "[" + repeated("1", 72'000'000) + "]";
  struct Case {
    std::string request, refused, reason;
  } cases[] = {
      // A call after a 48 MB argument.
      {R"({"type":"library_execute","module":"vorn_test","function":"first_of","args":["x",")" + pad + R"("]})",
       without_details(generic("vorn_test", "first_of", "x")).substr(0, generic("vorn_test", "first_of").size() - 1) +
           R"(,"detail":"call CPU backstop passed ()",
       "vorn_test.first_of: budget: call CPU backstop passed ("},
      // A 144 MB dataset, whose frame takes several times the backstop to
      // read on a fresh worker: refused before it is copied.
      {R"({"type":"dataset_open","name":"d","value":)" + value + "}",
       R"({"error":"invalid_arguments: dataset_open was refused: call CPU backstop passed ()",
       "dataset_open: budget: call CPU backstop passed ("},
      // Kinds that open no call: refused before they answer or change anything.
      {R"({"type":"ping","pad":")" + pad + R"("})", kEngineRefused,
       "request.ping: budget: call CPU backstop passed ("},
      {R"({"type":"stream_next","cursor":"c","pad":")" + pad + R"("})",
       R"({"error":"invalid_arguments: stream_next was refused: call CPU backstop passed ()",
       "request.stream_next: budget: call CPU backstop passed ("},
  };
  for (const Case& c : cases) {
    LowBackstopWorker w(WORKER_TEST_BIN, "30");
    for (int attempt = 1; attempt <= 2; ++attempt) {
      const std::string r = w.client.request(c.request).value_or("");
      EXPECT_EQ(r.substr(0, c.refused.size()), c.refused) << attempt << ": " << r.substr(0, 300);
      const std::string reason = w.worker.take_stderr();
      const std::size_t at = reason.find(c.reason);
      EXPECT_NE(at, std::string::npos) << attempt << ": " << reason;
      if (at == std::string::npos) continue;
      const uint64_t used_ms = std::strtoull(reason.c_str() + at + c.reason.size(), nullptr, 10);
      EXPECT_LT(used_ms, 2 * 30) << attempt << ": " << reason;
    }
    EXPECT_EQ(w.client.request(R"({"type":"dataset_list"})").value_or(""), R"({"datasets":[],"count":0,"bytes":0})");
  }
}

}  // namespace
}  // namespace vorn::testing
