// config.toml_parser and config.yaml_parser against independent readers:
// random documents in the subset both sides read alike are parsed by
// worker_s003, every leaf is read back through the typed getter of its kind,
// and tests/oracles/s003_config.py judges each reply with Python's tomllib,
// configparser (raw values of sectioned files) or PyYAML's safe_load. Also:
// nesting far deeper than a call stack allows, and documents whose reply
// could not fit a frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;
class ConfigParsers : public LibrarySuite<kWorker> {};

namespace fs = std::filesystem;

std::string model_path() {
  const char* rel = "tests/oracles/s003_config.py";
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s003_config.py";
  if (fs::exists(here)) return fs::absolute(here).string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).string();
    if (d == d.parent_path()) break;
  }
  return {};
}

// A JSON string literal of plain text (the generated documents hold printable
// ASCII, tabs, carriage returns and line feeds only).
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\t' || c == '\r') {
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Runs the oracle on recorded calls; its output when it finds a mismatch.
void expect_oracle_agrees(const std::string& recorded, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".jsonl";
  std::ofstream(path) << recorded;
  std::FILE* p = ::popen(("/usr/bin/python3 '" + model_path() + "' --check '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, got);
  EXPECT_EQ(::pclose(p), 0) << output.substr(output.size() > 20000 ? output.size() - 20000 : 0);
}

std::string result_of(const std::string& reply) {
  const std::string head = "{\"result\":";
  return reply.rfind(head, 0) == 0 ? reply.substr(head.size(), reply.size() - head.size() - 1) : std::string();
}

// One leaf of a generated document: its dotted path and the getter that
// reads its kind.
struct Leaf {
  std::string path, getter;
};

struct Doc {
  std::string lang, text;
  std::vector<Leaf> leaves;
};

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string digits(int n, bool lead_nonzero) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i == 0 && lead_nonzero ? 1 + pick(9) : pick(10)));
    return s;
  }
  std::string word(const char* prefix) {
    std::string s = prefix;
    for (int n = 1 + pick(6), i = 0; i < n; ++i) s += static_cast<char>('a' + pick(26));
    return s;
  }
  std::string integer() {
    const std::string sign = pick(3) == 0 ? "-" : "";
    if (pick(8) == 0) return sign + "0";
    std::string s = digits(1 + pick(18), true);
    if (pick(4) == 0 && s.size() > 3) s.insert(s.size() - 3, "_");
    return sign + s;
  }
  // Forms both TOML and YAML 1.1 read as floats: a point with digits on
  // both sides, then maybe an exponent with a sign.
  std::string decimal() {
    std::string s = (pick(3) == 0 ? "-" : "") + (pick(4) == 0 ? std::string("0") : digits(1 + pick(8), true)) + "." +
                    digits(1 + pick(10), false);
    if (pick(3) == 0) s += std::string(pick(2) ? "e+" : "e-") + std::to_string(1 + pick(30));
    return s;
  }
  // Text without quotes, backslashes, '#' at the start or anything a reader
  // would take for another kind.
  std::string text() {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789 ,.=#-";
    std::string s = word("s");
    for (int n = pick(12), i = 0; i < n; ++i) s += chars[pick(sizeof chars - 1)];
    return s;
  }
  // The body of a double-quoted string with escapes between its words:
  // those of TOML's basic strings, and for YAML also some of its own.
  std::string escaped(bool yaml) {
    static const char* both[] = {"\\t", "\\n", "\\r", "\\b", "\\f",
                                 "\\\\", "\\\"", "\\u00e9", "\\u65E5", "\\U0001F600"};
    static const char* yaml_only[] = {"\\x41", "\\/", "\\_", "\\0", "\\e", "\\ ", "\\N"};
    std::string s = word("e");
    for (int n = 1 + pick(4), i = 0; i < n; ++i) {
      s += yaml && pick(3) == 0 ? yaml_only[pick(7)] : both[pick(10)];
      s += pick(2) ? word("") : text();
    }
    return s;
  }

  // [a], [a.b] ... with unique names; key = value lines of every kind, blank
  // lines and comments between.
  Doc toml() {
    Doc d{"toml", "", {}};
    add_toml_keys(d, "");
    for (int t = 0, n = pick(4); t < n; ++t) {
      std::string table = word("t") + std::to_string(t);
      if (pick(2)) table += "." + word("u");
      d.text += (pick(2) ? "\n[" + table + "]\n" : "[ " + table + " ]  # table\n");
      d.leaves.push_back({table, "toml_get_string"});
      add_toml_keys(d, table + ".");
    }
    return d;
  }

  // Sections only, bare values (words, numbers, dates, inline tables), read
  // raw by configparser.
  Doc ini() {
    Doc d{"ini", "", {}};
    for (int t = 0, n = 1 + pick(3); t < n; ++t) {
      const std::string section = word("t") + std::to_string(t);
      d.text += "[" + section + "]\n";
      for (int k = 0, m = 1 + pick(5); k < m; ++k) {
        const std::string key = word("k") + std::to_string(k);
        std::string value;
        switch (pick(5)) {
          case 0: value = text(); break;
          case 1: value = integer(); break;
          case 2: value = "19" + digits(2, false) + "-0" + std::to_string(1 + pick(9)) + "-1" + digits(1, false); break;
          case 3: value = "{x = " + integer() + ", y = 'z'}"; break;
          default: value = word("w") + " " + word("v") + "=" + integer(); break;
        }
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.find('#') != std::string::npos) value = word("h");
        d.text += key + (pick(2) ? " = " : "=") + value + "\n";
        d.leaves.push_back({section + "." + key, "toml_get_string"});
      }
    }
    return d;
  }

  // Block mappings two spaces deeper per level, sequences of scalars under
  // keys, scalars of every kind.
  Doc yaml() {
    Doc d{"yaml", "", {}};
    add_yaml_keys(d, "", 0);
    return d;
  }

 private:
  void add_toml_keys(Doc& d, const std::string& prefix) {
    for (int k = 0, n = 1 + pick(5); k < n; ++k) {
      const std::string key = word("k") + std::to_string(k);
      std::string value, getter = "toml_get_string";
      switch (pick(8)) {
        case 0: value = integer(), getter = "toml_get_int"; break;
        case 1: value = decimal(), getter = "toml_get_float"; break;
        case 2: value = pick(2) ? "true" : "false", getter = "toml_get_bool"; break;
        case 3: value = "'" + text() + "'"; break;
        case 4: value = "\"" + text() + "\""; break;
        case 5: value = "[" + integer() + ", '" + text() + "', " + decimal() + "]"; break;
        case 6: value = "\"" + escaped(false) + "\""; break;
        default: value = "[]"; break;
      }
      if (pick(4) == 0) d.text += "# " + text() + "\n";
      d.text += key + " = " + value + (pick(3) == 0 ? "  # " + text() : "") + "\n";
      d.leaves.push_back({prefix + key, getter});
    }
  }

  void add_yaml_keys(Doc& d, const std::string& prefix, int depth) {
    const std::string pad(static_cast<std::size_t>(2 * depth), ' ');
    static const char* bools[] = {"yes", "no", "on", "off", "true", "false", "True", "False", "Yes", "Off"};
    for (int k = 0, n = 1 + pick(4); k < n; ++k) {
      const std::string key = word("k") + std::to_string(k);
      const std::string path = prefix + key;
      const int kind = pick(depth < 2 ? 8 : 6);
      if (kind >= 6) {
        d.text += pad + key + ":\n";
        d.leaves.push_back({path, "yaml_get_string"});
        add_yaml_keys(d, path + ".", depth + 1);
        continue;
      }
      std::string value, getter = "yaml_get_string";
      switch (kind) {
        case 0: value = integer(), getter = "yaml_get_int"; break;
        case 1: value = decimal(), getter = "yaml_get_float"; break;
        case 2: value = bools[pick(10)], getter = "yaml_get_bool"; break;
        case 3: {
          const int quoting = pick(4);
          if (quoting == 0) value = "'" + text() + "'";
          if (quoting == 1) value = "\"" + text() + "\"";
          if (quoting == 2) value = "'" + text() + "''" + text() + "'";  // '' reads as '
          if (quoting == 3) value = "\"" + escaped(true) + "\"";
          break;
        }
        case 4: value = word("w") + " " + word("v"); break;
        default: {
          d.text += pad + key + ":\n";
          for (int i = 0, m = 1 + pick(3); i < m; ++i) d.text += pad + "  - " + word("i") + "\n";
          d.leaves.push_back({path, "yaml_get_string"});
          if (pick(3) == 0) d.text += "\n";
          continue;
        }
      }
      d.text += pad + key + ": " + value + "\n";
      d.leaves.push_back({path, getter});
    }
  }

  std::mt19937_64 rng_;
};

