// library_cases <worker binary> <file.cases>...
//
// Runs library case files against a real worker: one worker process and one
// connection per suite, each call compared with its expected reply (the
// shorthand replies are spelled out in expected_replies.h).
//
// File format, line based (blank lines and lines starting with # ignored; a
// line ending in a backslash continues on the next, leading spaces stripped):
//   == <suite>               a new suite, on a fresh worker
//   module <name>            the module of the following calls
//   <function> [<args>]      library_execute with the args text verbatim
//   raw <request>            the whole request verbatim
// each call or raw line followed by one expectation line:
//   = <reply>    ok <json>    generic [<reason>]    generic budget [<reason>]
//   generic argument [<reason>]    nonfinite [<detail>]    arity <n> <expected>
//   unknown    error <code> <message>    mutated <json> | <object>
//   prefix <text>    contains <text>
// "unknown", and an error of code module_not_registered or
// function_not_registered, match the reply up to the start of its detail.
// A generic failure carries its reason in the reply's "detail" member; the
// worker runs with VORN_FAILURE_DETAIL=1, so the reason's kind comes back on
// its standard error too ("<module>.<function>: <kind>: <message>", the
// message being the detail). "generic" passes only for the module's own
// refusal (kind "fail"), "generic budget" for the guard's ("budget": work,
// allocation or reply size), "generic argument" for the codec's or binder's
// refusal of an argument ("argument"); with a <reason>, the detail must also
// contain it. Every reply that is a generic failure, whatever its expectation
// line, must carry a non-empty detail.
// The kind word counts only when a space or the line's end follows it.
// A non-finite result names the arguments it came from in its "detail":
// "nonfinite <detail>" gives the detail as it appears inside the JSON
// string; a bare "nonfinite" has it checked against the call line's
// arguments (each named by position, a number by the same value, a list by
// its length, a string written as a string, its text cut at 24 bytes, a
// record by its tag, the arguments left out past the bound counted). A
// generic failure whose reason is a non-finite value in the result names
// them after "; ", checked the same way.
// With VORN_CASES_REASONS=<file>, each generic case's reason is appended
// there as "<file>:<line>\t<reason>".
// A module line holds until the next one, across suites; cases before the
// first == form a suite named after the file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expected_replies.h"
#include "test_client.h"

