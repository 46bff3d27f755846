// Limits on a real worker: requests nested 100,000 levels deep for every
// request kind, a batch whose replies would grow without bound, and a client
// that vanishes while a large reply is on its way. After each the worker
// answers ping and the datasets opened before are intact.
// Settings hold plain decimal numbers within their range, or the worker
// does not start.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "worker_fixture.h"

namespace vorn::testing {
namespace {

constexpr int kDepth = 100000;

std::string nested(char open, char close, const std::string& inner = "") {
  return std::string(kDepth, open) + inner + std::string(kDepth, close);
}

std::string head(const std::string& s, const std::string& expected_start) {
  return s.substr(0, expected_start.size());
}

// A deep chain of objects: {"a":{"a":...1...}}.
std::string nested_objects() {
  std::string s;
  s.reserve(kDepth * 6);
  for (int i = 0; i < kDepth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(kDepth, '}');
  return s;
}

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    worker_ = std::make_unique<WorkerProcess>(WORKER_TEST_BIN);
    client_ = std::make_unique<Client>(worker_->connect());
    ASSERT_EQ(ask(R"({"type":"dataset_open","name":"keep","value":[1,2,3]})"),
              R"({"handle":"ds_1","name":"keep","bytes":7,"count":1})");
    std::string big = "[";
    for (int i = 0; i < kBigRows; ++i) big += (i ? "," : "") + std::to_string(i);
    big += "]";
    std::string r = ask(R"({"type":"dataset_open","name":"big","value":)" + big + "}");
    const std::string opened = R"({"handle":"ds_2","name":"big","bytes":)";
    ASSERT_EQ(head(r, opened), opened) << r.substr(0, 200);
    listing_ = ask(R"({"type":"dataset_list"})");
  }
  static void TearDownTestSuite() {
    client_.reset();
    worker_.reset();
  }
  static std::string ask(const std::string& request) {
    auto r = client_->request(request);
    return r ? *r : std::string("<connection closed>");
  }
  static void reconnect() {
    client_->close();
    client_ = std::make_unique<Client>(worker_->connect());
  }
  // The worker is up, answers ping and holds exactly the datasets of set-up,
  // with their contents.
  static void expect_intact(const std::string& after) {
    ASSERT_TRUE(worker_->running()) << after;
    EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})") << after;
    EXPECT_EQ(ask(R"({"type":"dataset_list"})"), listing_) << after;
    EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"ints","args":["@ds_1"]}]})"),
              R"({"results":[{"result":[1,2,3]}],"count":1,"ok":1,"failed":0,"stopped_early":false})")
        << after;
  }

  static constexpr int kBigRows = 200000;
  static inline std::unique_ptr<WorkerProcess> worker_;
  static inline std::unique_ptr<Client> client_;
  static inline std::string listing_;
};

