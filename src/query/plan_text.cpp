#include "query/plan_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "columnar/query_limits.h"
#include "core/canonical.h"
#include "core/codec.h"
#include "core/cpu_features.h"
#include "core/huge_pages.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/members.h"
#include "core/number_tokens.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "core/reply.h"
#include "core/sha256.h"
#include "core/utf8.h"
#include "query/plan_members.h"

namespace vorn::query {

using reply::quoted_text;

using columnar::bytes_of;
using columnar::check_intermediate;
using columnar::kCellParseWork;

namespace {

[[noreturn]] void raise(const std::string& m) { throw std::runtime_error(m); }

const char* const kBareTail =
    "', which is not a JSON value: the only bare literals JSON defines are true, false and null (Infinity, "
    "-Infinity and NaN are not JSON -- send null for a missing value, or a finite number)";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_number_byte(char c) {
  return num::is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

std::string plan_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  json::unescape(out, s, json::Unescape::verbatim);
  return out;
}

std::string plan_unquote(std::string_view t) {
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return plan_unescape(t.substr(1, t.size() - 2));
  return plan_unescape(t);
}

std::string plan_string_member(std::string_view obj, std::string_view key) {
  std::size_t v = json::find_member(obj, key);
  if (v == json::npos || v >= obj.size() || obj[v] != '"') return {};
  std::size_t p = v + 1;
  while (p < obj.size() && obj[p] != '"') p += obj[p] == '\\' ? 2 : 1;
  std::size_t end = std::min(p, obj.size());
  return plan_unescape(obj.substr(v + 1, end - (v + 1)));
}

bool plan_has_member(std::string_view obj, std::string_view key) {
  const std::size_t v = json::find_member(obj, key);
  return v != json::npos && v < obj.size() && obj[v] != 'n';
}

namespace {

std::string_view value_text(std::string_view obj, std::size_t v, char opener) {
  if (v == json::npos || v >= obj.size() || obj[v] != opener) return {};
  return obj.substr(v, json::skip_value(obj, v) - v);
}

}  // namespace

std::string_view plan_member_text(std::string_view obj, std::string_view key, char opener) {
  return value_text(obj, json::find_member(obj, key), opener);
}

std::string_view plan_member_text(json::MemberIndex& obj, std::string_view key, char opener) {
  const std::size_t v = obj.find(key);
  if (v == json::npos || v >= obj.text().size() || obj.text()[v] != opener) return {};
  return obj.text().substr(v, obj.value_end(v) - v);
}

std::vector<std::string_view> plan_split_array(std::string_view a) { return json::split_array(a); }

std::string plan_escape(std::string_view text) { return codec::json_escape(text, codec::Escape::plan); }

std::string check_bare_literals(std::string_view t, LiteralForm form) {
  int64_t depth = 0, row = 0, col = 0;
  std::size_t i = 0, n = t.size();
  // The caller paid for the walk; a long text lets the backstop look as it
  // goes, a block at a time.
  constexpr std::size_t kLookBytes = std::size_t{1} << 16;
  for (std::size_t block_end = std::min(n, kLookBytes); i < n; block_end = std::min(n, i + kLookBytes)) {
    while (i < block_end) {
      char c = t[i];
      if (c == '[' || c == '{') {
        if (depth == 1) col = 0;
        ++depth;
        ++i;
      } else if (c == ']' || c == '}') {
        if (depth == 2) ++row;
        --depth;
        ++i;
      } else if (c == ',') {
        if (depth == 2) ++col;
        ++i;
      } else if (c == '"') {
        ++i;
        while (i < n && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
        if (i >= n) return {};
        ++i;
      } else if (num::is_digit(c) || c == '+' || c == '-' || c == '.') {
        while (i < n && is_number_byte(t[i])) ++i;
      } else if (is_letter(c)) {
        std::size_t start = i;
        while (i < n && is_letter(t[i])) ++i;
        std::string_view word = t.substr(start, i - start);
        if (word == "true" || word == "null" || word == "false") continue;
        std::string shown;
        if (start > 0 && (t[start - 1] == '-' || t[start - 1] == '+')) shown += t[start - 1];
        shown += word;
        if (form == LiteralForm::row)
          return "row " + std::to_string(row) + ", column " + std::to_string(col) + " is '" + quoted_text(shown) +
                 kBareTail;
        return "byte " + std::to_string(start) + " begins '" + quoted_text(shown) + kBareTail;
      } else {
        ++i;
      }
    }
    guard::settle_paid(kLookBytes * columnar::kTextByteWork);
  }
  return {};
}

namespace {

std::vector<std::string> column_names_of(std::string_view arr) {
  std::vector<std::string> names;
  if (arr.empty()) return names;
  for (std::string_view el : plan_split_array(arr)) names.push_back(plan_unquote(el));
  return names;
}

}  // namespace

std::vector<std::string> read_column_names(std::string_view obj) {
  return column_names_of(plan_member_text(obj, "columns", '['));
}

std::vector<std::string> read_column_names(json::MemberIndex& obj) {
  return column_names_of(plan_member_text(obj, "columns", '['));
}

namespace {

using json::skip_ws;

// The columns a reading of rows writes: row r of column c is values[c][r],
// its validity bit r of bits[c] (both cleared before). Bitmap bytes from
// shared_from to shared_to (inclusive) may be written by another piece of
// the same reading at once, and are or-ed atomically.
struct RowTarget {
  std::vector<double*> values;
  std::vector<uint8_t*> bits;
  std::size_t shared_from = 0, shared_to = 0;

  bool shared(std::size_t byte) const { return byte >= shared_from && byte <= shared_to; }
  // Cell c of a row whose bit is `bit` of bitmap byte `byte`.
  void put(std::size_t c, std::size_t r, std::size_t byte, uint8_t bit, bool shared, double x) const {
    values[c][r] = x;
    if (shared)
      std::atomic_ref<uint8_t>(bits[c][byte]).fetch_or(bit, std::memory_order_relaxed);
    else
      bits[c][byte] |= bit;
  }
  void put(std::size_t c, std::size_t r, double x) const {
    const auto bit = static_cast<uint8_t>(1u << (r & 7));
    put(c, r, r >> 3, bit, shared(r >> 3), x);
  }
};

// White space is rare between cells: the walk is called only where some is.
inline std::size_t past_ws(std::string_view t, std::size_t p) {
  return p < t.size() && num::is_ws(t[p]) ? skip_ws(t, p) : p;
}

// Eight bytes at a time: the high bit of each byte of x that is zero.
inline uint64_t zero_bytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}
static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
inline uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

#if defined(__x86_64__)
// The bytes equal to c in the 32-byte blocks from b, b advanced past them.
[[gnu::target("avx2")]] std::size_t count_byte_avx2(const char*& b, const char* e, char c) {
  const __m256i v = _mm256_set1_epi8(c);
  std::size_t n = 0;
  for (; e - b >= 32; b += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    n += static_cast<std::size_t>(std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, v)))));
  }
  return n;
}
#endif

// The bytes equal to c in [b, e).
std::size_t count_byte(const char* b, const char* e, char c) {
  const uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
  std::size_t n = 0;
#if defined(__x86_64__)
  if (cpu::has_avx2()) n = count_byte_avx2(b, e, c);
#endif
  // Each hit byte's high bit moved to its low bit, the bytes summed in the top one.
  for (; e - b >= 8; b += 8) n += static_cast<std::size_t>(((zero_bytes(word_at(b) ^ pattern) >> 7) * 0x0101010101010101ull) >> 56);
  for (; b < e; ++b) n += *b == c;
  return n;
}

// Reads the row whose '[' is at t[p], of plain numbers and nulls (at most
// as many cells as there are columns), into row r of the columns, and
// charges it; its end past the ']', or npos at any other text (a string, a
// literal, a number that is not finite, a row too long).
std::size_t read_plain_row(std::string_view t, std::size_t p, std::size_t r, const RowTarget& out) {
  const std::size_t C = out.values.size(), n = t.size();
  const char* d = t.data();
  if (p >= n || d[p] != '[') return json::npos;
  const std::size_t row_start = p;
  const std::size_t byte = r >> 3;
  const auto bit = static_cast<uint8_t>(1u << (r & 7));
  const bool shared = out.shared(byte);
  p = past_ws(t, p + 1);
  std::size_t c = 0;
  if (p < n && d[p] == ']') {
    ++p;
  } else {
    while (true) {
      if (p >= n || c >= C) return json::npos;
      const char ch = d[p];
      if (num::is_digit(ch) || (ch == '-' && p + 1 < n && num::is_digit(d[p + 1]))) {
        double x;
        p = static_cast<std::size_t>(num::read_float64_token(d + p, d + n, x) - d);
        if (!num::finite(x)) return json::npos;
        out.put(c, r, byte, bit, shared, x);
      } else if (t.compare(p, 4, "null") == 0) {
        p += 4;
      } else {
        return json::npos;
      }
      ++c;
      p = past_ws(t, p);
      if (p < n && d[p] == ',') {
        p = past_ws(t, p + 1);
        continue;
      }
      if (p < n && d[p] == ']') {
        ++p;
        break;
      }
      return json::npos;
    }
  }
  // The row holds numbers, nulls, commas and white space: its e's are its
  // numbers' exponents.
  unsigned exponents = 0;
  for (std::size_t k = row_start; k < p; ++k) exponents += (d[k] | 0x20) == 'e';
  guard::charge((p - row_start) * columnar::kTextByteWork + c * columnar::kPlainCellWork +
                exponents * columnar::kExponentWork);
  return p;
}

// Reads n_rows rows of plain cells in one walk, straight into the columns:
// the values and flags the general reading gives such text, cell for cell.
// Any other text answers false, for the general reading to give its table
// or error.
bool read_plain_rows(std::string_view t, std::size_t n_rows, const RowTarget& out) {
  const std::size_t n = t.size();
  const char* d = t.data();
  std::size_t p = skip_ws(t, 0), r = 0;
  if (p >= n || d[p] != '[') return false;
  p = skip_ws(t, p + 1);
  if (p < n && d[p] == ']') return n_rows == 0;
  while (r < n_rows) {
    p = read_plain_row(t, p, r, out);
    if (p == json::npos) return false;
    ++r;
    p = skip_ws(t, p);
    if (p < n && d[p] == ',') {
      p = skip_ws(t, p + 1);
    } else {
      break;
    }
  }
  return r == n_rows && p < n && d[p] == ']';
}

// The bytes a table of n rows x C columns is allowed for as the general
// reading reads it: the values and flags, the rows' views (their list may
// double as it grows), then the columns' bitmaps.
uint64_t table_reading_bytes(std::size_t n_rows, std::size_t C) {
  const auto n = static_cast<int64_t>(n_rows);
  return guard::saturating_sum(guard::saturating_sum(bytes_of(n, 9 * C), bytes_of(n, 32)), bytes_of((n + 7) / 8, C));
}

