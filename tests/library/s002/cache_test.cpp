// cache on worker_s002 as a caller uses it: every call takes the record that
// the previous reply handed back under "mutated_args", and a batch of cache
// calls answers item by item what the calls answer on their own.
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

// Drives a cache of capacity 2 and lifetime 10 through puts, reads, expiry and clearing, comparing
// exact reply text. split cuts each reply into result and record, while entry and cache build the
// expected JSON, so number formatting counts too. The first test threads one record through its
// calls, so their order matters; the second gives four batch items the same starting record.
constexpr char kWorker[] = WORKER_S002_BIN;
class CacheLife : public LibrarySuite<kWorker> {};

struct Reply {
  std::string result;
  std::string record;  // mutated_args "0", empty when absent
};

Reply split(const std::string& reply) {
  const std::string head = "{\"result\":", mutated = ",\"mutated_args\":{\"0\":";
  Reply r;
  // A reply without the usual head comes back whole as the result, so a failed comparison prints
  // it in full.
  if (reply.rfind(head, 0) != 0) return {reply, ""};
  const std::size_t m = reply.find(mutated);
  if (m == std::string::npos) return {reply.substr(head.size(), reply.size() - head.size() - 1), ""};
  r.result = reply.substr(head.size(), m - head.size());
  // The 2 drops the closing braces of mutated_args and of the reply; the branch above has just one
  // to drop.
  r.record = reply.substr(m + mutated.size(), reply.size() - (m + mutated.size()) - 2);
  return r;
}

std::string entry(const std::string& key, const std::string& value, const std::string& expires) {
  return R"({"__corvane_struct":"TTLCacheEntry","v":[)" + key + "," + value + "," + expires + "]}";
}

std::string cache(const std::string& entries, const std::string& hits, const std::string& misses) {
  return R"({"__corvane_struct":"TTLCache","v":[[)" + entries + "],2,10.0," + hits + "," + misses + "]}";
}

TEST_F(CacheLife, EachCallTakesTheRecordTheLastOneReturned) {
  std::string rec = split(call("cache", "create_ttl_cache", "[2,10]")).result;
  ASSERT_EQ(rec, cache("", "0", "0"));
  // rest brings its own leading comma because it follows rec directly, and is empty for calls that
  // take the record alone.
  auto step = [&](const char* function, const std::string& rest, const std::string& result,
                  const std::string& record) {
    Reply r = split(call("cache", function, "[" + rec + rest + "]"));
    EXPECT_EQ(r.result, result) << function << rest;
    EXPECT_EQ(r.record, record) << function << rest;
    // Calls that change nothing return no record, so the next call reuses the last one.
    if (!r.record.empty()) rec = r.record;
  };
  const std::string e1 = entry("1", "1.5", "10.0"), e2 = entry("2", "2.5", "11.0"), e3 = entry("3", "3.5", "12.0");
  step("cache_put", ",1,1.5,0", "null", cache(e1, "0", "0"));
  step("cache_put", ",2,2.5,1", "null", cache(e1 + "," + e2, "0", "0"));
  step("cache_get", ",1,5", "1.5", cache(e1 + "," + e2, "1", "0"));
  // full: the oldest insertion leaves although it was just read
  step("cache_put", ",3,3.5,2", "null", cache(e2 + "," + e3, "1", "0"));
  // Key 1 would have lived until 10, so this miss at time 3 comes from the eviction.
  step("cache_get", ",1,3", "-999999.0", cache(e2 + "," + e3, "1", "1"));
  // An entry is gone at its expiry time itself: key 2 ends at 11, key 3 at 12.
  step("cache_contains", ",2,11", "false", "");
  step("cache_contains", ",3,11", "true", "");
  step("cache_evict_expired", ",11", "1", cache(e3, "1", "1"));
  step("cache_size", "", "1", "");
  step("cache_hit_rate", "", "0.5", "");
  // Rewriting key 3 at time 20 renews its expiry to 20 + 10 = 30 and leaves both counters alone.
  step("cache_put", ",3,4.5,20", "null", cache(entry("3", "4.5", "30.0"), "1", "1"));
  step("cache_get", ",3,29.5", "4.5", cache(entry("3", "4.5", "30.0"), "2", "1"));
  step("cache_clear", "", "null", cache("", "0", "0"));
  // With no lookups since the clear the rate is 0.0, not 0 / 0.
  step("cache_hit_rate", "", "0.0", "");
}

TEST_F(CacheLife, BatchItemsAnswerLikeDirectCalls) {
  const std::string rec = cache(entry("1", "1.5", "10.0"), "0", "0");
  expect_batch_like_direct({R"({"module":"cache","function":"cache_put","args":[)" + rec + ",2,2.5,1]}",
                            R"({"module":"cache","function":"cache_get","args":[)" + rec + ",1,5]}",
                            R"({"module":"cache","function":"cache_get","args":[)" + rec + ",1,1e999]}",
                            R"({"module":"cache","function":"cache_size","args":[)" + rec + "]}"},
                           1);
}

}  // namespace
}  // namespace vorn::testing
