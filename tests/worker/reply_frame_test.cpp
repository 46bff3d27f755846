// Every reply is one JSON frame of at most 67,108,864 bytes, and a request
// whose reply is refused changes nothing. Each request kind is driven to a
// reply one byte under the frame, at it and one byte past it.
#include <algorithm>
#include <numeric>
#include <optional>

#include "worker_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint64_t kCap = 67108864;

std::string too_large(const std::string& what, uint64_t size, const std::string& way_out) {
  return err("result_too_large",
             what + " would hold at least " + std::to_string(size) +
                 " bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- " + way_out);
}

// Compares without printing 64 MB when they differ.
::testing::AssertionResult same(const std::string& reply, const std::string& expected) {
  if (reply == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < reply.size() && at < expected.size() && reply[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "reply of " << reply.size() << " bytes, expected " << expected.size()
                                       << "; they part at byte " << at << ": got '" << reply.substr(at, 120)
                                       << "', expected '" << expected.substr(at, 120) << "'";
}

std::string quoted(std::size_t n) { return "\"" + std::string(n, 'x') + "\""; }

// The three sizes around the frame: one under, at and one past it.
constexpr int kSteps[] = {-1, 0, 1};

class ReplyFrame : public FreshWorkerSuite {};
// Quoting and the dataset bounds.
class ReplyBounds : public FreshWorkerSuite {};

TEST_F(ReplyFrame, LibraryCallAroundTheFrame) {
  // {"result":"<s>"} is 13 bytes and the string.
  for (int d : kSteps) {
    const std::size_t n = kCap - 13 + d;
    const std::string s = quoted(n);
    const std::string r =
        ask(R"({"type":"library_execute","module":"vorn_test","function":"echo","args":[)" + s + "]}");
    if (d <= 0)
      EXPECT_TRUE(same(r, R"({"result":)" + s + "}")) << d;
    else
      EXPECT_EQ(r, too_large("the result", kCap + 1, "ask for a smaller result"));
  }
  // Lists stop as they are written; strings in a list and records too.
  EXPECT_EQ(
      ask(R"({"type":"library_execute","module":"vorn_test","function":"strings","args":[[)" + quoted(kCap) + "]]}"),
      too_large("the result", kCap + 13, "ask for a smaller result"));
  // Changed arguments follow the result in the same frame:
  // {"result":null,"mutated_args":{"0":[<n zeros>],"1":[0]}} is 2n + 46 bytes.
  auto swap_first = [&](std::size_t n) {
    std::string zeros = "[0";
    zeros.reserve(2 * n + 1);
    for (std::size_t i = 1; i < n; ++i) zeros += ",0";
    zeros += "]";
    return ask(R"({"type":"library_execute","module":"vorn_test","function":"swap_first","args":[)" + zeros +
               ",[0]]}");
  };
  const std::string at_cap = swap_first((kCap - 46) / 2);
  EXPECT_EQ(at_cap.size(), kCap);
  EXPECT_EQ(at_cap.substr(at_cap.size() - 12), R"(0],"1":[0]}})");
  // Refused before the first argument is written: its 2n + 6 bytes and the
  // brace closing the changed arguments, after the 30 before them, already
  // pass the frame.
  EXPECT_EQ(swap_first((kCap - 18) / 2), too_large("the result", kCap + 19, "ask for a smaller result"));
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

// A list result is refused before it is written when even its shortest
// text cannot fit: the refusal names the length of the smallest reply it
// could make, {"result":[v,v,...,v]}, closing brace included. One value
// fewer makes a reply of exactly that smallest form, at or under the frame.
TEST_F(ReplyFrame, ListRefusalNamesTheLeastReply) {
  struct Case {
    const char* function;
    const char* extra_args;  // after the list
    std::string value;       // the shortest text of each value
  };
  const Case cases[] = {{"scale", ",1", "0.0"}, {"ints", "", "0"}};
  for (const Case& c : cases) {
    // {"result":[ is 11 bytes, ]} 2; n values and n - 1 commas between them.
    auto least_reply = [&](uint64_t n) { return 11 + n * c.value.size() + (n - 1) + 2; };
    uint64_t n = 1;
    while (least_reply(n + 1) <= kCap) ++n;  // the most values that fit
    auto call = [&](uint64_t count) {
      std::string zeros = "[0";
      zeros.reserve(2 * count + 1);
      for (uint64_t i = 1; i < count; ++i) zeros += ",0";
      zeros += "]";
      return ask(R"({"type":"library_execute","module":"vorn_test","function":")" + std::string(c.function) +
                 R"(","args":[)" + zeros + c.extra_args + "]}");
    };
    const std::string fits = call(n);
    EXPECT_EQ(fits.size(), least_reply(n)) << c.function;
    EXPECT_EQ(fits.substr(fits.size() - c.value.size() - 2), c.value + "]}") << c.function;
    for (uint64_t more : {uint64_t{1}, uint64_t{2}})
      EXPECT_EQ(call(n + more), too_large("the result", least_reply(n + more), "ask for a smaller result"))
          << c.function << " " << n + more;
  }
}

TEST_F(ReplyFrame, BatchAroundTheFrame) {
  const std::string head = R"({"results":[{"result":)";
  const std::string tail = R"(}],"count":1,"ok":1,"failed":0,"stopped_early":false})";
  for (int d : kSteps) {
    const std::string s = quoted(kCap - head.size() - tail.size() - 2 + d);
    const std::string r =
        ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"echo","args":[)" + s + "]}]}");
    if (d <= 0)
      EXPECT_TRUE(same(r, head + s + tail)) << d;
    else
      EXPECT_EQ(r, too_large("the batch reply", kCap + 1,
                             "split the batch, or set budget.max_result_bytes to stop it early"));
  }
}