TEST_F(ConfigParsers, GettersReadWhatTheStandardReadersRead) {
  VORN_NEED_REFERENCE(python_imports("yaml"), "python3-yaml");
  ASSERT_FALSE(model_path().empty());
  Gen gen(20261218);
  std::string recorded;
  int calls = 0;
  for (int i = 0; i < 120; ++i) {
    const int which = i % 3;
    const Doc d = which == 0 ? gen.toml() : which == 1 ? gen.ini() : gen.yaml();
    const bool toml = d.lang != "yaml";
    const std::string module = toml ? "config.toml_parser" : "config.yaml_parser";
    const std::string doc = result_of(call(module, toml ? "toml_parse" : "yaml_parse", "[" + json_text(d.text) + "]"));
    ASSERT_FALSE(doc.empty()) << d.text;
    for (const Leaf& leaf : d.leaves) {
      std::string args = "[" + doc + "," + json_text(leaf.path);
      if (leaf.getter.ends_with("_int")) args += ",-3";
      if (leaf.getter.ends_with("_float")) args += ",-3.5";
      if (leaf.getter.ends_with("_bool")) args += calls % 2 ? ",true" : ",false";
      const std::string reply = call(module, leaf.getter, args + "]");
      recorded += "[" + json_text(d.lang) + "," + json_text(d.text) + "," + json_text(leaf.path) + "," + json_text(leaf.getter) +
                  "," + json_text(reply) + "]\n";
      ++calls;
    }
  }
  expect_oracle_agrees(recorded, "s003_config_calls");
}

