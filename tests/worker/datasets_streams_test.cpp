// Resident datasets and stream cursors, including state kept across connections.
#include "worker_fixture.h"

namespace vorn::testing {
namespace {

class Datasets : public FreshWorkerSuite {};

TEST_F(Datasets, OpenListCloseAndHandlesNeverReused) {
  struct Step {
    std::string request, reply;
  } steps[] = {
      {R"({"type":"dataset_list"})", R"({"datasets":[],"count":0,"bytes":0})"},
      {R"({"type":"dataset_open","name":"a","value":[1,2,3]})", R"({"handle":"ds_1","name":"a","bytes":7,"count":1})"},
      {R"({"type":"dataset_open","name":"q\"\\","value":{"k":1}})",
       R"({"handle":"ds_2","name":"q\"\\","bytes":7,"count":2})"},
      {R"({"type":"dataset_list"})",
       R"({"datasets":[{"handle":"ds_1","name":"a","bytes":7},{"handle":"ds_2","name":"q\"\\","bytes":7}],"count":2,"bytes":14})"},
      {R"({"type":"dataset_close","handle":"ds_1"})", R"({"closed":true,"count":1})"},
      {R"({"type":"dataset_close","handle":"ds_1"})",
       err("dataset_not_found", "no resident dataset for handle ds_1.")},
      {R"({"type":"dataset_close","handle":"d\"s"})", err("dataset_not_found", R"(no resident dataset for handle d\"s.)")},
      {R"({"type":"dataset_close"})", err("invalid_arguments", "dataset_close requires a handle.")},
      {R"({"type":"dataset_open","value":"abc"})", R"({"handle":"ds_3","name":"","bytes":5,"count":2})"},
      {R"({"type":"dataset_open","value":[]})", R"({"handle":"ds_4","name":"","bytes":2,"count":3})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
  for (const char* bad : {R"({"type":"dataset_open","value":5})", R"({"type":"dataset_open","value":true})",
                          R"({"type":"dataset_open","value":null})", R"({"type":"dataset_open","value":""})",
                          R"({"type":"dataset_open"})"})
    EXPECT_EQ(ask(bad), err("invalid_arguments", "dataset_open requires a non-empty value.")) << bad;
  // A string dataset is bound as the string token itself, exactly as if written inline.
  EXPECT_EQ(ask(R"({"type":"batch_execute","requests":[{"module":"vorn_test","function":"echo","args":["@ds_3"]}]})"),
            R"({"results":[{"result":"abc"}],"count":1,"ok":1,"failed":0,"stopped_early":false})");
}

std::string handle_of(const std::string& reply) {
  auto p = reply.find("\"handle\":\"");
  if (p == std::string::npos) return {};
  p += 10;
  return reply.substr(p, reply.find('"', p) - p);
}

TEST_F(Datasets, CapacityIsExactAndFailuresChangeNothing) {
  ASSERT_EQ(ask(R"({"type":"dataset_list"})"), R"({"datasets":[],"count":0,"bytes":0})");
  // Two datasets filling the cap exactly, then one byte more.
  const std::size_t cap = 536870912;
  std::string big = "\"" + std::string(cap / 2 - 2, 'x') + "\"";
  std::string r1 = ask(R"({"type":"dataset_open","value":)" + big + "}");
  EXPECT_NE(r1.find("\"bytes\":268435456,\"count\":1}"), std::string::npos) << r1.substr(0, 100);
  std::string r2 = ask(R"({"type":"dataset_open","value":)" + big + "}");
  EXPECT_NE(r2.find("\"bytes\":268435456,\"count\":2}"), std::string::npos) << r2.substr(0, 100);
  big.clear();
  big.shrink_to_fit();
  EXPECT_EQ(ask(R"({"type":"dataset_open","value":[]})"),
            err("dataset_capacity_exceeded", "resident datasets would exceed 536870912 bytes; close a handle first."));
  std::string list = ask(R"({"type":"dataset_list"})");
  EXPECT_NE(list.find("\"count\":2,\"bytes\":536870912}"), std::string::npos) << list;
  EXPECT_EQ(ask(R"({"type":"dataset_close","handle":")" + handle_of(r1) + "\"}"), R"({"closed":true,"count":1})");
  EXPECT_NE(ask(R"({"type":"dataset_open","value":[]})").find("\"bytes\":2,\"count\":2}"), std::string::npos);
}

class Streams : public FreshWorkerSuite {};