TEST_F(ReplyFrame, PipelineAroundTheFrame) {
  // The string is the first node's result; the second node's result (0)
  // ends the pipeline, so the string is written once.
  auto request = [](const std::string& s) {
    return R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"echo","args":[)" + s +
           R"(]},{"module":"vorn_test","function":"zero"}]})";
  };
  auto expected = [](const std::string& s, const std::string& hash) {
    return R"({"result":0,"results":[)" + s +
           R"(,0],"lineage":[{"index":0,"module":"vorn_test","function":"echo","ok":true},)"
           R"({"index":1,"module":"vorn_test","function":"zero","ok":true}],"plan_hash":")" +
           hash + R"(","nodes":2,"ok":2,"failed":0})";
  };
  auto hash_of = [](const std::string& r) {
    const std::string key = "\"plan_hash\":\"";
    auto p = r.rfind(key);
    if (p == std::string::npos) return std::string();
    p += key.size();
    return r.substr(p, r.find('"', p) - p);
  };
  const std::string small = ask(request("\"a\""));
  const std::string hash = hash_of(small);
  ASSERT_FALSE(hash.empty()) << small;
  ASSERT_EQ(small, expected("\"a\"", hash));
  const std::size_t overhead = small.size() - 3;
  for (int d : kSteps) {
    const std::string s = quoted(kCap - overhead - 2 + d);
    const std::string r = ask(request(s));
    if (d <= 0)
      EXPECT_TRUE(same(r, expected(s, hash_of(r)))) << d;
    else
      EXPECT_EQ(r, too_large("the pipeline reply", kCap + 1,
                             "split the pipeline, or end it with a node that reduces the result"));
  }
}

// A row straddling the frame: the cursor moves only when the chunk is sent.
TEST_F(ReplyFrame, StreamChunkAroundTheFrame) {
  const std::string head = R"({"chunk":[)";
  const std::string tail = R"(],"rows":1,"position":1,"remaining":0,"done":true})";
  const std::size_t fits = kCap - head.size() - tail.size() - 2;
  int number = 0;
  // One under, at, one past, and the far end of the sizes that once answered
  // an empty frame and lost the row.
  for (std::size_t n : {fits - 1, fits, fits + 1, fits + 50, fits + 51}) {
    ++number;
    const std::string handle = "ds_" + std::to_string(number), cursor = "st_" + std::to_string(number);
    const std::string row = quoted(n);
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":[)" + row + "]}").substr(0, 12 + handle.size()),
              R"({"handle":")" + handle + "\"");
    ASSERT_EQ(
        ask(R"({"type":"stream_open","handle":")" + handle + "\"}"),
        R"({"cursor":")" + cursor + R"(","handle":")" + handle + R"(","total":1,"remaining":1,"chunk_rows":1024})");
    const std::string next = R"({"type":"stream_next","cursor":")" + cursor + "\"}";
    if (n <= fits) {
      EXPECT_TRUE(same(ask(next), head + row + tail)) << n;
      EXPECT_EQ(ask(next), R"({"chunk":[],"rows":0,"position":1,"remaining":0,"done":true})");
    } else {
      // The size reached: the tail is not written once the row has passed.
      const std::size_t reached = head.size() + row.size() + (head.size() + row.size() <= kCap ? tail.size() : 0);
      const std::string refused = too_large("the chunk", reached, "ask for fewer rows with max_rows");
      EXPECT_EQ(ask(next), refused) << n;
      // Still at the row: asked again, the same answer, never "done".
      EXPECT_EQ(ask(next), refused) << n;
    }
    EXPECT_EQ(ask(R"({"type":"stream_close","cursor":")" + cursor + "\"}"), R"({"closed":true,"count":0})");
    EXPECT_EQ(ask(R"({"type":"dataset_close","handle":")" + handle + "\"}"), R"({"closed":true,"count":0})");
  }
}