TEST_F(Limits, DeepNestingInEveryRequestKind) {
  const std::string arrays = nested('[', ']');
  const std::string objects = nested_objects();
  const std::string item = R"({"module":"vorn_test","function":"strings","args":[)" + arrays + "]}";
  const std::string requests[] = {
      arrays,
      objects,
      R"({"engine_type":"monte_carlo","runs":1,"variables":)" + arrays + "}",
      R"({"engine_type":"scenario","runs":1,"scenario_config":)" + objects + "}",
      R"({"engine_type":"column_profile","columns":)" + objects + "}",
      R"({"engine_type":"decision_tree","decision_tree_config":{"root":)" + objects + "}}",
      R"({"type":"library_execute","module":"vorn_test","function":"matrix","args":[)" + arrays + "]}",
      R"({"type":"library_execute","module":"vorn_test","function":"bag_echo","args":[)" + objects + "]}",
      R"({"type":"library_execute","module":"vorn_test","function":"add","args":)" + arrays + "}",
      R"({"type":"batch_execute","requests":)" + arrays + "}",
      R"({"type":"batch_execute","requests":[)" + item + "," + item + "]}",
      R"({"type":"pipeline_execute","nodes":)" + arrays + "}",
      R"({"type":"pipeline_execute","nodes":[)" + item + R"(,{"module":"vorn_test","function":"strings","args":["$0"]}]})",
      R"({"type":"query_execute","columns":["a"],"rows":[[1]],"ops":)" + arrays + "}",
      R"({"type":"query_execute","columns":["a"],"rows":[[1]],"ops":[{"op":"filter","predicate":)" + objects + "}]}",
      R"({"type":"query_execute","columns":["a"],"rows":[)" + arrays + "]}",
      R"({"type":"column_rank_init","entries":)" + arrays + "}",
      R"({"type":"column_rank_batch","requests":)" + arrays + "}",
      R"({"type":"stream_open","handle":)" + objects + "}",
  };
  for (const auto& request : requests) {
    const std::string label = request.substr(0, 80);
    std::string reply = ask(request);
    EXPECT_EQ(head(reply, "{\""), "{\"") << label << " -> " << reply.substr(0, 200);
    expect_intact(label);
  }
  // A deep dataset can be opened, streamed and closed like any other.
  std::string opened = ask(R"({"type":"dataset_open","name":"deep","value":)" + arrays + "}");
  ASSERT_EQ(opened, R"({"handle":"ds_3","name":"deep","bytes":200000,"count":3})") << opened.substr(0, 200);
  EXPECT_EQ(ask(R"({"type":"stream_open","handle":"ds_3","chunk_rows":1})"),
            R"({"cursor":"st_1","handle":"ds_3","total":1,"remaining":1,"chunk_rows":1})");
  EXPECT_EQ(ask(R"({"type":"stream_next","cursor":"st_1"})"),
            R"({"chunk":[)" + arrays.substr(1, arrays.size() - 2) + R"(],"rows":1,"position":1,"remaining":0,"done":true})");
  EXPECT_EQ(ask(R"({"type":"stream_close","cursor":"st_1"})"), R"({"closed":true,"count":0})");
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":"ds_3"})"), R"({"closed":true,"count":2})");
  expect_intact("deep dataset");
}

// Items of a few megabytes each, a thousand of them: the byte budget stops
// the batch after the item that crosses it.
TEST_F(Limits, BatchStopsPastItsByteBudget) {
  std::string item = R"({"module":"vorn_test","function":"scale","args":["@ds_2",1]})";
  std::string items;
  for (int i = 0; i < 1000; ++i) items += (i ? "," : "") + item;
  std::string reply =
      ask(R"({"type":"batch_execute","budget":{"max_result_bytes":5000000},"requests":[)" + items + "]}");
  const std::string stopped = R"({"error":"budget_exceeded: max_result_bytes exhausted",)";
  ASSERT_EQ(head(reply, stopped), stopped) << reply.substr(0, 200);
  auto begin = reply.find(R"("partial":[)");
  auto end = reply.find(R"(],"consumed":)");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string partial = reply.substr(begin + 11, end - begin - 11);
  std::string first = partial.substr(0, partial.find("]}") + 2);
  ASSERT_EQ(head(first, R"({"result":[0.0,)"), R"({"result":[0.0,)");
  std::size_t ops = (partial.size() + 1) / (first.size() + 1);
  EXPECT_EQ(partial.size(), ops * first.size() + ops - 1);
  EXPECT_GE(ops * first.size(), 5000000u);
  EXPECT_LT((ops - 1) * first.size(), 5000000u);
  EXPECT_NE(reply.find(R"(,"ops":)" + std::to_string(ops) + R"(,"result_bytes":)" +
                       std::to_string(ops * first.size()) + "}}"),
            std::string::npos)
      << reply.substr(end, 200);
  expect_intact("byte budget");
}

// The client reads the start of a reply of several megabytes (more than the
// socket buffers hold) and leaves; the worker loses that connection only.
TEST_F(Limits, ClientVanishesMidReply) {
  std::string item = R"({"module":"vorn_test","function":"scale","args":["@ds_2",1]})";
  std::string items;
  for (int i = 0; i < 4; ++i) items += (i ? "," : "") + item;
  const std::string request = R"({"type":"batch_execute","requests":[)" + items + "]}";
  for (std::size_t read_before_leaving : {std::size_t{0}, std::size_t{4}, std::size_t{1} << 16}) {
    client_->close();
    {
      Client c = worker_->connect();
      auto n = static_cast<uint32_t>(request.size());
      const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                              static_cast<char>(n)};
      ASSERT_TRUE(c.send_raw(std::string_view(header, 4)));
      ASSERT_TRUE(c.send_raw(request));
      std::string got(read_before_leaving, '\0');
      std::size_t have = 0;
      while (have < got.size()) {
        ssize_t r = ::recv(c.fd, got.data() + have, got.size() - have, 0);
        ASSERT_GT(r, 0);
        have += static_cast<std::size_t>(r);
      }
    }
    client_ = std::make_unique<Client>(worker_->connect());
    expect_intact("vanished after " + std::to_string(read_before_leaving) + " bytes");
  }
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS:"); }