// The bytes a table of n rows x C columns holds once read, as its ops count
// it beside their intermediates, and a row's flag in each column so that at
// least a limit can run over it.
uint64_t table_held_bytes(std::size_t n_rows, std::size_t C) {
  return guard::saturating_sum(bytes_of(static_cast<int64_t>(C), columnar::column_bytes(static_cast<int64_t>(n_rows))),
                               C);
}

// Cleared columns of n rows, one column a task on the pool when `pool`.
void clear_columns(std::vector<std::vector<double>>& values, std::vector<std::vector<uint8_t>>& bits,
                   std::size_t n_rows, bool pool) {
  parallel::parallel_for(pool ? static_cast<int64_t>(values.size()) : 1, [&](int64_t i) {
    const std::size_t from = pool ? static_cast<std::size_t>(i) : 0, to = pool ? from + 1 : values.size();
    for (std::size_t c = from; c < to; ++c) {
      huge_pages::assign_zeros(values[c], n_rows);
      bits[c].assign((n_rows + 7) / 8, 0);
    }
  });
}

RowTarget target_of(std::vector<std::vector<double>>& values, std::vector<std::vector<uint8_t>>& bits) {
  RowTarget t;
  for (std::size_t c = 0; c < values.size(); ++c) {
    t.values.push_back(values[c].data());
    t.bits.push_back(bits[c].data());
  }
  // No byte is shared: the reading is one walk.
  t.shared_from = 1, t.shared_to = 0;
  return t;
}

Batch table_of(std::vector<std::string> names, std::vector<std::vector<double>>& values,
               std::vector<std::vector<uint8_t>>& bits, std::size_t n_rows) {
  Batch b;
  b.types.assign(names.size(), 0);
  for (std::size_t c = 0; c < names.size(); ++c) {
    Column col;
    col.length = static_cast<int64_t>(n_rows);
    col.validity = std::move(bits[c]);
    col.buffer = std::make_shared<const std::vector<double>>(std::move(values[c]));
    b.columns.push_back(std::move(col));
  }
  b.names = std::move(names);
  b.n_rows = static_cast<int64_t>(n_rows);
  return b;
}

// The row array's '[' at t[open] and its ']' at t[close - 1], white space
// around them; false where the text is not an array of at least one byte
// inside.
bool row_array_span(std::string_view t, std::size_t& open, std::size_t& close) {
  const std::size_t n = t.size();
  open = skip_ws(t, 0);
  close = n;
  while (close > open + 1 && num::is_ws(t[close - 1])) --close;
  return open < n && t[open] == '[' && close > open + 1 && t[close - 1] == ']';
}

// A row array of plain rows is read in pieces on the pool: the text between
// its brackets is cut at commas after a row's ']', each piece's rows are
// counted by their ']', and each piece then reads its rows into its own
// range of the columns. A piece holds at least kPieceBytes of text; there
// are at most kPiecesPerCore a core.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPiecesPerCore = 4;

struct RowPiece {
  std::size_t from = 0, to = 0;      // its text: from its first row to the comma (or ']') after its last
  std::size_t first = 0, count = 0;  // its rows
};

std::vector<RowPiece> row_pieces(std::string_view t, std::size_t from, std::size_t end) {
  const std::size_t len = end - from;
  std::size_t w = len / kPieceBytes;
  const auto cores = static_cast<std::size_t>(std::max(1, parallel::physical_cores()));
  w = cores < 2 ? 1 : std::clamp<std::size_t>(w, 1, cores * kPiecesPerCore);
  std::vector<RowPiece> pieces;
  const char* d = t.data();
  std::size_t start = from;
  for (std::size_t k = 1; k < w; ++k) {
    std::size_t q = std::max(start, from + len / w * k);
    while (q < end) {
      const void* hit = std::memchr(d + q, ']', end - q);
      if (hit == nullptr) {
        q = end;
        break;
      }
      q = skip_ws(t, static_cast<std::size_t>(static_cast<const char*>(hit) - d) + 1);
      if (q < end && d[q] == ',') break;
    }
    if (q >= end) break;
    pieces.push_back({start, q, 0, 0});
    start = q + 1;
  }
  pieces.push_back({start, end, 0, 0});
  return pieces;
}

// Reads the piece's rows, exactly its count, into rows first.. of the
// columns; false at any other text, or once another piece has failed. The
// last piece may end in a comma, as the one-walk reading allows.
bool read_plain_piece(std::string_view all, const RowPiece& s, bool last, RowTarget out,
                      const std::atomic<bool>& failed) {
  if (s.count == 0) return false;
  const std::string_view t = all.substr(0, s.to);
  const std::size_t n = t.size();
  const char* d = t.data();
  out.shared_from = s.first >> 3;
  out.shared_to = (s.first + s.count - 1) >> 3;
  std::size_t p = skip_ws(t, s.from);
  for (std::size_t i = 0; i < s.count; ++i) {
    if (i > 0) {
      if (p >= n || d[p] != ',') return false;
      p = skip_ws(t, p + 1);
    }
    if ((i & 1023) == 0 && failed.load(std::memory_order_relaxed)) return false;
    p = read_plain_row(t, p, s.first + i, out);
    if (p == json::npos) return false;
    p = skip_ws(t, p);
  }
  if (last && p < n && d[p] == ',') p = skip_ws(t, p + 1);
  return p == n;
}

// The table of a row array of plain rows, each row `[` cells `]`, rows
// apart by single commas, read in pieces; none when the text is of another
// form, or its rows are refused (the general reading then gives the table
// or the refusal). The checks are those of the general reading, on the
// same row count. `read` tells whether the rows were read (and were not
// all plain).
std::optional<Batch> read_plain_table(std::vector<std::string>& names, std::string_view t, bool frame, bool& read) {
  read = false;
  const char* d = t.data();
  std::size_t open = 0, close = 0;
  if (!row_array_span(t, open, close)) return std::nullopt;
  {
    // A first row holding a text: the rows are read with their texts.
    const std::size_t first = skip_ws(t, open + 1);
    const void* end = first < close ? std::memchr(d + first, ']', close - first) : nullptr;
    if (end != nullptr && std::memchr(d + first, '"', static_cast<const char*>(end) - (d + first)) != nullptr)
      return std::nullopt;
  }
  std::vector<RowPiece> pieces = row_pieces(t, open + 1, close - 1);
  const auto P = static_cast<int64_t>(pieces.size());
  // Eight bytes of text a step for the count of the rows.
  parallel::parallel_for(P, [&](int64_t k) {
    RowPiece& s = pieces[static_cast<std::size_t>(k)];
    guard::charge(columnar::name_bytes_work(s.to - s.from));
    s.count = count_byte(d + s.from, d + s.to, ']');
  });
  std::size_t n_rows = 0;
  for (RowPiece& s : pieces) {
    s.first = n_rows;
    n_rows += s.count;
  }
  const std::size_t C = names.size();
  // Read in place, the table takes no more than it then holds.
  const uint64_t held = table_held_bytes(n_rows, C);
  if (n_rows == 0 || (frame && n_rows > 1000000) || !columnar::within_bound(held) || !columnar::table_leaves_ops_room(held))
    return std::nullopt;
  std::vector<std::vector<double>> values(C);
  std::vector<std::vector<uint8_t>> bits(C);
  clear_columns(values, bits, n_rows, P > 1);
  const RowTarget target = target_of(values, bits);
  read = true;
  std::atomic<bool> failed{false};
  parallel::parallel_for(P, [&](int64_t k) {
    const auto i = static_cast<std::size_t>(k);
    if (!read_plain_piece(t, pieces[i], i + 1 == pieces.size(), target, failed))
      failed.store(true, std::memory_order_relaxed);
  });
  if (failed.load()) return std::nullopt;
  return table_of(std::move(names), values, bits, n_rows);
}

}  // namespace

namespace {

// A text's entry in the reading's map and list, and its 8-byte place in
// the dictionary.
constexpr uint64_t kTextEntryBytes = 88;

// A column's texts as its rows are read: each distinct text takes a number
// in the order it is first met, and once every row is read, the code of its
// place in byte order. The first row of each kind names a column that mixes
// them.
struct TextReading {
  std::unordered_map<std::string, int64_t> ids;
  std::vector<const std::string*> by_id;
  uint64_t bytes = 0;
  int64_t first_text = -1, first_number = -1;

  // The number of a string token's text (its escapes read), checked as
  // UTF-8; each new text held is counted against the query's memory.
  int64_t id_of(std::string_view token, std::size_t r, std::size_t c, const std::vector<std::string>& names) {
    guard::charge(token.size(), columnar::kTextByteWork);
    std::string text;
    text.reserve(token.size());
    // (A lone surrogate escape reads as its three bytes, which are not UTF-8.)
    const json::Unescaped u = json::unescape(text, token.substr(1, token.size() - 2), json::Unescape::strict);
    if (u.stop != json::Unescaped::end || !utf8::valid(text))
      raise("row " + std::to_string(r) + ", column " + std::to_string(c) +
            (c < names.size() ? " ('" + quoted_text(names[c]) + "')" : std::string()) +
            " is a text that is not valid UTF-8 once its escapes are read (a lone surrogate escape such as \\ud800)");
    auto it = ids.find(text);
    if (it != ids.end()) return it->second;
    const auto id = static_cast<int64_t>(by_id.size());
    // Held in the map, then copied into the dictionary beside it.
    bytes = guard::saturating_sum(bytes, 2 * text.size() + kTextEntryBytes);
    columnar::check_intermediate(bytes);
    it = ids.emplace(std::move(text), id).first;
    by_id.push_back(&it->first);
    return id;
  }

  // The column's numbers become the codes of their texts in byte order.
  void code(Column& col) const {
    const auto D = static_cast<int64_t>(by_id.size());
    std::vector<int64_t> order(static_cast<std::size_t>(D));
    for (int64_t i = 0; i < D; ++i) order[static_cast<std::size_t>(i)] = i;
    guard::charge(static_cast<uint64_t>(D) * (D > 1 ? std::bit_width(static_cast<uint64_t>(D)) : 1), guard::kFewOps);
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return *by_id[a] < *by_id[b]; });
    uint64_t chars = 0;
    for (const std::string* text : by_id) chars += text->size();
    auto dict = std::make_shared<columnar::TextDictionary>(static_cast<std::size_t>(D), chars);
    std::vector<double> code_of(static_cast<std::size_t>(D));
    for (int64_t k = 0; k < D; ++k) {
      const int64_t id = order[static_cast<std::size_t>(k)];
      code_of[static_cast<std::size_t>(id)] = static_cast<double>(k);
      dict->put(static_cast<std::size_t>(k), dict->bytes, *by_id[static_cast<std::size_t>(id)]);
      dict->bytes += by_id[static_cast<std::size_t>(id)]->size();
    }
    std::vector<double> coded(static_cast<std::size_t>(col.length));
    guard::charge(static_cast<uint64_t>(col.length), guard::kFewOps);
    for (int64_t r = 0; r < col.length; ++r)
      if (row_valid(col, r)) coded[static_cast<std::size_t>(r)] = code_of[static_cast<std::size_t>(column_raw_value(col, r))];
    col.buffer = std::make_shared<const std::vector<double>>(std::move(coded));
    col.offset = 0;
    col.texts = std::move(dict);
  }
};

