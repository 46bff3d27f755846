/*
 * Checks the member names of JSON objects and reads their values strictly, building the refusal
 * messages for both. Names are compared with a caller's list; an unknown one is reported with a
 * close known name found by a small edit distance. Typed reads locate a value by its offset,
 * either by scanning the text or through a MemberIndex, and both routes share helpers that test
 * the value's first byte before decoding, so they refuse alike. Absent and null give the default,
 * while a wrong type goes to refuse_invalid. Element readers apply the same strictness to list
 * items, where null is refused and not defaulted.
 */
#include "core/members.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/codec.h"
#include "core/error.h"
#include "core/json_index.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/reply.h"

namespace vorn::json {

namespace {

// The largest number of edits at which a name still counts as near. It also fixes the band width
// in banded_distance, so raising it widens both the search and the rows.
constexpr std::size_t kNear = 2;

// Levenshtein distance of a and b when it is at most kNear, else kNear + 1:
// the table's band of width 2 kNear + 1 around its diagonal, a row at a time.
std::size_t banded_distance(std::string_view a, std::string_view b) {
  const std::size_t m = a.size(), n = b.size();
  // The distance is at least the difference in length, so such pairs need no table. This also
  // keeps the final index n + kNear - m inside the band.
  if ((m > n ? m - n : n - m) > kNear) return kNear + 1;
  constexpr std::size_t kFar = kNear + 1, kWidth = 2 * kNear + 1;
  // row[k] is the distance of a[0, i) and b[0, i + k - kNear).
  std::array<std::size_t, kWidth> row{}, next{};
  // Row 0 is the distance from an empty prefix, which is the column number. Slots left of column 0
  // hold kFar, so the row starts as 3, 3, 0, 1, 2.
  for (std::size_t k = 0; k < kWidth; ++k) row[k] = k >= kNear ? k - kNear : kFar;
  for (std::size_t i = 1; i <= m; ++i) {
    std::size_t best = kFar;
    for (std::size_t k = 0; k < kWidth; ++k) {
      const std::size_t j = i + k;  // j - kNear is the column
      // Tested before the subtraction because the sizes are unsigned: at i = 1, k = 0 the column
      // would be -1 and wrap round to a huge index into b.
      if (j < kNear || j - kNear > n) {
        next[k] = kFar;
        continue;
      }
      const std::size_t col = j - kNear;
      std::size_t d = kFar;
      if (col == 0) {
        d = i;
      } else {
        // The band moves one column right with each row, so the same k in the previous row is the
        // diagonal neighbour and k + 1 is the one above. In a full table these would be k - 1 and
        // k.
        d = row[k] + (a[i - 1] == b[col - 1] ? 0 : 1);               // diagonal
        if (k + 1 < kWidth) d = std::min(d, row[k + 1] + 1);          // from above
        if (k > 0) d = std::min(d, next[k - 1] + 1);                  // from the left
      }
      next[k] = std::min(d, kFar);
      best = std::min(best, next[k]);
    }
    // The smallest value of a row never falls from one row to the next, so once a whole row is
    // past kNear the result must be too.
    if (best > kNear) return kFar;
    row = next;
  }
  // The slot of column n in row m. For 'run' and 'runs' it is 4 + 2 - 3 = 3, one right of the
  // diagonal, and holds 1.
  const std::size_t k = n + kNear - m;
  return k < kWidth ? row[k] : kFar;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The case-blind pass goes first because case alone can cost more than kNear edits: 'MAX_OPS' is
// six from 'max_ops'. An empty result means no suggestion, which is what an empty key gets unless
// an empty name is known.
std::string_view nearest_name(std::string_view key, MemberNames known) {
  // A name that differs only in case is the one meant, however far.
  for (std::string_view name : known)
    if (name.size() == key.size() &&
        std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) { return lower(a) == lower(b); }))
      return name;
  std::string_view best;
  std::size_t best_d = kNear + 1;
  for (std::string_view name : known) {
    // An edit for every byte of the shorter name is no likeness ('y' for 'g').
    const std::size_t d = banded_distance(key, name);
    // The strict comparison keeps the earliest name among equals, so the order of known decides
    // ties. 'rnus' is two edits from 'runs' and is offered, since 2 is below both best_d and the
    // length 4.
    if (d < best_d && d < std::min(key.size(), name.size())) best_d = d, best = name;
  }
  return best;
}

namespace {

// Levenshtein distance of a and b, a cut to kKeyBytes: a name past that is
// far from every known one anyway.
constexpr std::size_t kKeyBytes = 96;
// Unlike banded_distance this gives the real distance however large, which ranking needs. The cut
// also bounds the fixed row: j reaches at most 96, the last of its 97 slots.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  a = a.substr(0, kKeyBytes);
  b = b.substr(0, kKeyBytes);
  std::array<std::size_t, kKeyBytes + 1> row{};
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value for column j - 1, which the single row has already
    // overwritten by the time column j needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string known_names_note(std::string_view key, MemberNames known, std::string_view noun) {
  std::string m;
  if (const std::string_view near = nearest_name(key, known); !near.empty())
    m.append(" (did you mean '").append(near).append("'?)");
  // With no names to list the note ends here, and it is empty, as there was nothing to suggest
  // either.
  if (known.empty()) return m;
  if (known.size() <= kListAllNames) {
    m.append("; known ").append(noun).append(": ");
    for (std::size_t i = 0; i < known.size(); ++i) m.append(i ? ", " : "").append(known[i]);
    return m;
  }
  // The message below spells this number out as text, so the two must change together.
  constexpr std::size_t kNearest = 10;
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (distance, position)
  order.reserve(known.size());
  for (std::size_t i = 0; i < known.size(); ++i) order.emplace_back(edit_distance(key, known[i]), i);
  // Taking ten is within bounds only because lists of up to kListAllNames, 24, have returned
  // above; that limit must not drop below 9. Pairs compare by distance and then by position, which
  // keeps ties in list order.
  std::partial_sort(order.begin(), order.begin() + kNearest, order.end());
  m.append("; nearest known ").append(noun).append(" (10 of ").append(std::to_string(known.size())).append("): ");
  for (std::size_t i = 0; i < kNearest; ++i) m.append(i ? ", " : "").append(known[order[i].second]);
  return m;
}

std::string known_names_note(std::string_view key, const std::vector<std::string_view>& known,
                             std::string_view noun) {
  return known_names_note(key, MemberNames(known.data(), known.size()), noun);
}

// Returns the key as written in t, between its quotes and with escapes kept, as a view that lives
// only as long as that text. Malformed text ends the walk with no result, so none here does not
// prove that the object is well formed.
std::optional<std::string_view> unknown_member(std::string_view t, MemberNames known) {
  const std::size_t n = t.size();
  std::size_t p = skip_ws(t, 0);
  if (p >= n || t[p] != '{') return std::nullopt;
  ++p;
  while (true) {
    p = skip_ws(t, p);
    if (p >= n || t[p] != '"') return std::nullopt;
    const std::size_t key_end = skip_value(t, p);
    // A key needs at least its two quotes; without this test key_end - p - 2 could wrap.
    if (key_end < p + 2 || key_end > n) return std::nullopt;
    const std::string_view key = t.substr(p + 1, key_end - p - 2);
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      // A key is its text, whatever its escapes.
      if (key.find('\\') == std::string_view::npos) return key;
      std::string text;
      unescape(text, key, Unescape::lenient);
      if (std::find(known.begin(), known.end(), text) == known.end()) return key;
    }
    p = skip_ws(t, key_end);
    if (p >= n || t[p] != ':') return std::nullopt;
    p = skip_value(t, p + 1);
    p = skip_ws(t, p);
    // Anything but a comma ends the walk, the closing brace included.
    if (p >= n || t[p] != ',') return std::nullopt;
    ++p;
  }
}