// 10,000 mixed requests on one worker: once warm, resident memory stays flat.
TEST(Memory, MixedRequestsKeepResidentMemoryFlat) {
  // Freed blocks must go back to the allocator, not into the sanitizer's
  // quarantine, for the measure to mean anything.
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
  WorkerProcess w(WORKER_TEST_BIN);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  Client c = w.connect();
  const std::string mix[] = {
      R"({"type":"ping"})",
      R"({"type":"library_execute","module":"vorn_test","function":"scale","args":[[1,2,3,4,5,6,7,8],2.5]})",
      R"({"type":"library_execute","module":"vorn_test","function":"bag_echo","args":[{"v":["x",[1,2],{"v":[1,2]},[{"v":[3,4]}],7,0.5,true]}]})",
      R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"add","args":[1,2]},{"module":"zz","function":"f"}]})",
      R"({"type":"pipeline_execute","nodes":[{"module":"vorn_test","function":"scale","args":[[1,2],2]},{"module":"vorn_test","function":"scale","args":["$0",3]}]})",
      R"({"type":"dataset_open","value":[1,2,3,4,5,6,7,8,9,10]})",
      R"({"type":"query_execute","columns":["a","b"],"rows":[[3,1],[1,2],[2,3]],"ops":[{"op":"sort","by":"a"},{"op":"aggregate","by":"b","agg":"sum","value":"a"}]})",
      R"({"type":"qwen3_decode_open","checkpoint_dir":"/nonexistent","prompt_token_ids":[1],"max_new_tokens":1})",
      R"({"engine_type":"monte_carlo","runs":200,"seed":5,"variables":[{"name":"x","distribution":"normal","params":{"mean":0,"std":1}}],"objective_function":"x*2"})",
      R"({"engine_type":"column_rank","hint_words":["price"],"candidates":[{"column":"unit_price"},{"column":"qty"}]})",
  };
  auto run = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string& req = mix[static_cast<std::size_t>(i) % std::size(mix)];
      auto r = c.request(req);
      ASSERT_TRUE(r) << i;
      if (req.find("dataset_open") != std::string::npos) {
        // Close what was opened, and stream it first.
        std::string h = r->substr(11, r->find('"', 11) - 11);
        auto s = c.request(R"({"type":"stream_open","handle":")" + h + R"(","chunk_rows":4})");
        ASSERT_TRUE(s);
        std::string cur = s->substr(11, s->find('"', 11) - 11);
        c.request(R"({"type":"stream_next","cursor":")" + cur + "\"}");
        c.request(R"({"type":"stream_close","cursor":")" + cur + "\"}");
        c.request(R"({"type":"dataset_close","handle":")" + h + "\"}");
      }
    }
  };
  run(0, 2000);
  long warm = resident_kib(w.pid);
  run(2000, 10000);
  long after = resident_kib(w.pid);
  std::cout << "[ memory   ] worker resident after 2,000 requests: " << warm << " KiB; after 10,000: " << after
            << " KiB\n";
  ASSERT_GT(warm, 0);
  EXPECT_LT(after - warm, 32 * 1024) << "resident memory grew by " << (after - warm) << " KiB";
  EXPECT_EQ(c.request(R"({"type":"dataset_list"})"),
            std::optional<std::string>(R"({"datasets":[],"count":0,"bytes":0})"));
}

// n rows of n copies of `digit`: a square matrix's text without its brackets.
std::string square_rows(int n, char digit) {
  std::string row(2 * static_cast<std::size_t>(n) + 1, ',');
  row.front() = '[';
  for (std::size_t i = 1; i < row.size(); i += 2) row[i] = digit;
  row.back() = ']';
  std::string rows;
  rows.reserve(static_cast<std::size_t>(n) * (row.size() + 1));
  for (int i = 0; i < n; ++i) {
    if (i) rows += ',';
    rows += row;
  }
  return rows;
}