std::string mixed_column(std::size_t r, std::size_t c, const char* kind, int64_t first, const char* other) {
  return "row " + std::to_string(r) + ", column " + std::to_string(c) + " is " + kind + ", but row " +
         std::to_string(first) + " of that column is " + other +
         ": a column holds numbers (true and false read as 1 and 0) or texts, not both";
}

}  // namespace

// ---- rows with texts, read in pieces ----

// Whether two texts are the same: up to 64 bytes by loads from both ends
// that cover them, without a loop (a loop's exit, its count the text's
// length, mispredicts where the lengths vary; short ones are the usual
// keys, and a call per compare costs more than the compare).
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n < 4) return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
  if (n < 8) {
    uint32_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 4), std::memcpy(&x1, x + n - 4, 4), std::memcpy(&y0, y, 4), std::memcpy(&y1, y + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n <= 16) return ((word_at(x) ^ word_at(y)) | (word_at(x + n - 8) ^ word_at(y + n - 8))) == 0;
#if defined(__SSE2__)
  if (n <= 64) {
    // Bytes that differ in the 16 from p and q, as a mask.
    auto differ = [](const char* p, const char* q) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(u, v)) ^ 0xFFFF;
    };
    int d = differ(x, y) | differ(x + n - 16, y + n - 16);
    if (n > 32) d |= differ(x + 16, y + 16) | differ(x + n - 32, y + n - 32);
    return d == 0;
  }
#endif
  return std::memcmp(x, y, n) == 0;
}

// Both ends of a text a loop reads soon (one of 30 to 60 bytes often
// spans two lines).
inline void prefetch_text(const char* p, std::size_t n) {
  __builtin_prefetch(p);
  __builtin_prefetch(p + n);
}

// A piece's distinct texts of one column, numbered as first met: views into
// the rows' text, or into `owned` where escapes were read.
struct PieceTexts {
  // Each slot: its text's hash's top half, then id + 1 (0: empty).
  std::vector<uint64_t> slots;
  std::vector<uint64_t> hashes;
  std::vector<std::string_view> list;
  std::deque<std::string> owned;
  // A reading's texts' first eight bytes as text_head reads them, noted as
  // each is read (the merge's own maps keep none).
  std::vector<uint64_t> heads;
  uint64_t mask = 0;
  // Texts met. Where nearly every one a piece meets first is new, each one
  // it meets is an entry of its own from then on (the merge numbers them
  // alike): the map would cost its probes for little. The merge's own
  // texts must be distinct.
  bool may_list_each = false, each = false;
  std::size_t met = 0, most = 0;  // most: the texts a reading may meet
  static constexpr std::size_t kJudgedAt = 8192;

  static uint64_t slot_of(uint64_t h, std::size_t id) { return (h & ~uint64_t{0xffffffff}) | (id + 1); }

  // The slot a text of hash h is first looked for in, fetched ahead (once
  // reserved for all the texts it will meet, the map does not grow).
  void prefetch_slot(uint64_t h) const { __builtin_prefetch(slots.data() + (h & mask)); }

  // Room for n texts without a rehash.
  void reserve(std::size_t n) {
    slots.assign(std::max<std::size_t>(64, std::bit_ceil(2 * n + 1)), 0);
    mask = slots.size() - 1;
    hashes.reserve(n);
    list.reserve(n);
  }

  uint32_t id_of(std::string_view text, uint64_t h) {
    if (++met == kJudgedAt && may_list_each && 10 * list.size() >= 9 * kJudgedAt) {
      each = true, slots = {};
      // An entry for nearly each text still to come.
      list.reserve(most), hashes.reserve(most), heads.reserve(most);
    }
    if (each) {
      hashes.push_back(h);
      list.push_back(text);
      return static_cast<uint32_t>(list.size() - 1);
    }
    if (slots.empty()) slots.assign(64, 0), mask = 63;
    uint64_t i = h & mask;
    for (; slots[i] != 0; i = (i + 1) & mask) {
      const uint64_t s = slots[i];
      if ((s ^ h) >> 32 != 0) continue;
      const auto id = static_cast<uint32_t>(s - 1);
      if (same_text(list[id], text)) return id;
    }
    const auto id = static_cast<uint32_t>(list.size());
    slots[i] = slot_of(h, id);
    hashes.push_back(h);
    list.push_back(text);
    if (2 * list.size() > slots.size()) {
      slots.assign(2 * slots.size(), 0);
      mask = slots.size() - 1;
      for (uint32_t k = 0; k < list.size(); ++k) {
        uint64_t j = hashes[k] & mask;
        while (slots[j] != 0) j = (j + 1) & mask;
        slots[j] = slot_of(hashes[k], k);
      }
    }
    return id;
  }
};

// A piece's rows, read into its own lists: a value and a flag a cell (the
// list of column c at c * most, most its room in rows; a value is written
// only where its flag is set), and each column's kind (0: only nulls yet,
// 1: numbers, 2: texts).
struct TextPiece {
  std::size_t from = 0, to = 0;
  std::size_t rows = 0, most = 0;
  double* values = nullptr;  // in the blocks of all the pieces' lists
  uint8_t* valid = nullptr;
  std::vector<uint8_t> kind;
  std::vector<PieceTexts> texts;
  uint64_t text_bytes = 0;  // its texts as held: twice their bytes and an entry each
};

// The k bytes (1 to 7) from p, zero-padded, read without a copy (a copy's
// bytes read back as a word stall the load).
inline uint64_t short_word(const unsigned char* p, std::size_t k) {
  uint32_t lo, hi;
  if (k >= 4) {
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + k - 4, 4);
    return lo | (uint64_t{hi} << (8 * (k - 4)));
  }
  return p[0] | (uint64_t{p[k / 2]} << (8 * (k / 2))) | (uint64_t{p[k - 1]} << (8 * (k - 1)));
}
// A text's first eight bytes (zeros past its end) as a number: their order
// is the texts' byte order where they differ.
inline uint64_t text_head(std::string_view s) {
  if (s.empty()) return 0;
  return __builtin_bswap64(s.size() >= 8 ? word_at(s.data())
                                         : short_word(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

// The 128-bit product of a and b, its halves xor-ed.
inline uint64_t folded_product(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}
// A text's hash, sixteen bytes a step (one product of two words, the hash
// so far in one of them), the last sixteen (or the text under them, zero-
// padded) in the last step; its length is in the first.
constexpr uint64_t kTextHashSeed = 0x9e3779b97f4a7c15ull, kTextHashStep = 0xbf58476d1ce4e5b9ull,
                   kTextHashEnd = 0x94d049bb133111ebull;
inline uint64_t text_hash(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  uint64_t h = kTextHashSeed ^ n, a = 0, b = 0;
  if (n > 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) h = folded_product(word_at(p + i) ^ kTextHashStep, word_at(p + i + 8) ^ h);
    a = word_at(p + n - 16), b = word_at(p + n - 8);
  } else if (n >= 8) {
    a = word_at(p), b = word_at(p + n - 8);
  } else if (n > 0) {
    a = short_word(reinterpret_cast<const unsigned char*>(p), n);
  }
  return folded_product(a ^ kTextHashEnd, b ^ h);
}

// The end of the string token whose quote is at t[p] (past its closing
// quote), and whether it holds a backslash; npos at a raw control byte or
// no closing quote.
std::size_t string_end(std::string_view t, std::size_t p, bool& escaped) {
  escaped = false;
  std::size_t q = json::document_run_end(t, p + 1);
  const std::size_t end = t.size();
  for (; q < end; ++q) {
    const auto c = static_cast<unsigned char>(t[q]);
    if (c == '"') return q + 1;
    if (c == '\\') {
      escaped = true;
      if (++q >= end) return json::npos;
    } else if (c < 0x20) {
      return json::npos;
    }
  }
  return json::npos;
}

// The row reader's map of a column's texts to their ids in its list of
// them (numbered as PieceTexts::id_of numbers them), in groups of eight
// slots: each slot's 16-bit tag from its text's hash (0: empty) lies beside
// its group's others, so that one compare of a group finds the slot of a
// text met before without a branch a slot, and the slot's entry says where
// the text lies. A text too long for an entry's size is compared with its
// entry in the list.
struct RowTextMap {
  struct Entry {
    const char* data;
    uint32_t size, id;
  };
  static constexpr uint32_t kLong = ~uint32_t{0};
  std::vector<uint16_t> tags;
  std::vector<Entry> entries;
  std::size_t group_mask = 0;
  // Copies of the short texts, close together: the first 16 chunks' worth
  // (past them the texts are compared where they lie).
  static constexpr std::size_t kChunk = 1 << 16, kCopied = 256, kMostChunks = 16;
  std::vector<std::unique_ptr<char[]>> chunks;
  std::size_t chunk_used = kChunk;
  const char* copy_of(std::string_view text) {
    if (text.empty() || text.size() > kCopied) return text.data();
    if (kChunk - chunk_used < text.size()) {
      if (chunks.size() == kMostChunks) return text.data();
      chunks.push_back(std::make_unique_for_overwrite<char[]>(kChunk)), chunk_used = 0;
    }
    char* to = chunks.back().get() + chunk_used;
    std::memcpy(to, text.data(), text.size());
    chunk_used += text.size();
    return to;
  }

  static uint16_t tag_of(uint64_t h) { return static_cast<uint16_t>((h >> 48) | 1); }
  // Two bits for each slot of the group at g whose tag is `tag`.
  static unsigned matches(const uint16_t* g, uint16_t tag) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(tag)))));
#else
    unsigned m = 0;
    for (unsigned k = 0; k < 8; ++k) m |= unsigned{g[k] == tag} * (3u << (2 * k));
    return m;
