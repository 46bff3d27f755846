// Framing, connection handling and process endings of server mode.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>

#include "core/json_text.h"
#include "worker/entry.h"
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

std::string frame(const std::string& payload) {
  auto n = static_cast<uint32_t>(payload.size());
  std::string h = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                   static_cast<char>(n)};
  return h + payload;
}

const std::string kMonteCarlo = R"("engine_type":"monte_carlo")";
const std::string kRefused = "invalid_arguments";
const std::string kKindAsEngine = "a kind as an engine";
const std::string kNotJson = "not JSON";

bool path_exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

TEST(Transport, BannerRoutingAndShutdown) {
  WorkerProcess w(WORKER_TEST_BIN);
  Client c = w.connect();
  EXPECT_EQ(c.banner, R"({"status":"ready","resident_max_d_model":3072})");
  struct Case {
    std::string request, reply;
  } cases[] = {
      {R"({"type":"ping"})", R"({"status":"ok"})"},
      // engine_type names engines only: a request kind there is refused.
      {R"({"engine_type":"ping"})", kKindAsEngine},
      {R"({"type":"","engine_type":"shutdown"})", kKindAsEngine},
      // A frame that is not one JSON value runs nothing.
      {"hello", kNotJson},
      {R"({"type":"ping")", kNotJson},
      {R"({"type":"ping"}xyz)", kNotJson},
      {R"({"type":"ping","x":NaN})", kNotJson},
      // No type, or a type naming an engine, goes to the engine router, which
      // runs monte_carlo when no engine_type is given; a type that is no kind
      // and no engine, and an engine_type naming no engine, are refused.
      {R"({"runs":2})", kMonteCarlo},
      {R"({"type":"lhs","runs":2})", kMonteCarlo},
      {R"({"type":"PING"})", kRefused},
      {R"({"type":"library_exec","module":"set_ops","function":"to_set","args":[[1]]})", kRefused},
      {R"({"type":"field_map","engine_type":"ping"})", kRefused},
      {R"({"engine_type":"pnig"})", kRefused},
  };
  for (const auto& k : cases) {
    auto r = c.request(k.request);
    ASSERT_TRUE(r) << k.request;
    if (k.reply == kMonteCarlo)
      EXPECT_NE(r->find(kMonteCarlo), std::string::npos) << k.request << " -> " << r->substr(0, 120);
    else if (k.reply == kKindAsEngine)
      EXPECT_NE(vorn::json::get_string(*r, "error_message").find("' names a request kind, not an engine: send it as"),
                std::string::npos)
          << k.request << " -> " << *r;
    else if (k.reply == kNotJson)
      EXPECT_EQ(r->rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )", 0), 0u)
          << k.request << " -> " << *r;
    else if (k.reply == kRefused)
      EXPECT_EQ(r->rfind(R"({"error":"invalid_arguments: unknown )", 0), 0u) << k.request << " -> " << *r;
    else
      EXPECT_EQ(*r, k.reply) << k.request;
  }
  EXPECT_EQ(vorn::json::get_string(*c.request(R"({"type":"library_exec"})"), "error_message").substr(0, 85),
            "unknown type 'library_exec': neither a request kind (ping, shutdown, library_execute,");
  // A kind or an engine within two edits is named.
  EXPECT_EQ(vorn::json::get_string(*c.request(R"({"type":"pnig"})"), "error_message").substr(0, 83),
            "unknown type 'pnig' (did you mean 'ping'?): neither a request kind (ping, shutdown,");
  EXPECT_EQ(vorn::json::get_string(*c.request(R"({"type":"bootstra"})"), "error_message").substr(0, 53),
            "unknown type 'bootstra' (did you mean 'bootstrap'?): ");
  EXPECT_EQ(vorn::json::get_string(*c.request(R"({"engine_type":"colum_profile"})"), "error_message").substr(0, 94),
            "unknown engine_type 'colum_profile' (did you mean 'column_profile'?); known engines: monte_car");
  // Two requests in one write are answered in order.
  ASSERT_TRUE(c.send_raw(frame(R"({"type":"ping"})") + frame(R"({"type":"dataset_list"})")));
  EXPECT_EQ(c.read_frame(), std::optional<std::string>(R"({"status":"ok"})"));
  EXPECT_EQ(c.read_frame(), std::optional<std::string>(R"({"datasets":[],"count":0,"bytes":0})"));
  EXPECT_EQ(c.request(R"({"type":"shutdown"})"), std::optional<std::string>(R"({"status":"bye"})"));
  EXPECT_FALSE(c.read_frame());
  EXPECT_EQ(w.wait_exit(), 0);
  EXPECT_FALSE(path_exists(w.socket_path));
}

// After each way a client can misbehave, the next client is served with
// every resident dataset intact.
TEST(Transport, BadClientsLoseOnlyTheirConnection) {
  WorkerProcess w(WORKER_TEST_BIN);
  {
    Client c = w.connect();
    ASSERT_EQ(c.request(R"({"type":"dataset_open","name":"keep","value":[1,2]})"),
              std::optional<std::string>(R"({"handle":"ds_1","name":"keep","bytes":5,"count":1})"));
  }
  const std::string abuses[] = {
      std::string("\0\0\0\0", 4),                      // length 0
      std::string("\0\0\0\x0a", 4) + "abc",            // truncated payload
      std::string("\0\0", 2),                          // truncated header
      std::string("\xff\xff\xff\xff", 4) + "{\"ty",    // 4 GiB declared, then gone
      frame("{\"type\":\"ping\",\"x\":\"\xC3\x28\"}"),  // invalid UTF-8
      frame("{\"type\":\"ping\",\"x\":\"\xED\xA0\x80\"}"),  // encoded surrogate
  };
  for (const auto& bytes : abuses) {
    Client c = w.connect();
    ASSERT_TRUE(c.send_raw(bytes));
    ::shutdown(c.fd, SHUT_WR);
    EXPECT_FALSE(c.read_frame());  // closed without a reply
    ASSERT_TRUE(w.running());
    Client next = w.connect();
    EXPECT_EQ(next.request(R"({"type":"dataset_list"})"),
              std::optional<std::string>(R"({"datasets":[{"handle":"ds_1","name":"keep","bytes":5}],"count":1,"bytes":5})"));
  }
  // A client that vanishes before reading its banner or its reply.
  for (int i = 0; i < 3; ++i) {
    Client c = w.connect();
    c.send_raw(frame(R"({"type":"dataset_list"})"));
    c.close();
  }
  // Many connections in a row.
  for (int i = 0; i < 1000; ++i) {
    Client c = w.connect();
    ASSERT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})")) << i;
  }
  EXPECT_TRUE(w.running());
  Client last = w.connect();
  EXPECT_NE(last.request(R"({"type":"dataset_list"})")->find("keep"), std::string::npos);
}