// After a large call, a worker left idle holds what it keeps plus the
// slack: the pages the call freed are handed back once no frame comes. The
// frame's buffer stays through the pause, for a large request to come, and
// a small request frees it (on a thread of its own, so within moments).
TEST(Memory, IdleAfterALargeCallHoldsItsBound) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator keeps what is freed, and their shadow what it covered (the stress "
                  "sweep's idle checks hold the release build to the bound)";
#endif
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
  WorkerProcess w(WORKER_TEST_BIN);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  Client c = w.connect();
  ASSERT_TRUE(c.request(R"({"type":"ping"})"));
  const long fresh = resident_kib(w.pid);
  // 6,000 rows of 6,000 values: a 72 MB request (a frame past the slack),
  // 288 MB decoded (on the pool's threads), and a reply past the frame cap.
  const std::string large = R"({"type":"library_execute","module":"vorn_test","function":"matrix","args":[[)" +
                            square_rows(6'000, '0') + "]]}";
  const long frame_kib = static_cast<long>(large.size() >> 10);
  for (int round = 0; round < 2; ++round) {
    auto r = c.request(large);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 27), R"({"error":"result_too_large:)");
    r.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long idle = resident_kib(w.pid);
    EXPECT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})"));
    long after = resident_kib(w.pid);
    for (int i = 0; i < 100 && after - fresh >= 64 * 1024; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      after = resident_kib(w.pid);
    }
    std::cout << "[ memory   ] worker resident fresh: " << fresh << " KiB; idle after the call: " << idle
              << " KiB; after a small request: " << after << " KiB\n";
    ASSERT_GT(fresh, 0);
    EXPECT_LT(idle - fresh, frame_kib + 64 * 1024)
        << "an idle worker holds " << (idle - fresh) << " KiB past a fresh one";
    EXPECT_LT(after - fresh, 64 * 1024) << "after a small request the worker holds " << (after - fresh)
                                        << " KiB past a fresh one";
  }
}

// A small request right after a large call, with no pause between them:
// once it is answered, the worker holds no more than a fresh one and the
// slack, as it would once idle, while the next request is read.
// kalman.mat_scale of 7,000 x 7,000 ones is a 98 MB request, 392 MB decoded
// (on the pool's threads) and a reply past the frame cap.
TEST(Memory, ASmallRequestAfterALargeCallFindsTheWorkerWithinItsBound) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator keeps what is freed, and their shadow what it covered";
#endif
  WorkerProcess w(WORKER_S012_BIN);
  Client c = w.connect();
  ASSERT_TRUE(c.request(R"({"type":"ping"})"));
  const long fresh = resident_kib(w.pid);
  const std::string large = R"({"type":"library_execute","module":"kalman","function":"mat_scale","args":[[)" +
                            square_rows(7'000, '1') + "],2]}";
  const std::string small =
      R"({"type":"library_execute","module":"kalman","function":"mat_mul","args":[[[1,2],[3,4]],[[5,6],[7,8]]]})";
  for (const char* next : {R"({"type":"ping"})", small.c_str()}) {
    auto r = c.request(large);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(0, 27), R"({"error":"result_too_large:)");
    ASSERT_TRUE(c.request(next));
    // The hand-back after the small request is made before this one is read.
    EXPECT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})"));
    const long after = resident_kib(w.pid);
    std::cout << "[ memory   ] worker resident fresh: " << fresh << " KiB; after " << next << ": " << after
              << " KiB\n";
    EXPECT_LT(after - fresh, 64 * 1024) << "after " << next << " the worker holds " << (after - fresh)
                                        << " KiB past a fresh one";
  }
}

// A dataset of `rows` rows of five numbers: g below 1,000,000 (about 950,000
// groups in 3,000,000 rows), h below 1,000, and three with decimals.
std::string five_column_rows(int rows) {
  std::string text = R"({"columns":["g","h","x","y","z"],"rows":[)";
  text.reserve(static_cast<std::size_t>(rows) * 56 + 64);
  uint64_t s = 88172645463325252u;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<unsigned>(s >> 20);
  };
  char row[96];
  for (int i = 0; i < rows; ++i) {
    const unsigned g = next() % 1000000, h = next() % 1000, xi = next() % 100000, xf = next() % 1000000,
                   y = next() % 1000000000, zi = next() % 1000000, zf = next() % 1000;
    const int n =
        std::snprintf(row, sizeof row, "%s[%u,%u,%u.%06u,0.%09u,%u.%03u]", i ? "," : "", g, h, xi, xf, y, zi, zf);
    text.append(row, static_cast<std::size_t>(n));
  }
  return text + "]}";
}