// Lists every known name whatever their number, where known_names_note shortens a long list.
std::string unknown_member_message(std::string_view key, std::string_view where, MemberNames known) {
  std::string m = "unknown member '";
  m.append(reply::quoted_text(key)).append("' in ").append(where);
  if (const std::string_view near = nearest_name(key, known); !near.empty())
    m.append(" (did you mean '").append(near).append("'?)");
  m.append("; known members: ");
  for (std::size_t i = 0; i < known.size(); ++i) m.append(i ? ", " : "").append(known[i]);
  return m;
}

std::string check_members(std::string_view object, std::string_view where, MemberNames known) {
  if (const auto key = unknown_member(object, known)) return unknown_member_message(*key, where, known);
  return {};
}

// Compares the names as the index gives them, with no unescape step here, and reports the first
// unknown one in the order of all().
std::string check_members(MemberIndex& object, std::string_view where, MemberNames known) {
  for (const auto& member : object.all())
    if (std::find(known.begin(), known.end(), member.first) == known.end())
      return unknown_member_message(member.first, where, known);
  return {};
}

void require_known_members(std::string_view object, std::string_view where, MemberNames known) {
  if (std::string m = check_members(object, where, known); !m.empty()) refuse_invalid(m);
}

namespace {

// absent covers both a missing member and null, which is how the two come to share the default.
enum class Kind { absent, number, string, boolean, list, object, other };

// The first byte alone decides the kind; whether the rest of the token is valid is left to the
// code that decodes it. An offset of npos counts as absent, so the result of a failed find can be
// passed straight in.
Kind kind_at(std::string_view t, std::size_t v) {
  if (v == npos || v >= t.size()) return Kind::absent;
  switch (t[v]) {
    case 'n': return Kind::absent;  // null
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case '[': return Kind::list;
    case '{': return Kind::object;
    default: return t[v] == '-' || (t[v] >= '0' && t[v] <= '9') ? Kind::number : Kind::other;
  }
}

const char* kind_name(std::string_view t, std::size_t v, Kind k) {
  switch (k) {
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::boolean: return t[v] == 't' ? "true" : "false";
    case Kind::list: return "a list";
    case Kind::object: return "an object";
    default: return "something that is no JSON value";
  }
}

// Being noreturn lets the catch blocks of the value readers end without a return.
[[noreturn]] void refuse_member(std::string_view key, const std::string& why) {
  refuse_invalid("member '" + reply::quoted_text(key) + "': " + why);
}

// Refuses the member at v unless it is absent or of kind want; true when present.
bool present_as(std::string_view t, std::size_t v, std::string_view key, Kind want, const char* expected) {
  const Kind k = kind_at(t, v);
  if (k == Kind::absent) return false;
  if (k != want) refuse_member(key, std::string("expected ") + expected + ", got " + kind_name(t, v, k));
  return true;
}

std::string_view value_text(std::string_view t, std::size_t v) { return t.substr(v, skip_value(t, v) - v); }

int64_t int_at(std::string_view t, std::size_t v, std::string_view key, int64_t def) {
  if (!present_as(t, v, key, Kind::number, "an Int")) return def;
  try {
    return codec::decode_int_arg(value_text(t, v));
  } catch (const ArgumentRefusal& e) {
    // The codec knows only the token, so its refusal is raised again with the member's name in
    // front.
    refuse_member(key, e.what());
  }
}

double float_at(std::string_view t, std::size_t v, std::string_view key, double def) {
  if (!present_as(t, v, key, Kind::number, "a number")) return def;
  try {
    return codec::decode_float64_arg(value_text(t, v));
  } catch (const ArgumentRefusal& e) {
    std::string why = e.what();
    constexpr std::string_view kCode = "non_finite_argument: ";
    // The codec's message can start with its own code, which would otherwise land in the middle of
    // the sentence, after the member's name.
    if (why.starts_with(kCode)) why.erase(0, kCode.size());
    refuse_member(key, why);
  }
}

bool bool_at(std::string_view t, std::size_t v, std::string_view key, bool def) {
  if (!present_as(t, v, key, Kind::boolean, "true or false")) return def;
  return t[v] == 't';
}

}  // namespace

