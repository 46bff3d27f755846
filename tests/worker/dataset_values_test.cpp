// A resident dataset used as an argument keeps its decoded value beside its
// text: every reply is the one the same value written inline gives, through
// first use, reuse, eviction of the decoded value and close and reopen.
#include <malloc.h>

#include <string>
#include <vector>

#include "core/bind.h"
#include "core/json_index.h"
#include "core/work_meter.h"
#include "worker/batch.h"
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
      "[1.5, -2,\t1e999, 7, -0.0]",
      "[0.1,0.2,\"s\",[1],{\"a\":1}]",
      "[[1,2],[3.5,-4],[]]",
      "[[1,2,3],\"@u8:AAEC\",[5e-1]]",
      "[\"a\",\"b\\\"]\"]",
      "[true,false]",
      "\"@u8:AAEC/w==\"",
      "\"plain\"",
      "{\"v\":[1,2]}",
      "[9223372036854775807,-9223372036854775808,18446744073709551616]",
      // scaled past the Float64 range: the failure names the list by its length
      "[1e308,-1e308,1]",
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

// A text that is not one whole value is not JSON: it is refused, and no
// dataset stands for it.
TEST_F(DatasetValues, OpenTextIsRefused) {
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2)"),
            err("invalid_arguments", "dataset_open's value is not JSON at offset 4 of its 4 bytes: expected ',' or ']'."));
  const std::string unbound = batch(R"({"module":"vorn_test","function":"scale","args":["@ds_1",2]})");
  EXPECT_NE(unbound.find("could not bind its arguments"), std::string::npos) << unbound;
  ASSERT_EQ(ask(R"({"type":"dataset_open","value":[1,2]})"), R"({"handle":"ds_1","name":"","bytes":5,"count":1})");
  EXPECT_EQ(batch(item("scale", "\"@ds_1\",2")), batch(R"({"module":"vorn_test","function":"scale","args":[[1,2],2]})"));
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

// A store of its own, with ds_1 = [1,2,3] open.
class DatasetStoreDecoded : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(worker::handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
              R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  }
  worker::DatasetStore store;
};