TEST_F(Streams, ChunksPositionsAndClosedDatasets) {
  ask(R"({"type":"dataset_open","value":[1, 2,3 ,4,5]})");
  struct Step {
    std::string request, reply;
  } steps[] = {
      {R"({"type":"stream_open","handle":"ds_1","chunk_rows":2})",
       R"({"cursor":"st_1","handle":"ds_1","total":5,"remaining":5,"chunk_rows":2})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[1,2],"rows":2,"position":2,"remaining":3,"done":false})"},
      {R"({"type":"stream_next","cursor":"st_1","max_rows":0})",
       R"({"chunk":[3,4],"rows":2,"position":4,"remaining":1,"done":false})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[5],"rows":1,"position":5,"remaining":0,"done":true})"},
      {R"({"type":"stream_next","cursor":"st_1"})", R"({"chunk":[],"rows":0,"position":5,"remaining":0,"done":true})"},
      {R"({"type":"stream_open","handle":"ds_1"})",
       R"({"cursor":"st_2","handle":"ds_1","total":5,"remaining":5,"chunk_rows":1024})"},
      {R"({"type":"stream_next","cursor":"st_2","max_rows":3})",
       R"({"chunk":[1,2,3],"rows":3,"position":3,"remaining":2,"done":false})"},
      {R"({"type":"stream_close","cursor":"st_1"})", R"({"closed":true,"count":1})"},
      {R"({"type":"stream_next","cursor":"st_1"})", err("cursor_not_found", "no open cursor st_1.")},
      {R"({"type":"stream_close","cursor":"st_1"})", err("cursor_not_found", "no open cursor st_1.")},
      {R"({"type":"stream_next"})", err("invalid_arguments", "stream_next requires a cursor.")},
      {R"({"type":"stream_close"})", err("invalid_arguments", "stream_close requires a cursor.")},
      {R"({"type":"stream_open"})", err("invalid_arguments", "stream_open requires a handle.")},
      {R"({"type":"stream_open","handle":"ds_9"})", err("dataset_not_found", "no resident dataset for handle ds_9.")},
      {R"({"type":"dataset_close","handle":"ds_1"})", R"({"closed":true,"count":0})"},
      {R"({"type":"stream_next","cursor":"st_2"})",
       err("dataset_not_found", "dataset ds_1 was closed while streaming.")},
      {R"({"type":"stream_close","cursor":"st_2"})", R"({"closed":true,"count":0})"},
      {R"({"type":"dataset_open","value":{"a":[1,2]}})", R"({"handle":"ds_2","name":"","bytes":11,"count":1})"},
      {R"({"type":"stream_open","handle":"ds_2","chunk_rows":70000})",
       R"({"cursor":"st_3","handle":"ds_2","total":0,"remaining":0,"chunk_rows":65536})"},
      {R"({"type":"stream_next","cursor":"st_3"})", R"({"chunk":[],"rows":0,"position":0,"remaining":0,"done":true})"},
  };
  for (const auto& s : steps) EXPECT_EQ(ask(s.request), s.reply) << s.request;
  for (const char* chunk : {"0", "-5", "\"x\""}) {
    std::string r = ask(std::string(R"({"type":"stream_open","handle":"ds_2","chunk_rows":)") + chunk + "}");
    EXPECT_NE(r.find("\"chunk_rows\":1024}"), std::string::npos) << r;
  }
  EXPECT_NE(ask(R"({"type":"stream_open","handle":"ds_2","chunk_rows":65535})").find("\"chunk_rows\":65535}"),
            std::string::npos);
}

