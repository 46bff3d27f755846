// Module column_rank: ranks candidate columns against a hint, for example to
// find which column of which source holds a customer's e-mail address.
//
// The request is JSON text read with Python's json.loads semantics, its
// members converted as Python's str() and int() convert them:
//   "hint" (default ""), "hint_words" (used when the hint is empty, joined
//   with blanks), "candidates" (a sequence of objects with "source" and
//   "column"), "top_k" (default 5), "context" (ignored).
// Each candidate scores 0.78 * name similarity + 0.08 * (share of the hint's
// words found inside the column), clamped to [0, 1], on normalised texts
// (lower-case letters and digits, every other run of bytes one blank).
// The reply text is {"ranked":<dumps of the top entries>,"ambiguous":false,
// "gap":<best score minus the second best>}. Text that is not UTF-8 or not
// JSON, a request that is not an object, a candidate that is not an object,
// candidates that cannot be indexed and a top_k that int() refuses or that
// does not fit 64 bits fail the call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/pyjson.h"
#include "core/work_meter.h"
#include "engines/decision/pyvalue.h"
#include "engines/profiling/edit_similarity.h"
#include "engines/profiling/field_mapper.h"
#include "engines/profiling/string_distance.h"

namespace vorn::lib::column_rank {

namespace {

using pyjson::Kind;
using pyjson::Value;
namespace py = engines::decision;

std::string normalise(std::string_view text) {
  const std::string lower = profiling::to_lower_ascii(text);
  std::string out;
  bool gap = false;
  for (char c : lower) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.push_back(c);
    } else {
      gap = true;
    }
  }
  return out;
}

bool int_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Python's int() of a text, base 10: surrounding whitespace, one sign,
// digits with single underscores between them. Only ASCII is read; the
// value must fit 64 bits.
int64_t int_of_text(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && int_space(s[b])) ++b;
  while (e > b && int_space(s[e - 1])) --e;
  bool negative = false;
  if (b < e && (s[b] == '+' || s[b] == '-')) negative = s[b++] == '-';
  if (b == e) fail("invalid literal for int()");
  uint64_t magnitude = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = s[i];
    if (c == '_' && i > b && i + 1 < e && num::is_digit(s[i - 1]) && num::is_digit(s[i + 1])) continue;
    if (!num::is_digit(c)) fail("invalid literal for int()");
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - d) / 10) fail("top_k does not fit 64 bits");
    magnitude = magnitude * 10 + d;
  }
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) fail("top_k does not fit 64 bits");
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Python's int() followed by the 64-bit range test.
int64_t int_of(const Value& v) {
  switch (v.kind) {
    case Kind::Bool: return v.boolean ? 1 : 0;
    case Kind::Int:
      if (!v.big_digits.empty()) fail("top_k does not fit 64 bits");
      return v.integer;
    case Kind::Float: {
      if (!std::isfinite(v.number)) fail("int() of a non-finite float");
      const double t = std::trunc(v.number);
      if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) fail("top_k does not fit 64 bits");
      return static_cast<int64_t>(t);
    }
    case Kind::String: return int_of_text(v.text);
    default: fail("int() argument must be a string or a number");
  }
}

// " ".join(str(w) for w in words): lists give their items, texts their
// characters, mappings their keys.
std::string joined_words(const Value& words) {
  std::string out;
  bool first = true;
  auto next = [&](const std::string& w) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(w);
  };
  if (words.kind == Kind::Object) {
    for (const auto& m : words.members) next(m.first);
    return out;
  }
  if (words.kind != Kind::Array && words.kind != Kind::String) fail("hint_words is not iterable");
  const py::Sequence seq(words);
  Value scratch;
  for (int64_t i = 0; i < seq.size(); ++i) next(py::py_str(seq.item(i, scratch)));
  return out;
}

struct Scored {
  int64_t id;
  std::string source, column;
  double score, name_sim;
};

Value number(double x) {
  Value v;
  v.kind = Kind::Float;
  v.number = x;
  return v;
}

Value text(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

}  // namespace