// Errors quote at most the first 256 bytes of a name, handle or cursor (the
// names known are ranked by the name's first bytes).
TEST_F(ReplyBounds, ErrorsQuoteAShortPrefix) {
  const std::string name(34000000, 'n');
  const std::string shown = std::string(256, 'n') + "... (34000000 bytes)";
  EXPECT_EQ(ask(R"({"type":"library_execute","module":")" + name + R"(","function":"f","args":[]})"),
            err("module_not_registered",
                "Module '" + shown + "' is not registered in the executable Vorn runtime inventory.",
                "'" + shown + "'; known modules: vorn_test"));
  EXPECT_EQ(ask(R"({"type":"library_execute","module":"vorn_test","function":")" + name + R"(","args":[]})"),
            err("function_not_registered", "Function '" + shown + "' is not registered for module vorn_test.",
                "'" + shown + "'; nearest known functions of vorn_test (10 of 37): nan_list, nan_from, push_nan, "
                              "add_int, negate, ints, strings, int_matrix, spend, underpaid"));
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":")" + name + "\"}"),
            err("dataset_not_found", "no resident dataset for handle " + shown + "."));
  EXPECT_EQ(ask(R"({"type":"stream_open","handle":")" + name + "\"}"),
            err("dataset_not_found", "no resident dataset for handle " + shown + "."));
  EXPECT_EQ(ask(R"({"type":"stream_next","cursor":")" + name + "\"}"),
            err("cursor_not_found", "no open cursor " + shown + "."));
  EXPECT_EQ(ask(R"({"type":"stream_close","cursor":")" + name + "\"}"),
            err("cursor_not_found", "no open cursor " + shown + "."));
  // Names of ordinary length are quoted whole.
  EXPECT_EQ(ask(R"({"type":"stream_next","cursor":"st_9"})"), err("cursor_not_found", "no open cursor st_9."));
}

std::string name_refused(std::size_t bytes) {
  return err("invalid_arguments",
             "dataset_open's name holds " + std::to_string(bytes) + " bytes; a name may hold at most 1024.");
}

// A name is at most 1,024 bytes: a refused open stores nothing, and the
// list always answers.
TEST_F(ReplyBounds, DatasetNamesAreBounded) {
  const std::string at_limit(1024, 'n');
  EXPECT_EQ(ask(R"({"type":"dataset_open","name":")" + at_limit + R"(","value":[1]})"),
            R"({"handle":"ds_1","name":")" + at_limit + R"(","bytes":3,"count":1})");
  EXPECT_EQ(ask(R"({"type":"dataset_open","name":")" + at_limit + R"(n","value":[1]})"), name_refused(1025));
  // The name that once answered an empty frame and was stored anyway.
  EXPECT_EQ(ask(R"({"type":"dataset_open","name":")" + std::string(67108830, 'n') + R"(","value":[1]})"),
            name_refused(67108830));
  const std::string list =
      R"({"datasets":[{"handle":"ds_1","name":")" + at_limit + R"(","bytes":3}],"count":1,"bytes":3})";
  // Ten 60 MB names: none stored, the list answers as before.
  const std::string sixty(60000002, 'n');
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(ask(R"({"type":"dataset_open","name":")" + sixty + R"(","value":[1]})"), name_refused(60000002));
  EXPECT_EQ(ask(R"({"type":"dataset_list"})"), list);
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":[2]})"), R"({"handle":"ds_2","name":"","bytes":3,"count":2})");
}