namespace {

struct Case {
  int line = 0;
  std::string request;
  std::string match;  // "=", "prefix" or "contains"
  std::string text;
  bool generic = false;  // the reply is the generic failure, with a deliberate reason
  std::string kind;      // of that reason: "fail", "budget" or "argument"
  std::string reason;    // a substring the reason's message must hold
  std::string where;     // "<module>.<function>: ", the reason line's start
  bool nonfinite = false;  // the non-finite result, its detail checked against args
  std::string args;        // the call line's argument array
};

struct Suite {
  std::string name;
  std::vector<Case> cases;
};

struct CaseFile {
  std::string path;
  std::vector<Suite> suites;
  std::vector<std::string> problems;  // "path:line: what"
};

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The text after "<word> ", or nullptr when the line is not that directive.
const char* after(const std::string& line, const std::string& word) {
  if (line.size() > word.size() && starts_with(line, word) && line[word.size()] == ' ')
    return line.c_str() + word.size() + 1;
  return nullptr;
}

// A module or function not registered answers the envelope with a detail
// after the message (the name and the names known, which the worker tests
// check): the case reads up to the detail's start.
void registered_detail(Case& c) {
  c.match = "prefix";
  c.text.pop_back();
  c.text += ",\"detail\":\"'";
}

// Fills c.match and c.text from an expectation line; false if it is not one.
// module/function are empty for raw requests, which need a written-out reply.
bool expectation(const std::string& line, const std::string& module, const std::string& function, Case& c,
                 std::string& problem) {
  using namespace vorn::testing;
  const bool named = !function.empty();
  if (named) c.where = module + "." + function + ": ";
  c.match = "=";
  if (line == "=") {
    c.text.clear();
  } else if (const char* t = after(line, "=")) {
    c.text = t;
  } else if (const char* t = after(line, "ok")) {
    c.text = ok(t);
  } else if (const char* t = after(line, "prefix")) {
    c.match = "prefix";
    c.text = t;
  } else if (const char* t = after(line, "contains")) {
    c.match = "contains";
    c.text = t;
  } else if (const char* t = after(line, "mutated")) {
    std::string rest = t;
    auto bar = rest.find(" | ");
    if (bar == std::string::npos) {
      problem = "mutated needs '<result> | <mutated_args object>'";
      return false;
    }
    c.text = mutated(rest.substr(0, bar), rest.substr(bar + 3));
  } else if (const char* t = after(line, "error")) {
    std::string rest = t;
    auto sp = rest.find(' ');
    if (sp == std::string::npos || sp == 0) {
      problem = "error needs '<code> <message>'";
      return false;
    }
    c.text = err(rest.substr(0, sp), rest.substr(sp + 1));
    if (const std::string code = rest.substr(0, sp); code == "module_not_registered" || code == "function_not_registered")
      registered_detail(c);
  } else if (line == "generic" || starts_with(line, "generic ") || line == "nonfinite" ||
             starts_with(line, "nonfinite ") || line == "unknown" || starts_with(line, "arity ")) {
    if (!named) {
      problem = "'" + line.substr(0, line.find(' ')) + "' needs a call line; write a raw request's reply out";
      return false;
    }
    if (line == "generic" || starts_with(line, "generic ")) {
      c.text = generic(module, function);
      c.generic = true;
      c.kind = "fail";
      c.reason = line.size() > 8 ? line.substr(8) : "";
      for (const char* kind : {"budget", "argument"})
        if (c.reason == kind || after(c.reason, kind)) {
          c.kind = kind;
          c.reason = c.reason.size() > c.kind.size() ? c.reason.substr(c.kind.size() + 1) : "";
        }
    } else if (line == "nonfinite") {
      c.text = non_finite(module, function);
      c.nonfinite = true;
    } else if (starts_with(line, "nonfinite ")) {
      c.text = non_finite(module, function, line.substr(10));
    } else if (line == "unknown") {
      c.text = unknown_function(module, function);
      registered_detail(c);
    } else {
      std::string rest = line.substr(6);
      auto sp = rest.find(' ');
      if (sp == std::string::npos || sp == 0) {
        problem = "arity needs '<received> <expected text>'";
        return false;
      }
      c.text = arity(module, function, rest.substr(sp + 1), std::string_view(rest).substr(0, sp));
    }
  } else {
    problem = "unknown expectation '" + line.substr(0, line.find(' ')) + "' (each call needs one expectation line)";
    return false;
  }
  return true;
}

CaseFile parse(const std::string& path) {
  CaseFile f;
  f.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    f.problems.push_back(path + ":0: cannot open");
    return f;
  }
  // Logical lines with the number of their first physical line.
  std::vector<std::pair<int, std::string>> lines;
  std::string physical;
  bool continuing = false;
  for (int n = 1; std::getline(in, physical); ++n) {
    if (continuing) {
      lines.back().second += physical.substr(std::min(physical.find_first_not_of(' '), physical.size()));
    } else {
      if (physical.find_first_not_of(" \t") == std::string::npos || physical[0] == '#') continue;
      lines.emplace_back(n, physical);
    }
    std::string& cur = lines.back().second;
    continuing = !cur.empty() && cur.back() == '\\';
    if (continuing) cur.pop_back();
  }
  if (continuing) f.problems.push_back(path + ":" + std::to_string(lines.back().first) + ": continues past the end");

  std::string base = path.substr(path.find_last_of('/') + 1);
  if (base.size() > 6 && base.compare(base.size() - 6, 6, ".cases") == 0) base.resize(base.size() - 6);
  std::string module = base;
  std::set<std::string> names;
  f.suites.push_back({base, {}});
  auto problem = [&](int line, const std::string& what) {
    f.problems.push_back(path + ":" + std::to_string(line) + ": " + what);
  };

  auto directive = [](const std::string& line) {
    return starts_with(line, "==") || starts_with(line, "module ") || starts_with(line, "raw ");
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& [n, line] = lines[i];
    if (starts_with(line, "==")) {
      std::string name = line.size() > 3 && line[2] == ' ' ? line.substr(3) : "";
      if (f.suites.size() == 1 && !f.suites[0].cases.empty()) names.insert(base);
      if (name.empty())
        problem(n, "a suite needs a name: '== <name>'");
      else if (!names.insert(name).second)
        problem(n, "duplicate suite name '" + name + "'");
      f.suites.push_back({name, {}});
      continue;
    }
    if (const char* m = after(line, "module")) {
      module = m;
      continue;
    }
    if (line[0] == '=') {
      problem(n, "an expectation without a call");
      continue;
    }
    if (line == "module" || line == "raw" || line[0] == ' ') {
      problem(n, "unknown directive '" + line + "'");
      continue;
    }
    Case c;
    c.line = n;
    std::string function;
    if (const char* r = after(line, "raw")) {
      c.request = r;
    } else {
      auto sp = line.find(' ');
      function = line.substr(0, sp);
      std::string args = sp == std::string::npos ? "[]" : line.substr(sp + 1);
      c.args = args;
      c.request = "{\"type\":\"library_execute\",\"module\":\"" + module + "\",\"function\":\"" + function +
                  "\",\"args\":" + args + "}";
    }
    if (i + 1 == lines.size() || directive(lines[i + 1].second)) {
      problem(n, "call without an expectation line");
      continue;
    }
    ++i;
    std::string why;
    if (expectation(lines[i].second, module, function, c, why))
      f.suites.back().cases.push_back(std::move(c));
    else
      problem(lines[i].first, why);
  }
  return f;
}

