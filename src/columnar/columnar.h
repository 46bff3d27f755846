// Columnar tables: a Batch of named, typed Column views.
//
// A Column is a view over a shared, immutable Float64 buffer: row r of the
// view is (*buffer)[offset + r], with offset + length <= buffer->size(). Each
// view owns its validity bitmap, indexed by the view's own rows (bit r % 8 of
// byte r / 8, least significant first, 1 = valid); a row whose byte is
// missing is invalid. Buffers are never written after construction, so views
// may be shared across threads and batches freely; slicing and copying copy
// only bitmaps. Invalid rows built here hold 0.0.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::columnar {

using Buffer = std::shared_ptr<const std::vector<double>>;

// The distinct texts of a text column, in byte order, each once: a row's
// value is the code of its text (0 to size - 1), so that the codes order,
// group and compare as the texts do. Read them through size() and [code].
// A plain dictionary holds its texts side by side in one block, each from
// its place (a byte offset) to the next one's. One made by placing a few
// texts among another's (a union's) shares that one's as `base` (itself
// plain, never changed) and holds only the texts it adds, each beside its
// code; its own block is then empty.
struct TextDictionary {
  uint64_t bytes = 0;  // the texts' bytes, the base's among them
  std::shared_ptr<const TextDictionary> base;
  std::vector<std::string> added;  // in byte order
  std::vector<int64_t> added_code;  // ascending: added[k]'s code

  TextDictionary() = default;
  // A plain dictionary with room for n texts of `chars` bytes in all, each
  // then written by put, in any order but each where the one before it ends.
  TextDictionary(std::size_t n, uint64_t chars);
  // Text k, from byte `from` of the block (text k - 1's end; 0 for the first).
  void put(std::size_t k, uint64_t from, std::string_view s) {
    if (!s.empty()) std::memcpy(chars_.get() + from, s.data(), s.size());
    at_[k + 1] = from + s.size();
  }
  // The request sizes of a plain dictionary's two blocks: its texts', and
  // their places'.
  uint64_t text_block_bytes() const { return room_; }
  uint64_t place_block_bytes() const { return at_ ? (n_ + 1) * sizeof(uint64_t) : 0; }

  std::size_t size() const { return base ? base->n_ + added.size() : n_; }
  bool empty() const { return size() == 0; }
  // Code's text (code below size()).
  std::string_view operator[](std::size_t code) const { return base ? layered(code) : plain(code); }
  // The first code whose text is not below s (size() if none).
  std::size_t lower_bound(std::string_view s) const;

 private:
  std::unique_ptr<char[]> chars_;
  std::unique_ptr<uint64_t[]> at_;  // n_ + 1 places, the first 0
  std::size_t n_ = 0;
  uint64_t room_ = 0;

  std::string_view plain(std::size_t code) const {
    return {chars_.get() + at_[code], static_cast<std::size_t>(at_[code + 1] - at_[code])};
  }
  std::string_view layered(std::size_t code) const {
    const int64_t c = static_cast<int64_t>(code);
    std::size_t lo = 0, n = added_code.size();
    while (n > 0) {
      const std::size_t half = n / 2;
      if (added_code[lo + half] < c) lo += half + 1, n -= half + 1;
      else n = half;
    }
    if (lo < added_code.size() && added_code[lo] == c) return added[lo];
    return base->plain(code - lo);
  }
};
using Texts = std::shared_ptr<const TextDictionary>;
// A plain dictionary of texts already in byte order, each once.
std::shared_ptr<TextDictionary> text_dictionary(const std::vector<std::string>& texts);

struct Column {
  Buffer buffer;
  std::vector<uint8_t> validity;
  int64_t offset = 0;
  int64_t length = 0;
  Texts texts;  // a text column's dictionary; null for numbers
};

inline bool is_text(const Column& c) { return c.texts != nullptr; }

// ColumnType codes: 0 null, 1 bool, 2 int64, 3 float64, 4 string; others invalid.
struct Batch {
  std::vector<std::string> names;
  std::vector<int64_t> types;
  std::vector<Column> columns;
  int64_t n_rows = 0;
};

inline bool row_valid(const Column& c, int64_t r) {
  if (r < 0 || r >= c.length) return false;
  uint64_t byte = static_cast<uint64_t>(r) >> 3;
  return byte < c.validity.size() && ((c.validity[byte] >> (r & 7)) & 1u) != 0;
}
inline double column_raw_value(const Column& c, int64_t r) { return (*c.buffer)[static_cast<std::size_t>(c.offset + r)]; }
// The view's values from its first row (only meaningful for rows < length).
inline const double* column_data(const Column& c) {
  return c.buffer ? c.buffer->data() + c.offset : nullptr;
}

double column_value_at(const Column& c, int64_t r);
std::vector<double> column_raw_values(const Column& c);
Column column_from_values(std::vector<double> values, const std::vector<uint8_t>& flags);
Column empty_column();
// Row k of the result is row rows[k] of c (invalid, holding 0.0, where that
// row is invalid or out of range).
Column column_gather(const Column& c, const std::vector<int64_t>& rows);
// Several gathers at once, each column by its own row list; from
// kParallelGatherRows rows on they run on the pool.
struct GatherSpec {
  const Column* column;
  const std::vector<int64_t>* rows;
};
inline constexpr int64_t kParallelGatherRows = 262144;
std::vector<Column> gather_columns(const std::vector<GatherSpec>& specs);
inline Column column_take(const Column& c, const std::vector<int64_t>& rows) { return column_gather(c, rows); }

int64_t batch_column_index(const Batch& b, std::string_view name);
Column batch_column_copy(const Batch& b, int64_t i);
Batch batch_slice(const Batch& b, int64_t offset, int64_t limit);
Batch batch_take(const Batch& b, const std::vector<int64_t>& rows);
std::vector<int64_t> selection_indices(const std::vector<uint8_t>& mask);
int64_t count_valid(const std::vector<uint8_t>& bitmap, int64_t n);
// The batch's column names, each quoted, apart by ", ".
std::string column_names_text(const Batch& b);
// How the refusal of a column name the batch does not hold goes on
// (core/members.h's known_names_note over its names, each quoted).
std::string known_columns_note(const Batch& b, std::string_view name);
std::string known_columns_note(const std::vector<std::string>& names, std::string_view name);
// Bytes a batch holds in memory as glibc's malloc hands them out: each
// allocation (vectors, bitmaps, names, each shared buffer once and its control
// block) as its chunk, with the header and rounding.
int64_t batch_bytes(const Batch& b);

}  // namespace vorn::columnar