// The store's own accounting: decoded values beside texts and tables.
TEST_F(DatasetStoreDecoded, CountsAndGivesWay) {
  using namespace vorn::worker;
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

// Dataset ds_1 read as `type` into value, as one call's argument.
bool read_ds_1(worker::DatasetStore& store, const codec::WireType& type, void* value) {
  worker::CallValues held(store);
  held.bind_dataset(0, "ds_1", worker::dataset_text(store, "ds_1"));
  return held.fill(0, type, value);
}

// A dataset read as two types keeps a value of each; each is counted once.
TEST_F(DatasetStoreDecoded, OneValuePerType) {
  using namespace vorn::worker;
  std::vector<double> x;
  std::vector<int64_t> k;
  auto read = [&](const codec::WireType& type, void* value) { return read_ds_1(store, type, value); };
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

// An open of a 4 MB value, which would need the room the kept forms hold,
// refused by the CPU backstop (of 1 ns: at its first look) leaves them as
// they were.
TEST_F(DatasetStoreDecoded, AnOpenTheBackstopRefusesLeavesThem) {
  using namespace vorn::worker;
  std::vector<double> x;
  ASSERT_TRUE(read_ds_1(store, codec::kFloat64List, &x));
  const int64_t decoded = store.decoded_bytes;
  ASSERT_GT(decoded, 0);
  // A table kept in all the room left.
  const int64_t room = kMaxResidentBytes - store.total_bytes - store.name_bytes - store.decoded_bytes;
  ASSERT_TRUE(cache_dataset_table(store, "ds_1", "k", nullptr, room));
  std::string open = R"({"type":"dataset_open","name":"big","value":[0)";
  while (open.size() < std::size_t{4} << 20) open += ",0";
  const uint64_t backstop = guard::cpu_backstop_ns();
  guard::set_cpu_backstops(1, 0);
  const std::string r = handle_dataset_open(open + "]}", store);
  guard::set_cpu_backstops(backstop, 0);
  EXPECT_EQ(r.rfind(R"({"error":"invalid_arguments: dataset_open was refused: call CPU backstop passed ()", 0), 0u)
      << r.substr(0, 300);
  ASSERT_EQ(store.entries.size(), 1u);
  EXPECT_EQ(store.total_bytes, 7);
  EXPECT_EQ(store.name_bytes, 0);
  EXPECT_EQ(store.decoded_bytes, decoded);
  EXPECT_EQ(store.cache_bytes, room);
  EXPECT_EQ(store.entries[0].cache_key, "k");
  // Opened now, it takes the next number and the room the decoded value gives up.
  EXPECT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[4]})", store),
            R"({"handle":"ds_2","name":"","bytes":3,"count":2})");
  EXPECT_EQ(store.decoded_bytes, 0);
}


// In process, with a module of its own that notes where each parameter's
// values lie: a dataset is decoded once a request and type, a parameter read
// in place reads that one value, one taken by value or changed in place gets
// a copy of its own, and the resident dataset never changes.
namespace probe {

std::vector<std::vector<const void*>> seen;  // each call's parameters' data

double both(const std::vector<double>& a, const std::vector<double>& b) {
  seen.push_back({a.data(), b.data()});
  return static_cast<double>(a.size() + b.size());
}
double own(std::vector<double> a, const std::vector<double>& b) {
  seen.push_back({a.data(), b.data()});
  a[0] = -100;
  return a[0] + b[0];
}
void grow(std::vector<double>& a, const std::vector<double>& b) {
  seen.push_back({a.data(), b.data()});
  a.push_back(static_cast<double>(b.size()));
}
std::vector<double> twice(const std::vector<double>& v) {
  seen.push_back({v.data()});
  std::vector<double> out(v);
  for (double& x : out) x *= 2;
  return out;
}
double rows(const std::vector<std::vector<double>>& m, const std::vector<std::vector<double>>& n) {
  seen.push_back({m.data(), n.data()});
  return static_cast<double>(m.size() + n.size());
}

double scaled(const std::vector<double>& v, double k) { return static_cast<double>(v.size()) * k; }

const lib::Module& module() {
  static const lib::Module m{"probe",
                             {lib::fn("both", &both), lib::fn("own", &own), lib::fn("grow", &grow),
                              lib::fn("twice", &twice), lib::fn("rows", &rows), lib::fn("scaled", &scaled)}};
  return m;
}

}  // namespace probe

class SharedDatasetValues : public ::testing::Test {
 protected:
  void SetUp() override {
    probe::seen.clear();
    ASSERT_EQ(worker::handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
              R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
    ASSERT_EQ(worker::handle_dataset_open(R"({"type":"dataset_open","value":[[1,2],[3]]})", store),
              R"({"handle":"ds_2","name":"","bytes":11,"count":2})");
  }
  static std::string item(const std::string& function, const std::string& args) {
    return R"({"module":"probe","function":")" + function + R"(","args":[)" + args + "]}";
  }
  std::string batch(const std::vector<std::string>& items) {
    std::string text = R"({"type":"batch_execute","requests":[)";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    json::MemberIndex request(text += "]}");
    return worker::handle_batch_execute(request, store, inventory);
  }
  std::string pipeline(const std::vector<std::string>& nodes) {
    std::string text = R"({"type":"pipeline_execute","nodes":[)";
    for (std::size_t i = 0; i < nodes.size(); ++i) text += (i ? "," : "") + nodes[i];
    json::MemberIndex request(text += "]}");
    const std::string r = worker::handle_pipeline_execute(request, store, inventory);
    return r.substr(0, r.find(",\"lineage\""));
  }
  static std::string results(const std::string& list, int n) {
    return R"({"results":[)" + list + R"(],"count":)" + std::to_string(n) + R"(,"ok":)" + std::to_string(n) +
           R"(,"failed":0,"stopped_early":false})";
  }
  // Takes up the room under the resident limit down to bytes, so that no
  // larger decoded value is kept (a table's accounting, with no table).
  void leave_room(int64_t bytes) {
    const int64_t taken = worker::kMaxResidentBytes - store.total_bytes - store.name_bytes - bytes;
    ASSERT_TRUE(worker::cache_dataset_table(store, "ds_1", "room", nullptr, taken));
  }
  worker::DatasetStore store;
  worker::Inventory inventory{{&probe::module}, {"probe"}};
};

TEST_F(SharedDatasetValues, OneDecodedValueForEveryArgumentAndItem) {
  const std::string ref = "\"@ds_1\"";
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept by the store" : "held by the request only");
    if (!kept) {
      worker::drop_decoded(store, 0);
      leave_room(0);
    }
    probe::seen.clear();
    const int64_t decodes = store.decodes;
    EXPECT_EQ(batch({item("both", ref + "," + ref), item("both", ref + "," + ref), item("both", "[5]," + ref)}),
              results(R"({"result":6.0},{"result":6.0},{"result":4.0})", 3));
    EXPECT_EQ(store.decodes, decodes + 1);
    ASSERT_EQ(probe::seen.size(), 3u);
    const void* value = probe::seen[0][0];
    EXPECT_EQ(probe::seen[0][1], value);
    EXPECT_EQ(probe::seen[1], (std::vector<const void*>{value, value}));
    EXPECT_NE(probe::seen[2][0], value);  // written inline: its own
    EXPECT_EQ(probe::seen[2][1], value);
    // A pipeline the same; and the store's kept value serves the next request.
    EXPECT_EQ(pipeline({item("both", ref + "," + ref), item("both", ref + ",[0]"), item("both", ref + "," + ref)}),
              R"({"result":6.0,"results":[6.0,4.0,6.0])");
    EXPECT_EQ(store.decodes, decodes + (kept ? 1 : 2));
    EXPECT_EQ(store.decoded_bytes > 0, kept);
  }
}

TEST_F(SharedDatasetValues, CopiesForParametersByValueOrChanged) {
  const std::string ref = "\"@ds_1\"";
  EXPECT_EQ(batch({item("own", ref + "," + ref), item("grow", ref + "," + ref), item("both", ref + "," + ref),
                   item("grow", ref + ",[]")}),
            results(R"({"result":-99.0},{"result":null,"mutated_args":{"0":[1.0,2.0,3.0,3.0]}},{"result":6.0},)"
                    R"({"result":null,"mutated_args":{"0":[1.0,2.0,3.0,0.0]}})",
                    4));
  EXPECT_EQ(store.decodes, 1);
  ASSERT_EQ(probe::seen.size(), 4u);
  const void* value = probe::seen[2][0];
  EXPECT_EQ(probe::seen[0][1], value);
  EXPECT_EQ(probe::seen[1][1], value);
  EXPECT_NE(probe::seen[0][0], value);
  EXPECT_NE(probe::seen[1][0], value);
  EXPECT_NE(probe::seen[3][0], value);
  EXPECT_EQ(*worker::dataset_text(store, "ds_1"), "[1,2,3]");
  EXPECT_EQ(batch({item("both", ref + "," + ref)}), results(R"({"result":6.0})", 1));
}

TEST_F(SharedDatasetValues, NodeResultsAndMatricesAreSharedToo) {
  EXPECT_EQ(pipeline({item("twice", "\"@ds_1\""), item("both", R"("$0","$0")"), item("rows", R"("@ds_2","@ds_2")"),
                      item("own", R"("$0","$0")")}),
            R"({"result":-98.0,"results":[[2.0,4.0,6.0],6.0,4.0,-98.0])");
  ASSERT_EQ(probe::seen.size(), 4u);
  EXPECT_EQ(probe::seen[1][0], probe::seen[1][1]);
  EXPECT_NE(probe::seen[1][0], probe::seen[0][0]);  // the result, not the dataset
  EXPECT_EQ(probe::seen[2][0], probe::seen[2][1]);
  EXPECT_EQ(probe::seen[3][1], probe::seen[1][0]);
  EXPECT_NE(probe::seen[3][0], probe::seen[1][0]);
  EXPECT_EQ(store.decodes, 2);  // ds_1 as a list, ds_2 as a matrix
}

// A call its other arguments refuse decodes nothing.
TEST_F(SharedDatasetValues, OtherArgumentsAreCheckedFirst) {
  EXPECT_EQ(batch({item("scaled", R"("@ds_1",1e999)")}),
            R"({"results":[)" +
                err("vorn_library_execution_failed", "Vorn library execution failed for probe.scaled.",
                    "argument 1: non_finite_argument: 1e999 is past the Float64 range") +
                R"(],"count":1,"ok":0,"failed":1,"stopped_early":false})");
  EXPECT_EQ(store.decodes, 0);
  EXPECT_EQ(batch({item("scaled", R"("@ds_1",2)")}), results(R"({"result":6.0})", 1));
  EXPECT_EQ(store.decodes, 1);
}

// Kept values are counted as the allocator holds them: each vector's header
// and each block with its size word, as malloc_usable_size reports the block.
TEST_F(SharedDatasetValues, KeptValuesCountTheirBlocks) {
#ifdef VORN_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator has other blocks";
#endif
  EXPECT_EQ(batch({item("both", R"("@ds_1","@ds_1")"), item("rows", R"("@ds_2","@ds_2")")}),
            results(R"({"result":6.0},{"result":4.0})", 2));
  auto block = [](const void* p) { return static_cast<int64_t>(malloc_usable_size(const_cast<void*>(p)) + 8); };
  ASSERT_EQ(store.entries[0].decoded.size(), 1u);
  const auto& list = *static_cast<const std::vector<double>*>(store.entries[0].decoded[0].value.get());
  EXPECT_EQ(store.entries[0].decoded_bytes, 24 + block(list.data()));
  ASSERT_EQ(store.entries[1].decoded.size(), 1u);
  const auto& m = *static_cast<const std::vector<std::vector<double>>*>(store.entries[1].decoded[0].value.get());
  EXPECT_EQ(store.entries[1].decoded_bytes, 24 + block(m.data()) + block(m[0].data()) + block(m[1].data()));
  EXPECT_EQ(store.decoded_bytes, store.entries[0].decoded_bytes + store.entries[1].decoded_bytes);
}

// Kept values give way, the longest kept first; one that could never fit is
// not kept and leaves the others be.
TEST_F(SharedDatasetValues, KeptValuesGiveWayLongestKeptFirst) {
  EXPECT_EQ(batch({item("rows", R"("@ds_2","@ds_2")")}), results(R"({"result":4.0})", 1));
  EXPECT_EQ(batch({item("both", R"("@ds_1","@ds_1")")}), results(R"({"result":6.0})", 1));
  const int64_t list = store.entries[0].decoded_bytes, matrix = store.entries[1].decoded_bytes;
  ASSERT_GT(list, 0);
  ASSERT_GT(matrix, list);
  // Room for both but a byte: the matrix, kept first, gives way to a table.
  const int64_t room = worker::kMaxResidentBytes - store.total_bytes - store.name_bytes - list - matrix;
  ASSERT_TRUE(worker::cache_dataset_table(store, "ds_2", "t", nullptr, room + 1));
  EXPECT_EQ(store.entries[1].decoded_bytes, 0);
  EXPECT_EQ(store.entries[0].decoded_bytes, list);
  // Room for less than the matrix even without the list: the matrix is
  // decoded for the request and not kept, and the list stays.
  worker::drop_cached_table(store, 1);
  ASSERT_TRUE(worker::cache_dataset_table(store, "ds_2", "t", nullptr,
                                          worker::kMaxResidentBytes - store.total_bytes - store.name_bytes -
                                              (matrix - 1)));
  const int64_t decodes = store.decodes;
  EXPECT_EQ(batch({item("rows", R"("@ds_2","@ds_2")"), item("rows", R"("@ds_2","@ds_2")")}),
            results(R"({"result":4.0},{"result":4.0})", 2));
  EXPECT_EQ(store.decodes, decodes + 1);
  EXPECT_EQ(store.entries[1].decoded_bytes, 0);
  EXPECT_EQ(store.entries[0].decoded_bytes, list);
  EXPECT_LE(store.total_bytes + store.name_bytes + store.cache_bytes + store.decoded_bytes, worker::kMaxResidentBytes);
}

}  // namespace
}  // namespace vorn::testing
