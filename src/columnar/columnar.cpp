/*
 * Builds columns, copies or views their rows, looks them up by name, and counts the memory a batch
 * holds. A gather writes fresh buffers, while a slice shares the source's buffer and builds only a
 * new bitmap. Single-column and whole-batch takes both go through gather_columns, which sums and
 * checks the output bytes before it takes any value buffer, then works on the calling thread or on
 * the pool. Work is charged through guard as it goes. Text columns carry codes in their buffers,
 * so these paths pass the dictionary on by pointer and never rewrite a code.
 */
#include "columnar/columnar.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "columnar/query_limits.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/members.h"
#include "core/parallel.h"
#include "core/reply.h"

namespace vorn::columnar {

// A null row and a row outside the view both read as 0.0, so a caller who must tell them from a
// stored zero has to ask row_valid.
double column_value_at(const Column& c, int64_t r) { return row_valid(c, r) ? column_raw_value(c, r) : 0.0; }

std::vector<double> column_raw_values(const Column& c) {
  if (c.length <= 0) return {};
  // The bitmap is not consulted here: whatever the buffer holds under an invalid row is copied
  // too.
  const double* d = column_data(c);
  return std::vector<double>(d, d + c.length);
}

// Only the lowest bit of a flag counts. Rows past the end of flags stay invalid, and flags past
// the last value are ignored. A value whose flag is clear stays in the buffer as given.
Column column_from_values(std::vector<double> values, const std::vector<uint8_t>& flags) {
  Column c;
  c.length = static_cast<int64_t>(values.size());
  c.validity.assign((values.size() + 7) / 8, 0);
  std::size_t n = std::min(values.size(), flags.size());
  for (std::size_t r = 0; r < n; ++r)
    if (flags[r] & 1u) c.validity[r >> 3] |= static_cast<uint8_t>(1u << (r & 7));
  // The move comes last because the length, the bitmap size and the loop bound above are all read
  // from values.
  c.buffer = std::make_shared<const std::vector<double>>(std::move(values));
  return c;
}

// The buffer is an empty vector and not null, so code that dereferences it without a check still
// works.
Column empty_column() {
  Column c;
  c.buffer = std::make_shared<const std::vector<double>>();
  return c;
}

namespace {

// Rows [first, end) of a gather, first a multiple of 8: each valid row's
// value and bit. A column every row of which is valid ("dense") is read
// without its bitmap, each row's bits written a byte at a time, and the
// values of the rows ahead asked for early.
void gather_rows(const Column& c, bool dense, const int64_t* rows, int64_t first, int64_t end, double* v,
                 uint8_t* valid) {
  // This path writes only the valid rows and ORs their bits in, so v and valid must arrive zeroed;
  // the rows it skips then read as 0.0 and invalid.
  if (!dense || c.length <= 0) {
    for (int64_t k = first; k < end; ++k)
      if (row_valid(c, rows[k])) {
        v[k] = column_raw_value(c, rows[k]);
        valid[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
      }
    return;
  }
  constexpr int64_t kAhead = 16;
  const double* d = column_data(c);
  const auto len = static_cast<uint64_t>(c.length);
  for (int64_t k = first; k < end; k += 8) {
    const int64_t stop = std::min<int64_t>(end, k + 8);
    unsigned bits = 0;
    for (int64_t q = k; q < stop; ++q) {
      // A row number ahead that is out of range is replaced by 0, which exists because the length
      // is above zero here, so the address stays within the column.
      if (q + kAhead < end) {
        const auto ahead = static_cast<uint64_t>(rows[q + kAhead]);
        __builtin_prefetch(d + (ahead < len ? ahead : 0));
      }
      // As unsigned, a negative row number becomes huge, so the one comparison with len rejects
      // both ends of the range.
      const auto r = static_cast<uint64_t>(rows[q]);
      const bool ok = r < len;
      v[q] = ok ? d[r] : 0.0;
      bits |= static_cast<unsigned>(ok) << (q - k);
    }
    // The whole byte is stored, not ORed. That is why first must be a multiple of 8: otherwise the
    // bits of earlier rows in the same byte would be lost.
    valid[k >> 3] = static_cast<uint8_t>(bits);
  }
}

}  // namespace

std::vector<Column> gather_columns(const std::vector<GatherSpec>& specs) {
  const auto C = static_cast<int64_t>(specs.size());
  std::vector<Column> out(specs.size());
  std::vector<std::vector<double>> values(specs.size());
  int64_t longest = 0;
  uint64_t bytes = 0;
  for (const GatherSpec& g : specs) {
    longest = std::max(longest, static_cast<int64_t>(g.rows->size()));
    bytes = guard::saturating_sum(bytes, column_bytes(static_cast<int64_t>(g.rows->size())));
  }
  check_intermediate(bytes);
  // Whether every row of a column is valid, its bitmap read once where the
  // gather takes an eighth of its rows or more (the bitmap then costs less
  // than the rows).
  std::vector<uint8_t> dense(specs.size(), 0);
  for (int64_t j = 0; j < C; ++j) {
    const Column& c = *specs[j].column;
    // Example: for a column of 800 rows, a gather of 100 rows has its bitmap counted, while one of
    // 99 skips the count and takes the row-by-row path. Either path gives the same result, so this
    // choice affects speed alone.
    if (c.length <= 0 || static_cast<uint64_t>(c.length) / 8 > specs[j].rows->size()) continue;
    guard::charge(static_cast<uint64_t>(c.length) / 64 + 1, guard::kOp);
    dense[j] = count_valid(c.validity, c.length) == c.length;
  }
  const int64_t cores = parallel::physical_cores();
  if (longest < kParallelGatherRows || cores < 2) {
    for (int64_t j = 0; j < C; ++j) {
      const std::vector<int64_t>& rows = *specs[j].rows;
      guard::charge(rows.size(), kCellCopyWork);
      huge_pages::assign_zeros(values[j], rows.size());
      out[j].length = static_cast<int64_t>(rows.size());
      out[j].validity.assign((rows.size() + 7) / 8, 0);
      gather_rows(*specs[j].column, dense[j] != 0, rows.data(), 0, out[j].length, values[j].data(),
                  out[j].validity.data());
    }
  } else {
    // Buffers are taken here, from this thread's heap, where the blocks the
    // op freed before lie (a pool thread's would take fresh pages beside
    // them); they are cleared one column per task, then every column is cut
    // into chunks of a multiple of 8 rows, so each task owns whole validity
    // bytes.
    for (int64_t j = 0; j < C; ++j) {
      const std::size_t n = specs[j].rows->size();
      values[j].reserve(n);
      huge_pages::advise(values[j].data(), n * sizeof(double));
      out[j].validity.reserve((n + 7) / 8);
    }
    // The assigns stay within the capacity reserved above, so they do not reallocate and the
    // advice given for those pages still applies. This loop must end before any chunk is gathered.
    parallel::parallel_for(C, [&](int64_t j) {
      const std::size_t n = specs[j].rows->size();
      values[j].assign(n, 0.0);
      out[j].length = static_cast<int64_t>(n);
      out[j].validity.assign((n + 7) / 8, 0);
    });
    const int64_t W = std::min<int64_t>(cores, std::max<int64_t>(longest / 65536, 1));
    // Example: 300,001 rows on 8 cores give W = 4; a quarter rounds up to 75,001 and then to
    // 75,008, the next multiple of 8. The last task takes the 74,977 rows that remain.
    const int64_t per = ((longest + W - 1) / W + 7) / 8 * 8;
    parallel::parallel_for(C * W, [&](int64_t task) {
      const int64_t j = task / W, t = task % W;
      const std::vector<int64_t>& rows = *specs[j].rows;
      const auto n = static_cast<int64_t>(rows.size());
      // The chunk size comes from the longest list, so for a shorter one the later tasks are
      // clamped to an empty range and write nothing.
      const int64_t first = std::min(n, t * per), end = std::min(n, (t + 1) * per);
      guard::charge(static_cast<uint64_t>(end - first), kCellCopyWork);
      gather_rows(*specs[j].column, dense[j] != 0, rows.data(), first, end, values[j].data(), out[j].validity.data());
    });
  }
  for (int64_t j = 0; j < C; ++j) {
    out[j].buffer = std::make_shared<const std::vector<double>>(std::move(values[j]));
    out[j].texts = specs[j].column->texts;
  }
  return out;
}

Column column_gather(const Column& c, const std::vector<int64_t>& rows) {
  return std::move(gather_columns({GatherSpec{&c, &rows}})[0]);
}

// With duplicate names the first one wins; a name not found gives -1, which batch_column_copy
// turns into an empty column.
int64_t batch_column_index(const Batch& b, std::string_view name) {
  // A name of the same length is compared byte by byte.
  uint64_t bytes = 0;
  int64_t found = -1;
  for (std::size_t i = 0; i < b.names.size() && found < 0; ++i) {
    bytes += b.names[i].size() == name.size() ? name.size() : 0;
    if (b.names[i] == name) found = static_cast<int64_t>(i);
  }
  guard::charge(name_bytes_work(bytes) + b.names.size() * guard::kOp);
  return found;
}

Column batch_column_copy(const Batch& b, int64_t i) {
  if (i < 0 || i >= static_cast<int64_t>(b.columns.size())) return empty_column();
  return b.columns[static_cast<std::size_t>(i)];
}

// A negative offset counts as 0, one past the end gives no rows, and a negative limit counts as 0.
// Example: offset 8 and limit 5 on 10 rows yield rows 8 and 9.
Batch batch_slice(const Batch& b, int64_t offset, int64_t limit) {
  int64_t start = std::clamp<int64_t>(offset, 0, std::max<int64_t>(b.n_rows, 0));
  int64_t lim = std::max<int64_t>(limit, 0);
  int64_t rows = std::min(lim, b.n_rows - start);
  Batch out;
  charge_names(b.names);
  out.names = b.names;
  out.types = b.types;
  check_intermediate(bytes_of((rows + 7) / 8, b.columns.size()));
  for (const Column& c : b.columns) {
    // Columns may be shorter than n_rows, so each is clipped by its own length; the rows it lacks
    // read as invalid through row_valid.
    int64_t s = std::min(start, c.length);
    int64_t len = std::max<int64_t>(0, std::min(rows, c.length - s));
    Column v;
    v.buffer = c.buffer;
    v.texts = c.texts;
    // Offsets add up, so a slice of a slice points straight into the first buffer and no chain of
    // views builds up.
    v.offset = c.offset + s;
    v.length = len;
    v.validity.assign(static_cast<std::size_t>((len + 7) / 8), 0);
    guard::charge(static_cast<uint64_t>(len), guard::kFewOps);
    if ((s & 7) == 0) {
      // Whole bytes: copied, the bits past the slice's last row cleared.
      const std::size_t from = static_cast<std::size_t>(s >> 3), n = v.validity.size();
      if (n > 0 && from < c.validity.size()) std::memcpy(v.validity.data(), c.validity.data() + from, std::min(n, c.validity.size() - from));
      // Example: with 13 rows, 13 & 7 is 5 and the mask 0x1f keeps the low five bits of the second
      // byte.
      if ((len & 7) != 0) v.validity[n - 1] &= static_cast<uint8_t>((1u << (len & 7)) - 1);
    } else {
      for (int64_t k = 0; k < len; ++k)
        if (row_valid(c, s + k)) v.validity[static_cast<std::size_t>(k >> 3)] |= static_cast<uint8_t>(1u << (k & 7));
    }
    out.columns.push_back(std::move(v));
  }
  out.n_rows = std::max<int64_t>(rows, 0);
  return out;
}

Batch batch_take(const Batch& b, const std::vector<int64_t>& rows) {
  Batch out;
  charge_names(b.names);
  out.names = b.names;
  out.types = b.types;
  std::vector<GatherSpec> specs;
  for (const Column& c : b.columns) specs.push_back(GatherSpec{&c, &rows});
  out.columns = gather_columns(specs);
  // Taken from the row list and not from a column, so a batch without columns still reports the
  // right count.
  out.n_rows = static_cast<int64_t>(rows.size());
  return out;
}

// Only the value 1 selects a row; unlike the flags of column_from_values, a 3 does not count. The
// indices come out ascending.
std::vector<int64_t> selection_indices(const std::vector<uint8_t>& mask) {
  std::vector<int64_t> out;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == 1) out.push_back(static_cast<int64_t>(i));
  return out;
}

// Rows whose byte is missing from the bitmap count as invalid, in agreement with row_valid.
int64_t count_valid(const std::vector<uint8_t>& bitmap, int64_t n) {
  if (n <= 0) return 0;
  uint64_t whole = std::min<uint64_t>(static_cast<uint64_t>(n) / 8, bitmap.size());
  int64_t total = 0;
  uint64_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, bitmap.data() + i, 8);
    total += std::popcount(word);
  }
  for (; i < whole; ++i) total += std::popcount(static_cast<unsigned>(bitmap[i]));
  uint64_t tail = static_cast<uint64_t>(n) % 8, last = static_cast<uint64_t>(n) / 8;
  // Bits past row n - 1 are masked off, since a bitmap may hold more rows than are asked about.
  // For n = 13, one whole byte is counted and then five bits of the next.
  if (tail != 0 && last < bitmap.size()) total += std::popcount(static_cast<unsigned>(bitmap[last] & ((1u << tail) - 1u)));
  return total;
}

