// The checks after the work against reply sizes computed with Python's json
// (separators "," and ":"): len('{"result":' + text + '}').
#include "core/reply_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/work_meter.h"

namespace vorn {

struct Probe {
  std::vector<double> values;
  int64_t count = -12345;
  std::vector<int64_t> ids;
};
VORN_RECORD(Probe, values, count, ids)

namespace {

template <class Check>
uint64_t refused_by(Check check) {
  try {
    check();
  } catch (const guard::ReplyTooLarge& e) {
    return e.size;
  }
  return 0;
}

// 0.30000000000000004 and 1234567890123456789 take 19 bytes each, so that
// a few million of them reach the frame.
constexpr double kLong = 0.30000000000000004;
constexpr int64_t kLongInt = 1234567890123456789;

TEST(ReplyText, ChecksNameTheReplySize) {
  struct Row {
    const char* what;
    uint64_t refused;
    uint64_t expected;  // 0: fits
  };
  const std::vector<double> list_fit(3355442, kLong), list_past(3355443, kLong);
  const std::vector<double> rows_fit(2 * 1597829, kLong), rows_past(2 * 1597830, kLong);
  const std::vector<int64_t> ints_fit(3355442, kLongInt), ints_past(3355443, kLongInt);
  const std::vector<double> halves(16777213, 0.5);
  const Row rows[] = {
      {"list 3355442", refused_by([&] { reply::check_float64_reply(list_fit); }), 0},
      {"list 3355443", refused_by([&] { reply::check_float64_reply(list_past); }), 67108872},
      // [0.5,...] of 67,108,864 bytes fits the frame exactly
      {"halves 16777213", refused_by([&] { reply::check_float64_reply(halves); }), 0},
      {"rows 1597829", refused_by([&] { reply::check_rows_reply<double>(rows_fit, 1597829); }), 0},
      {"rows 1597830", refused_by([&] { reply::check_rows_reply<double>(rows_past, 1597830); }), 67108872},
      {"ints 3355442", refused_by([&] { reply::check_list_reply<int64_t>(ints_fit); }), 0},
      {"ints 3355443", refused_by([&] { reply::check_list_reply<int64_t>(ints_past); }), 67108872},
      {"empty", refused_by([] { reply::check_float64_reply({}); }), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.refused, r.expected) << r.what;
}

TEST(ReplyText, RecordsAreMeasuredWhole) {
  // {"__corvane_struct":"Probe","v":[[<values>],-12345,[<ids>]]}
  struct Row {
    std::size_t values, ids;
    uint64_t expected;
  };
  const Row rows[] = {
      {3355440, 0, 0},
      {3355441, 0, 67108877},
      {1677700, 1677740, 0},
      {1677700, 1677741, 67108876},
  };
  for (const Row& r : rows) {
    Probe p{std::vector<double>(r.values, kLong), -12345, std::vector<int64_t>(r.ids, kLongInt)};
    EXPECT_EQ(refused_by([&] { reply::check_record_reply(p, p.values, p.ids); }), r.expected) << r.values;
    // The lists are the record's again.
    EXPECT_EQ(p.values.size(), r.values);
    EXPECT_EQ(p.ids.size(), r.ids);
  }
}

TEST(ReplyText, AnEnclosingReplyCounts) {
  // Inside a reply holding 100 bytes around the call's own.
  guard::CallScope call;
  call.set_enclosing_reply_bytes(100);
  const std::vector<double> fit(3355437, kLong), past(3355438, kLong);
  EXPECT_EQ(refused_by([&] { reply::check_float64_reply(fit); }), 0u);
  EXPECT_EQ(refused_by([&] { reply::check_float64_reply(past); }), 67108872u);
  // 16,777,188 values at "0.0" make 67,108,764 bytes of the call's own reply.
  EXPECT_EQ(refused_by([] { guard::check_result_floats(16777188); }), 0u);
  EXPECT_EQ(refused_by([] { guard::check_result_floats(16777189); }), 67108868u);
}

}  // namespace
}  // namespace vorn