// The content of the JSON string whose opening quote is at t[p] (escapes
// decoded; \u escapes kept as written, which no reason check needs), and
// the position after its closing quote, or npos.
std::string json_string_at(const std::string& t, std::size_t p, std::size_t& end) {
  std::string out;
  end = std::string::npos;
  if (p >= t.size() || t[p] != '"') return out;
  for (std::size_t i = p + 1; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch == '"') {
      end = i + 1;
      return out;
    }
    if (ch == '\\' && i + 1 < t.size()) {
      const char e = t[++i];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'u': out.append("\\u"); break;
        default: out.push_back(e);
      }
      continue;
    }
    out.push_back(ch);
  }
  return out;
}

constexpr char kDetailKey[] = ",\"detail\":";

// The generic failure's reply as the worker words it: the envelope c.text
// with its detail member last. Sets detail; false when the reply is not that.
bool generic_matches(const Case& c, const std::string& reply, std::string& detail) {
  const std::string head = c.text.substr(0, c.text.size() - 1) + kDetailKey;
  if (!starts_with(reply, head)) return false;
  std::size_t end = 0;
  detail = json_string_at(reply, head.size(), end);
  return end != std::string::npos && end + 1 == reply.size() && reply[end] == '}';
}

bool matches(const Case& c, const std::string& reply) {
  if (c.match == "prefix") return starts_with(reply, c.text);
  if (c.match == "contains") return reply.find(c.text) != std::string::npos;
  if (c.generic || c.nonfinite) {
    std::string detail;
    return generic_matches(c, reply, detail);
  }
  return reply == c.text;
}

// Every generic failure in a reply (its envelope's error_code) must say why:
// the problem when one lacks a non-empty detail, else empty.
std::string detail_problem(const std::string& reply) {
  const std::string code = "\"error_code\":\"vorn_library_execution_failed\",\"error_message\":";
  for (std::size_t p = reply.find(code); p != std::string::npos; p = reply.find(code, p + 1)) {
    std::size_t end = 0;
    json_string_at(reply, p + code.size(), end);
    if (end == std::string::npos) return "a generic failure's message does not end";
    if (reply.compare(end, sizeof kDetailKey - 1, kDetailKey) != 0) return "a generic failure without a detail";
    std::size_t detail_end = 0;
    if (json_string_at(reply, end + sizeof kDetailKey - 1, detail_end).empty())
      return "a generic failure with an empty detail";
  }
  return {};
}

// The elements of an argument array's text, as written (whitespace around
// them left out).
std::vector<std::string> array_tokens(const std::string& text) {
  std::vector<std::string> out;
  const std::size_t open = text.find_first_not_of(" \t");
  if (open == std::string::npos || text[open] != '[') return out;
  auto push = [&](std::size_t from, std::size_t to) {
    const std::size_t b = text.find_first_not_of(" \t", from);
    std::size_t e = to;
    while (e > from && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (b < e) out.push_back(text.substr(b, e - b));
  };
  int depth = 0;
  bool quoted = false;
  std::size_t start = open + 1;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '\\') ++i;
      else if (ch == '"') quoted = false;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '[' || ch == '{') {
      ++depth;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    } else if (ch == ']' || (ch == ',' && depth == 0)) {
      push(start, i);
      start = i + 1;
      if (ch == ']') break;
    }
  }
  return out;
}

// A string token's content, its escapes decoded as json_string_at decodes
// them; any other token as written (a String argument reads it so).
std::string token_text(const std::string& t) {
  if (t.size() < 2 || t[0] != '"') return t;
  std::size_t end = 0;
  return json_string_at(t, 0, end);
}

