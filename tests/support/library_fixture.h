// Library calls to a real worker for the C++ tests that cannot be a case
// file (oracles, properties, multi-step protocols): one worker and one
// connection per suite, and the reply texts they compare with, written out
// by plain concatenation.
//
//   inline constexpr char kWorker[] = WORKER_S021_BIN;
//   class Sorting : public vorn::testing::LibrarySuite<kWorker> {};
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/expect_close.h"
#include "support/expected_replies.h"
#include "support/shared_worker.h"

namespace vorn::testing {

// Numbers of a reply against a reference: equal when tol is 0, else within
// tol relative (absolute below 1), as expect_close_rel.
inline void expect_numbers_close(const std::vector<double>& got, const std::vector<double>& ref, double tol,
                                 const std::string& what) {
  if (tol != 0) return expect_close_rel(got, ref, tol, what);
  ASSERT_EQ(got.size(), ref.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], ref[i]) << what << " #" << i;
}

// One call and the whole reply it must give.
struct Case {
  std::string function;
  std::string args;
  std::string reply;
};

template <const char* Binary>
class LibrarySuite : public SharedWorker<Binary> {
 protected:
  // The whole request sent as is; the reply text, each generic failure's
  // detail left out (every one must carry a non-empty one: see
  // with_details for the reply as sent).
  static std::string ask(std::string_view request) {
    std::string problem;
    std::string reply = without_details(with_details(request), &problem);
    if (!problem.empty()) ADD_FAILURE() << problem;
    return reply;
  }
  static std::string with_details(std::string_view request) { return SharedWorker<Binary>::ask(std::string(request)); }

  // library_execute of module.function with the args text verbatim.
  static std::string call(std::string_view module, std::string_view function, std::string_view args) {
    std::string req = R"({"type":"library_execute","module":")";
    req.append(module).append(R"(","function":")").append(function).append(R"(","args":)").append(args).append("}");
    return ask(req);
  }

  // Each case in order on the suite's connection, comparing whole replies.
  static void expect_replies(std::string_view module, const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ(call(module, c.function, c.args), c.reply) << module << "." << c.function << " " << c.args;
  }

  // A batch of the items (each {"module":...,"function":...,"args":...})
  // answers, item by item, what the same call answers on its own, with
  // `failures` of them failing and the counts to match.
  static void expect_batch_like_direct(const std::vector<std::string>& items, int failures) {
    std::string batch = R"({"type":"batch_execute","requests":[)", expected = R"({"results":[)";
    int failed = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string direct = ask(R"({"type":"library_execute",)" + items[i].substr(1));
      if (direct.rfind(R"({"error":)", 0) == 0) ++failed;
      batch += (i ? "," : "") + items[i];
      expected += (i ? "," : "") + direct;
    }
    EXPECT_EQ(failed, failures);
    const int n = static_cast<int>(items.size());
    expected += R"(],"count":)" + std::to_string(n) + R"(,"ok":)" + std::to_string(n - failed) + R"(,"failed":)" +
                std::to_string(failed) + R"(,"stopped_early":false})";
    EXPECT_EQ(ask(batch + "]}"), expected);
  }
};

}  // namespace vorn::testing