// The longest list there can be: 10,000 datasets, each named with 1,024
// bytes that escape to six each, still answers within the frame.
TEST_F(ReplyBounds, LongestDatasetListFits) {
  std::string name;
  for (int i = 0; i < 1024; ++i) name += "\\u0001";
  const std::string open = R"({"type":"dataset_open","name":")" + name + R"(","value":[1]})";
  for (int i = 1; i <= 10000; ++i) {
    const std::string r = ask(open);
    ASSERT_EQ(r.substr(0, 11), R"({"handle":")") << i << ": " << r.substr(0, 200);
  }
  EXPECT_EQ(ask(open), err("dataset_capacity_exceeded",
                           "resident datasets number 10000, the most that may be open at once; close a handle first."));
  const std::string list = ask(R"({"type":"dataset_list"})");
  const std::string entry_tail = R"(","bytes":3})";
  std::size_t expected = std::string(R"({"datasets":[],"count":10000,"bytes":30000})").size() + 9999;
  for (int i = 1; i <= 10000; ++i)
    expected += std::string(R"({"handle":"ds_)").size() + std::to_string(i).size() +
                std::string(R"(","name":")").size() + name.size() + entry_tail.size();
  EXPECT_EQ(list.size(), expected);
  EXPECT_LE(list.size(), kCap);
  EXPECT_EQ(list.substr(list.size() - 31), R"(}],"count":10000,"bytes":30000})");
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":"ds_1"})"), R"({"closed":true,"count":9999})");
  EXPECT_EQ(ask(open).substr(0, 20), R"({"handle":"ds_10001")");
}

// Names count toward the 536,870,912 resident bytes.
TEST_F(ReplyBounds, NamesCountTowardTheResidentLimit) {
  const std::size_t half = 536870912 / 2;
  const std::string name(1024, 'n');
  std::string r = ask(R"({"type":"dataset_open","name":")" + name + R"(","value":)" + quoted(half - 2) + "}");
  ASSERT_EQ(r.substr(0, 17), R"({"handle":"ds_1",)") << r.substr(0, 100);
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":)" + quoted(half - 1024 - 2 + 1) + "}"),
            err("dataset_capacity_exceeded", "resident datasets would exceed 536870912 bytes; close a handle first."));
  r = ask(R"({"type":"dataset_open","value":)" + quoted(half - 1024 - 2) + "}");
  EXPECT_EQ(r, R"({"handle":"ds_2","name":"","bytes":268434432,"count":2})");
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":[]})"),
            err("dataset_capacity_exceeded", "resident datasets would exceed 536870912 bytes; close a handle first."));
}

std::string short_too_large(uint64_t size) {
  return R"({"error":"result_too_large","message":"the reply would hold at least )" + std::to_string(size) +
         R"( bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- ask for a smaller result"})";
}

// The engines echo a scenario's name: the gate holds their replies too.
TEST_F(ReplyFrame, EngineAroundTheFrame) {
  auto request = [](const std::string& name) {
    return R"({"engine_type":"scenario","runs":1,"scenario_config":{"scenarios":[{"name":")" + name + R"("}]}})";
  };
  const std::string small = ask(request("Q"));
  ASSERT_EQ(std::count(small.begin(), small.end(), 'Q'), 1) << small;
  const std::size_t at = small.find('Q');
  for (int d : kSteps) {
    const std::string name(kCap - (small.size() - 1) + d, 'n');
    const std::string r = ask(request(name));
    if (d <= 0)
      EXPECT_TRUE(same(r, small.substr(0, at) + name + small.substr(at + 1))) << d;
    else
      EXPECT_EQ(r, short_too_large(kCap + 1));
  }
}

// A column-rank batch of two kinds of answer, counted to reach each size.
TEST_F(ReplyFrame, ColumnRankBatchAroundTheFrame) {
  ASSERT_EQ(ask(R"({"type":"column_rank_init","entries":[{"column":"unit_price","role_id":3}]})"),
            R"({"status":"ok","count":1})");
  auto one = [&](const std::string& item) {
    const std::string r = ask(R"({"type":"column_rank_batch","requests":[)" + item + "]}");
    return r.substr(12, r.size() - 14);  // inside {"results":[...]}
  };
  const std::string none_item = "{}";
  const std::string none = one(none_item);
  ASSERT_EQ(none, R"({"ranked":[],"ambiguous":false,"gap":0.0,"error":"no candidates"})");
  // A ranked answer whose length (with its comma) shares no factor with the other's.
  const std::string ranked_item = R"({"hint":"xyz","role_id":0,"top_k":1,"candidate_ids":[0]})";
  const std::string ranked = one(ranked_item);
  ASSERT_EQ(ranked.substr(0, 17), R"({"ranked":[{"id":)") << ranked;
  const uint64_t a = none.size() + 1, b = ranked.size() + 1;  // each with its comma
  ASSERT_EQ(std::gcd(a, b), 1u) << ranked;
  for (int d : kSteps) {
    // {"results":[ ... ]} with one comma fewer than items.
    const uint64_t inside = kCap + d - 14 + 1;
    uint64_t k_ranked = 0;
    while ((inside - k_ranked * b) % a != 0) ++k_ranked;
    const uint64_t k_none = (inside - k_ranked * b) / a;
    std::string items, replies;
    for (uint64_t i = 0; i < k_none + k_ranked; ++i) {
      items += (i ? "," : "") + (i < k_ranked ? ranked_item : none_item);
      replies += (i ? "," : "") + (i < k_ranked ? ranked : none);
    }
    const std::string r = ask(R"({"type":"column_rank_batch","requests":[)" + items + "]}");
    if (d <= 0)
      EXPECT_TRUE(same(r, R"({"results":[)" + replies + "]}")) << d;
    else
      EXPECT_EQ(r, short_too_large(kCap + 1));
  }
  // The table is as it was.
  EXPECT_EQ(one(ranked_item), ranked);
}