// Ranks candidate columns against a hint (for example to find which column of which source holds an
// e-mail address). The request is JSON text with "hint" (default ""), "hint_words" (joined with
// blanks when the hint is empty), "candidates" (objects with "source" and "column"), "top_k"
// (default 5) and "context" (ignored). Each candidate scores 0.78 * name similarity (the better of
// edit similarity and the Dice coefficient of the normalised texts) + 0.08 * the share of the
// hint's words found in the column, clamped to [0, 1]; ties keep candidate order. Text that is not
// JSON, a request or candidate that is not an object, or a top_k that is not an integer fitting 64
// bits is refused.
// Returns: JSON text {"ranked": [...], "ambiguous": false, "gap": best minus second-best score},
// ranked holding the top_k best entries, each with id (0-based candidate index), source, column,
// score, name_sim, type_boost (0) and confidence_gap (the gap on the first entry, 0 elsewhere).
std::string run_column_rank(const std::string& request) {
  Value req;
  try {
    req = py::load_config(request);
  } catch (const BudgetRefusal&) {
    throw;
  } catch (const std::runtime_error& e) {
    fail(std::string("request: ") + e.what());
  }
  std::string hint = py::py_str(py::py_get_or(req, "hint", text("")));
  if (hint.empty()) hint = joined_words(py::py_get_or(req, "hint_words", py::empty_list()));
  const Value& candidates = py::py_get_or(req, "candidates", py::empty_list());
  Value five;
  five.kind = Kind::Int;
  five.integer = 5;
  const int64_t top_k = int_of(py::py_get_or(req, "top_k", five));

  const std::string h = normalise(hint);
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < h.size();) {
    std::size_t j = h.find(' ', i);
    if (j == std::string::npos) j = h.size();
    words.push_back(std::string_view(h).substr(i, j - i));
    i = j + 1;
  }

  const py::Sequence seq(candidates);
  std::vector<Scored> scored;
  Value scratch;
  const Value empty = text("");
  for (int64_t i = 0; i < seq.size(); ++i) {
    const Value& cand = seq.item(i, scratch);
    std::string source = py::py_str(py::py_get_or(cand, "source", empty));
    std::string column = py::py_str(py::py_get_or(cand, "column", empty));
    const std::string c = normalise(column);
    // The similarity tables and the word search, a short step a cell.
    guard::charge(h.size() + 1, c.size() + 1, guard::kFewOps);
    const double name_sim = std::max(profiling::edit_similarity(h, c), profiling::dice_coefficient(h, c));
    double bonus = 0;
    if (!h.empty()) {
      int64_t hits = 0;
      for (std::string_view w : words)
        if (c.find(w) != std::string::npos) ++hits;
      bonus = 0.08 * static_cast<double>(hits) / static_cast<double>(words.size());
    }
    double score = 0.78 * name_sim + bonus;
    score = score < 0 ? 0.0 : score > 1 ? 1.0 : score;
    scored.push_back({i, std::move(source), std::move(column), score, name_sim});
  }
  // Descending; equal scores keep the order of the candidates.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  double gap = 0.0;
  if (!scored.empty()) gap = scored[0].score - (scored.size() > 1 ? scored[1].score : 0.0);
  const std::size_t k = top_k <= 0 ? 0 : std::min(scored.size(), static_cast<std::size_t>(top_k));
  guard::check_result_at_least(k, 100);

  Value ranked;
  ranked.kind = Kind::Array;
  for (std::size_t i = 0; i < k; ++i) {
    Scored& s = scored[i];
    Value entry;
    entry.kind = Kind::Object;
    Value id;
    id.kind = Kind::Int;
    id.integer = s.id;
    entry.members.emplace_back("id", std::move(id));
    entry.members.emplace_back("source", text(std::move(s.source)));
    entry.members.emplace_back("column", text(std::move(s.column)));
    entry.members.emplace_back("score", number(s.score));
    entry.members.emplace_back("name_sim", number(s.name_sim));
    entry.members.emplace_back("type_boost", number(0.0));
    entry.members.emplace_back("confidence_gap", number(i == 0 ? gap : 0.0));
    ranked.items.push_back(std::move(entry));
  }
  std::string out = "{\"ranked\":" + pyjson::dumps(ranked) + ",\"ambiguous\":false,\"gap\":";
  num::append_float64(out, gap);
  out.push_back('}');
  // The reply carries this text once more, escaped.
  guard::check_result_at_least(out.size() + static_cast<uint64_t>(std::count(out.begin(), out.end(), '"')) +
                          static_cast<uint64_t>(std::count(out.begin(), out.end(), '\\')),
                      1);
  return out;
}

const Module& module() {
  static const Module m{"column_rank", {
      fn("run_column_rank", &run_column_rank),
  }};
  return m;
}

}  // namespace vorn::lib::column_rank