// The length of a list token: its elements, or the bytes of a "@u8:<base64>"
// string; npos for any other token.
std::size_t list_length(const std::string& t) {
  if (!t.empty() && t[0] == '[') return array_tokens(t).size();
  const std::string s = token_text(t);
  if (t.empty() || t[0] != '"' || !starts_with(s, "@u8:")) return std::string::npos;
  std::size_t chars = 0, pad = 0;
  for (std::size_t i = 4; i < s.size(); ++i) {
    if (s[i] == '=') ++pad;
    else if (s[i] != ' ' && s[i] != '\n') ++chars;
  }
  return (chars + pad) / 4 * 3 - pad;
}

// What is wrong with v, a non-finite detail's form of the argument whose
// token is t, or empty.
std::string value_problem(const std::string& t, const std::string& v) {
  if (v == "null") return t == "null" ? "" : "null for " + t;
  if (starts_with(v, "a list of ")) {
    const std::size_t n = list_length(t);
    if (n == std::string::npos) return "a list for " + t;
    return v == "a list of " + std::to_string(n) ? "" : "'" + v + "' for a list of " + std::to_string(n);
  }
  if (v.size() > 7 && v.compare(v.size() - 7, 7, " record") == 0) {
    if (t.empty() || t[0] != '{') return "a record for " + t;
    const std::string key = "\"__corvane_struct\":\"";
    const std::size_t at = t.find(key);
    if (at == std::string::npos) return {};
    const std::string tag = t.substr(at + key.size(), t.find('"', at + key.size()) - at - key.size());
    return v == "a " + tag + " record" || v == "an " + tag + " record" ? "" : "'" + v + "' for a " + tag;
  }
  if (!v.empty() && v[0] == '"') {
    const bool cut = v.size() >= 5 && v.compare(v.size() - 4, 4, "\"...") == 0;
    if (v.size() < 2 || (!cut && v.back() != '"')) return "an unclosed string";
    // The string as the wire writes it, its escapes read back.
    std::size_t end = 0;
    const std::string inner = json_string_at(v.substr(0, v.size() - (cut ? 3 : 0)), 0, end);
    if (end != v.size() - (cut ? 3 : 0)) return "'" + v + "' is not one string";
    const std::string text = token_text(t);
    if (!cut) return inner == text ? "" : "'" + v + "' for the text '" + text + "'";
    if (inner.size() > 24 || inner.size() >= text.size() || text.compare(0, inner.size(), inner) != 0)
      return "'" + v + "' is not the text '" + text + "' cut at 24 bytes";
    return {};
  }
  if (v == "true" || v == "false") return t == v ? "" : v + " for " + t;
  // A number, the same value: an Int's fraction cut, a Float32 rounded.
  char* end = nullptr;
  const double a = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0') return "'" + v + "' is no value";
  const double b = std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0') return "the number " + v + " for " + t;
  if (a == b || a == std::trunc(b) || static_cast<float>(a) == static_cast<float>(b)) return {};
  return v + " for " + t;
}

// What is wrong with detail, a non-finite result's "from the arguments
// ...", against the call's argument array args; empty when it holds.
std::string arguments_problem(const std::string& args, const std::string& detail) {
  constexpr std::size_t kMostBytes = 160;
  const std::vector<std::string> tokens = array_tokens(args);
  const std::size_t n = tokens.size();
  if (detail.size() > kMostBytes) return "a detail past " + std::to_string(kMostBytes) + " bytes";
  if (n == 0) return detail == "from no arguments" ? "" : "not 'from no arguments'";
  const std::string head = n == 1 ? "from the argument " : "from the arguments ";
  if (!starts_with(detail, head)) return "the detail does not start '" + head + "'";
  std::size_t p = head.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (detail.compare(p, 6, ", and ") == 0) {
        const std::string rest = ", and " + std::to_string(n - i) + " more";
        return detail.substr(p) == rest ? "" : "not '" + rest + "'";
      }
      if (detail.compare(p, 2, ", ") != 0) return "no ', ' after argument " + std::to_string(i - 1);
      p += 2;
    }
    const std::string label = std::to_string(i) + " = ";
    if (detail.compare(p, label.size(), label) != 0) return "argument " + std::to_string(i) + " is not named";
    p += label.size();
    std::size_t e = detail.size();
    if (i + 1 < n) e = std::min({e, detail.find(", " + std::to_string(i + 1) + " = ", p), detail.find(", and ", p)});
    if (std::string why = value_problem(tokens[i], detail.substr(p, e - p)); !why.empty())
      return "argument " + std::to_string(i) + ": " + why;
    p = e;
  }
  return p == detail.size() ? "" : "the detail goes on past the arguments";
}

