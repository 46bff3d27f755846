// A resident dataset used as an argument keeps its decoded value beside its
// text: every reply is the one the same value written inline gives, through
// first use, reuse, eviction of the decoded value and close and reopen.
#include <string>
#include <vector>

#include "worker/state.h"
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class DatasetValues : public FreshWorkerSuite {
 protected:
  // The handle of a newly opened dataset.
  static std::string open(const std::string& value) {
    std::string r = ask(R"({"type":"dataset_open","value":)" + value + "}");
    auto p = r.find("\"handle\":\"");
    EXPECT_NE(p, std::string::npos) << r.substr(0, 200);
    if (p == std::string::npos) return "";
    return r.substr(p + 10, r.find('"', p + 10) - (p + 10));
  }
  static std::string item(const std::string& function, const std::string& args) {
    return R"({"module":"vorn_test","function":")" + function + R"(","args":[)" + args + "]}";
  }
  static std::string batch(const std::string& items) {
    return ask(R"({"type":"batch_execute","requests":[)" + items + "]}");
  }
  // The pipeline reply up to its plan hash (which hashes the nodes' own text).
  static std::string pipeline(const std::string& nodes) {
    std::string r = ask(R"({"type":"pipeline_execute","continue_on_error":true,"nodes":[)" + nodes + "]}");
    return r.substr(0, r.find(",\"plan_hash\""));
  }
};

struct Use {
  const char* function;
  const char* before;  // arguments before the dataset
  const char* after;   // and after it
};

const Use kUses[] = {
    {"scale", "", ",2"},   {"ints", "", ""},     {"matrix", "", ""},      {"int_matrix", "", ""},
    {"push", "", ",4.5"},  {"bytes", "", ""},    {"strings", "", ""},     {"echo", "", ""},
    {"bools", "", ""},     {"swap_first", "[7,8],", ""}, {"swap_first", "", ",[7,8]"}, {"add", "1,", ""},
    {"pairs_echo", "", ""}, {"scale", "", ""},  {"bag_echo", "", ""},
};

TEST_F(DatasetValues, RepliesMatchTheInlineValue) {
  const std::vector<std::string> values = {
      "[1,2.5,-0,3e2]",
      "[1.5, -2,\t1e999, 7x, ,nan]",
      "[0.1,0.2,\"s\",[1],{\"a\":1}]",
      "[[1,2],[3.5,-4],[]]",
      "[[1,2,3],\"@u8:AAEC\",[5e-1]]",
      "[\"a\",\"b\\\"]\"]",
      "[true,false]",
      "\"@u8:AAEC/w==\"",
      "\"plain\"",
      "{\"v\":[1,2]}",
      "[9223372036854775807,-9223372036854775808,18446744073709551616]",
  };
  for (const std::string& v : values) {
    const std::string h = open(v);
    const std::string ref = "\"@" + h + "\"";
    for (const Use& u : kUses) {
      const std::string inline_args = std::string(u.before) + v + u.after;
      const std::string held_args = std::string(u.before) + ref + u.after;
      const std::string want = batch(item(u.function, inline_args));
      // First use decodes, the second reads the kept value.
      EXPECT_EQ(batch(item(u.function, held_args)), want) << v << " " << u.function;
      EXPECT_EQ(batch(item(u.function, held_args)), want) << v << " " << u.function;
      EXPECT_EQ(pipeline(item(u.function, held_args)), pipeline(item(u.function, inline_args)))
          << v << " " << u.function;
    }
    // Twice in one call, and beside a node reference.
    EXPECT_EQ(batch(item("swap_first", ref + "," + ref)), batch(item("swap_first", v + "," + v))) << v;
    EXPECT_EQ(pipeline(item("ints", "[5,6]") + "," + item("swap_first", "\"$0\"," + ref)),
              pipeline(item("ints", "[5,6]") + "," + item("swap_first", "\"$0\"," + v)))
        << v;
  }
}

// A text that is not one whole value is pasted into the call as before.
TEST_F(DatasetValues, OpenTextIsPasted) {
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2)"), R"({"handle":"ds_1","name":"","bytes":4,"count":1})");
  const std::string want = batch(R"({"module":"vorn_test","function":"scale","args":[[1,2,2]})");
  EXPECT_EQ(batch(item("scale", "\"@ds_1\",2")), want);
  EXPECT_EQ(batch(item("scale", "\"@ds_1\",2")), want);
}

