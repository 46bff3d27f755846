// column_rank on worker_s003 with requests too long to write out: the work
// bound on the name measures and the bound on the reply's size; and generated
// requests answered byte for byte as tests/oracles/s003_column_rank.py
// answers them with Python's json.loads, str(), int() and json.dumps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;
class ColumnRank : public LibrarySuite<kWorker> {};

const std::string kGeneric =
    R"({"error":"vorn_library_execution_failed: Vorn library execution failed for column_rank.run_column_rank.",)"
    R"("error_code":"vorn_library_execution_failed","error_message":"Vorn library execution failed for )"
    R"(column_rank.run_column_rank."})";

// One edit-distance table of 40,000 x 40,000 cells is refused before it is
// built, as work past the call's budget; the same texts a thousand times
// shorter are ranked.
TEST_F(ColumnRank, RefusesNameMeasuresOverTheWorkBound) {
  const std::string hint(40000, 'a'), column(40000, 'b');
  const std::string refused =
      with_details(R"({"type":"library_execute","module":"column_rank","function":"run_column_rank","args":)"
                   R"([{"hint":")" + hint + R"(","candidates":[{"source":"s","column":")" + column + R"("}]}]})");
  EXPECT_EQ(without_details(refused), kGeneric);
  EXPECT_EQ(detail_text(refused).rfind("call work budget spent at once (", 0), 0u) << detail_text(refused);
  const std::string reply = call("column_rank", "run_column_rank",
                                 R"([{"hint":")" + hint.substr(0, 40) + R"(","candidates":[{"source":"s","column":")" +
                                     column.substr(0, 40) + R"("}]}])");
  EXPECT_EQ(reply, R"({"result":"{\"ranked\":[{\"id\": 0, \"source\": \"s\", \"column\": \")" + column.substr(0, 40) +
                       R"(\", \"score\": 0.0, \"name_sim\": 0.0, \"type_boost\": 0.0, \"confidence_gap\": 0.0}],)"
                       R"(\"ambiguous\":false,\"gap\":0.0}"})");
}

// 700,000 ranked entries could not fit one reply; a top_k of 2 over the
// same candidates answers.
TEST_F(ColumnRank, RefusesARankingTooLongForOneReply) {
  std::string cands;
  for (int i = 0; i < 700000; ++i) cands += i ? ",{}" : "{}";
  EXPECT_EQ(call("column_rank", "run_column_rank", R"([{"top_k":1000000,"candidates":[)" + cands + "]}]").rfind(
                R"({"error":"result_too_large: the result would hold at least )", 0),
            0u);
  const std::string entry = R"(\"source\": \"\", \"column\": \"\", \"score\": 0.78, \"name_sim\": 1.0, )"
                            R"(\"type_boost\": 0.0, \"confidence_gap\": )";
  EXPECT_EQ(call("column_rank", "run_column_rank", R"([{"top_k":2,"candidates":[)" + cands + "]}]"),
            R"({"result":"{\"ranked\":[{\"id\": 0, )" + entry + R"(0.0}, {\"id\": 1, )" + entry +
                R"(0.0}],\"ambiguous\":false,\"gap\":0.0}"})");
}

std::string oracle_dir() {
  namespace fs = std::filesystem;
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles";
  if (fs::exists(here / "s003_column_rank.py")) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / "tests/oracles/s003_column_rank.py")) return (d / "tests/oracles").string();
    if (d == d.parent_path()) break;
  }
  return {};
}