// A group-by over a resident dataset of 3,000,000 rows, its request padded
// past 1 MiB (under the larger query memory bound), then a small request,
// at once or after a pause: the worker then holds its resident state plus
// the slack. The resident state is the dataset's text and name and the
// table the query keeps beside it, a 64-bit float a cell and a bit for
// whether it is null.
TEST(Memory, ASmallRequestAfterALargeGroupByLeavesTheResidentStateAndTheSlack) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator keeps what is freed, and their shadow what it covered";
#endif
  constexpr long kRows = 3'000'000, kColumns = 5;
  const std::string value = five_column_rows(kRows);
  const long table = kRows * kColumns * 8 + kColumns * ((kRows + 7) / 8);
  const long state_kib = (static_cast<long>(value.size()) + 1 + table) >> 10;
  const std::string group_by =
      R"({"type":"query_execute","dataset":"ds_1","columns":["g","h","x","y","z"],"ops":[{"op":"aggregate","by":"g",)"
      R"("aggs":[{"agg":"sum","value":"x"},{"agg":"avg","value":"y"}]}])" +
      std::string(std::size_t{1} << 20, ' ') + "}";
  for (const int pause_ms : {0, 50}) {
    WorkerProcess w(WORKER_TEST_BIN);
    Client c = w.connect();
    auto r = c.request(R"({"type":"dataset_open","name":"t","value":)" + value + "}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->substr(0, 16), R"({"handle":"ds_1")") << r->substr(0, 200);
    r = c.request(group_by);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->substr(0, 10), R"({"result":)") << r->substr(0, 200);
    r.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    EXPECT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})"));
    // The hand-back after the first ping is made before this one is read;
    // what it frees aside goes within moments.
    EXPECT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})"));
    long after = resident_kib(w.pid);
    for (int i = 0; i < 100 && after - state_kib > 64 * 1024; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      after = resident_kib(w.pid);
    }
    std::cout << "[ memory   ] resident state " << state_kib << " KiB; after the group-by and a ping (pause "
              << pause_ms << " ms): " << after << " KiB\n";
    EXPECT_LE(after - state_kib, 64 * 1024) << "after a pause of " << pause_ms << " ms and a ping the worker holds "
                                            << (after - state_kib) << " KiB past its resident state";
  }
}

std::string too_large(const std::string& what, uint64_t size, const std::string& way_out) {
  return err("result_too_large", what + " would hold at least " + std::to_string(size) +
                                     " bytes; a reply may hold at most 67108864 (the transport frame cap is 64 MB) -- " +
                                     way_out);
}

// Replies that grow with their items stop at the 64 MB frame cap: the worker
// answers result_too_large naming the size reached and the cap, without ever
// holding the whole reply, and keeps serving.
class FrameCap : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_ = std::make_unique<WorkerProcess>(WORKER_TEST_BIN);
    client_ = std::make_unique<Client>(worker_->connect());
    std::string rows = "[";
    for (int i = 0; i < kRows; ++i) rows += (i ? "," : "") + std::to_string(i);
    rows += "]";
    ASSERT_EQ(ask(R"({"type":"dataset_open","value":)" + rows + "}").substr(0, 17), R"({"handle":"ds_1",)");
    // One item's reply: {"result":[0.0,1.0,...]}.
    item_reply_ = R"({"result":[)";
    for (int i = 0; i < kRows; ++i) item_reply_ += (i ? "," : "") + std::to_string(i) + ".0";
    item_reply_ += "]}";
  }
  std::string ask(const std::string& request) {
    auto r = client_->request(request);
    return r ? *r : std::string("<connection closed>");
  }
  // The size of n comma-separated item replies inside brackets.
  uint64_t list_bytes(uint64_t n) const { return 2 + n * item_reply_.size() + (n - 1); }
  // A pipeline of `nodes` (each answering item_reply_) is refused at the
  // frame cap: every result is in "results", the lineage grows beside them
  // (the last would be in "result" again, but more nodes follow); the worker
  // stays small and serving.
  void expect_pipeline_past_the_cap(const std::string& nodes) {
    const std::string lineage_item = R"({"index":0,"module":"vorn_test","function":"scale","ok":true})";
    uint64_t n = 0, size = 0;
    do {
      ++n;
      const uint64_t result = item_reply_.size() - 11;  // the value of "result"
      uint64_t lineage = 0;                             // "[", the items and their commas
      for (uint64_t i = 0; i < n; ++i) lineage += lineage_item.size() - 1 + std::to_string(i).size() + 1;
      size = n * (result + 1) + lineage;
    } while (size <= 67108864);
    EXPECT_EQ(ask(R"({"type":"pipeline_execute","nodes":[)" + nodes + "]}"),
              too_large("the pipeline reply", size, "split the pipeline, or end it with a node that reduces the result"));
    EXPECT_LT(status_kib(worker_->pid, "VmHWM:"), 900 << 10);
    EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
  }

  static constexpr int kRows = 200000;
  std::unique_ptr<WorkerProcess> worker_;
  std::unique_ptr<Client> client_;
  std::string item_reply_;
};