#endif
  }

  // The id of `text` (hash h), -1 where the map has none; `at` is then the
  // slot it would take.
  [[gnu::always_inline]] int64_t find(const PieceTexts& pt, std::string_view text, uint64_t h, std::size_t& at) const {
    const uint16_t tag = tag_of(h);
    for (std::size_t g = h & group_mask;; g = (g + 1) & group_mask) {
      const uint16_t* group = tags.data() + 8 * g;
      for (unsigned m = matches(group, tag); m != 0; m &= m - 1, m &= m - 1) {
        const Entry& e = entries[8 * g + (static_cast<unsigned>(std::countr_zero(m)) >> 1)];
        if (e.size != kLong ? e.size == text.size() && same_text({e.data, e.size}, text) : same_text(pt.list[e.id], text))
          return e.id;
      }
      if (const unsigned empty = matches(group, 0); empty != 0) {
        at = 8 * g + (static_cast<unsigned>(std::countr_zero(empty)) >> 1);
        return -1;
      }
    }
  }

  // A new text, its id the list's next, put in slot `at` (from find).
  void add(PieceTexts& pt, std::string_view text, uint64_t h, std::size_t at) {
    const auto id = static_cast<uint32_t>(pt.list.size());
    pt.hashes.push_back(h);
    pt.list.push_back(text);
    tags[at] = tag_of(h);
    entries[at] = Entry{copy_of(text), static_cast<uint32_t>(std::min<std::size_t>(text.size(), kLong)), id};
    // At most half the slots taken.
    if (2 * pt.list.size() <= tags.size()) return;
    std::vector<uint16_t> old_tags(2 * tags.size());
    std::vector<Entry> old(2 * tags.size());
    old_tags.swap(tags), old.swap(entries);
    group_mask = tags.size() / 8 - 1;
    for (std::size_t s = 0; s < old.size(); ++s) {
      if (old_tags[s] == 0) continue;
      const uint64_t hs = pt.hashes[old[s].id];
      std::size_t g = hs & group_mask;
      unsigned empty;
      while ((empty = matches(tags.data() + 8 * g, 0)) == 0) g = (g + 1) & group_mask;
      const std::size_t to = 8 * g + (static_cast<unsigned>(std::countr_zero(empty)) >> 1);
      tags[to] = old_tags[s], entries[to] = old[s];
    }
  }
};

// Reads the piece's rows ('[' cells ']' apart by commas, from its first
// '[' to its `to`): numbers, null, true and false, and texts whose escapes
// read strictly as UTF-8. False at anything else, a row longer than C, a
// column of texts and numbers, or a row that does not end at `to`.
bool read_text_piece(std::string_view t, TextPiece& piece, std::size_t C, std::size_t most_rows) {
  const char* d = t.data();
  const std::size_t n = piece.to;
  piece.kind.assign(C, 0);
  piece.texts.assign(C, {});
  for (PieceTexts& pt : piece.texts) pt.may_list_each = true, pt.most = most_rows;
  piece.most = most_rows;
  double* const values = piece.values;
  uint8_t* const valid = piece.valid;
  std::memset(valid, 0, C * most_rows);
  std::vector<RowTextMap> maps(C);
  std::string unescaped;
  bool rest_checked = false;  // the piece's text from here on is UTF-8
  std::size_t p = skip_ws(t.substr(0, n), piece.from);
  std::size_t r = 0;
  while (true) {
    if (p >= n || d[p] != '[' || r >= most_rows) return false;
    const std::size_t row_start = p;
    p = past_ws(t.substr(0, n), p + 1);
    std::size_t c = 0;
    if (p < n && d[p] == ']') {
      ++p;
    } else {
      while (true) {
        if (p >= n || c >= C) return false;
        const char ch = d[p];
        uint8_t kind = 1;
        if (ch == '"') {
          bool escaped = false;
          const std::size_t e = string_end(t.substr(0, n), p, escaped);
          if (e == json::npos) return false;
          std::string_view text(d + p + 1, e - p - 2);
          PieceTexts& pt = piece.texts[c];
          if (escaped) {
            unescaped.clear();
            const json::Unescaped u = json::unescape(unescaped, text, json::Unescape::strict);
            if (u.stop != json::Unescaped::end) return false;
            text = unescaped;
          }
          const uint64_t h = text_hash(text);
          if (++pt.met == PieceTexts::kJudgedAt && pt.may_list_each && 10 * pt.list.size() >= 9 * PieceTexts::kJudgedAt) {
            // As PieceTexts::id_of judges it.
            pt.each = true, maps[c] = {};
            pt.list.reserve(pt.most), pt.hashes.reserve(pt.most), pt.heads.reserve(pt.most);
          }
          std::size_t at = 0;
          int64_t found = -1;
          if (!pt.each) {
            RowTextMap& map = maps[c];
            if (map.tags.empty()) map.tags.assign(64, 0), map.entries.assign(64, {}), map.group_mask = 7;
            found = map.find(pt, text, h, at);
          }
          const uint32_t id = found >= 0 ? static_cast<uint32_t>(found) : static_cast<uint32_t>(pt.list.size());
          if (found < 0) {
            // A new text: checked, and where its escapes were read, kept.
            // Once a column lists each text it meets, the rest of the
            // piece is checked at once instead; the texts whose escapes
            // were read still are.
            if (pt.each && !rest_checked) {
              if (!utf8::valid(t.substr(p, n - p))) return false;
              rest_checked = true;
            }
            if ((escaped || !rest_checked) && !utf8::valid(text)) return false;
            if (escaped) text = pt.owned.emplace_back(unescaped);
            if (pt.each) {
              pt.hashes.push_back(h);
              pt.list.push_back(text);
            } else {
              maps[c].add(pt, text, h, at);
            }
            pt.heads.push_back(text_head(text));
          }
          values[c * most_rows + r] = static_cast<double>(id);
          valid[c * most_rows + r] = 1;
          kind = 2;
          p = e;
        } else if (num::is_digit(ch) || (ch == '-' && p + 1 < n && num::is_digit(d[p + 1]))) {
          double x;
          const char* e = num::read_short_decimal(d + p, d + n, x);
          if (e == nullptr) e = num::read_float64_token(d + p, d + n, x);
          p = static_cast<std::size_t>(e - d);
          if (!num::finite(x)) return false;
          values[c * most_rows + r] = x, valid[c * most_rows + r] = 1;
        } else if (t.compare(p, 4, "null") == 0 && p + 4 <= n) {
          p += 4;
          kind = 0;
        } else if (t.compare(p, 4, "true") == 0 && p + 4 <= n) {
          p += 4;
          values[c * most_rows + r] = 1.0, valid[c * most_rows + r] = 1;
        } else if (t.compare(p, 5, "false") == 0 && p + 5 <= n) {
          p += 5;
          values[c * most_rows + r] = 0.0, valid[c * most_rows + r] = 1;
        } else {
          return false;
        }
        if (kind != 0) {
          if (piece.kind[c] != 0 && piece.kind[c] != kind) return false;
          piece.kind[c] = kind;
        }
        ++c;
        p = past_ws(t.substr(0, n), p);
        if (p < n && d[p] == ',') {
          p = past_ws(t.substr(0, n), p + 1);
          continue;
        }
        if (p < n && d[p] == ']') {
          ++p;
          break;
        }
        return false;
      }
    }
    guard::charge((p - row_start) * columnar::kTextByteWork + c * columnar::kPlainCellWork);
    ++r;
    p = skip_ws(t.substr(0, n), p);
    if (p == n) break;
    if (d[p] != ',') return false;
    p = skip_ws(t.substr(0, n), p + 1);
  }
  piece.rows = r;
  return true;
}

// The common prefix of a and b, in bytes.
inline std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t x = word_at(a.data() + i) ^ word_at(b.data() + i);
    if (x != 0) return i + static_cast<std::size_t>(std::countr_zero(x) / 8);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// A distinct text on its way to its place in byte order: the eight bytes
// past the prefix all texts share (as text_head reads them), the text, and
// where its code goes.
struct Ordered {
  uint64_t key;
  const char* text;
  std::size_t size;
  uint32_t partition, local;
};
static_assert(std::is_trivially_default_constructible_v<Ordered>);

// Pairs put in the order of their keys, by a stable radix sort of the bits
// in which the keys differ (a byte a pass, passes every key shares skipped),
// then each run of equal keys by `tie_less`.
template <class TieLess>
void sort_by_keys(std::vector<std::pair<uint64_t, uint32_t>>& by, TieLess tie_less) {
  const std::size_t n = by.size();
  if (n < 256) {
    std::sort(by.begin(), by.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : tie_less(a.second, b.second);
    });
    return;
  }
  uint64_t varying = 0;
  for (const auto& p : by) varying |= p.first ^ by[0].first;
  std::vector<std::pair<uint64_t, uint32_t>> spare(n);
  std::array<std::size_t, 256> count;
  for (int shift = 0; shift < 64 && (varying >> shift) != 0; shift += 8) {
    if (((varying >> shift) & 0xff) == 0) continue;
    count.fill(0);
    for (const auto& p : by) ++count[(p.first >> shift) & 0xff];
    std::size_t at = 0;
    for (std::size_t& c : count) at += std::exchange(c, at);
    for (const auto& p : by) spare[count[(p.first >> shift) & 0xff]++] = p;
    by.swap(spare);
  }
  for (std::size_t k = 0; k + 1 < n;) {
    std::size_t e = k + 1;
    while (e < n && by[e].first == by[k].first) ++e;
    if (e - k > 1)
      std::sort(by.begin() + static_cast<std::ptrdiff_t>(k), by.begin() + static_cast<std::ptrdiff_t>(e),
                [&](const auto& a, const auto& b) { return tie_less(a.second, b.second); });
    k = e;
  }
}

// The order of texts that share their first `shared` bytes, in byte order:
// their places in `texts`, sorted.
void sort_ordered(const Ordered* texts, std::size_t n, std::size_t shared, std::vector<std::pair<uint64_t, uint32_t>>& by) {
  by.resize(n);
  for (std::size_t k = 0; k < n; ++k) by[k] = {texts[k].key, static_cast<uint32_t>(k)};
  sort_by_keys(by, [texts, shared](uint32_t a, uint32_t b) {
    const Ordered& x = texts[a];
    const Ordered& y = texts[b];
    return std::string_view(x.text + shared, x.size - shared) < std::string_view(y.text + shared, y.size - shared);
  });
}

// The range of a key among ascending splitters: the number of them at or
// below it. A table of the keys' top bits gives the splitters to search.
struct KeyRanges {
  static constexpr int kTopBits = 12;
  std::vector<uint64_t> splitters;
  std::vector<uint16_t> below;  // below[t]: the splitters under t's first key

  explicit KeyRanges(std::vector<uint64_t> s) : splitters(std::move(s)), below((std::size_t{1} << kTopBits) + 1) {
    std::size_t k = 0;
    for (std::size_t t = 0; t < below.size(); ++t) {
      const uint64_t lowest = t < (std::size_t{1} << kTopBits) ? uint64_t{t} << (64 - kTopBits) : ~uint64_t{0};
      while (k < splitters.size() && splitters[k] < lowest) ++k;
      below[t] = static_cast<uint16_t>(t + 1 < below.size() ? k : splitters.size());
    }
  }

  std::size_t of(uint64_t key) const {
    const std::size_t t = static_cast<std::size_t>(key >> (64 - kTopBits));
    std::size_t lo = below[t];
    std::size_t len = below[t + 1] - lo;
    const uint64_t* base = splitters.data() + lo;
    if (len == 0) return lo;
    while (len > 1) {
      const std::size_t half = len / 2;
      base += half & (std::size_t{0} - static_cast<std::size_t>(base[half - 1] <= key));
      len -= half;
    }
    return static_cast<std::size_t>(base - splitters.data()) + static_cast<std::size_t>(*base <= key);
  }
};

