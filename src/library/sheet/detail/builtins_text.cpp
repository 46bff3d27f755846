// Text built-ins: LEFT, RIGHT, LEN, SUBSTITUTE and TEXTAFTER.
//
// - A character is a byte outside 0x80..0xBF with the continuation bytes
//   after it (LEFT, RIGHT, LEN); matching is by bytes (SUBSTITUTE,
//   TEXTAFTER), TEXTAFTER optionally folding ASCII A-Z.
// - Searches are linear (Knuth-Morris-Pratt) and list the same start
//   positions, overlapping ones included, as a byte-by-byte test at every
//   position would.
// - A SUBSTITUTE result beyond kMaxTextChars characters is #VALUE!.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "library/sheet/builtins.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The text of a scalar value.
std::string to_text(const CellValue& v) {
  switch (v.kind) {
    case kNumber: return values::num_to_text(v.num);
    case kBool: return v.num != 0.0 ? "TRUE" : "FALSE";
    case kText: return v.text;
    default: return std::string();
  }
}

// A text argument: fetched; a taint or an error is the result.
bool text_arg(Frame& f, const CellValue& arg, std::string& out, CellValue& fail) {
  CellValue v = fetch_scalar(f, arg);
  if (is_taint_kind(v.kind)) {
    fail = std::move(v);
    return false;
  }
  if (v.kind == kError) {
    fail = error_value(v.code);
    return false;
  }
  out = to_text(v);
  return true;
}

// A count or instance: the scalar-argument convention, then NaN or
// |x| >= 2^31 gives #VALUE!, else the value truncated toward zero.
bool int_arg(Frame& f, const CellValue& arg, int64_t& out, CellValue& fail) {
  double x = 0.0;
  if (!scalar_number(f, arg, x, fail)) return false;
  const WholeNumber w = whole_number(x);
  if (!w.ok) {
    fail = error_value(kErrValue);
    return false;
  }
  out = w.value;
  return true;
}

// Every start position of `pat` (non-empty) in `text`, ascending, overlapping
// ones included; `visit(p)` is called for each and returns false to stop.
template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view pat, Visit visit) {
  const std::size_t m = pat.size();
  if (m == 0 || m > text.size()) return;
  std::vector<std::size_t> fail(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pat[i] != pat[k]) k = fail[k - 1];
    if (pat[i] == pat[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != pat[k]) k = fail[k - 1];
    if (text[i] == pat[k]) ++k;
    if (k == m) {
      if (!visit(i + 1 - m)) return;
      k = fail[k - 1];
    }
  }
}

CellValue left_or_right(Frame& f, Args args, bool left) {
  if (args.size() != 1 && args.size() != 2) return error_value(kErrValue);
  CellValue fail;
  std::string t;
  if (!text_arg(f, args[0], t, fail)) return fail;
  int64_t n = 1;
  if (args.size() == 2) {
    if (!int_arg(f, args[1], n, fail)) return fail;
    if (n < 0) return error_value(kErrValue);
  }
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (!is_continuation(static_cast<unsigned char>(t[i]))) starts.push_back(i);
  const auto c = static_cast<int64_t>(starts.size());
  if (left) {
    if (n >= c) return text_value(std::move(t));
    return text_value(t.substr(0, starts[static_cast<std::size_t>(n)]));
  }
  const int64_t k = n < c ? n : c;
  if (k == 0) return text_value(std::string());
  return text_value(t.substr(starts[static_cast<std::size_t>(c - k)]));
}

}  // namespace

CellValue builtin_left(Frame& f, Args args) { return left_or_right(f, args, true); }
CellValue builtin_right(Frame& f, Args args) { return left_or_right(f, args, false); }

CellValue builtin_len(Frame& f, Args args) {
  if (args.size() != 1 && args.size() != 2) return error_value(kErrValue);
  CellValue fail;
  std::string t;
  if (!text_arg(f, args[0], t, fail)) return fail;
  if (args.size() != 1) return error_value(kErrValue);
  return number_value(static_cast<double>(text_char_count(t)));
}