// A case's detail against its arguments: a non-finite result's, and a
// generic failure's whose reason is a non-finite value in the result.
std::string nonfinite_problem(const Case& c, const std::string& reply) {
  std::string detail;
  generic_matches(c, reply, detail);
  if (c.nonfinite) return arguments_problem(c.args, detail);
  if (!starts_with(detail, "non_finite_result: ")) return {};
  const std::size_t at = detail.find("; from ");
  if (at == std::string::npos) return "a non-finite reason that does not name the arguments";
  return arguments_problem(c.args, detail.substr(at + 2));
}

// The call's failure reasons (the text after "<module>.<function>: ") out of
// the worker's standard error; other lines pass through to ours.
std::vector<std::string> reasons(const Case& c, const std::string& err) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < err.size()) {
    std::size_t e = err.find('\n', b);
    if (e == std::string::npos) e = err.size();
    std::string line = err.substr(b, e - b);
    if (!c.where.empty() && starts_with(line, c.where))
      out.push_back(line.substr(c.where.size()));
    else if (!line.empty())
      std::cerr << line << "\n";
    b = e + 1;
  }
  return out;
}

// A generic case's reason check, the reply's detail against the reasons the
// worker reported; empty when it holds.
std::string reason_problem(const Case& c, const std::string& reply, const std::vector<std::string>& found) {
  std::string detail;
  generic_matches(c, reply, detail);
  if (detail.empty()) return "no detail in the reply";
  if (detail.find(c.reason) == std::string::npos) return "reason lacks '" + c.reason + "'";
  if (found.empty()) return "no failure reason reported";
  const std::string head = c.kind + ": ";
  for (const auto& f : found)
    if (starts_with(f, head) && f.find(c.reason, head.size()) != std::string::npos) return {};
  for (const auto& f : found)
    if (starts_with(f, head)) return "reason lacks '" + c.reason + "'";
  for (const auto& f : found)
    for (std::string kind : {"fail", "budget", "argument"})
      if (starts_with(f, kind + ": ")) return "a refusal of kind " + kind + ", not " + c.kind;
  return "not a deliberate refusal";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <worker binary> <file.cases>...\n", argv[0]);
    return 2;
  }
  const std::string worker = argv[1];
  int passed = 0, failed = 0;
  const char* log_path = std::getenv("VORN_CASES_REASONS");
  std::FILE* log = log_path && *log_path ? std::fopen(log_path, "a") : nullptr;
  bool malformed = false;
  for (int a = 2; a < argc; ++a) {
    CaseFile f = parse(argv[a]);
    if (!f.problems.empty()) {
      for (const auto& p : f.problems) std::cout << p << "\n";
      malformed = true;
      continue;
    }
    for (const Suite& s : f.suites) {
      if (s.cases.empty()) continue;
      std::unique_ptr<vorn::testing::WorkerProcess> process;
      std::unique_ptr<vorn::testing::Client> client;
      std::string start_error;
      try {
        process = std::make_unique<vorn::testing::WorkerProcess>(worker, std::string(), true);
        client = std::make_unique<vorn::testing::Client>(process->connect());
      } catch (const std::exception& e) {
        start_error = std::string("<worker did not start: ") + e.what() + ">";
      }
      for (const Case& c : s.cases) {
        std::string reply = start_error;
        if (client) {
          auto r = client->request(c.request);
          reply = r ? *r : "<connection closed>";
        }
        const std::vector<std::string> found = reasons(c, process ? process->take_stderr() : std::string());
        std::string why = detail_problem(reply);
        if (why.empty() && c.generic && matches(c, reply)) why = reason_problem(c, reply, found);
        if (why.empty() && (c.generic || c.nonfinite) && matches(c, reply)) why = nonfinite_problem(c, reply);
        if (c.generic && log) {
          std::fprintf(log, "%s:%d\t%s\n", f.path.c_str(), c.line, found.empty() ? "-" : found.back().c_str());
          std::fflush(log);
        }
        if (start_error.empty() && matches(c, reply) && why.empty()) {
          ++passed;
          continue;
        }
        ++failed;
        std::cout << "FAIL " << f.path << ":" << c.line << " [" << s.name << "]\n"
                  << "  request:  " << c.request << "\n"
                  << "  expected: " << (c.match == "=" ? "" : c.match + " ") << c.text
                  << (c.generic ? " (" + c.kind + (c.reason.empty() ? "" : ": " + c.reason) + ")" : "") << "\n"
                  << "  actual:   " << reply << "\n";
        if (!why.empty()) std::cout << "  reason:   " << why << "\n";
        for (const auto& r : found) std::cout << "  reported: " << r << "\n";
      }
    }
  }
  if (log) std::fclose(log);
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed > 0 || malformed ? 1 : 0;
}