std::string column_names_text(const Batch& b) {
  std::string out;
  for (std::size_t i = 0; i < b.names.size(); ++i) out.append(i > 0 ? ", " : "").append(reply::quoted_text(b.names[i]));
  return out;
}

std::string known_columns_note(const std::vector<std::string>& names, std::string_view name) {
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const std::string& n : names) quoted.push_back(reply::quoted_text(n));
  // These views point into quoted, which must neither change nor go away before the note is built.
  const std::vector<std::string_view> known(quoted.begin(), quoted.end());
  return json::known_names_note(reply::quoted_text(name), known, "columns");
}

std::string known_columns_note(const Batch& b, std::string_view name) { return known_columns_note(b.names, name); }

TextDictionary::TextDictionary(std::size_t n, uint64_t chars) : n_(n) {
  if (n == 0) return;
  at_ = std::make_unique_for_overwrite<uint64_t[]>(n + 1);
  // put writes only the end of its own text, at k + 1, so the first start has to be set here.
  at_[0] = 0;
  // (Its pages are faulted in as the texts are written, on the pool where
  // the writers are.)
  if (chars > 0) {
    chars_ = std::make_unique_for_overwrite<char[]>(chars);
    room_ = chars;
  }
}

std::shared_ptr<TextDictionary> text_dictionary(const std::vector<std::string>& texts) {
  uint64_t chars = 0;
  for (const std::string& s : texts) chars += s.size();
  auto dict = std::make_shared<TextDictionary>(texts.size(), chars);
  // The running byte count doubles as the place of the next text, so put must come before the
  // addition. Texts "ab" and "c" give places 0, 2, 3 and end with bytes = 3.
  for (std::size_t k = 0; k < texts.size(); ++k) dict->put(k, dict->bytes, texts[k]), dict->bytes += texts[k].size();
  return dict;
}