TEST_F(Streams, LargeChunkIsCappedAndStateOutlivesConnections) {
  std::string rows = "[";
  for (int i = 0; i < 70000; ++i) rows += (i ? "," : "") + std::to_string(i);
  rows += "]";
  std::string opened = ask(R"({"type":"dataset_open","name":"big","value":)" + rows + "}");
  std::string handle = handle_of(opened);
  ASSERT_FALSE(handle.empty()) << opened.substr(0, 80);
  std::string cur = ask(R"({"type":"stream_open","handle":")" + handle + "\"}");
  ASSERT_NE(cur.find("\"cursor\":\"st_"), std::string::npos);
  std::string id = cur.substr(cur.find("st_"), cur.find('"', cur.find("st_")) - cur.find("st_"));
  // A second connection sees the same datasets and cursors.
  client_->close();
  client_ = std::make_unique<Client>(worker_->connect());
  std::string r = ask(R"({"type":"stream_next","cursor":")" + id + R"(","max_rows":100000})");
  EXPECT_NE(r.find("\"rows\":65536,\"position\":65536,\"remaining\":4464,\"done\":false}"), std::string::npos);
  r = ask(R"({"type":"stream_next","cursor":")" + id + R"(","max_rows":100000})");
  EXPECT_EQ(r.substr(0, 16), "{\"chunk\":[65536,");
  EXPECT_NE(r.find("\"rows\":4464,\"position\":70000,\"remaining\":0,\"done\":true}"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing

#include "core/reply.h"
#include "worker/state.h"

namespace vorn::testing {
namespace {

// A query's parsed table is kept beside its dataset and counts against the
// resident limit with the texts; it is only a cache, so it gives way to
// dataset text and is never kept past the limit.
TEST(DatasetStore, CachedTablesCountAgainstTheResidentLimit) {
  using namespace vorn::worker;
  DatasetStore store;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[4]})", store),
            R"({"handle":"ds_2","name":"","bytes":3,"count":2})");
  const int64_t room = kMaxResidentBytes - 10;
  EXPECT_FALSE(cache_dataset_table(store, "ds_1", "k", nullptr, room + 1));
  EXPECT_EQ(store.cache_bytes, 0);
  EXPECT_FALSE(cache_dataset_table(store, "ds_9", "k", nullptr, 1));
  EXPECT_TRUE(cache_dataset_table(store, "ds_1", "k", nullptr, room - 100));
  EXPECT_TRUE(cache_dataset_table(store, "ds_2", "k", nullptr, 100));
  EXPECT_EQ(store.cache_bytes, room);
  // A new cache for a dataset replaces its old one.
  EXPECT_TRUE(cache_dataset_table(store, "ds_2", "k2", nullptr, 98));
  EXPECT_EQ(store.cache_bytes, room - 2);
  // Text needs room: the caches give way, oldest first, only as far as needed.
  EXPECT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[5]})", store),
            R"({"handle":"ds_3","name":"","bytes":3,"count":3})");
  EXPECT_EQ(store.entries[0].cache_bytes, 0);
  EXPECT_EQ(store.entries[1].cache_bytes, 98);
  EXPECT_EQ(store.cache_bytes, 98);
  // Closing a dataset gives back its cache too; the listing counts texts only.
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_2"})", store), R"({"closed":true,"count":2})");
  EXPECT_EQ(store.cache_bytes, 0);
  EXPECT_EQ(handle_dataset_list(store),
            R"({"datasets":[{"handle":"ds_1","name":"","bytes":7},{"handle":"ds_3","name":"","bytes":3}],"count":2,"bytes":10})");
}

// A cursor never keeps its dataset's text: closing the dataset frees it at
// once, and the cursor, still open, answers dataset_not_found.
TEST(DatasetStore, ClosedDatasetLeavesMemoryWhileItsCursorIsOpen) {
  using namespace vorn::worker;
  DatasetStore store;
  CursorStore cursors;
  ASSERT_EQ(handle_dataset_open(R"({"type":"dataset_open","value":[1,2,3]})", store),
            R"({"handle":"ds_1","name":"","bytes":7,"count":1})");
  std::weak_ptr<const std::string> text = dataset_text(store, "ds_1");
  ASSERT_FALSE(text.expired());
  ASSERT_EQ(handle_stream_open(R"({"handle":"ds_1","chunk_rows":1})", cursors, store),
            R"({"cursor":"st_1","handle":"ds_1","total":3,"remaining":3,"chunk_rows":1})");
  ASSERT_EQ(handle_stream_next(R"({"cursor":"st_1"})", cursors, store),
            R"({"chunk":[1],"rows":1,"position":1,"remaining":2,"done":false})");
  EXPECT_EQ(handle_dataset_close(R"({"handle":"ds_1"})", store), R"({"closed":true,"count":0})");
  EXPECT_TRUE(text.expired());
  EXPECT_EQ(handle_stream_next(R"({"cursor":"st_1"})", cursors, store),
            reply::error_envelope("dataset_not_found", "dataset ds_1 was closed while streaming."));
  EXPECT_EQ(handle_stream_close(R"({"cursor":"st_1"})", cursors), R"({"closed":true,"count":0})");
}

}  // namespace
}  // namespace vorn::testing
