// README.md read at run time: its example session replayed against a real
// worker_s021; the table of the modules each build holds (docs/builds.md)
// checked against the build inventories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "builds/all.h"
#include "support/test_client.h"

namespace vorn::testing {
namespace {

// Paths are taken from the source root, so the result doesn't depend on the directory the test
// runs in. A page that can't be opened gives an empty vector and no failure here; each test that
// reads a page through this needs its own check that it found something.
std::vector<std::string> page_lines(const char* page) {
  std::ifstream in(std::string(VORN_SOURCE_DIR "/") + page);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> readme_lines() { return page_lines("README.md"); }

// "..." in an expected reply stands for any text, the rest must match exactly.
bool matches(std::string_view expected, std::string_view got) {
  constexpr std::string_view kAny = "...";
  std::vector<std::string_view> parts;
  // The last piece is pushed before the break, so parts holds one entry more than there are
  // ellipses and is never empty: "{}" gives one part, "..." gives two empty ones.
  for (std::size_t p = 0;;) {
    std::size_t q = expected.find(kAny, p);
    parts.push_back(expected.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
    if (q == std::string_view::npos) break;
    p = q + kAny.size();
  }
  // Without an ellipsis nothing is open, and the prefix and suffix checks below would let the same
  // text serve as both ends.
  if (parts.size() == 1) return expected == got;
  const std::string_view first = parts.front(), last = parts.back();
  // The size check keeps the two ends from sharing characters: "ab...ba" needs at least four, so
  // "aba" is refused although it starts with "ab" and ends with "ba".
  if (got.size() < first.size() + last.size() || !got.starts_with(first) || !got.ends_with(last)) return false;
  std::size_t pos = first.size();
  const std::size_t end = got.size() - last.size();
  // Middle parts are taken in order, each at its earliest place between the two ends. The earliest
  // place leaves the most text for the parts after it, so no backtracking is needed. For
  // {"a":...,"b":...} against {"a":1,"b":2}, the search runs from 5 up to 12, finds ,"b": at 6 and
  // moves pos to 11.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    std::size_t at = got.substr(0, end).find(parts[i], pos);
    if (at == std::string_view::npos) return false;
    pos = at + parts[i].size();
  }
  return true;
}

// Pins the edges of the matcher: an ellipsis may stand for no text at all, and whitespace outside
// one still counts.
TEST(ReadmeMatching, EllipsisStandsForAnyText) {
  struct Case {
    const char* expected;
    const char* got;
    bool match;
  } cases[] = {
      {"{}", "{}", true},
      {"{}", "{ }", false},
      {"{\"a\":...}", "{\"a\":1}", true},
      {"{\"a\":...}", "{\"a\":}", true},
      {"{\"a\":...}", "{\"b\":1}", false},
      {"{\"a\":...,\"b\":...}", "{\"a\":1,\"b\":2}", true},
      {"{\"a\":...,\"b\":...}", "{\"a\":1,\"c\":2}", false},
      {"ab...ba", "aba", false},
      {"ab...ba", "abba", true},
      {"...", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.expected, c.got), c.match) << c.expected << " / " << c.got;
}

struct Exchange {
  std::size_t line;  // of the request in README.md; of the reply for the banner
  std::string request;  // empty for the banner
  std::string reply;
};

// Every ```session block, in order: "> request" lines each followed by a
// "< reply" line; the very first line may be a reply alone, the banner.
std::vector<Exchange> readme_session() {
  std::vector<Exchange> out;
  // pending means the last entry of out is a request still waiting for its reply, so out.back() is
  // valid whenever it is true.
  bool in_block = false, pending = false;
  const auto lines = readme_lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::size_t n = i + 1;
    if (!in_block) {
      in_block = l == "```session";
      continue;
    }
    if (l == "```") {
      in_block = false;
      // Format errors are added as non-fatal failures: parsing goes on, so one run reports every
      // bad line, and a function that returns a value can't use the fatal assertions.
      if (pending) ADD_FAILURE() << "README.md:" << out.back().line << ": a request without its reply";
      pending = false;
    } else if (l.starts_with("> ")) {
      if (pending) ADD_FAILURE() << "README.md:" << out.back().line << ": a request without its reply";
      out.push_back({n, l.substr(2), {}});
      pending = true;
    } else if (l.starts_with("< ")) {
      if (pending)
        out.back().reply = l.substr(2);
      else if (out.empty())
        out.push_back({n, {}, l.substr(2)});
      else
        ADD_FAILURE() << "README.md:" << n << ": a reply without a request";
      pending = false;
    } else {
      ADD_FAILURE() << "README.md:" << n << ": a session line starts with \"> \" or \"< \"";
    }
  }
  if (in_block) ADD_FAILURE() << "README.md: a session block is not closed";
  return out;
}

// The whole session runs over one connection to one worker, in page order, so a later example may
// depend on what an earlier one left behind.
TEST(ReadmeExamples, RealWorkerGivesEveryReply) {
  const std::vector<Exchange> session = readme_session();
  ASSERT_GE(session.size(), 2u) << "no ```session examples in README.md";
  ASSERT_TRUE(session.front().request.empty()) << "the session starts with the ready banner";
  // The exit status and the socket's removal are checked after the loop, which makes sense only if
  // the last request told the worker to stop.
  ASSERT_EQ(session.back().request, R"({"type":"shutdown"})") << "the session ends with shutdown";

  WorkerProcess worker(WORKER_S021_BIN);
  Client client = worker.connect();
  EXPECT_TRUE(matches(session.front().reply, client.banner))
      << "README.md:" << session.front().line << ": banner\n  README: " << session.front().reply
      << "\n  worker: " << client.banner;
  // Entry 0 is the banner, already compared above. A wrong reply lets the loop go on, but a closed
  // connection ends the test, as no later request could be answered.
  for (std::size_t i = 1; i < session.size(); ++i) {
    const Exchange& e = session[i];
    auto reply = client.request(e.request);
    ASSERT_TRUE(reply) << "README.md:" << e.line << ": the connection closed on " << e.request;
    EXPECT_TRUE(matches(e.reply, *reply))
        << "README.md:" << e.line << ": " << e.request << "\n  README: " << e.reply << "\n  worker: " << *reply;
  }
  EXPECT_EQ(worker.wait_exit(), 0);
  EXPECT_NE(::access(worker.socket_path.c_str(), F_OK), 0) << "the socket outlived shutdown";
}

// "| `worker_sNNN` | `a`, `b.c` |" rows of docs/builds.md: build id -> module wire names.
std::map<std::string, std::vector<std::string>> build_table() {
  // Keys leave out the "worker_" prefix so that they compare equal to build.id: "| `worker_s021` |
  // `a`, `b.c` |" gives "s021" with the names a and b.c.
  std::map<std::string, std::vector<std::string>> out;
  const std::string row = "| `worker_";
  for (const std::string& l : page_lines("docs/builds.md")) {
    if (!l.starts_with(row) || !l.ends_with(" |")) continue;
    std::size_t id_end = l.find("` | ", row.size());
    if (id_end == std::string::npos) {
      ADD_FAILURE() << "docs/builds.md: unreadable build row " << l;
      continue;
    }
    // A second row for the same build appends to the first one's list, so the comparison with the
    // inventory shows the repeat.
    std::vector<std::string>& modules = out[l.substr(row.size(), id_end - row.size())];
    // Starts past the four characters of the separator and stops before the closing " |".
    std::string cells = l.substr(id_end + 4, l.size() - 2 - (id_end + 4));
    std::stringstream list(cells);
    for (std::string item; std::getline(list, item, ',');) {
      if (item.starts_with(" ")) item.erase(0, 1);
      if (item.size() < 3 || item.front() != '`' || item.back() != '`') {
        ADD_FAILURE() << "docs/builds.md: module names are in backticks, comma-separated: " << l;
        continue;
      }
      modules.push_back(item.substr(1, item.size() - 2));
    }
  }
  return out;
}

TEST(ReadmeBuilds, TableListsEveryBuildHoldingModules) {
  std::map<std::string, std::vector<std::string>> inventories;
  for (const auto& build : vorn::builds::all()) {
    const auto& inv = build.inventory();
    // A build without modules has no row in the table; an entry for it here would make the maps
    // differ.
    if (inv.modules.empty()) continue;
    auto& names = inventories[std::string(build.id)];
    for (const auto& module : inv.modules) names.emplace_back(module().name);
  }
  // The lists are compared in order, so a row must name its modules in the order the inventory
  // holds them.
  EXPECT_EQ(build_table(), inventories);
}

// The calls docs/budget.md says may run long are real functions: module.function
// names in the first column of that table, each registered in some build
// (the stress sweep reads the same table).
TEST(ReadmeLongCalls, EveryListedFunctionIsRegistered) {
  // A module held by several builds adds its functions once per build; the repeats do no harm, as
  // the lists are only searched.
  std::map<std::string, std::vector<std::string>> functions;
  for (const auto& build : vorn::builds::all())
    for (const auto& module : build.inventory().modules)
      for (const auto& f : module().functions) functions[std::string(module().name)].emplace_back(f.name);
  bool inside = false;
  std::size_t listed = 0;
  for (const std::string& l : page_lines("docs/budget.md")) {
    // The section runs from this heading to the next line starting with "#", at whatever level.
    // The heading itself takes the first branch and so doesn't end the section.
    if (l.rfind("## Calls that may run long", 0) == 0) inside = true;
    else if (inside && l.rfind("#", 0) == 0) break;
    if (!inside || l.rfind("| `", 0) != 0) continue;
    const std::string first = l.substr(1, l.find('|', 1) - 1);
    for (std::size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at + 1)) {
      const std::size_t end = first.find('`', at + 1);
      const std::string name = first.substr(at + 1, end - at - 1);
      at = end;
      // Module names may hold dots themselves, so the last one splits:
      // "graph_analytics.centrality.graph_pagerank" is the function graph_pagerank of
      // graph_analytics.centrality. Quoted text without a dot is passed over and not counted.
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      ++listed;
      const auto it = functions.find(name.substr(0, dot));
      const bool known = it != functions.end() && std::find(it->second.begin(), it->second.end(),
                                                             name.substr(dot + 1)) != it->second.end();
      EXPECT_TRUE(known) << name;
    }
  }
  // If the heading or the table's form changed, the loop would check nothing; this keeps the test
  // from passing that way.
  EXPECT_GT(listed, 0u);
}

// The page that follows one request names files that exist, and README.md
// links it.
TEST(RequestPage, EveryFileItNamesExists) {
  std::ifstream in(VORN_SOURCE_DIR "/src/worker/README.md");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  std::size_t named = 0;
  // Backticks are taken in pairs over the whole text, not line by line; moving at to the closing
  // one makes the next search find an opening one.
  for (std::size_t at = page.find('`'); at != std::string::npos; at = page.find('`', at + 1)) {
    const std::size_t end = page.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string token = page.substr(at + 1, end - at - 1);
    at = end;
    if (token.rfind("src/", 0) != 0 && token.rfind("tests/", 0) != 0) continue;
    if (token.find('<') != std::string::npos || token.find("NNN") != std::string::npos) continue;  // a pattern
    ++named;
    EXPECT_TRUE(std::ifstream(std::string(VORN_SOURCE_DIR "/") + token).good()) << token;
  }
  // Counts mentions, not distinct files: a path named twice adds two.
  EXPECT_GT(named, 20u);
  bool linked = false;
  for (const std::string& l : readme_lines()) linked = linked || l.find("(src/worker/README.md)") != std::string::npos;
  EXPECT_TRUE(linked);
}

// Every "<n> builds" and "<n> modules" in README.md and docs/builds.md states
// today's tree, except on lines about an earlier one (they say "earlier").
TEST(ReadmeBuilds, FiguresMatchTheInventories) {
  std::size_t modules = 0;
  // A module held by two builds counts twice; the figure in the pages is this sum over builds.
  for (const auto& build : vorn::builds::all()) modules += build.inventory().modules.size();
  const std::map<std::string, std::size_t> want{{"builds", vorn::builds::all().size()}, {"modules", modules}};
  for (const char* page : {"README.md", "docs/builds.md"}) {
    std::size_t seen = 0;
    const std::vector<std::string> lines = page_lines(page);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (l.find("earlier") != std::string::npos) continue;
      auto digit = [&l](std::size_t p) { return std::isdigit(static_cast<unsigned char>(l[p])) != 0; };
      // Checks its own bounds because it is asked about the character after a word, which may be
      // past the end of the line; digit doesn't, so its callers test the position first. The casts
      // are needed because the <cctype> functions are undefined for negative char values, which
      // UTF-8 text can give.
      auto alnum = [&l](std::size_t p) { return p < l.size() && std::isalnum(static_cast<unsigned char>(l[p])) != 0; };
      for (std::size_t at = 0; at < l.size(); ++at) {
        // A number starts only where no letter or digit precedes it, so the 021 in "s021" is not
        // read as a figure.
        if (!digit(at) || (at > 0 && alnum(at - 1))) continue;
        std::size_t end = at;
        std::string digits;
        // Thousands separators are dropped, so "1,234 modules" is compared as 1234.
        for (; end < l.size() && (digit(end) || l[end] == ','); ++end) {
          if (l[end] != ',') digits += l[end];
        }
        for (const auto& [word, count] : want) {
          // The word must follow after exactly one space and end there: "12 builds." counts, "12
          // buildsystems" doesn't.
          if (l.compare(end, word.size() + 1, " " + word) != 0 || alnum(end + 1 + word.size())) continue;
          ++seen;
          EXPECT_EQ(digits, std::to_string(count)) << page << ":" << i + 1 << ": " << l;
        }
        at = end;
      }
    }
    // A page reworded so that no figure is recognised would otherwise pass with nothing compared.
    EXPECT_GE(seen, 2u) << page << " states the number of builds and of modules";
  }
}

}  // namespace
}  // namespace vorn::testing