// Frames of every size around the reader's buffer sizes, each written in two
// pieces with the next frame in the same write, many frames in one write and
// frames sent a byte at a time are each answered in order.
TEST(Transport, FramesAcrossBufferEdges) {
  WorkerProcess w(WORKER_TEST_BIN);
  Client c = w.connect();
  const std::string ping = R"({"type":"ping"})", ok = R"({"status":"ok"})";
  const std::size_t k64 = std::size_t{1} << 16, m16 = std::size_t{16} << 20;
  for (std::size_t size : {k64 - 5, k64 - 4, k64 - 3, k64, k64 + 1, 3 * k64, m16 - 5, m16 - 4, m16 + 1,
                           m16 + k64, std::size_t{70} << 20}) {
    // Padded with white space, which JSON allows between tokens.
    const std::string head = R"({"type":"ping")";
    std::string bytes = frame(head + std::string(size - head.size() - 1, ' ') + "}");
    ASSERT_EQ(bytes.size(), size + 4);
    const std::string next = frame(ping);
    ASSERT_TRUE(c.send_raw(std::string_view(bytes).substr(0, bytes.size() / 2)));
    ASSERT_TRUE(c.send_raw(std::string_view(bytes).substr(bytes.size() / 2)));
    ASSERT_TRUE(c.send_raw(next));
    EXPECT_EQ(c.read_frame(), std::optional<std::string>(ok)) << size;
    EXPECT_EQ(c.read_frame(), std::optional<std::string>(ok)) << size;
  }
  std::string many;
  for (int i = 0; i < 3000; ++i) many += frame(i % 2 ? ping : R"({"type":"dataset_list"})");
  ASSERT_TRUE(c.send_raw(many));
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(c.read_frame(), std::optional<std::string>(i % 2 ? ok : R"({"datasets":[],"count":0,"bytes":0})")) << i;
  const std::string two = frame(ping) + frame(R"({"type":"dataset_list"})");
  for (char b : two) ASSERT_TRUE(c.send_raw(std::string_view(&b, 1)));
  EXPECT_EQ(c.read_frame(), std::optional<std::string>(ok));
  EXPECT_EQ(c.read_frame(), std::optional<std::string>(R"({"datasets":[],"count":0,"bytes":0})"));
  // A bad frame after good ones in the same write: the good ones are
  // answered, then the connection closes.
  ASSERT_TRUE(c.send_raw(frame(ping) + frame("{\"type\":\"ping\",\"x\":\"\xC3\"}") + frame(ping)));
  EXPECT_EQ(c.read_frame(), std::optional<std::string>(ok));
  EXPECT_FALSE(c.read_frame());
  EXPECT_TRUE(w.running());
}