// Texts made of the bytes the readers act on (quotes, backslashes, brackets,
// commas, comment and key marks, blanks, line ends) parse to the documents
// the oracle's model of the reading rules builds, node for node, or are
// refused where the model finds an invalid escape.
TEST_F(ConfigParsers, RandomTextsParseAsTheRulesRead) {
  VORN_NEED_REFERENCE(python_imports("yaml"), "python3-yaml");
  ASSERT_FALSE(model_path().empty());
  static const char value_bytes[] = "[[[]]]''\"\",,, =#.ab1\\\\t";
  static const char yaml_bytes[] = "-::''\"\"# [ab1\\\\n";
  std::mt19937_64 rng(36);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const auto noise = [&](const char* alphabet, std::size_t size, int most) {
    std::string t;
    for (int n = pick(most + 1), k = 0; k < n; ++k) t += alphabet[pick(static_cast<int>(size))];
    return t;
  };
  std::string recorded;
  for (int i = 0; i < 600; ++i) {
    const bool toml = i % 2 == 0;
    std::string text;
    for (int n = pick(8), k = 0; k < n; ++k) {
      if (k) text += pick(6) ? "\n" : "\r\n";
      if (toml) {
        const std::string v = noise(value_bytes, sizeof value_bytes - 1, 14);
        text += pick(3) ? "k" + std::to_string(pick(3)) + " = " + v : pick(2) ? "[" + v + "]" : v;
      } else {
        text += std::string(static_cast<std::size_t>(pick(3) * 2), pick(8) ? ' ' : '\t');
        const std::string v = noise(yaml_bytes, sizeof yaml_bytes - 1, 8);
        const std::string key = "k" + std::to_string(pick(3));
        switch (pick(4)) {
          case 0: text += key + ":"; break;
          case 1: text += key + ": " + v; break;
          case 2: text += "- " + v; break;
          default: text += v; break;
        }
      }
    }
    const std::string function = toml ? "toml_parse" : "yaml_parse";
    const std::string module = toml ? "config.toml_parser" : "config.yaml_parser";
    const std::string reply = call(module, function, "[" + json_text(text) + "]");
    recorded += "[" + json_text(toml ? "toml" : "yaml") + "," + json_text(text) + ",\"\"," + json_text(function) + "," +
                json_text(reply) + "]\n";
  }
  expect_oracle_agrees(recorded, "s003_config_parses");
}