// Codes number the base's and the added texts in one merged order, so the two counts add up to a
// code. With base a, c, e and added b, searching d finds 2 + 1 = 3, the code of e.
std::size_t TextDictionary::lower_bound(std::string_view s) const {
  // The texts below s are the base's and the added ones below it.
  const auto below = [s](const TextDictionary& d) {
    std::size_t lo = 0, n = d.n_;
    while (n > 0) {
      const std::size_t half = n / 2;
      // Texts before lo are below s, and the n from lo on are still undecided; the loop ends when
      // none are left.
      if (d.plain(lo + half) < s) lo += half + 1, n -= half + 1;
      else n = half;
    }
    return lo;
  };
  if (!base) return below(*this);
  return below(*base) + static_cast<std::size_t>(std::lower_bound(added.begin(), added.end(), s,
                                                                  [](const std::string& x, std::string_view y) {
                                                                    return x < y;
                                                                  }) -
                                                 added.begin());
}

namespace {
uint64_t chunk_bytes(uint64_t n) { return guard::heap_block_bytes(n); }

uint64_t texts_chunk_bytes(const std::vector<std::string>& texts) {
  uint64_t total = chunk_bytes(texts.capacity() * sizeof(std::string));
  // libstdc++ keeps up to 15 characters inside the string object, already counted in the vector's
  // block; a longer capacity has its own block with one byte for the terminator.
  for (const std::string& s : texts)
    if (s.capacity() > 15) total += chunk_bytes(s.capacity() + 1);
  return total;
}
}  // namespace