// Room for each reading's codes of column c, one a text it lists, a
// reading a task on the pool.
void size_codes(const std::vector<TextPiece>& pieces, std::size_t c, std::vector<std::vector<double>>& code_of) {
  code_of.assign(pieces.size(), {});
  parallel::parallel_for(static_cast<int64_t>(pieces.size()), [&](int64_t pi) {
    const auto i = static_cast<std::size_t>(pi);
    code_of[i].resize(pieces[i].texts[c].list.size());
  });
}

// The readings' entries of column c dealt into R lists: entry k of reading
// i goes to list list_of(i, k) as make(i, k) gives it, each reading's
// entries in a stretch of each list of their own, in the rows' order
// (counts[i * R + r]: reading i's entries of list r); a reading a task on
// the pool. The lists' sizes go into `sizes`.
template <class Entry, class ListOf, class Make>
std::vector<std::unique_ptr<Entry[]>> scatter_entries(const std::vector<TextPiece>& pieces, std::size_t c,
                                                      const std::vector<std::size_t>& counts, std::size_t R,
                                                      std::vector<std::size_t>& sizes, ListOf list_of, Make make) {
  const std::size_t P = pieces.size();
  std::vector<std::unique_ptr<Entry[]>> lists(R);
  sizes.assign(R, 0);
  std::vector<std::size_t> starts(P * R, 0);
  for (std::size_t r = 0; r < R; ++r) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < P; ++i) starts[i * R + r] = size, size += counts[i * R + r];
    lists[r] = std::make_unique_for_overwrite<Entry[]>(size);
    sizes[r] = size;
  }
  parallel::parallel_for(static_cast<int64_t>(P), [&](int64_t pi) {
    const auto i = static_cast<std::size_t>(pi);
    std::vector<std::size_t> at(starts.begin() + static_cast<std::ptrdiff_t>(i * R),
                                starts.begin() + static_cast<std::ptrdiff_t>((i + 1) * R));
    const std::size_t n = pieces[i].texts[c].list.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t r = list_of(i, k);
      lists[r][at[r]++] = make(i, k);
    }
  });
  return lists;
}

// Splitters cutting column c's texts into at most `ranges` ranges of like
// sizes by key_of: the keys of every stride-th text across the pieces (16 a
// range), sorted, at their quantiles, repeats dropped.
template <class KeyOf>
std::vector<uint64_t> sampled_splitters(const std::vector<TextPiece>& pieces, std::size_t c, std::size_t entries,
                                        std::size_t ranges, const KeyOf& key_of) {
  std::vector<uint64_t> splitters;
  std::vector<uint64_t> sample;
  const std::size_t stride = std::max<std::size_t>(1, entries / (ranges * 16));
  std::size_t skip = 0;  // the next sampled entry's place in its reading's list
  for (const TextPiece& piece : pieces) {
    const std::vector<std::string_view>& list = piece.texts[c].list;
    std::size_t k = skip;
    for (; k < list.size(); k += stride) sample.push_back(key_of(list[k]));
    skip = k - list.size();
  }
  std::sort(sample.begin(), sample.end());
  for (std::size_t k = 1; k < ranges; ++k) {
    const uint64_t s = sample[k * sample.size() / ranges];
    if (splitters.empty() || s > splitters.back()) splitters.push_back(s);
  }
  return splitters;
}

// Column c's dictionary from the pieces' texts, and each piece's numbers'
// codes in it. The texts are cut into ranges of their heads, the eight
// bytes past the `shared` they all start with (splitters drawn from an
// even sample), so that each range's texts are merged and sorted on their
// own, on the pool, and the ranges follow one another in byte order.
std::shared_ptr<columnar::TextDictionary> merge_piece_texts_by_heads(const std::vector<TextPiece>& pieces, std::size_t c,
                                                                     std::size_t shared,
                                                                     std::vector<std::vector<double>>& code_of,
                                                                     uint64_t& text_bytes) {
  const std::size_t P = pieces.size();
  const auto key_of = [shared](std::string_view s) { return text_head(s.substr(shared)); };
  std::size_t entries = 0;
  for (const TextPiece& piece : pieces) entries += piece.texts[c].list.size();
  const auto cores = static_cast<std::size_t>(std::max(1, parallel::physical_cores()));
  std::vector<uint64_t> splitters =
      sampled_splitters(pieces, c, entries, entries < 65536 ? 1 : std::min<std::size_t>(8 * cores, 256), key_of);
  const std::size_t R = splitters.size() + 1;
  const KeyRanges ranges_of(std::move(splitters));
  // Each piece's texts' ranges, and their places in the ranges' lists.
  // (Left uninitialised until each piece writes its own.)
  struct Entry {
    const char* text;
    std::size_t size;
    uint64_t hash;
    uint32_t piece, local;
  };
  static_assert(std::is_trivially_default_constructible_v<Entry>);
  std::vector<std::vector<uint32_t>> range_of(P);
  std::vector<std::size_t> counts(P * R, 0);
  parallel::parallel_for(static_cast<int64_t>(P), [&](int64_t pi) {
    const auto i = static_cast<std::size_t>(pi);
    const PieceTexts& pt = pieces[i].texts[c];
    range_of[i].resize(pt.list.size());
    std::vector<std::size_t> n(R, 0);
    for (std::size_t k = 0; k < pt.list.size(); ++k) {
      // (Past no shared start, the heads noted as the texts were read.)
      const auto r = static_cast<uint32_t>(ranges_of.of(shared == 0 ? pt.heads[k] : key_of(pt.list[k])));
      range_of[i][k] = r;
      ++n[r];
    }
    std::copy(n.begin(), n.end(), counts.begin() + static_cast<std::ptrdiff_t>(i * R));
  });
  // Each piece's entries fill a stretch of each range's list of their own,
  // in the pieces' order; each entry carries its text and hash, which the
  // range then reads in order.
  std::vector<std::size_t> sizes;
  const std::vector<std::unique_ptr<Entry[]>> lists = scatter_entries<Entry>(
      pieces, c, counts, R, sizes, [&](std::size_t i, std::size_t k) { return range_of[i][k]; },
      [&](std::size_t i, std::size_t k) {
        const PieceTexts& pt = pieces[i].texts[c];
        return Entry{pt.list[k].data(), pt.list[k].size(), pt.hashes[k], static_cast<uint32_t>(i), static_cast<uint32_t>(k)};
      });
  range_of = {};
  // Each range: its distinct texts sorted, each entry's place among them.
  // A range's distinct texts are copied side by side as it meets them, so
  // that a repeat is compared with a copy in cache, and the copies, not the
  // rows' text, are what the dictionary reads.
  std::vector<std::vector<std::string_view>> sorted(R);
  std::vector<std::vector<uint32_t>> place(R);
  std::vector<std::unique_ptr<char[]>> copies(R);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    const Entry* entries = lists[r].get();
    const std::size_t E = sizes[r];
    PieceTexts all;
    all.reserve(E);
    std::vector<uint32_t>& at = place[r];
    at.resize(E);
    std::size_t room = 0;
    for (std::size_t e = 0; e < E; ++e) room += entries[e].size;
    copies[r] = std::make_unique_for_overwrite<char[]>(room + 1);
    char* copy = copies[r].get();
    for (std::size_t e = 0; e < E; ++e) {
      // The entries' texts lie in the rows' order, far apart.
      if (e + 64 < E) prefetch_text(entries[e + 64].text, entries[e + 64].size);
      if (e + 8 < E) all.prefetch_slot(entries[e + 8].hash);
      const std::string_view text(entries[e].text, entries[e].size);
      const std::size_t before = all.list.size();
      at[e] = all.id_of(text, entries[e].hash);
      if (all.list.size() != before) {
        std::memcpy(copy, text.data(), text.size());
        all.list.back() = std::string_view(copy, text.size());
        copy += text.size();
      }
    }
    const std::size_t D = all.list.size();
    std::vector<std::pair<uint64_t, uint32_t>> order(D);
    for (std::size_t k = 0; k < D; ++k) order[k] = {key_of(all.list[k]), static_cast<uint32_t>(k)};
    sort_by_keys(order, [&](uint32_t a, uint32_t b) { return all.list[a] < all.list[b]; });
    std::vector<uint32_t> code(D);
    sorted[r].resize(D);
    for (std::size_t k = 0; k < D; ++k) {
      code[order[k].second] = static_cast<uint32_t>(k);
      sorted[r][k] = all.list[order[k].second];
    }
    for (uint32_t& a : at) a = code[a];
  });
  std::vector<std::size_t> first(R + 1, 0);
  for (std::size_t r = 0; r < R; ++r) first[r + 1] = first[r] + sorted[r].size();
  // Each range's bytes, then its texts side by side in the dictionary's
  // block from where the range before it ends.
  std::vector<uint64_t> bytes(R, 0), held(R, 0);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    uint64_t range_bytes = 0;
    for (std::string_view text : sorted[r]) range_bytes += text.size();
    bytes[r] = range_bytes;
  });
  std::vector<uint64_t> from(R + 1, 0);
  for (std::size_t r = 0; r < R; ++r) from[r + 1] = from[r] + bytes[r];
  auto dict = std::make_shared<columnar::TextDictionary>(first[R], from[R]);
  size_codes(pieces, c, code_of);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    const std::size_t D = sorted[r].size();
    // Summed apart from the other tasks' (a shared line would bounce).
    uint64_t at = from[r], range_held = 0;
    for (std::size_t k = 0; k < D; ++k) {
      // The copies lie in the order they were met, not in this one.
      if (k + 32 < D) prefetch_text(sorted[r][k + 32].data(), sorted[r][k + 32].size());
      dict->put(first[r] + k, at, sorted[r][k]);
      at += sorted[r][k].size();
      range_held = guard::saturating_sum(range_held, 2 * sorted[r][k].size() + kTextEntryBytes);
    }
    held[r] = range_held;
    for (std::size_t e = 0; e < sizes[r]; ++e)
      code_of[lists[r][e].piece][lists[r][e].local] = static_cast<double>(first[r] + place[r][e]);
  });
  for (std::size_t r = 0; r < R; ++r) dict->bytes += bytes[r], text_bytes = guard::saturating_sum(text_bytes, held[r]);
  return dict;
}