int64_t int_member(std::string_view t, std::string_view key, int64_t def) {
  return int_at(t, find_member(t, key), key, def);
}
double float_member(std::string_view t, std::string_view key, double def) {
  return float_at(t, find_member(t, key), key, def);
}
bool bool_member(std::string_view t, std::string_view key, bool def) { return bool_at(t, find_member(t, key), key, def); }
// The kind is checked at the value's offset, then get_string looks the key up again. An absent
// member and an empty string give the same result.
std::string string_member(std::string_view t, std::string_view key) {
  return present_as(t, find_member(t, key), key, Kind::string, "a string") ? get_string(t, key) : std::string();
}
std::string_view object_member(std::string_view t, std::string_view key) {
  return present_as(t, find_member(t, key), key, Kind::object, "an object") ? get_object_text(t, key)
                                                                              : std::string_view();
}
std::string_view array_member(std::string_view t, std::string_view key) {
  return present_as(t, find_member(t, key), key, Kind::list, "a list") ? get_array_text(t, key) : std::string_view();
}

int64_t int_member(MemberIndex& o, std::string_view key, int64_t def) { return int_at(o.text(), o.find(key), key, def); }
double float_member(MemberIndex& o, std::string_view key, double def) {
  return float_at(o.text(), o.find(key), key, def);
}
bool bool_member(MemberIndex& o, std::string_view key, bool def) { return bool_at(o.text(), o.find(key), key, def); }
std::string string_member(MemberIndex& o, std::string_view key) {
  std::string out;
  string_member_at(o.text(), o.find(key), key, out);
  return out;
}
void string_member_at(std::string_view t, std::size_t v, std::string_view key, std::string& out) {
  // Clearing when absent matters because callers reuse out: otherwise the text of an earlier read
  // would pass for this member's value.
  if (present_as(t, v, key, Kind::string, "a string")) string_at_value(t, v, out);
  else out.clear();
}
std::string_view object_member(MemberIndex& o, std::string_view key) {
  return present_as(o.text(), o.find(key), key, Kind::object, "an object") ? o.get_object_text(key)
                                                                              : std::string_view();
}
std::string_view array_member(MemberIndex& o, std::string_view key) {
  return present_as(o.text(), o.find(key), key, Kind::list, "a list") ? o.get_array_text(key) : std::string_view();
}
std::string_view array_elements_member(MemberIndex& o, std::string_view key, std::vector<std::string_view>& elements) {
  if (present_as(o.text(), o.find(key), key, Kind::list, "a list")) return o.get_array_elements(key, elements);
  // As in string_member_at, a reused vector must not keep the elements of an earlier list.
  elements.clear();
  return {};
}
std::string_view array_elements_member_at(std::string_view t, std::size_t v, std::string_view key,
                                          std::vector<std::string_view>& elements) {
  if (present_as(t, v, key, Kind::list, "a list")) return array_elements_at_value(t, v, elements);
  elements.clear();
  return {};
}