int64_t batch_bytes(const Batch& b) {
  // The Batch beside its shared_ptr's control block (a make_shared).
  uint64_t total = chunk_bytes(sizeof(Batch) + 16);
  total += chunk_bytes(b.columns.capacity() * sizeof(Column));
  std::vector<const std::vector<double>*> seen;
  std::vector<const TextDictionary*> seen_texts;
  for (const Column& c : b.columns) {
    total += chunk_bytes(c.validity.capacity());
    // Each dictionary once, a shared base beside those built on it.
    for (const TextDictionary* d = c.texts.get();
         d != nullptr && std::find(seen_texts.begin(), seen_texts.end(), d) == seen_texts.end(); d = d->base.get()) {
      // The walk stops at a dictionary met before, because its base was counted along with it the
      // first time.
      seen_texts.push_back(d);
      total += chunk_bytes(sizeof(TextDictionary) + 16) + chunk_bytes(d->text_block_bytes()) +
               chunk_bytes(d->place_block_bytes());
      if (d->base) total += texts_chunk_bytes(d->added) + chunk_bytes(d->added_code.capacity() * sizeof(int64_t));
    }
    const std::vector<double>* buf = c.buffer.get();
    // Slices and copies share one buffer, so it is counted at its first column only, and in full
    // even if the view covers a few rows.
    if (buf == nullptr || std::find(seen.begin(), seen.end(), buf) != seen.end()) continue;
    seen.push_back(buf);
    // The vector beside its control block, then its values.
    total += chunk_bytes(sizeof(std::vector<double>) + 16) + chunk_bytes(buf->capacity() * sizeof(double));
  }
  total += chunk_bytes(b.names.capacity() * sizeof(std::string));
  for (const std::string& n : b.names)
    if (n.capacity() > 15) total += chunk_bytes(n.capacity() + 1);  // past the short-string buffer
  total += chunk_bytes(b.types.capacity() * sizeof(int64_t));
  return static_cast<int64_t>(total);
}

}  // namespace vorn::columnar