// A JSON string literal of UTF-8 text without control bytes.
std::string json_literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Hints, columns and sources of every JSON kind that str() turns into text
// (numbers in their repr, big integers, booleans, null, lists and objects),
// non-ASCII letters, hint words, top_k as int() reads it, and both argument
// forms (the object itself and its text as a string). NaN and -Infinity are
// read in the text form; in the object itself they make the request not
// JSON, refused at the first of them.
TEST_F(ColumnRank, GeneratedRequestsAnswerAsThePythonModel) {
  const std::string dir = oracle_dir();
  ASSERT_FALSE(dir.empty());
  static const char* const words[] = {"email", "Email", "E-Mail", "address", "addr", "mail", "Phone_Number",
                                      "ID", "id", "cust", "\u00e9", "\u00dcn\u00efcode", "\u65e5\u672c", "x",
                                      "a1", "123", "0.5", "na\u00efve", "\u00df", "\u0130", "\u212a", ""};
  static const char* const others[] = {"0", "-7", "1.5", "1e16", "1e-7", "1e22", "123456789012345678901234567890",
                                       "true", "false", "null", "[1,\"a\"]", "{\"k\":1}", "0.1", "-0.0", "2.5e-5",
                                       "1e300", "NaN", "-Infinity"};
  static const char* const top_ks[] = {"0", "1", "2", "-1", "10", "\"3\"", "\" 4 \"", "2.9", "true", "\"x\"", "null"};
  static const char* const seps[] = {" ", "_", "-", ".", ""};
  std::mt19937_64 rng(36);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto text = [&] {
    std::string t;
    for (std::size_t n = pick(5), k = 0; k < n; ++k) t += std::string(k ? seps[pick(5)] : "") + words[pick(std::size(words))];
    return json_literal(t);
  };
  const auto value = [&] { return pick(5) < 3 ? text() : std::string(others[pick(std::size(others))]); };
  std::string recorded;
  const int calls = 400;
  for (int i = 0; i < calls; ++i) {
    std::vector<std::string> members;
    if (pick(5)) members.push_back("\"hint\":" + value());
    if (pick(3) == 0) members.push_back("\"hint_words\":[" + text() + "," + value() + "]");
    if (pick(10)) {
      std::string cands;
      for (std::size_t n = pick(7), k = 0; k < n; ++k) {
        std::string c = (pick(4) ? "\"column\":" + value() : std::string("\"x\":1"));
        if (pick(2)) c += ",\"source\":" + value();
        cands += (k ? "," : "") + std::string("{") + c + "}";
      }
      members.push_back("\"candidates\":[" + cands + "]");
    }
    if (pick(3) == 0) members.push_back("\"top_k\":" + std::string(top_ks[pick(std::size(top_ks))]));
    std::string request = "{";
    for (std::size_t k = 0; k < members.size(); ++k) request += (k ? "," : "") + members[k];
    request += "}";
    const std::string args = "[" + (pick(2) ? json_literal(request) : request) + "]";
    const std::string reply = call("column_rank", "run_column_rank", args);
    recorded += "[" + json_literal(args) + "," + json_literal(reply) + "]\n";
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/s003_column_rank_generated_" + std::to_string(::getpid());
  std::ofstream(base + ".jsonl") << recorded;
  const std::string script =
      "import json, sys\nsys.path.insert(0, " + json_literal(dir) + ")\nimport s003_column_rank as m\n"
      "class Bare(Exception):\n    pass\n"
      "def bare(word):\n    raise Bare(word)\n"
      "def not_json(args):\n"
      "    try:\n        json.loads(args, parse_constant=bare)\n    except Bare as e:\n"
      "        request = ('{\"type\":\"library_execute\",\"module\":\"column_rank\",'\n"
      "                   '\"function\":\"run_column_rank\",\"args\":' + args + '}').encode()\n"
      "        word = e.args[0]\n"
      "        return ('the request is not JSON at offset %d of its %d bytes: \\'%s\\' is not a JSON value: '\n"
      "                'the only bare literals JSON defines are true, false and null (Infinity, -Infinity and '\n"
      "                'NaN are not JSON -- send null for a missing value, or a finite number)'\n"
      "                % (request.find(word.encode()), len(request), word))\n"
      "bad = []\nn = 0\nrefused = 0\n"
      "for line in open(" + json_literal(base + ".jsonl") + ", encoding='utf-8'):\n"
      "    args, reply = json.loads(line)\n    n += 1\n"
      "    refusal = not_json(args)\n"
      "    want = refusal or m.model('column_rank', 'run_column_rank', args)\n"
      "    if refusal:\n        refused += 1\n"
      "        ok = reply == '{\"error\":\"invalid_arguments: %s\",\"error_code\":\"invalid_arguments\",'\\\n"
      "                      '\"error_message\":\"%s\"}' % (refusal, refusal)\n"
      "    elif want.startswith('ok '):\n        ok = reply == '{\"result\":' + want[3:] + '}'\n"
      "    else:\n        ok = want == 'generic' and reply.startswith('{\"error\":\"vorn_library_execution_failed')\n"
      "    if not ok:\n        bad.append('%s\\n  got  %s\\n  want %s' % (args, reply, want))\n"
      "open(" + json_literal(base + ".mismatches") + ", 'w', encoding='utf-8').write('\\n'.join(bad))\n"
      "print(n, len(bad), refused)\n";
  const std::vector<double> got = python_numbers(script, "s003_column_rank_generated");
  ASSERT_EQ(got.size(), 3u) << "the Python model did not run";
  EXPECT_EQ(got[0], calls);
  EXPECT_EQ(got[1], 0) << "mismatches in " << base << ".mismatches";
  EXPECT_GT(got[2], 0) << "no request that is not JSON";
}

}  // namespace
}  // namespace vorn::testing