// Arrays nest one level per leading bracket; the parser keeps its own stack.
TEST_F(ConfigParsers, TomlArraysNestFarDeeperThanACallStack) {
  const int depth = 100000;
  const std::string text = "v = " + std::string(depth, '[') + "1" + std::string(depth, ']');
  const std::string node = R"({"__corvane_struct":"TomlNode","v":)";
  std::string expected = R"({"__corvane_struct":"TomlDoc","v":[{"__corvane_struct":"_TomlPool","v":[[)" + node +
                         R"([1,"",["v"],[1],[]]})";
  for (int i = 1; i <= depth; ++i) expected += "," + node + "[2,\"\",[],[],[" + std::to_string(i + 1) + "]]}";
  expected += "," + node + R"([0,"1",[],[],[]]})" + "]]},0]}";
  EXPECT_EQ(call("config.toml_parser", "toml_parse", "[" + json_text(text) + "]"), ok(expected));
}

// Each line one space deeper than the one before opens a nested mapping.
TEST_F(ConfigParsers, YamlBlocksNestOnePerDeeperLine) {
  const int depth = 4000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  text += std::string(depth, ' ') + "k: v";
  const std::string node = R"({"__corvane_struct":"YamlNode","v":)";
  std::string expected = R"({"__corvane_struct":"YamlDoc","v":[{"__corvane_struct":"_YamlPool","v":[[)";
  for (int i = 0; i <= depth; ++i)
    expected += (i ? "," : "") + node + "[1,\"\",[\"k\"],[" + std::to_string(i + 1) + "],[]]}";
  expected += "," + node + R"([0,"v",[],[],[]]})" + "]]},0]}";
  EXPECT_EQ(call("config.yaml_parser", "yaml_parse", "[" + json_text(text) + "]"), ok(expected));
  std::string path = "k";
  for (int i = 0; i < depth; ++i) path += ".k";
  EXPECT_EQ(call("config.yaml_parser", "yaml_get_string", "[" + result_of(ok(expected)) + "," + json_text(path) + "]"),
            ok("\"v\""));
}

// Batch items reach both modules through the batch router, each answering
// what the same call answers on its own.
TEST_F(ConfigParsers, BatchItemsAnswerAsDirectCalls) {
  const std::string doc = result_of(call("config.toml_parser", "toml_parse", R"(["[db]\nport = 5432"])"));
  ASSERT_FALSE(doc.empty());
  expect_batch_like_direct(
      {R"({"module":"config.yaml_parser","function":"yaml_parse","args":["a:\n  b: on"]})",
       R"({"module":"config.toml_parser","function":"toml_get_int","args":[)" + doc + R"(,"db.port",0]})",
       R"({"module":"config.toml_parser","function":"toml_get_int","args":[)" + doc + R"(,"db.port"]})",
       R"({"module":"config.yaml_parser","function":"yaml_get_float","args":[{"v":[{"v":[[]]},0]},"k",1e999]})"},
      2);
}

// A small text can ask for more nodes than one reply frame holds: refused
// as the pool grows, at the first node whose least text passes the frame.
// The document takes 10 + 79 bytes with {"result":, and a node 52 (with its
// comma) and its text.
TEST_F(ConfigParsers, DocumentsBeyondTheReplyFrameAreRefused) {
  const auto too_large = [](const char* size) {
    return err("result_too_large", std::string("the result would hold at least ") + size +
                                       " bytes; a reply may hold at most 67108864 (the transport frame cap is "
                                       "64 MB) -- ask for a smaller result");
  };
  std::string items;
  for (int i = 0; i < 1400000; ++i) items += "1,";
  // The root, the array and j items "1" (the key comes after its value):
  // 89 + 52 * (2 + j) + j passes 2^26 first at j = 1266202.
  EXPECT_EQ(call("config.toml_parser", "toml_parse", "[" + json_text("v = [" + items + "]") + "]"),
            too_large("67108900"));
  std::string lines;
  for (int i = 0; i < 1400000; ++i) lines += "- a\n";
  // The root sequence and j items "a": 89 + 52 * (1 + j) + j, first past
  // 2^26 at j = 1266203.
  EXPECT_EQ(call("config.yaml_parser", "yaml_parse", "[" + json_text(lines) + "]"), too_large("67108901"));
}

}  // namespace
}  // namespace vorn::testing