// Results of the library's generators: past the frame they are refused, not
// cut, and the encoder stops once the reply passes the cap (a 650 MB reply
// is never built); a million values still answer whole.
struct Generator {
  const char* worker;
  const char* module;
  const char* function;
  std::string past, million;  // the args
};

std::string zeros(std::size_t n) {
  std::string s = "[0";
  for (std::size_t i = 1; i < n; ++i) s += ",0";
  return s + "]";
}
std::string pagerank_args(std::size_t nodes) {
  return "[" + zeros(nodes + 1) + ",[],[]," + std::to_string(nodes) + ",0.85,1,1e-12,false]";
}
std::string items() { return "[[0.1234567890123456,0.2345678901234567,0.3456789012345678]"; }

std::size_t commas(const std::string& r) { return static_cast<std::size_t>(std::count(r.begin(), r.end(), ',')); }

TEST(LibraryResultFrame, GeneratorsPastTheFrameAreRefused) {
  const Generator generators[] = {
      {WORKER_S010_BIN, "graph_analytics.centrality", "graph_pagerank", pagerank_args(4194304), pagerank_args(1000000)},
      {WORKER_S021_BIN, "signal_processing", "hann_window", "[4194304]", "[1000000]"},
      {WORKER_S021_BIN, "signal_processing", "hann_window", "[33554432]", "[1000000]"},
      {WORKER_S023_BIN, "tensor", "linspace", "[0,1,4000000]", "[0,1,1000000]"},
      {WORKER_S023_BIN, "tensor", "full", "[4000000,0.1234567891234567]", "[1000000,0.1234567891234567]"},
      {WORKER_S002_BIN, "chaos", "logistic_map", "[3.9,0.1,4000000]", "[3.9,0.1,1000000]"},
      {WORKER_S017_BIN, "pde", "gaussian_initial", "[4000000,0.5,0.1]", "[1000000,0.5,0.1]"},
      {WORKER_S020_BIN, "sampling", "halton_sequence", "[4000000,3]", "[1000000,3]"},
      {WORKER_S019_BIN, "random_utils", "random_permutation", "[10000000]", "[1000000]"},
      {WORKER_S019_BIN, "random_utils", "random_bootstrap", items() + ",4000000]", items() + ",1000000]"},
  };
  for (const Generator& g : generators) {
    WorkerProcess worker(g.worker);
    Client client = worker.connect();
    auto call = [&](const std::string& args) {
      auto r = client.request(std::string(R"({"type":"library_execute","module":")") + g.module + R"(","function":")" +
                              g.function + R"(","args":)" + args + "}");
      return r ? *r : std::string("<connection closed>");
    };
    const std::string what = std::string(g.module) + "." + g.function;
    const std::string past = call(g.past);
    const std::string head = R"({"error":"result_too_large: the result would hold at least )";
    ASSERT_EQ(past.substr(0, head.size()), head) << what << ": " << past.substr(0, 300);
    EXPECT_GT(std::stoull(past.substr(head.size())), kCap) << what;
    EXPECT_NE(past.find(" bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- ask for a "
                        "smaller result\""),
              std::string::npos)
        << what << ": " << past;
    const std::string whole = call(g.million);
    EXPECT_EQ(whole.substr(0, 10), R"({"result":)") << what << ": " << whole.substr(0, 300);
    EXPECT_LE(whole.size(), kCap) << what;
    // A million values and a few fields of a record.
    EXPECT_GE(commas(whole), 999999u) << what;
    EXPECT_LE(commas(whole), 1000050u) << what;
    // The refused reply was never held whole: far less than its 81 to 650 MB.
    EXPECT_LT(status_kib(worker.pid, "VmHWM:"), 1 << 20) << what;
  }
}

}  // namespace
}  // namespace vorn::testing
