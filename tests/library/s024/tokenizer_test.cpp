// text.tokenizer on worker_s024: char_ngrams over texts of one- to
// four-byte characters against Python's slicing of str, which counts code
// points. The windows' byte places come from Python; the grams are the
// text's bytes there; an n below 1 is refused.
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;
class Tokenizer : public LibrarySuite<kWorker> {};

const std::string M = "text.tokenizer";

TEST_F(Tokenizer, CharNgramsCountCodePoints) {
  static const char* chars[] = {"a", "b", "é", "日", "😀", "ﬁ", " "};
  std::mt19937_64 rng(60101);
  std::vector<std::pair<std::string, int>> cases;
  std::string script = "cases = [\n";
  for (int i = 0; i < 60; ++i) {
    std::string t;
    for (int k = static_cast<int>(rng() % 9); k > 0; --k) t += chars[rng() % 7];
    cases.emplace_back(t, static_cast<int>(rng() % 6) - 1);
    script += "  ('" + t + "', " + std::to_string(cases.back().second) + "),\n";
  }
  // Per case: the number of grams, then each gram's byte offset and length.
  script += R"(]
for t, n in cases:
    grams = [t[i:i + n] for i in range(len(t) - n + 1)] if 1 <= n <= len(t) else []
    print(len(grams), *[x for i, g in enumerate(grams) for x in (len(t[:i].encode()), len(g.encode()))])
)";
  const auto ref = python_numbers(script, "s024_char_ngrams");
  ASSERT_FALSE(ref.empty()) << "python3 did not run";
  std::size_t at = 0;
  for (const auto& [t, n] : cases) {
    const auto count = static_cast<std::size_t>(ref.at(at++));
    std::string want = "[";
    for (std::size_t k = 0; k < count; ++k, at += 2) {
      want += (k ? ",\"" : "\"") +
              t.substr(static_cast<std::size_t>(ref.at(at)), static_cast<std::size_t>(ref.at(at + 1))) + "\"";
    }
    want += "]";
    // an n below 1 makes no grams and is refused
    EXPECT_EQ(call(M, "char_ngrams", "[\"" + t + "\"," + std::to_string(n) + "]"),
              n < 1 ? generic(M, "char_ngrams") : ok(want))
        << t << " " << n;
  }
  EXPECT_EQ(at, ref.size());
}

}  // namespace
}  // namespace vorn::testing
