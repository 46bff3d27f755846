// discrete_event.calendar on worker_s005 over generated, tie-heavy event
// lists: the pop order of the replay and the stress run against Python's
// heapq on (time, priority, sequence), and the audit of what came out; a
// replay whose trace could not fit one 64 MB reply is refused.
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Calendar : public LibrarySuite<kWorker> {};

const std::string M = "discrete_event.calendar";

// The numbers of the k-th list (0-based) inside a record reply's "v" array.
std::vector<double> record_list(const std::string& reply, int k) {
  std::vector<double> out;
  std::size_t at = reply.find("\"v\":[");
  if (at == std::string::npos) return out;
  at += 5;
  for (int seen = 0; at < reply.size(); ++at) {
    if (reply[at] != '[') continue;
    if (seen++ < k) continue;
    const char* p = reply.c_str() + at + 1;
    while (*p != ']') {
      char* end = nullptr;
      out.push_back(std::strtod(p, &end));
      p = *end == ',' ? end + 1 : end;
    }
    break;
  }
  return out;
}

std::string int_list(const std::vector<long long>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

// The input positions in heapq's pop order of (time, priority, position).
std::vector<double> heapq_order(const std::string& times, const std::string& priorities) {
  return python_numbers("import heapq\nt=" + times + "\np=" + priorities +
                            "\nh=[(float(t[i]),p[i],i) for i in range(len(t))]\nheapq.heapify(h)\n"
                            "while h: print(heapq.heappop(h)[2])\n",
                        "calendar_heapq");
}

TEST_F(Calendar, ReplayPopsInHeapqOrder) {
  std::mt19937_64 rng(19102);
  const std::vector<double> slots = {0.0, -0.0, 0.25, 1.0, 1.5, 2.0, 1e-300, 3.75};
  for (std::size_t n : {1u, 2u, 37u, 2500u}) {
    std::vector<double> times(n);
    std::vector<long long> priorities(n), kinds(n), entities(n);
    for (std::size_t i = 0; i < n; ++i) {
      times[i] = slots[rng() % slots.size()];
      priorities[i] = static_cast<long long>(rng() % 4);
      kinds[i] = static_cast<long long>(rng() % 1000) - 500;
      entities[i] = static_cast<long long>(rng() % 100000);
    }
    const std::string t = json_list(times), p = int_list(priorities);
    const std::vector<double> expected = heapq_order(t, p);
    ASSERT_EQ(expected.size(), n) << "python3 did not run";
    const std::string reply = call(M, "calendar_replay_flat",
                                   "[" + t + "," + p + "," + int_list(kinds) + "," + int_list(entities) + "," +
                                       std::to_string(n) + "]");
    const std::string head = "{\"result\":{\"__corvane_struct\":\"CalendarTrace\",\"v\":[400," + std::to_string(n) +
                             "," + std::to_string(n) + "," + std::to_string(n) + ",";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find(",true,true,["), std::string::npos);
    const std::vector<double> out_times = record_list(reply, 0), out_priorities = record_list(reply, 1),
                              sequences = record_list(reply, 2), out_kinds = record_list(reply, 3),
                              out_entities = record_list(reply, 4);
    ASSERT_EQ(sequences, expected) << "n " << n;
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(sequences[i]);
      EXPECT_EQ(out_times[i], times[at]);
      EXPECT_EQ(out_priorities[i], static_cast<double>(priorities[at]));
      EXPECT_EQ(out_kinds[i], static_cast<double>(kinds[at]));
      EXPECT_EQ(out_entities[i], static_cast<double>(entities[at]));
    }
    // What came out is in calendar order by the audit's own scan.
    std::vector<long long> seq(n), pri(n);
    for (std::size_t i = 0; i < n; ++i) {
      seq[i] = static_cast<long long>(sequences[i]);
      pri[i] = static_cast<long long>(out_priorities[i]);
    }
    const std::string audit = call(M, "calendar_order_audit",
                                   "[" + json_list(out_times) + "," + int_list(pri) + "," + int_list(seq) + "," +
                                       std::to_string(n) + "]");
    EXPECT_EQ(audit.rfind("{\"result\":{\"__corvane_struct\":\"OrderAudit\",\"v\":[400," + std::to_string(n) +
                              ",true,false,-1,0,",
                          0),
              0u)
        << audit;
  }
}

TEST_F(Calendar, StressPopsInHeapqOrder) {
  for (auto [n, slots, levels] : {std::array<int, 3>{5000, 7, 3}, {4096, 1, 64}, {300, 1000, 1}}) {
    std::vector<double> times(static_cast<std::size_t>(n));
    std::vector<long long> priorities(static_cast<std::size_t>(n));
    for (int l = 0; l < n; ++l) {
      times[static_cast<std::size_t>(l)] = l % slots;
      priorities[static_cast<std::size_t>(l)] = l % levels;
    }
    const std::vector<double> expected = heapq_order(json_list(times), int_list(priorities));
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(n)) << "python3 did not run";
    const std::string reply =
        call(M, "calendar_stress_flat", "[" + std::to_string(n) + "," + std::to_string(slots) + "," +
                                            std::to_string(levels) + "]");
    EXPECT_EQ(record_list(reply, 2), expected) << n << " " << slots << " " << levels;
    EXPECT_EQ(record_list(reply, 3), expected);
    EXPECT_EQ(record_list(reply, 4), expected);
  }
}

// 2^20 events whose popped lists take about 86 MB of reply text (24-byte
// times, the largest priority, the most negative kinds and entities):
// refused before any push, at the trace's least size: {"result": (10), the
// record's envelope and tag (54), the counts 400, 1048576 three times and
// 44040192 (32 bytes), both flags at "true" (8), and the five lists of n
// values with their commas and brackets: 71 bytes of times, priorities,
// kinds and entities an event, the sequence numbers 0 .. n-1 (6,228,922
// digits) and 5 * (n + 1).
TEST_F(Calendar, ReplayPastOneReplyIsRefused) {
  const std::size_t n = std::size_t{1} << 20;
  std::string times = "[", priorities = "[", ints = "[";
  times.reserve(24 * n);
  priorities.reserve(8 * n);
  ints.reserve(21 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const char* sep = i ? "," : "";
    times.append(sep).append("-1.2345678901234567e-300");
    priorities.append(sep).append("1048576");
    ints.append(sep).append("-9223372036854775808");
  }
  times += "]";
  priorities += "]";
  ints += "]";
  const std::string args = "[" + times + "," + priorities + "," + ints + "," + ints + "," + std::to_string(n) + "]";
  EXPECT_EQ(call(M, "calendar_replay_flat", args),
            err("result_too_large", "the result would hold at least 85920808 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
}

}  // namespace
}  // namespace vorn::testing