// Column c's dictionary from the pieces' texts, and each piece's numbers'
// codes in it. The texts read are dealt into partitions by their hashes,
// so that each partition finds its distinct texts on its own, on the pool;
// the distinct texts are then cut into ranges of their eight bytes past the
// prefix they all share (splitters drawn from an even sample), each range
// sorted on its own, and the ranges follow one another in byte order.
std::shared_ptr<columnar::TextDictionary> merge_piece_texts_hashed(const std::vector<TextPiece>& pieces, std::size_t c,
                                                                   std::size_t shared,
                                                                   std::vector<std::vector<double>>& code_of,
                                                                   uint64_t& text_bytes) {
  const std::size_t P = pieces.size();
  std::size_t entries = 0;
  for (const TextPiece& piece : pieces) entries += piece.texts[c].list.size();
  const auto cores = static_cast<std::size_t>(std::max(1, parallel::physical_cores()));
  const std::size_t R = entries < 65536 ? 1 : std::min<std::size_t>(std::bit_ceil(std::max<std::size_t>(8 * cores, entries / 4096)), 256);
  // Bits of the hash the partitions' maps read least (their slots take the
  // low bits, their checks the top half).
  const auto partition_of = [R](uint64_t h) { return static_cast<std::size_t>((h >> 24) & (R - 1)); };
  // Each reading's count of entries a partition.
  std::vector<std::size_t> counts(P * R, 0);
  parallel::parallel_for(static_cast<int64_t>(P), [&](int64_t pi) {
    const auto i = static_cast<std::size_t>(pi);
    const PieceTexts& pt = pieces[i].texts[c];
    std::size_t* n = counts.data() + i * R;
    for (std::size_t k = 0; k < pt.list.size(); ++k) ++n[partition_of(pt.hashes[k])];
  });
  const auto key_of = [shared](std::string_view s) { return text_head(s.substr(shared)); };
  // Splitters of the keys, from an even sample of the entries.
  std::vector<uint64_t> splitters;
  if (entries >= 65536)
    splitters = sampled_splitters(pieces, c, entries,
                                  std::min<std::size_t>(std::max<std::size_t>(8 * cores, entries / 4096), 256), key_of);
  const std::size_t B = splitters.size() + 1;
  const KeyRanges ranges_of(std::move(splitters));
  // Each reading's entries fill a stretch of each partition's list of their
  // own, in the rows' order, each with its key (read here, where the texts
  // follow one another).
  struct Entry {
    const char* text;
    std::size_t size;
    uint64_t hash, key;
    uint32_t piece, local;
  };
  static_assert(std::is_trivially_default_constructible_v<Entry>);
  std::vector<std::size_t> sizes;
  const std::vector<std::unique_ptr<Entry[]>> lists = scatter_entries<Entry>(
      pieces, c, counts, R, sizes, [&](std::size_t i, std::size_t k) { return partition_of(pieces[i].texts[c].hashes[k]); },
      [&](std::size_t i, std::size_t k) {
        const PieceTexts& pt = pieces[i].texts[c];
        return Entry{pt.list[k].data(), pt.list[k].size(), pt.hashes[k], key_of(pt.list[k]), static_cast<uint32_t>(i),
                     static_cast<uint32_t>(k)};
      });
  // Each partition: its distinct texts, each entry's number among them, and
  // the distinct texts' ranges.
  // (Each distinct text: the entry that met it first, and its range.)
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> distinct(R);
  std::vector<std::vector<uint32_t>> place(R);
  std::vector<std::size_t> in_range(R * B, 0);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    PieceTexts all;
    all.reserve(sizes[r]);
    std::vector<uint32_t>& at = place[r];
    at.resize(sizes[r]);
    auto& mine = distinct[r];
    mine.reserve(sizes[r]);
    std::size_t* n = in_range.data() + r * B;
    for (std::size_t e = 0; e < sizes[r]; ++e) {
      // The entries' texts lie in the rows' order, far apart.
      if (e + 64 < sizes[r]) prefetch_text(lists[r][e + 64].text, lists[r][e + 64].size);
      if (e + 8 < sizes[r]) all.prefetch_slot(lists[r][e + 8].hash);
      const Entry& entry = lists[r][e];
      at[e] = all.id_of({entry.text, entry.size}, entry.hash);
      if (at[e] == mine.size()) {
        const std::size_t b = B == 1 ? 0 : ranges_of.of(entry.key);
        mine.emplace_back(static_cast<uint32_t>(e), static_cast<uint32_t>(b));
        ++n[b];
      }
    }
  });
  std::size_t D = 0;
  for (const auto& d : distinct) D += d.size();
  std::vector<std::size_t> first(B + 1, 0), starts(R * B, 0);
  for (std::size_t b = 0; b < B; ++b) {
    std::size_t size = 0;
    for (std::size_t r = 0; r < R; ++r) starts[r * B + b] = first[b] + size, size += in_range[r * B + b];
    first[b + 1] = first[b] + size;
  }
  // The distinct texts into their ranges' stretches, each noting its place
  // in its partition's list.
  auto order = std::make_unique_for_overwrite<Ordered[]>(D);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    std::vector<std::size_t> at(starts.begin() + static_cast<std::ptrdiff_t>(r * B),
                                starts.begin() + static_cast<std::ptrdiff_t>((r + 1) * B));
    auto& mine = distinct[r];
    for (std::size_t k = 0; k < mine.size(); ++k) {
      const Entry& e = lists[r][mine[k].first];
      order[at[mine[k].second]++] = {e.key, e.text, e.size, static_cast<uint32_t>(r), static_cast<uint32_t>(k)};
    }
    mine = {};
  });
  // Each range sorted, its texts copied into the dictionary, each distinct
  // text's code noted.
  std::vector<std::vector<uint32_t>> code(R);
  for (std::size_t r = 0; r < R; ++r) {
    std::size_t size = 0;
    for (std::size_t b = 0; b < B; ++b) size += in_range[r * B + b];
    code[r].resize(size);
  }
  // Each range's bytes, then its texts side by side in the dictionary's
  // block from where the range before it ends.
  std::vector<uint64_t> bytes(B, 0), held(B, 0);
  parallel::parallel_for(static_cast<int64_t>(B), [&](int64_t bi) {
    const auto b = static_cast<std::size_t>(bi);
    uint64_t range_bytes = 0;
    for (std::size_t k = first[b]; k < first[b + 1]; ++k) range_bytes += order[k].size;
    bytes[b] = range_bytes;
  });
  std::vector<uint64_t> start(B + 1, 0);
  for (std::size_t b = 0; b < B; ++b) start[b + 1] = start[b] + bytes[b];
  auto dict = std::make_shared<columnar::TextDictionary>(D, start[B]);
  parallel::parallel_for(static_cast<int64_t>(B), [&](int64_t bi) {
    const auto b = static_cast<std::size_t>(bi);
    const Ordered* from = order.get() + first[b];
    const std::size_t n = first[b + 1] - first[b];
    std::vector<std::pair<uint64_t, uint32_t>> by;
    sort_ordered(from, n, shared, by);
    // Summed apart from the other tasks' (a shared line would bounce).
    uint64_t at = start[b], range_held = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // The texts lie in the rows' order, not in this one.
      if (k + 32 < n) prefetch_text(from[by[k + 32].second].text, from[by[k + 32].second].size);
      const Ordered& o = from[by[k].second];
      dict->put(first[b] + k, at, {o.text, o.size});
      at += o.size;
      code[o.partition][o.local] = static_cast<uint32_t>(first[b] + k);
      range_held = guard::saturating_sum(range_held, 2 * o.size + kTextEntryBytes);
    }
    held[b] = range_held;
  });
  order.reset();
  // Each entry's code, written where its reading numbered it.
  size_codes(pieces, c, code_of);
  parallel::parallel_for(static_cast<int64_t>(R), [&](int64_t ri) {
    const auto r = static_cast<std::size_t>(ri);
    for (std::size_t e = 0; e < sizes[r]; ++e)
      code_of[lists[r][e].piece][lists[r][e].local] = static_cast<double>(code[r][place[r][e]]);
  });
  for (std::size_t b = 0; b < B; ++b) dict->bytes += bytes[b], text_bytes = guard::saturating_sum(text_bytes, held[b]);
  return dict;
}

// The bytes every text of column c starts with: the prefix each shares
// with the first text met, a reading a task on the pool.
std::size_t shared_start(const std::vector<TextPiece>& pieces, std::size_t c) {
  std::string_view first_text;
  for (const TextPiece& stretch : pieces)
    if (!stretch.texts[c].list.empty()) {
      first_text = stretch.texts[c].list.front();
      break;
    }
  std::vector<std::size_t> shared_of(pieces.size(), first_text.size());
  parallel::parallel_for(static_cast<int64_t>(pieces.size()), [&](int64_t pi) {
    const auto i = static_cast<std::size_t>(pi);
    std::size_t shared = first_text.size();
    for (std::string_view text : pieces[i].texts[c].list) {
      if (shared == 0) break;
      shared = common_prefix(first_text.substr(0, shared), text);
    }
    shared_of[i] = shared;
  });
  std::size_t shared = first_text.size();
  for (std::size_t s : shared_of) shared = std::min(shared, s);
  return shared;
}

// Whether the texts' heads (eight bytes past the start they all share)
// spread enough to cut them into even ranges at once: most of an even
// sample of them distinct. Ids whose start varies little past the shared
// one share their heads, and the ranges would be few and long.
bool heads_spread(const std::vector<TextPiece>& pieces, std::size_t c, std::size_t entries, std::size_t shared) {
  constexpr std::size_t kSample = 1024;
  const std::size_t stride = std::max<std::size_t>(1, entries / kSample);
  std::vector<uint64_t> sample;
  sample.reserve(kSample + pieces.size());
  std::size_t skip = 0;  // the next sampled entry's place in the piece
  for (const TextPiece& piece : pieces) {
    const auto& list = piece.texts[c].list;
    std::size_t k = skip;
    for (; k < list.size(); k += stride) sample.push_back(text_head(list[k].substr(shared)));
    skip = k - list.size();
  }
  std::sort(sample.begin(), sample.end());
  const auto distinct = static_cast<std::size_t>(std::unique(sample.begin(), sample.end()) - sample.begin());
  return 2 * distinct >= sample.size();
}

// Column c's dictionary and codes: cut by heads past the shared start
// where they spread, else by hashes. Both give the same dictionary.
std::shared_ptr<columnar::TextDictionary> merge_piece_texts(const std::vector<TextPiece>& pieces, std::size_t c,
                                                            std::vector<std::vector<double>>& code_of,
                                                            uint64_t& text_bytes) {
  std::size_t entries = 0;
  for (const TextPiece& piece : pieces) entries += piece.texts[c].list.size();
  if (entries < 65536) return merge_piece_texts_by_heads(pieces, c, 0, code_of, text_bytes);
  const std::size_t shared = shared_start(pieces, c);
  if (heads_spread(pieces, c, entries, shared)) return merge_piece_texts_by_heads(pieces, c, shared, code_of, text_bytes);
  return merge_piece_texts_hashed(pieces, c, shared, code_of, text_bytes);
}