// A frame written in two pieces cut anywhere in or around a multi-byte
// character: a well-formed one is answered, an ill-formed one (CPython's
// "utf-8" decoder refuses it) closes the connection.
TEST(Transport, Utf8CheckedAcrossPieces) {
  WorkerProcess w(WORKER_TEST_BIN);
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {{"\xC3\xA9", true},          {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
               {"\xF0\x9F\x98", false},     {"\xED\xA0\x80", false}, {"\xC3\x28", false},
               {"\xF4\x90\x80\x80", false}, {"\x80\x80\x80\x80\x80", false}};
  const std::string head =
      R"({"type":"library_execute","module":"vorn_test","function":"echo","args":[")" + std::string(5000, 'a');
  for (const auto& k : cases) {
    const std::string text = std::string(5000, 'a') + k.bytes + std::string(100, 'z');
    const std::string bytes = frame(head + k.bytes + std::string(100, 'z') + "\"]}");
    for (std::size_t cut = head.size(); cut <= head.size() + 4 + k.bytes.size() + 1; ++cut) {
      Client c = w.connect();
      ASSERT_TRUE(c.send_raw(std::string_view(bytes).substr(0, cut)));
      ASSERT_TRUE(c.send_raw(std::string_view(bytes).substr(cut)));
      auto r = c.read_frame();
      if (k.valid)
        EXPECT_EQ(r, std::optional<std::string>(R"({"result":")" + text + "\"}")) << cut;
      else
        EXPECT_FALSE(r) << cut;
    }
  }
  EXPECT_TRUE(w.running());
}

TEST(Transport, StaleFileIsReplacedAndDirectoryFails) {
  std::string path = "/tmp/vorn_stale_" + std::to_string(::getpid()) + ".sock";
  { std::ofstream(path) << "stale"; }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(WORKER_TEST_BIN, WORKER_TEST_BIN, "--server", path.c_str(), "ignored-extra", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  for (int i = 0; i < 400; ++i) {
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) break;
    ::usleep(5000);
  }
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // only the owner may connect
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::unlink(path.c_str());

  std::string dir = "/tmp/vorn_dir_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  auto r = run_input_mode(WORKER_TEST_BIN, "", {"--server", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Unhandled exception caught during execution: "), std::string::npos) << r.out;
  ::rmdir(dir.c_str());
}

constexpr uint64_t MB = uint64_t{1} << 20;

// One request's end under GiveBackPolicy: whether a hand-back is due, and
// where it leaves the resident set.
struct GiveBackStep {
  uint64_t resident, kept;
  bool due;
  uint64_t resident_after;  // a hand-back's
};

void expect_give_backs(std::initializer_list<GiveBackStep> steps, uint64_t bound) {
  worker::GiveBackPolicy p;
  for (const GiveBackStep& s : steps) {
    EXPECT_EQ(p.due(s.resident, s.kept, bound), s.due) << s.resident / MB << " MB resident, " << s.kept / MB << " kept";
    if (s.due) p.handed_back(s.resident_after, s.kept);
  }
}

// Freed memory is handed back once for the request that freed it: what
// stays mapped afterwards does not bring a hand-back after every request.
// Every step within the idle bound: the mark alone decides.
TEST(Transport, FreedMemoryIsHandedBackOnce) {
  expect_give_backs(
      {
          {50 * MB, 0, false, 0},          // within the slack
          {850 * MB, 800 * MB, false, 0},  // what the worker keeps
          {1000 * MB, 100 * MB, true, 600 * MB},
          {600 * MB, 100 * MB, false, 0},  // 500 MB stay mapped: not again
          {400 * MB, 100 * MB, false, 0},
          {700 * MB, 400 * MB, false, 0},  // more kept, the same excess
          {900 * MB, 100 * MB, true, 150 * MB},  // the excess has grown past the slack
          {200 * MB, 100 * MB, true, 180 * MB},  // past the slack, the last hand-back within it: 80 MB stay
          {230 * MB, 100 * MB, false, 0},        // 130 MB: within the slack of the 80 MB left
          {250 * MB, 100 * MB, true, 120 * MB},  // past it: the slack is measured from there
          {150 * MB, 100 * MB, false, 0},
      },
      2000 * MB);
}