TEST_F(FrameCap, BatchStopsAtTheCap) {
  const std::string item = R"({"module":"vorn_test","function":"scale","args":["@ds_1",1]})";
  std::string items;
  for (int i = 0; i < 1000; ++i) items += (i ? "," : "") + item;
  // The first item whose reply passes the cap ends the batch ("[" and the
  // items so far, without the closing bracket).
  uint64_t n = 1;
  while (list_bytes(n) - 1 <= 67108864) ++n;
  EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[)" + items + "]}"),
            too_large("the batch reply", list_bytes(n) - 1,
                      "split the batch, or set budget.max_result_bytes to stop it early"));
  // A thousand replies of 1.9 MB would take 1.9 GB.
  EXPECT_LT(status_kib(worker_->pid, "VmHWM:"), 900 << 10);
  // A batch's own budget still answers first.
  std::string r = ask(R"({"type":"batch_execute","budget":{"max_result_bytes":10000000},"requests":[)" + items + "]}");
  EXPECT_EQ(r.substr(0, 53), R"({"error":"budget_exceeded: max_result_bytes exhausted)");
  EXPECT_EQ(ask(R"({"type":"ping"})"), R"({"status":"ok"})");
}

TEST_F(FrameCap, PipelineStopsAtTheCap) {
  const std::string node = R"({"module":"vorn_test","function":"scale","args":["@ds_1",1]})";
  std::string nodes;
  for (int i = 0; i < 512; ++i) nodes += (i ? "," : "") + node;
  expect_pipeline_past_the_cap(nodes);
}

// The same with each node naming the one before it: the values handed on
// are let go once named, and the reply is the same.
TEST_F(FrameCap, PipelineOfReferencesStopsAtTheCap) {
  std::string nodes = R"({"module":"vorn_test","function":"scale","args":["@ds_1",1]})";
  for (int i = 1; i < 512; ++i)
    nodes += R"(,{"module":"vorn_test","function":"scale","args":["$)" + std::to_string(i - 1) + R"(",1]})";
  expect_pipeline_past_the_cap(nodes);
}

TEST_F(FrameCap, StreamChunkPastTheCapLeavesTheCursor) {
  // 65,536 rows of 1,100 bytes: one chunk of all of them is 72 MB.
  std::string row = "\"" + std::string(1098, 'x') + "\"";
  std::string rows = "[";
  for (int i = 0; i < 65536; ++i) rows += (i ? "," : "") + row;
  rows += "]";
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":)" + rows + "}").substr(0, 17), R"({"handle":"ds_2",)");
  ASSERT_EQ(ask(R"({"type":"stream_open","handle":"ds_2","chunk_rows":2})").substr(0, 17), R"({"cursor":"st_1",)");
  std::string first = ask(R"({"type":"stream_next","cursor":"st_1"})");
  EXPECT_NE(first.find(R"("rows":2,"position":2,"remaining":65534,"done":false})"), std::string::npos);
  // 65,534 rows and their commas, after the opening bracket.
  uint64_t size = std::string(R"({"chunk":[)").size() + 65534 * row.size() + 65533;
  EXPECT_EQ(ask(R"({"type":"stream_next","cursor":"st_1","max_rows":65536})"),
            too_large("the chunk", size, "ask for fewer rows with max_rows"));
  std::string next = ask(R"({"type":"stream_next","cursor":"st_1","max_rows":1})");
  EXPECT_EQ(next, R"({"chunk":[)" + row + R"(],"rows":1,"position":3,"remaining":65533,"done":false})");
}