// The table of a row array whose cells are numbers, nulls, true, false and
// texts, read in pieces on the pool, each into lists of its own; the
// pieces' texts are then merged a column at a time, coded in byte order,
// and every piece's rows are written into the table's columns. The pieces
// are cut at a ']' followed by a comma, which may lie in a text: each piece
// must then end where the next begins, the first beginning at the first
// row, so that every cut is a row's end. None where the text is of another
// form or the pieces disagree; the general reading then gives the table or
// the refusal.
std::optional<Batch> read_text_table(std::vector<std::string>& names, std::string_view t, bool frame) {
  const char* d = t.data();
  std::size_t open = 0, close = 0;
  if (!row_array_span(t, open, close)) return std::nullopt;
  std::vector<RowPiece> cuts = row_pieces(t, open + 1, close - 1);
  const auto P = static_cast<int64_t>(cuts.size());
  // No more rows than ']' bytes.
  std::vector<std::size_t> brackets(cuts.size(), 0);
  parallel::parallel_for(P, [&](int64_t k) {
    const RowPiece& s = cuts[static_cast<std::size_t>(k)];
    guard::charge(columnar::name_bytes_work(s.to - s.from));
    brackets[static_cast<std::size_t>(k)] = count_byte(d + s.from, d + s.to, ']');
  });
  std::size_t most = 0;
  for (std::size_t b : brackets) most += b;
  const std::size_t C = names.size();
  // The pieces' lists, then the table beside them.
  const uint64_t held = table_held_bytes(most, C);
  const uint64_t reading = guard::saturating_sum(held, bytes_of(static_cast<int64_t>(most), 9 * C));
  if (most == 0 || !columnar::within_bound(reading) || !columnar::table_leaves_ops_room(held)) return std::nullopt;
  // The pieces' lists side by side in two blocks, offered huge pages (each
  // piece's first writes then take a few faults, not one a 4 KiB page).
  const std::size_t cells = most * C;
  const auto piece_values = std::make_unique_for_overwrite<double[]>(cells);
  const auto piece_valid = std::make_unique_for_overwrite<uint8_t[]>(cells);
  huge_pages::advise(piece_values.get(), cells * sizeof(double));
  huge_pages::advise(piece_valid.get(), cells);
  std::vector<TextPiece> pieces(cuts.size());
  for (std::size_t i = 0, at = 0; i < pieces.size(); at += brackets[i] * C, ++i)
    pieces[i].values = piece_values.get() + at, pieces[i].valid = piece_valid.get() + at;
  std::atomic<bool> failed{false};
  parallel::parallel_for(P, [&](int64_t k) {
    const auto i = static_cast<std::size_t>(k);
    TextPiece& piece = pieces[i];
    piece.from = cuts[i].from, piece.to = cuts[i].to;
    if (failed.load(std::memory_order_relaxed) || !read_text_piece(t, piece, C, brackets[i])) {
      failed.store(true, std::memory_order_relaxed);
      return;
    }
    for (const PieceTexts& pt : piece.texts)
      for (std::string_view text : pt.list)
        piece.text_bytes = guard::saturating_sum(piece.text_bytes, 2 * text.size() + kTextEntryBytes);
  });
  if (failed.load()) return std::nullopt;
  std::size_t n_rows = 0;
  std::vector<uint8_t> kind(C, 0);
  uint64_t distinct = 0;
  for (const TextPiece& piece : pieces) {
    n_rows += piece.rows;
    for (std::size_t c = 0; c < C; ++c) {
      if (piece.kind[c] == 0) continue;
      if (kind[c] != 0 && kind[c] != piece.kind[c]) return std::nullopt;
      kind[c] = piece.kind[c];
      distinct += piece.texts[c].list.size();
    }
  }
  if (frame && n_rows > 1000000) return std::nullopt;
  {
    // The texts as the pieces hold them (a text in several pieces counted in
    // each): where they would not fit, the general reading counts them once.
    uint64_t bytes = 0;
    for (const TextPiece& piece : pieces) bytes = guard::saturating_sum(bytes, piece.text_bytes);
    if (!columnar::intermediate_fits(bytes)) return std::nullopt;
  }
  // Each column's texts: the pieces' lists into one, sorted; each piece's
  // numbers for them become their codes.
  std::vector<std::shared_ptr<columnar::TextDictionary>> dicts(C);
  std::vector<std::vector<std::vector<double>>> code_of(C);
  std::vector<uint64_t> text_bytes(C, 0);
  guard::charge(distinct, columnar::kTextMergeWork);
  for (std::size_t c = 0; c < C; ++c)
    if (kind[c] == 2) dicts[c] = merge_piece_texts(pieces, c, code_of[c], text_bytes[c]);
  {
    uint64_t bytes = 0;
    for (uint64_t b : text_bytes) bytes = guard::saturating_sum(bytes, b);
    guard::charge(distinct * std::bit_width(std::max<uint64_t>(distinct, 1)), guard::kFewOps);
    if (bytes > 0) check_intermediate(bytes);
  }
  // Each piece's rows into the table's columns, a column at a time.
  std::vector<std::vector<double>> values(C);
  std::vector<std::vector<uint8_t>> bits(C);
  guard::charge(static_cast<uint64_t>(n_rows) * C, columnar::kCellCopyWork);
  parallel::parallel_for(static_cast<int64_t>(C), [&](int64_t ci) {
    const auto c = static_cast<std::size_t>(ci);
    huge_pages::assign_zeros(values[c], n_rows);
    bits[c].assign((n_rows + 7) / 8, 0);
    double* v = values[c].data();
    uint8_t* b = bits[c].data();
    std::size_t r = 0;
    // The flags of the byte being filled, kept apart from the stores of
    // the values.
    unsigned flags = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const TextPiece& piece = pieces[i];
      const double* from = piece.values + c * piece.most;
      const uint8_t* ok = piece.valid + c * piece.most;
      const double* codes = kind[c] == 2 ? code_of[c][i].data() : nullptr;
      for (std::size_t k = 0; k < piece.rows; ++k, ++r) {
        flags |= unsigned{ok[k]} << (r & 7);
        if ((r & 7) == 7) b[r >> 3] = static_cast<uint8_t>(flags), flags = 0;
        if (ok[k] == 0) continue;
        v[r] = codes != nullptr ? codes[static_cast<std::size_t>(from[k])] : from[k];
      }
    }
    if ((r & 7) != 0) b[r >> 3] = static_cast<uint8_t>(flags);
  });
  std::vector<TextPiece>().swap(pieces);
  Batch out = table_of(std::move(names), values, bits, n_rows);
  for (std::size_t c = 0; c < C; ++c)
    if (kind[c] == 2) out.columns[c].texts = std::move(dicts[c]), out.types[c] = 4;
  return out;
}

namespace {

void check_column_names(const std::vector<std::string>& names) {
  if (names.empty()) raise("query_execute requires a non-empty 'columns' array");
  if (names.size() > 512) raise("query_execute accepts at most 512 columns; got " + std::to_string(names.size()));
}

}  // namespace

std::optional<Batch> read_dataset_rows(std::vector<std::string>& names, std::string_view rows_text) {
  check_column_names(names);
  bool read_plain = false;
  if (std::optional<Batch> plain = read_plain_table(names, rows_text, false, read_plain)) return plain;
  return read_text_table(names, rows_text, false);
}

Batch build_inline_table(std::vector<std::string> names, std::string_view rows_text, std::string_view dataset) {
  check_column_names(names);
  bool read_plain = false;
  // A frame's inline rows are bounded by count; a resident dataset's table,
  // which the store already holds, only by the query's memory bound below.
  const bool frame = dataset.empty();
  if (std::optional<Batch> plain = read_plain_table(names, rows_text, frame, read_plain)) return std::move(*plain);
  if (std::optional<Batch> texts = read_text_table(names, rows_text, frame)) return std::move(*texts);
  const std::size_t n_rows = json::array_length(rows_text);
  if (frame && n_rows > 1000000) raise("query_execute accepts at most 1000000 rows per frame");
  const std::size_t C = names.size();
  {
    const auto n = static_cast<int64_t>(n_rows);
    const uint64_t bytes = table_reading_bytes(n_rows, C);
    if (!columnar::within_bound(bytes)) {
      const std::string shape = " (" + std::to_string(n) + " rows x " + std::to_string(C) + " columns) need" +
                                (dataset.empty() ? "" : "s") + " " + std::to_string(bytes) + " bytes as a table, which";
      raise((dataset.empty() ? "the request's rows" + shape : "dataset '" + quoted_text(dataset) + "'" + shape) +
            columnar::past_bound_text(columnar::query_memory()) +
            (dataset.empty() ? " -- send fewer rows or columns" : " -- split it into datasets of fewer rows or columns"));
    }
    const uint64_t held = table_held_bytes(n_rows, C);
    if (!columnar::table_leaves_ops_room(held)) {
      const guard::MemoryBound m = columnar::query_memory();
      const std::string shape = " (" + std::to_string(n) + " rows x " + std::to_string(C) + " columns) hold" +
                                (dataset.empty() ? "" : "s") + " " + std::to_string(held) + " bytes as a table" +
                                (m.held != 0 ? " beside the " + std::to_string(m.held) + " bytes the query holds" : "") +
                                ", which leaves its ops no room within the query memory bound of " +
                                std::to_string(m.pass_bound) + " bytes they may take";
      raise((dataset.empty() ? "the request's rows" + shape : "dataset '" + quoted_text(dataset) + "'" + shape) +
            (dataset.empty() ? " -- send fewer rows or columns" : " -- split it into datasets of fewer rows or columns"));
    }
  }
  std::vector<std::vector<double>> values(C);
  std::vector<std::vector<uint8_t>> bits(C);
  clear_columns(values, bits, n_rows, false);
  const RowTarget target = target_of(values, bits);
  // Rows found not all plain are not read so again.
  if (!read_plain) {
    if (read_plain_rows(rows_text, n_rows, target)) return table_of(std::move(names), values, bits, n_rows);
    clear_columns(values, bits, n_rows, false);
  }
  // The text is walked twice (literals, then the split) before the rows.
  guard::charge(rows_text.size(), columnar::kTextByteWork);
  std::string bare = check_bare_literals(rows_text, LiteralForm::row);
  if (!bare.empty()) raise(bare);
  std::vector<std::string_view> rows = json::split_array(rows_text);
  std::vector<std::string_view> cells;
  std::vector<TextReading> texts(C);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    cells = json::split_array(rows[r]);
    guard::charge(rows[r].size() * columnar::kTextByteWork + cells.size() * kCellParseWork);
    if (cells.size() > C)
      raise("row " + std::to_string(r) + " has " + std::to_string(cells.size()) + " values but the header declares " +
            std::to_string(C) + " columns");
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::string_view t = cells[c];
      if (t.empty() || t == "null") continue;
      TextReading& tr = texts[c];
      if (t.front() == '"') {
        if (tr.first_number >= 0) raise(mixed_column(r, c, "a text", tr.first_number, "a number"));
        if (tr.first_text < 0) tr.first_text = static_cast<int64_t>(r);
        target.put(c, r, static_cast<double>(tr.id_of(t, r, c, names)));
        continue;
      }
      if (tr.first_text >= 0) raise(mixed_column(r, c, "a number", tr.first_text, "a text"));
      if (tr.first_number < 0) tr.first_number = static_cast<int64_t>(r);
      // true and false read as 1 and 0; otherwise the first value of
      // "[" + t + "]" read as a number list: t itself.
      double x = t == "true" ? 1.0 : t == "false" ? 0.0 : num::parse_float64(t);
      if (!num::finite(x))
        raise("row " + std::to_string(r) + ", column " + std::to_string(c) + " is '" + std::string(t) +
              "', which is not a finite number: JSON numbers must be finite (send null for a missing value, or a "
              "finite number)");
      target.put(c, r, x);
    }
  }
  Batch b = table_of(std::move(names), values, bits, rows.size());
  for (std::size_t c = 0; c < C; ++c)
    if (texts[c].first_text >= 0) texts[c].code(b.columns[c]), b.types[c] = 4;
  return b;
}