CellValue builtin_substitute(Frame& f, Args args) {
  if (args.size() != 3 && args.size() != 4) return error_value(kErrValue);
  CellValue fail;
  std::string t, o, n;
  if (!text_arg(f, args[0], t, fail) || !text_arg(f, args[1], o, fail) || !text_arg(f, args[2], n, fail))
    return fail;
  int64_t instance = 0;  // 0: every occurrence
  if (args.size() == 4) {
    if (!int_arg(f, args[3], instance, fail)) return fail;
    if (instance < 1) return error_value(kErrValue);
  }
  if (o.empty()) return built_text(f, std::move(t));

  // The replaced occurrences: left to right without overlap, or the
  // instance-th start position.
  std::vector<std::size_t> hits;
  if (instance == 0) {
    std::size_t next = 0;
    for_each_occurrence(t, o, [&](std::size_t p) {
      if (p >= next) {
        hits.push_back(p);
        next = p + o.size();
      }
      return true;
    });
  } else {
    int64_t k = 0;
    for_each_occurrence(t, o, [&](std::size_t p) {
      if (++k == instance) {
        hits.push_back(p);
        return false;
      }
      return true;
    });
  }
  if (hits.empty()) return built_text(f, std::move(t));

  // Characters add up byte by byte, so the result's count is known before
  // it is built.
  const auto k = static_cast<uint64_t>(hits.size());
  const auto chars_t = static_cast<uint64_t>(text_char_count(t));
  const auto chars_o = static_cast<uint64_t>(text_char_count(o));
  const auto chars_n = static_cast<uint64_t>(text_char_count(n));
  const uint64_t chars = chars_t - k * chars_o + guard::saturating_product(k, chars_n);
  if (chars > static_cast<uint64_t>(kMaxTextChars)) return error_value(kErrValue);
  const uint64_t bytes = t.size() - k * o.size() + guard::saturating_product(k, n.size());
  guard::check_allocation(bytes, 1);

  std::string r;
  r.reserve(bytes);
  std::size_t at = 0;
  for (std::size_t p : hits) {
    r.append(t, at, p - at);
    r.append(n);
    at = p + o.size();
  }
  r.append(t, at, std::string::npos);
  return built_text(f, std::move(r));
}

CellValue builtin_textafter(Frame& f, Args args) {
  const std::size_t argc = args.size();
  if (argc < 2 || argc > 6) return error_value(kErrValue);
  CellValue fail;
  std::string t, d;
  if (!text_arg(f, args[0], t, fail) || !text_arg(f, args[1], d, fail)) return fail;
  int64_t n = 1;
  if (argc >= 3 && args[2].kind != kEmpty) {
    if (!int_arg(f, args[2], n, fail)) return fail;
    if (n == 0) return error_value(kErrValue);
  }
  bool match_mode = false, match_end = false;
  if (argc >= 4 && args[3].kind != kEmpty)
    if (!scalar_bool(f, args[3], match_mode, fail)) return fail;
  if (argc >= 5 && args[4].kind != kEmpty)
    if (!scalar_bool(f, args[4], match_end, fail)) return fail;

  if (d.empty()) {
    if (n == 1) return text_value(std::move(t));
    if (n == -1) return text_value(std::string());
    return error_value(kErrValue);
  }

  // Occurrences are counted first when the instance counts from the back;
  // match_end adds the end of the text as one more.
  std::string ft, fd;
  if (match_mode) ft = values::fold_ascii(t), fd = values::fold_ascii(d);
  const std::string_view st = match_mode ? std::string_view(ft) : std::string_view(t);
  const std::string_view sd = match_mode ? std::string_view(fd) : std::string_view(d);
  int64_t index = n - 1;
  if (n < 0) {
    int64_t count = match_end ? 1 : 0;
    for_each_occurrence(st, sd, [&](std::size_t) {
      ++count;
      return true;
    });
    index = count + n;
  }
  if (index >= 0) {
    int64_t k = 0;
    bool hit = false;
    std::size_t at = 0;
    for_each_occurrence(st, sd, [&](std::size_t p) {
      if (k++ == index) {
        hit = true;
        at = p + d.size();
        return false;
      }
      return true;
    });
    if (!hit && match_end && k == index) hit = true, at = t.size();
    if (hit) return text_value(t.substr(at));
  }
  if (argc == 6 && args[5].kind != kEmpty) return fetch_scalar(f, args[5]);
  return error_value(kErrNA);
}

}  // namespace vorn::lib::sheet::engine