// The decoded values count against the resident limit with the texts: they
// give way to text, oldest first, and replies never change.
TEST_F(DatasetValues, DecodedValuesGiveWayUnderTheResidentLimit) {
  constexpr std::size_t kElements = 4000000;  // 8 MB of text, 32 MB decoded
  std::string zeros = "[0";
  zeros.reserve(2 * kElements + 1);
  for (std::size_t i = 1; i < kElements; ++i) zeros += ",0";
  zeros += "]";
  const std::string a = open(zeros), b = open(zeros);
  // Fill the rest with string texts, leaving 40 MB of room.
  const int64_t room = 40000000;
  int64_t left = worker::kMaxResidentBytes - 2 * static_cast<int64_t>(zeros.size()) - room;
  while (left > 0) {
    const int64_t piece = std::min<int64_t>(left, 60000000);
    ASSERT_FALSE(open("\"" + std::string(static_cast<std::size_t>(piece - 2), 'x') + "\"").empty());
    left -= piece;
  }
  auto use = [&](const std::string& h) { return batch(item("ints", "\"@" + h + "\"")); };
  const std::string want = R"({"results":[{"result":)" + zeros + R"(}],"count":1,"ok":1,"failed":0,"stopped_early":false})";
  EXPECT_TRUE(use(a) == want);  // a decoded and kept: about 8 MB of room left
  EXPECT_TRUE(use(b) == want);  // b's value takes a's place
  EXPECT_TRUE(use(a) == want);
  EXPECT_TRUE(use(a) == want);
  // Text needs the room the decoded value holds: it gives way.
  const std::string filler = open("\"" + std::string(30000000, 'y') + "\"");
  ASSERT_FALSE(filler.empty());
  EXPECT_TRUE(use(b) == want);  // no room to keep it now: decoded for each use
  EXPECT_TRUE(use(b) == want);
  // Close and reopen: a new handle, the same replies.
  ASSERT_EQ(ask(R"({"type":"dataset_close","handle":")" + filler + "\"}").substr(0, 15), R"({"closed":true,)");
  ASSERT_EQ(ask(R"({"type":"dataset_close","handle":")" + a + "\"}").substr(0, 15), R"({"closed":true,)");
  EXPECT_NE(use(a).find("could not bind its arguments"), std::string::npos);
  const std::string c = open(zeros);
  EXPECT_TRUE(use(c) == want);
  EXPECT_TRUE(use(b) == want);
  EXPECT_TRUE(use(c) == want);
}

// The store's own accounting: decoded values beside texts and tables.
TEST(DatasetStoreDecoded, CountsAndGivesWay) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[[4],[5]]})", store),
            R"({"handle":"ds_2","name":"","bytes":9,"count":2})");
  std::vector<double> v;
  {
    CallValues held(store);
    held.bind_dataset(0, "ds_1", dataset_text(store, "ds_1"));
    EXPECT_EQ(held.token(0), "[1,2,3]");
    EXPECT_EQ(held.token(1).data(), nullptr);
    EXPECT_FALSE(held.fill(1, codec::kFloat64List, &v));
    ASSERT_TRUE(held.fill(0, codec::kFloat64List, &v));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 3}));
    std::string s;
    EXPECT_FALSE(held.fill(0, codec::kString, &s));  // decoded from the text by the caller
  }
  const int64_t one = store.decoded_bytes;
  EXPECT_GT(one, 0);
  EXPECT_EQ(store.entries[0].decoded_bytes, one);
  std::vector<std::vector<int64_t>> m;
  {
    CallValues held(store);
    held.bind_dataset(0, "ds_2", dataset_text(store, "ds_2"));
    ASSERT_TRUE(held.fill(0, codec::kInt64Matrix, &m));
    EXPECT_EQ(m, (std::vector<std::vector<int64_t>>{{4}, {5}}));
  }
  EXPECT_GT(store.decoded_bytes, one);
  // A table needs the room: decoded values give way, oldest first.
  const int64_t room = kMaxResidentBytes - store.total_bytes - store.decoded_bytes;
  EXPECT_TRUE(cache_dataset_table(store, "ds_2", "k", nullptr, room + 1));
  EXPECT_EQ(store.entries[0].decoded_bytes, 0);
  EXPECT_GT(store.entries[1].decoded_bytes, 0);
  EXPECT_LE(store.total_bytes + store.cache_bytes + store.decoded_bytes, kMaxResidentBytes);
  // So does text; closing gives back the decoded value too.
  drop_cached_table(store, 1);
  EXPECT_TRUE(make_room(store, kMaxResidentBytes - store.total_bytes));
  EXPECT_EQ(store.decoded_bytes, 0);
  {
    CallValues held(store);
    held.bind_dataset(0, "ds_2", dataset_text(store, "ds_2"));
    ASSERT_TRUE(held.fill(0, codec::kInt64Matrix, &m));
  }
  EXPECT_GT(store.decoded_bytes, 0);
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_2"})", store), R"({"closed":true,"count":1})");
  EXPECT_EQ(store.decoded_bytes, 0);
}

// A dataset read as two types keeps a value of each; each is counted once.
TEST(DatasetStoreDecoded, OneValuePerType) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  std::vector<double> x;
  std::vector<int64_t> k;
  auto read = [&](const codec::WireType& type, void* value) {
    CallValues held(store);
    held.bind_dataset(0, "ds_1", dataset_text(store, "ds_1"));
    return held.fill(0, type, value);
  };
  ASSERT_TRUE(read(codec::kFloat64List, &x));
  const int64_t doubles = store.decoded_bytes;
  ASSERT_TRUE(read(codec::kInt64List, &k));
  const int64_t both = store.decoded_bytes;
  EXPECT_GT(both, doubles);
  ASSERT_TRUE(read(codec::kFloat64List, &x));
  ASSERT_TRUE(read(codec::kInt64List, &k));
  EXPECT_EQ(store.decoded_bytes, both);
  EXPECT_EQ(store.entries[0].decoded_bytes, both);
  EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(k, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_1"})", store), R"({"closed":true,"count":0})");
  EXPECT_EQ(store.decoded_bytes, 0);
}

}  // namespace
}  // namespace vorn::testing