NamedTables build_named_tables(json::MemberIndex& request, std::vector<ResolvedTable>& resolved) {
  NamedTables out;
  std::string_view arr = plan_member_text(request, "tables", '[');
  if (arr.empty()) return out;
  std::vector<std::string_view> decls = plan_split_array(arr);
  if (decls.size() > 8) raise("query_execute accepts at most 8 named tables; got " + std::to_string(decls.size()));
  for (std::size_t i = 0; i < decls.size(); ++i) {
    std::string_view d = decls[i];
    std::string name = plan_string_member(d, "name");
    if (name.empty()) raise("table " + std::to_string(i) + " has no 'name'");
    for (const std::string& earlier : out.names)
      if (earlier == name) raise("table '" + quoted_text(name) + "' is declared twice");
    std::string handle = plan_string_member(d, "dataset");
    std::string_view rows = plan_member_text(d, "rows", '[');
    ResolvedTable* res = i < resolved.size() ? &resolved[i] : nullptr;
    if (!plan_member_text(d, "files", '[').empty()) {
      if (!handle.empty() || !rows.empty())
        raise("table '" + quoted_text(name) + "' declares both 'files' and " + (rows.empty() ? "'dataset'" : "'rows'") +
              "; supply exactly one");
      // Read from the shared folder by the worker, as the request was resolved.
      if (res == nullptr || !res->parsed) raise("table '" + quoted_text(name) + "' declares files, but no folder reads them");
      const auto bytes = static_cast<uint64_t>(columnar::batch_bytes(*res->parsed));
      out.built_bytes += bytes;
      columnar::set_query_held_bytes(columnar::query_memory().held + bytes);
      out.tables.push_back(res->parsed);
      out.names.push_back(name);
      continue;
    }
    if (handle.empty() && rows.empty())
      raise("table '" + quoted_text(name) + "' declares neither 'rows' nor 'dataset'");
    if (!handle.empty() && !rows.empty())
      raise("table '" + quoted_text(name) + "' declares both 'rows' and 'dataset'; supply exactly one");
    if (!handle.empty()) {
      if (handle.size() >= 2 && handle[0] == '@') handle.erase(0, 1);
      if (res == nullptr || (res->rows.empty() && !res->parsed))
        raise("table '" + quoted_text(name) + "' declares dataset '" + quoted_text(handle) +
              "' but this request has no session; open the handle on a connection or inline its rows");
      rows = res->rows;
    }
    std::vector<std::string> declared = read_column_names(d);
    // A table read from files carries its names: declared, they are those.
    if (!handle.empty() && res->rows.empty() && res->parsed && !plan_member_text(d, "columns", '[').empty() &&
        declared != res->parsed->names)
      raise("table '" + quoted_text(name) + "': the resident dataset holds the columns " +
            columnar::column_names_text(*res->parsed) + ", read from files; declare those, in that order, or none");
    if (!handle.empty() && !res->header.empty()) {
      std::vector<std::string_view> header = plan_split_array(res->header);
      if (header.size() != declared.size())
        raise("table '" + quoted_text(name) + "': the resident dataset's header has " + std::to_string(header.size()) +
              " columns but the request declares " + std::to_string(declared.size()) + " columns");
      for (std::size_t j = 0; j < header.size(); ++j) {
        std::string h = plan_unquote(header[j]);
        if (h != declared[j])
          raise("table '" + quoted_text(name) + "': the resident dataset's column " + std::to_string(j) +
                " is named '" + quoted_text(h) + "' but the request declares '" + quoted_text(declared[j]) + "'");
      }
    }
    // A cached table was built from these very rows, so it holds as many rows
    // as the array has elements.
    std::shared_ptr<const Batch> cached = !handle.empty() ? res->parsed : nullptr;
    if (!cached) {
      try {
        cached = std::make_shared<const Batch>(build_inline_table(read_column_names(d), rows, handle));
      } catch (const std::runtime_error& e) {
        raise("table '" + quoted_text(name) + "': " + e.what());
      }
      // Held to the end of the request beside what the query builds next.
      const auto bytes = static_cast<uint64_t>(columnar::batch_bytes(*cached));
      out.built_bytes += bytes;
      columnar::set_query_held_bytes(columnar::query_memory().held + bytes);
      if (res != nullptr && !handle.empty()) res->parsed = cached, res->built = true;
    }
    out.tables.push_back(std::move(cached));
    out.names.push_back(name);
  }
  return out;
}

PlanOps read_plan_ops(json::MemberIndex& request) {
  PlanOps p;
  p.ops_text = plan_member_text(request, "ops", '[');
  std::string bare;
  try {
    // The text is walked twice (literals, then the split).
    guard::charge(p.ops_text.size(), columnar::kTextByteWork);
    bare = check_bare_literals(p.ops_text, LiteralForm::byte);
  } catch (const BudgetRefusal& e) {
    p.error_reply = reply::error_envelope("invalid_arguments", std::string("the 'ops' array: ") + e.what(),
                                          reply::Escape::plan);
    return p;
  }
  if (!bare.empty()) {
    p.error_reply = reply::error_envelope("invalid_arguments", "the 'ops' array: " + bare, reply::Escape::plan);
    return p;
  }
  if (p.ops_text.empty()) return p;
  std::vector<std::string_view> ops = plan_split_array(p.ops_text);
  if (ops.size() > 64) {
    p.error_reply = reply::error_envelope(
        "too_many_ops", "a plan may hold at most 64 ops; got " + std::to_string(ops.size()), reply::Escape::plan);
    return p;
  }
  std::string refused;
  try {
    p.hash = plan_hash(p.ops_text);
    // The ops and the objects they hold walked for their members.
    guard::charge(p.ops_text.size(), columnar::kTextByteWork);
    refused = op_member_refusal(ops);
  } catch (const BudgetRefusal& e) {
    p.error_reply = reply::error_envelope("invalid_arguments", std::string("the 'ops' array: ") + e.what(),
                                          reply::Escape::plan);
    return p;
  }
  if (!refused.empty()) {
    p.error_reply = reply::error_envelope("invalid_arguments", refused);
    return p;
  }
  p.ops = std::move(ops);
  return p;
}

std::string plan_hash(std::string_view ops_text) {
  if (ops_text.empty()) return {};
  try {
    return sha256::canonical_hash(canonical::canonical_from_json(ops_text));
  } catch (const BudgetRefusal&) {
    throw;
  } catch (const std::runtime_error&) {
    return {};
  }
}

std::vector<ExprNode> parse_expression_nodes(std::string_view expr, const std::vector<std::string>& names) {
  std::vector<ExprNode> nodes;
  std::string_view arr = plan_member_text(expr, "nodes", '[');
  if (arr.empty()) return nodes;
  std::vector<std::string_view> items = plan_split_array(arr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view t = items[i];
    ExprNode n;
    int64_t op = json::int_member(t, "op", -1);
    if (op < 0) raise("expression node " + std::to_string(i) + " has no 'op'");
    // A column is named by a string (the empty name too), else by its position.
    const std::size_t cv = json::find_member(t, "column");
    if (cv != json::npos && cv < t.size() && t[cv] == '"') {
      const std::string name = plan_string_member(t, "column");
      int64_t k = -1;
      uint64_t bytes = 0;  // a name of the same length is compared byte by byte
      for (std::size_t c = 0; c < names.size(); ++c) {
        bytes += names[c].size() == name.size() ? name.size() : 0;
        if (names[c] == name) {
          k = static_cast<int64_t>(c);
          break;
        }
      }
      guard::charge(columnar::name_bytes_work(bytes) + names.size() * guard::kOp);
      if (k < 0)
        raise("expression node " + std::to_string(i) + " references column '" + quoted_text(name) +
              "', which the batch does not have" + columnar::known_columns_note(names, name));
      n.op = op_col_ref;
      n.column = k;
      nodes.push_back(n);
      continue;
    }
    int64_t index = json::int_member(t, "column", -1);
    if (index < 0 && cv != json::npos && cv < t.size() && t[cv] != 'n')
      raise("expression node " + std::to_string(i) + " references column " + std::to_string(index) +
            "; a column's position counts from 0");
    if (index >= 0) {
      n.op = op_col_ref;
      n.column = index;
      nodes.push_back(n);
      continue;
    }
    int64_t left = json::int_member(t, "left", -1), right = json::int_member(t, "right", -1);
    int64_t extra = json::int_member(t, "extra", -1);
    if (left < 0 && right < 0) {
      n.op = op_literal;
      const std::size_t tv = json::find_member(t, "text");
      if (tv != json::npos && tv < t.size() && t[tv] == '"') {
        n.is_text = true;
        n.text = plan_string_member(t, "text");
        guard::charge(n.text.size(), columnar::kTextByteWork);
      } else {
        n.value = json::float_member(t, "value", 0.0);
      }
      nodes.push_back(n);
      continue;
    }
    n.op = op;
    n.left = left;
    n.right = right < 0 ? -1 : right;
    n.extra = extra < 0 ? -1 : extra;
    nodes.push_back(n);
  }
  return nodes;
}

int64_t aggregation_code(std::string_view a) {
  if (a == "sum") return 0;
  if (a == "avg" || a == "mean") return 1;
  if (a == "min") return 2;
  if (a == "max") return 3;
  if (a == "count") return 4;
  if (a == "var" || a == "variance") return 5;
  if (a == "std" || a == "stddev") return 6;
  if (a == "median") return 7;
  return -1;
}

namespace {
constexpr std::string_view kAggregationNames[] = {"sum", "avg", "mean", "min", "max", "count",
                                                  "var", "variance", "std", "stddev", "median"};
}  // namespace

std::string aggregation_note(std::string_view name) {
  return json::known_names_note(name, kAggregationNames, "aggregations");
}

std::string window_aggregation_note(std::string_view name) {
  return json::known_names_note(name, json::MemberNames(kAggregationNames).first(6), "window aggregations");
}

}  // namespace vorn::query