// Past the idle bound (here 576 MB: the resident limit and the slack) the
// mark holds nothing back once a hand-back has brought the worker within
// it: an excess within the slack of the one that hand-back left is handed
// back too. One that could not bring it within waits for the mark.
TEST(Transport, NoMarkHoldsAnIdleWorkerPastItsBound) {
  expect_give_backs(
      {
          {560 * MB, 400 * MB, true, 520 * MB},  // leaves 120 MB past what is kept
          {570 * MB, 500 * MB, false, 0},        // within the bound and the mark
          {576 * MB, 500 * MB, false, 0},        // at the bound
          {577 * MB, 500 * MB, true, 540 * MB},  // past it, within the mark
          {560 * MB, 480 * MB, true, 520 * MB},  // past the slack, the last hand-back within it
          {610 * MB, 530 * MB, true, 600 * MB},  // a hand-back that could not reach the bound
          {601 * MB, 530 * MB, false, 0},        // then the mark: 71 MB past what is kept, 70 left
          {665 * MB, 530 * MB, true, 570 * MB},  // the excess grown by the slack: within the bound again
          {590 * MB, 530 * MB, false, 0},        // past the bound, within the slack of what is kept
          {580 * MB, 500 * MB, true, 0},         // past it again, within the mark
      },
      576 * MB);
}

// What the mark hands back is due at once, with a request to answer next;
// what only the idle bound asks for waits for the worker to be idle.
TEST(Transport, OnlyTheMarkHandsBackBeforeTheNextRequest) {
  worker::GiveBackPolicy p;
  p.handed_back(520 * MB, 400 * MB);
  EXPECT_FALSE(p.marked(577 * MB, 500 * MB));
  EXPECT_TRUE(p.due(577 * MB, 500 * MB, 576 * MB));
  EXPECT_TRUE(p.marked(700 * MB, 500 * MB));  // 200 MB past what is kept, 120 left
  EXPECT_TRUE(p.due(700 * MB, 500 * MB, 2000 * MB));
}

TEST(InputMode, OneRequestThroughTheEngineRouter) {
  auto ping = run_input_mode(WORKER_TEST_BIN, R"({"type":"ping"})");
  EXPECT_EQ(ping.status, 0);
  EXPECT_NE(ping.out.find(kMonteCarlo), std::string::npos);
  EXPECT_EQ(ping.out.back(), '\n');
  EXPECT_EQ(ping.out.find('\n'), ping.out.size() - 1);
  // Mode selection: --server alone, other spellings and case read stdin.
  for (std::vector<std::string> args : {std::vector<std::string>{"--server"}, {"--Server", "/tmp/x"},
                                        {"-server", "/tmp/x"}, {"server", "/tmp/x"}}) {
    auto r = run_input_mode(WORKER_TEST_BIN, "{}", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(kMonteCarlo), std::string::npos) << args[0];
  }
  // Input that is no JSON (nothing at all, a bare word) runs nothing.
  for (const std::string input : {"", "hello", R"({"engine_type":"lhs","runs":NaN})"}) {
    auto r = run_input_mode(WORKER_TEST_BIN, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(R"({"error":"invalid_arguments: the request is not JSON at offset )", 0), 0u) << input;
  }
  auto bad = run_input_mode(WORKER_TEST_BIN, "{\"x\":\"\xff\"}");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Unhandled exception caught during execution: "), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

// In server mode a streamed Monte Carlo run sends its final envelope as the
// reply frame (its progress lines go to standard output).
TEST(Transport, StreamedRunAnswersItsEnvelope) {
  WorkerProcess w(WORKER_TEST_BIN);
  Client c = w.connect();
  auto r = c.request(
      R"({"engine_type":"monte_carlo","runs":3,"seed":30,"stream":true,"variables":[{"name":"x","distribution":"discrete","params":{"values":[-1,0,2],"probabilities":[0.3333333333333333,0.3333333333333333,0.3333333333333333]}}]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rfind(R"({"_proto":1,"engine_version":"0.7.0-vorn-streaming",)", 0), 0u) << *r;
  EXPECT_NE(r->find(R"("result_hash":"c1ca6c6403f9e062021bd24de3c400fbf9c9c5dfaa3713aa4b3fec073fc72df5"})"),
            std::string::npos)
      << *r;
  EXPECT_EQ(c.request(R"({"type":"ping"})"), std::optional<std::string>(R"({"status":"ok"})"));
}

}  // namespace
}  // namespace vorn::testing