namespace {

std::string element_place(std::string_view key, std::size_t index) {
  return "member '" + reply::quoted_text(key) + "': element " + std::to_string(index) + ": ";
}

// What an element holds, as the codec names a token that is not a number.
std::string element_kind(std::string_view element) {
  const std::size_t b = skip_ws(element, 0);
  if (b >= element.size()) return "nothing";
  const std::string_view t = element.substr(b, skip_value(element, b) - b);
  switch (t[0]) {
    case '"': return "a string";
    case '[': return "a list";
    case '{': return "an object";
    default: break;
  }
  if (t == "true" || t == "false" || t == "null") return std::string(t);
  if (t[0] == '-' || (t[0] >= '0' && t[0] <= '9')) return "a number";
  return "something that is no JSON value";
}

// The zero byte for a blank element matches no opening character, so the callers refuse it.
char element_start(std::string_view element) {
  const std::size_t b = skip_ws(element, 0);
  return b < element.size() ? element[b] : '\0';
}

}  // namespace

void refuse_element(std::string_view element, std::string_view key, std::size_t index, std::string_view expected) {
  refuse_invalid(element_place(key, index) + "expected " + std::string(expected) + ", got " + element_kind(element));
}

void refuse_member_value(std::string_view value, std::string_view key, std::string_view expected) {
  refuse_invalid("member '" + reply::quoted_text(key) + "': expected " + std::string(expected) + ", got " +
                 element_kind(value));
}

// There is no default and no kind check first: whatever the codec refuses becomes a refusal naming
// the list and the position.
double float64_element(std::string_view element, std::string_view key, std::size_t index) {
  try {
    return codec::decode_float64_arg(element);
  } catch (const ArgumentRefusal& e) {
    std::string why = e.what();
    constexpr std::string_view kCode = "non_finite_argument: ";
    if (why.starts_with(kCode)) why.erase(0, kCode.size());
    refuse_invalid(element_place(key, index) + why);
  }
}

int64_t int_element(std::string_view element, std::string_view key, std::size_t index) {
  try {
    return codec::decode_int_arg(element);
  } catch (const ArgumentRefusal& e) {
    refuse_invalid(element_place(key, index) + e.what());
  }
}

// Only the first byte after blanks is tested, and the element is returned whole and undecoded, so
// the caller still has to unescape it.
std::string_view string_element(std::string_view element, std::string_view key, std::size_t index) {
  if (element_start(element) != '"') refuse_element(element, key, index, "a string");
  return element;
}

std::string_view object_element(std::string_view element, std::string_view key, std::size_t index) {
  if (element_start(element) != '{') refuse_element(element, key, index, "an object");
  return element;
}

}  // namespace vorn::json