struct Started {
  int status = -1;  // the exit status, -1 when it did not exit by itself
  std::string out, err;
};

// The test worker in input mode with `name` set to `value` in its
// environment, the request a ping.
Started start_with_setting(const char* name, const char* value) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(name, value, 1);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execl(WORKER_TEST_BIN, WORKER_TEST_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  const std::string ping = R"({"type":"ping"})";
  const ssize_t wrote = ::write(in[1], ping.data(), ping.size());
  (void)wrote;  // a worker that stopped at start reads nothing
  ::close(in[1]);
  Started r;
  char buf[4096];
  for (int fd : {out[0], err[0]}) {
    std::string& into = fd == out[0] ? r.out : r.err;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct Setting {
  const char* name;
  const char* value;
};

// A socket path the worker cannot bind stops it with the path and the reason.
TEST(Settings, AServerPathInAMissingFolderIsNamed) {
  const std::string path = "/nonexistent-vorn-folder/w.sock";
  const std::string cmd = std::string(WORKER_TEST_BIN) + " --server " + path + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = ::pclose(p);
  EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 1);
  EXPECT_NE(out.find("bind failed for " + path + ": No such file or directory"), std::string::npos) << out;
}

TEST(Settings, AnythingButAPlainDecimalInRangeStopsTheWorkerAtStart) {
  const Setting bad[] = {
      {"VORN_CPU_BACKSTOP_MS", "200ms"},
      {"VORN_CPU_BACKSTOP_MS", "-1"},
      {"VORN_CPU_BACKSTOP_MS", "1e3"},
      {"VORN_CPU_BACKSTOP_MS", ""},
      {"VORN_CPU_BACKSTOP_MS", " 5"},
      {"VORN_CPU_BACKSTOP_MS", "5 "},
      {"VORN_CPU_BACKSTOP_MS", "+5"},
      {"VORN_CPU_BACKSTOP_MS", "0x10"},
      {"VORN_CPU_BACKSTOP_MS", "0"},  // below the range
      {"VORN_CPU_BACKSTOP_MS", "1000000000001"},
      {"VORN_CPU_BACKSTOP_MS", "18446744073709551617"},  // past 64 bits
      {"VORN_FAILURE_DETAIL", "2"},
      {"VORN_FAILURE_DETAIL", "yes"},
      {"VORN_FAILURE_DETAIL", ""},
      {"VORN_FAILURE_DETAIL", "1.0"},
      {"VORN_CPU_BASELINE", "true"},
      {"VORN_CPU_BASELINE", "-0"},
      {"VORN_CPU_BASELINE", "10"},
  };
  for (const Setting& b : bad) {
    const Started r = start_with_setting(b.name, b.value);
    const std::string what = std::string(b.name) + "=\"" + b.value + "\"";
    EXPECT_NE(r.status, 0) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_NE(r.err.find(std::string(b.name) + " must be a plain decimal number from "), std::string::npos)
        << what << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("not \"") + b.value + "\""), std::string::npos) << what << ": " << r.err;
  }
  // The ends of each range start it (with a backstop of 1 ms the run the
  // ping starts may be refused).
  const Setting good[] = {{"VORN_CPU_BACKSTOP_MS", "1"}, {"VORN_CPU_BACKSTOP_MS", "1000000000000"},
                          {"VORN_FAILURE_DETAIL", "0"},  {"VORN_FAILURE_DETAIL", "1"},
                          {"VORN_CPU_BASELINE", "0"},    {"VORN_CPU_BASELINE", "1"}};
  for (const Setting& g : good) {
    const Started r = start_with_setting(g.name, g.value);
    const std::string what = std::string(g.name) + "=" + g.value;
    EXPECT_EQ(r.err.find("must be a plain decimal number"), std::string::npos) << what << ": " << r.err;
    if (g.value != std::string("1") || g.name != std::string("VORN_CPU_BACKSTOP_MS")) {
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_NE(r.out.find(R"("engine_type":"monte_carlo")"), std::string::npos) << what << ": " << r.out;
    } else {
      EXPECT_NE(r.out, "") << what;
    }
  }
}

}  // namespace
}  // namespace vorn::testing

