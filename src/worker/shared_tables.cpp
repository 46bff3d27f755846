/*
 * Reads tables from column files in one shared folder and writes results back to that folder as
 * files. On the way in, read_files_table parses the list, opens every file and checks its header,
 * checks the size against the room given, and only then reads the columns in parallel into a
 * Batch. On the way out there are two paths: PrefixFiles writes a query result one column at a
 * time, and CallResultFile writes one list or matrix through Chunks. Each answers with JSON that
 * describes what it wrote. Everything goes through g_folder, so open_shared_folder has to succeed
 * before a table is read or a result written.
 */
#include "worker/shared_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/uncleared.h"
#include "core/parallel.h"
#include "core/npy.h"
#include "core/json_index.h"
#include "core/json_string.h"
#include "core/json_text.h"
#include "core/member_tables.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"
#include "columnar/query_limits.h"
#include "worker/shared_files.h"

namespace vorn::worker {

namespace {

// Null until open_shared_folder succeeds, and has_shared_folder tests just that. The code below
// dereferences it without testing it again, apart from CallResultFile's constructor, which asks
// first.
std::unique_ptr<shared::Folder> g_folder;

// Gives a refusal the type read_files_table's callers are told to expect. InvalidArgument thrown
// by the file and JSON helpers is caught and passed through here, so that its message survives
// under that type.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

bool is_codes(npy::Dtype d) { return d == npy::Dtype::int64 || d == npy::Dtype::int32; }

// A column as the list names it.
struct Described {
  // file and column are non-empty once read_list returns; an empty mask means the column has none.
  std::string column, file, mask;
  // Marks a text column. The dtype check and read_column go by this flag and not by the number of
  // texts.
  bool has_texts = false;
  std::vector<std::string> texts;
};

// Turns the JSON list into descriptions that own their strings, so none of them points into the
// request text. The result has at least one entry, which lets read_files_table use front() without
// a test. No file is touched here.
std::vector<Described> read_list(std::string_view files) {
  std::vector<std::string_view> items = json::split_array(files);
  if (items.empty()) refuse("dataset_open's files is empty; list one object a column");
  std::vector<Described> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string where = "files[" + std::to_string(i) + "]";
    std::string_view item = items[i];
    const std::size_t p = json::skip_ws(item, 0);
    if (p >= item.size() || item[p] != '{') refuse(where + ": expected an object, as {\"column\":..., \"file\":...}");
    json::MemberIndex m(item);
    for (const auto& [key, at] : m.all()) {
      (void)at;
      const std::string k = json::unquote_json_string(key);
      // An unknown member is refused and not skipped, so a misspelt "mask" or "texts" cannot
      // quietly change what the table means.
      if (std::find(std::begin(members::kColumnFile), std::end(members::kColumnFile), k) == std::end(members::kColumnFile))
        refuse(where + " holds member '" + reply::quoted_text(k) + "'" +
               json::known_names_note(k, members::kColumnFile, "members"));
    }
    Described d;
    std::string_view texts;
    // A member of another type is refused, never read as left out.
    try {
      d.column = json::string_member(m, "column");
      d.file = json::string_member(m, "file");
      d.mask = json::string_member(m, "mask");
      texts = json::array_member(m, "texts");
    } catch (const InvalidArgument& e) {
      refuse(where + ": " + e.what());
    }
    if (d.column.empty()) refuse(where + " names no column ('column': a non-empty string)");
    if (d.file.empty()) refuse(where + " names no file ('file': a plain file name in the shared folder)");
    if (!texts.empty()) {
      d.has_texts = true;
      for (std::string_view t : json::split_array(texts)) {
        const std::size_t q = json::skip_ws(t, 0);
        if (q >= t.size() || t[q] != '"') refuse(where + "'s texts: expected a list of strings");
        std::string s;
        // The content lies between the first quote and the last one, which drops any space around
        // the token. For a token of space, quote, a, b, quote, space, q is 1 and rfind gives 4, so
        // 4 - 1 - 1 = 2 bytes are taken. An escaped quote inside the text does no harm, because
        // the closing quote comes after it.
        const std::string_view content = t.substr(q + 1, t.rfind('"') - q - 1);
        if (json::unescape(s, content, json::Unescape::strict).stop != json::Unescaped::end)
          refuse(where + "'s texts: a text whose escapes are not UTF-8");
        d.texts.push_back(std::move(s));
      }
    }
    // Compared before d is added, so an entry is never held against itself.
    for (const Described& e : out)
      if (e.column == d.column) refuse("column '" + reply::quoted_text(d.column) + "' is listed twice in files");
    out.push_back(std::move(d));
  }
  return out;
}

// Reads the column d names from f (and its mask) into col; its type.
int64_t read_column(const Described& d, shared::ColumnFile& f, shared::ColumnFile* mask, columnar::Column& col) {
  // Rows are held as doubles whatever the file's dtype, with one validity bit a row: row r is bit
  // r & 7 of byte r >> 3, so row 10 is bit 2 of byte 1. Several of these calls run at once, each
  // on its own files and its own col.
  const uint64_t n = f.length();
  const npy::Dtype dtype = f.header().dtype;
  // Its pages offered huge pages before they are first written.
  std::vector<double> values;
  huge_pages::assign_zeros(values, n);
  std::vector<uint8_t> bits(f.bitmap_bytes(), 0);
  try {
    // A bool column's rows all hold a value (a bool file's bitmap would
    // mark its true rows missing, as a mask's).
    if (dtype == npy::Dtype::bool8) {
      f.read(values);
      std::fill(bits.begin(), bits.end(), uint8_t{0xff});
    } else {
      f.read(values, bits);
    }
    if (mask != nullptr) {
      // Only the bitmap of the mask's read is used and the flags are dropped: reading a bool file
      // with a bitmap marks its true rows missing. The AND keeps a row only when both the column
      // and the mask have it, so 1111 with 1101 leaves 1101 and row 1 becomes missing.
      std::vector<double> flags;
      huge_pages::assign_zeros(flags, n);
      std::vector<uint8_t> kept(f.bitmap_bytes(), 0);
      mask->read(flags, kept);
      for (std::size_t k = 0; k < bits.size(); ++k) bits[k] &= kept[k];
    }
  } catch (const InvalidArgument& e) {
    refuse(e.what());
  }
  // The bits past the last row stay clear.
  if (n % 8 != 0 && !bits.empty()) bits.back() = static_cast<uint8_t>(bits.back() & ((1u << (n % 8)) - 1));
  // The type codes are 1 for bool, 2 for integers, 3 for float64 and, set below, 4 for text.
  // write_all reads the same codes when it picks a file's dtype.
  int64_t type = dtype == npy::Dtype::float64 ? 3 : dtype == npy::Dtype::bool8 ? 1 : 2;
  if (d.has_texts) {
    // The texts in byte order, each once; each listed text's code there.
    std::vector<uint32_t> order(d.texts.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorts positions and not the texts, so that code_of can still be filled by listed position.
    // The sort may leave equal texts in either order, which does not matter because they end up
    // with one code.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return d.texts[a] < d.texts[b]; });
    std::vector<std::string> sorted;
    std::vector<uint32_t> code_of(d.texts.size());
    // For the listed texts b, a, b the sorted dictionary is a, b and code_of is 1, 0, 1. File
    // codes 0, 1, 2 therefore become 1, 0, 1, and both listings of b meet in one entry.
    for (uint32_t k : order) {
      if (sorted.empty() || sorted.back() != d.texts[k]) sorted.push_back(d.texts[k]);
      code_of[k] = static_cast<uint32_t>(sorted.size() - 1);
    }
    col.texts = columnar::text_dictionary(sorted);
    type = 4;
    const auto listed = static_cast<double>(d.texts.size());
    for (uint64_t r = 0; r < n; ++r) {
      double& v = values[r];
      // Tested before the code is looked at, so a row the mask leaves out may hold any code
      // without the file being refused.
      if (((bits[r >> 3] >> (r & 7)) & 1u) == 0) {
        v = 0.0;
      } else if (v == -1.0) {
        // A code of -1 becomes a missing row: its validity bit is cleared and its value set to
        // 0.0, the same form a masked row takes.
        bits[r >> 3] = static_cast<uint8_t>(bits[r >> 3] & ~(1u << (r & 7)));
        v = 0.0;
      } else if (!(v >= 0.0 && v < listed)) {
        refuse(d.file + " holds code " + num::format_int(static_cast<int64_t>(v)) + " at row " + std::to_string(r) +
               ", outside its " + std::to_string(d.texts.size()) + " texts (0 to " +
               std::to_string(d.texts.size() - 1) + ", or -1 for a missing value)");
      } else {
        // The range test above has to come first, since v is used here as an index into code_of.
        v = static_cast<double>(code_of[static_cast<std::size_t>(v)]);
      }
    }
  } else {
    // A row without a value holds 0.0, as every table's do.
    for (std::size_t k = 0; k < bits.size(); ++k)
      if (bits[k] != 0xff)
        for (std::size_t r = 8 * k; r < std::min<uint64_t>(n, 8 * k + 8); ++r)
          if (((bits[k] >> (r & 7)) & 1u) == 0) values[r] = 0.0;
  }
  col.length = static_cast<int64_t>(n);
  col.validity = std::move(bits);
  col.buffer = std::make_shared<const std::vector<double>>(std::move(values));
  return type;
}

}  // namespace

std::string open_shared_folder(const char* path) {
  try {
    // Should Folder's constructor throw, the assignment never happens and g_folder keeps what it
    // held. The failure is returned as text and not thrown; an empty string means success.
    g_folder = std::make_unique<shared::Folder>(path);
  } catch (const std::exception& e) {
    return std::string("vorn worker: the shared folder (--shared-dir, VORN_SHARED_DIR): ") + e.what();
  }
  return {};
}

bool has_shared_folder() { return g_folder != nullptr; }

std::string no_shared_folder(std::string_view what) {
  return std::string(what) + " names files, which needs a worker started with a shared folder (--shared-dir DIR, or "
                             "VORN_SHARED_DIR); this one has none";
}

// Needs an open shared folder. The order of steps matters: lengths and dtypes come from the
// headers, the size is worked out from them, and the large buffers are allocated only after that
// size has passed.
columnar::Batch read_files_table(std::string_view files, int64_t room) {
  const std::vector<Described> list = read_list(files);
  // Every file opened and its header checked before any is read.
  std::vector<std::unique_ptr<shared::ColumnFile>> opened, masks;
  try {
    for (const Described& d : list) {
      opened.push_back(std::make_unique<shared::ColumnFile>(*g_folder, d.file));
      const shared::ColumnFile& f = *opened.back();
      // The first file sets the row count for the table; for the first column this compares the
      // file with itself.
      if (f.length() != opened.front()->length())
        refuse(d.file + " holds " + std::to_string(f.length()) + " values but " + list.front().file + " holds " +
               std::to_string(opened.front()->length()) + "; every column holds as many");
      if (d.has_texts && !is_codes(f.header().dtype))
        refuse(d.file + " holds dtype " + std::string(npy::descr(f.header().dtype)) +
               "; a text column's codes are '<i8' or '<i4'");
      // A null is pushed for each column, mask or not, so that masks[c], opened[c] and list[c] all
      // speak of the same column.
      masks.push_back(nullptr);
      if (!d.mask.empty()) {
        masks.back() = std::make_unique<shared::ColumnFile>(*g_folder, d.mask);
        if (masks.back()->header().dtype != npy::Dtype::bool8 || masks.back()->length() != f.length())
          refuse("mask " + d.mask + " must hold " + std::to_string(f.length()) + " values of dtype '|b1'");
      }
    }
  } catch (const InvalidArgument& e) {
    refuse(e.what());
  }
  const uint64_t n = opened.front()->length();
  uint64_t bytes = 0;
  for (const Described& d : list) {
    // Each column counts its doubles, its bitmap and a fixed 64 bytes, plus 8 bytes beyond the
    // length of each listed text. For 1000 rows that is 8000 and 125 bytes, each passed through
    // heap_block_bytes, and the 64.
    bytes += guard::heap_block_bytes(n * sizeof(double)) + guard::heap_block_bytes((n + 7) / 8) + 64;
    for (const std::string& t : d.texts) bytes += t.size() + 8;
  }
  // A negative room counts as 0. The first test holds a single column's values to the allocation
  // limit, even when the table as a whole would fit its room.
  if (n * sizeof(double) > guard::kMaxAllocationBytes || bytes > static_cast<uint64_t>(std::max<int64_t>(room, 0)))
    throw FilesTableTooLarge{bytes};
  // The columns read on the pool, one a task; the first refusal, in the
  // columns' order, is the table's.
  const std::size_t C = list.size();
  std::vector<columnar::Column> cols(C);
  std::vector<int64_t> types(C, 0);
  std::vector<std::exception_ptr> failed(C);
  // The work of all columns is charged in one go before any task starts.
  guard::charge(guard::saturating_product(n, C), columnar::kCellCopyWork);
  parallel::parallel_for(static_cast<int64_t>(C), [&](int64_t ci) {
    const auto c = static_cast<std::size_t>(ci);
    try {
      types[c] = read_column(list[c], *opened[c], masks[c].get(), cols[c]);
    } catch (...) {
      // Each task keeps its exception in its own slot, so tasks share no slot and need no lock.
      // Rethrowing from the first slot on makes the reported refusal the same however the tasks
      // were scheduled.
      failed[c] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  columnar::Batch out;
  out.n_rows = static_cast<int64_t>(n);
  for (std::size_t c = 0; c < C; ++c) {
    out.names.push_back(list[c].column);
    out.types.push_back(types[c]);
    out.columns.push_back(std::move(cols[c]));
  }
  return out;
}

namespace {

class PrefixFiles final : public query::ResultFiles {
 public:
  explicit PrefixFiles(std::string prefix) : prefix_(std::move(prefix)) {}
  // All files or none: written collects the names as they are finished, and on any exception those
  // files are removed before it is passed on.
  std::string write(const columnar::Batch& result) override {
    std::vector<std::string> written;
    try {
      return write_all(result, written);
    } catch (...) {
      for (const std::string& name : written) ::unlinkat(g_folder->fd(), name.c_str(), 0);
      throw;
    }
  }

 private:
  std::string prefix_;

  // The name is recorded only after the write has succeeded. A write refused because the name is
  // taken thus never puts somebody else's file on the list that write removes.
  void put(const std::string& name, npy::Dtype dtype, std::span<const double> values, std::vector<std::string>& written) {
    try {
      shared::write_column(*g_folder, name, dtype, values);
    } catch (const InvalidArgument& e) {
      refuse(e.what());
    }
    written.push_back(name);
  }

  std::string write_all(const columnar::Batch& result, std::vector<std::string>& written) {
    reply::Writer list(reply::kFrameCapBytes, reply::Escape::plan);
    list.open_array();
    const auto n = static_cast<std::size_t>(std::max<int64_t>(result.n_rows, 0));
    // One scratch buffer serves all columns and masks in turn; it is refilled only after put has
    // returned.
    std::vector<double> out;
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
      const columnar::Column& col = result.columns[c];
      const double* v = columnar::column_data(col);
      const int64_t type = c < result.types.size() ? result.types[c] : 3;
      guard::charge(n, columnar::kCellCopyWork);
      const auto missing = static_cast<std::size_t>(
          static_cast<int64_t>(n) - columnar::count_valid(col.validity, static_cast<int64_t>(n)));
      // When nothing is missing the bitmap is not consulted at all.
      const auto valid = [&](std::size_t r) { return missing == 0 || columnar::row_valid(col, static_cast<int64_t>(r)); };
      const std::string name = prefix_ + std::to_string(c) + ".npy";
      list.open_object().key("file").string(name);
      if (columnar::is_text(col)) {
        // The codes the rows hold, renumbered in the dictionary's (byte) order.
        const columnar::TextDictionary& dict = *col.texts;
        // Checked before the scratch is allocated; the saturating sums keep a huge count from
        // wrapping round to a small one that would pass.
        columnar::check_intermediate(guard::saturating_sum(guard::saturating_product(n, sizeof(double)),
                                                           guard::saturating_product(dict.size(), sizeof(int64_t))));
        huge_pages::assign_zeros(out, n);
        std::vector<int64_t> code_of(dict.size(), -1);
        // First pass: a 0 marks a dictionary entry some row uses, while -1 stays on unused ones.
        // The next loop replaces each mark with its final number. With dictionary a, b, c and rows
        // c, none, a, c the marks are 0, -1, 0, the numbers 0, -1, 1, the texts listed a, c, and
        // the codes written 1, -1, 0, 1.
        for (std::size_t r = 0; r < n; ++r)
          if (valid(r)) code_of[static_cast<std::size_t>(v[r])] = 0;
        int64_t next = 0;
        list.key("dtype").string("<i8").key("length").integer(static_cast<int64_t>(n)).key("texts").open_array();
        // An entry is visited once, so giving the number 0 to the first one cannot be mistaken for
        // a mark still to be replaced.
        for (std::size_t k = 0; k < code_of.size(); ++k)
          if (code_of[k] == 0) code_of[k] = next++, list.string(dict[k]);
        list.close_array();
        for (std::size_t r = 0; r < n; ++r)
          out[r] = valid(r) ? static_cast<double>(code_of[static_cast<std::size_t>(v[r])]) : -1.0;
        put(name, npy::Dtype::int64, out, written);
        list.close_object();
        continue;
      }
      // An int64 column whose values are all whole within Int64 is written
      // as one; any other number column as float64.
      bool whole = type == 2;
      for (std::size_t r = 0; whole && r < n; ++r)
        if (valid(r)) whole = v[r] >= -0x1p63 && v[r] < 0x1p63 && v[r] == std::trunc(v[r]);
      const npy::Dtype dtype = type == 1 ? npy::Dtype::bool8 : whole ? npy::Dtype::int64 : npy::Dtype::float64;
      list.key("dtype").string(npy::descr(dtype)).key("length").integer(static_cast<int64_t>(n));
      if (missing == 0) {
        // Every row holds a value: the column is written as it is held.
        put(name, dtype, std::span<const double>(v, n), written);
      } else {
        columnar::check_intermediate(guard::saturating_product(n, sizeof(double)));
        huge_pages::assign_zeros(out, n);
        // In a float64 file a missing row and a real NaN look alike, and in the others a missing
        // row looks like 0 or false; the mask file written next tells them apart.
        const double none = dtype == npy::Dtype::float64 ? std::nan("") : 0.0;
        for (std::size_t r = 0; r < n; ++r) out[r] = valid(r) ? v[r] : none;
        put(name, dtype, out, written);
        const std::string mask = prefix_ + std::to_string(c) + "_mask.npy";
        for (std::size_t r = 0; r < n; ++r) out[r] = valid(r) ? 0.0 : 1.0;
        put(mask, npy::Dtype::bool8, out, written);
        list.key("mask").string(mask);
      }
      list.close_object();
    }
    list.close_array();
    return list.take();
  }
};

}  // namespace

std::unique_ptr<query::ResultFiles> result_files(std::string prefix) {
  return std::make_unique<PrefixFiles>(std::move(prefix));
}

namespace {

template <class T>
std::span<const unsigned char> bytes_of(const T* p, std::size_t n) {
  // A view and not a copy: it holds only while the memory at p does.
  return {reinterpret_cast<const unsigned char*>(p), n * sizeof(T)};
}

bool all_finite(const double* x, std::size_t n) {
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) finite &= num::finite(x[i]);
  return finite;
}

// A matrix's row length when every row has it, else none (a ragged one).
template <class Row>
std::optional<std::size_t> row_length(const std::vector<Row>& rows) {
  // With no rows the loop never runs, so front() is not called on an empty vector, and the length
  // returned is 0.
  for (const Row& row : rows)
    if (row.size() != rows.front().size()) return std::nullopt;
  return rows.empty() ? 0 : rows.front().size();
}

// An array's bytes, its blocks one after another, as chunks of at most
// guard::kLookBytes with a look at the backstop before each: a long block's
// own bytes, short ones gathered into one buffer.
class Chunks {
 public:
  Chunks(std::size_t blocks, std::function<std::span<const unsigned char>(std::size_t)> block)
      : blocks_(blocks), block_(std::move(block)) {}

  // An empty span means the end. A chunk stays valid only until the next call, which may overwrite
  // buffer_ or have the block function refill its own storage. With a limit of 100 bytes and rows
  // of 60, the first chunk is 60 + 40 and the second 20 + 60 + 20.
  std::span<const unsigned char> next() {
    guard::check_cpu_backstop_now();
    std::size_t used = 0;
    while (used < guard::kLookBytes) {
      if (rest_.empty()) {
        if (at_ == blocks_) break;
        rest_ = block_(at_++);
        continue;
      }
      const std::size_t take = std::min(rest_.size(), guard::kLookBytes - used);
      // A full chunk from one block is handed out without copying, but only when nothing has been
      // gathered yet; otherwise the bytes must follow those already in buffer_ to keep their
      // order.
      if (used == 0 && take == guard::kLookBytes) {
        const std::span<const unsigned char> chunk = rest_.first(take);
        rest_ = rest_.subspan(take);
        return chunk;
      }
      // Allocated on first need, so an array served wholly from long blocks never pays for it.
      if (buffer_.empty()) buffer_.resize(guard::kLookBytes);
      std::memcpy(buffer_.data() + used, rest_.data(), take);
      rest_ = rest_.subspan(take);
      used += take;
    }
    return {buffer_.data(), used};
  }

 private:
  std::size_t blocks_;
  std::function<std::span<const unsigned char>(std::size_t)> block_;
  std::size_t at_ = 0;
  std::span<const unsigned char> rest_;  // of the block last taken
  std::vector<unsigned char> buffer_;
};

// A list or matrix of numbers as the file holds it.
struct Array {
  npy::Dtype dtype = npy::Dtype::float64;
  std::vector<uint64_t> shape;
  std::size_t blocks = 0;
  // Borrows the result's memory, and for bools the caller's buffer too, so both must outlive the
  // last chunk taken from it.
  std::function<std::span<const unsigned char>(std::size_t)> block;
};

// A list is a single block. False for a double list holding a non-finite value, in which case a is
// left untouched.
template <class T>
bool list_array(npy::Dtype dtype, const T* x, std::size_t n, Array& a) {
  if constexpr (std::is_same_v<T, double>)
    if (!all_finite(x, n)) return false;
  a = {dtype, {n}, 1, [x, n](std::size_t) { return bytes_of(x, n); }};
  return true;
}

template <class T>
bool matrix_array(npy::Dtype dtype, const std::vector<std::vector<T>>& rows, Array& a) {
  const std::optional<std::size_t> cols = row_length(rows);
  // The cheap tests come before the scan of the values. The count is the whole matrix's: 256 by
  // 256 is 65536 values and qualifies, 255 by 257 is 65535 and stays text. An empty or ragged
  // matrix also stays text.
  if (!cols || guard::saturating_product(rows.size(), *cols) < kResultFileValues) return false;
  if constexpr (std::is_same_v<T, double>)
    for (const std::vector<T>& row : rows)
      if (!all_finite(row.data(), row.size())) return false;
  // One block a row, served in row order, gives the C order the two-part shape describes.
  a = {dtype, {rows.size(), *cols}, rows.size(),
       [&rows](std::size_t r) { return bytes_of(rows[r].data(), rows[r].size()); }};
  return true;
}

// The array a result of wire type type is written as; false where it stays text.
bool array_of(const codec::WireType& type, const void* value, Array& a, std::vector<unsigned char>& bools) {
  using Uncleared = uncleared::Vector<double>;
  // Types are told apart by the address of their descriptor, and that match is what makes each
  // cast of value below right. A new branch must cast to exactly the type its descriptor stands
  // for.
  if (&type == &codec::kFloat64List || &type == codec::wire_type<Uncleared>()) {
    const std::span<const double> x = &type == &codec::kFloat64List
                                          ? std::span<const double>(*static_cast<const std::vector<double>*>(value))
                                          : std::span<const double>(*static_cast<const Uncleared*>(value));
    return x.size() >= kResultFileValues && list_array(npy::Dtype::float64, x.data(), x.size(), a);
  }
  if (&type == &codec::kInt64List) {
    const auto& x = *static_cast<const std::vector<int64_t>*>(value);
    return x.size() >= kResultFileValues && list_array(npy::Dtype::int64, x.data(), x.size(), a);
  }
  if (&type == &codec::kBoolList) {
    // One byte a value, a chunk at a time.
    const auto& x = *static_cast<const std::vector<bool>*>(value);
    if (x.size() < kResultFileValues) return false;
    const std::size_t step = guard::kLookBytes;
    bools.resize(std::min(x.size(), step));
    // vector<bool> has no byte for each value to point at, so each block is unpacked into bools,
    // overwriting the one before. With a step of 100, 250 values make (250 + 99) / 100 = 3 blocks
    // of 100, 100 and 50.
    a = {npy::Dtype::bool8, {x.size()}, (x.size() + step - 1) / step, [&x, &bools, step](std::size_t p) {
           const std::size_t from = p * step, m = std::min(step, x.size() - from);
           for (std::size_t i = 0; i < m; ++i) bools[i] = x[from + i] ? 1 : 0;
           return std::span<const unsigned char>(bools.data(), m);
         }};
    return true;
  }
  if (&type == &codec::kFloat64Matrix)
    return matrix_array(npy::Dtype::float64, *static_cast<const std::vector<std::vector<double>>*>(value), a);
  if (&type == &codec::kInt64Matrix)
    return matrix_array(npy::Dtype::int64, *static_cast<const std::vector<std::vector<int64_t>>*>(value), a);
  return false;
}

}  // namespace

// A name that cannot be used is refused at construction, before there is a result to write. A call
// has one result, hence the fixed 0 in its file name.
CallResultFile::CallResultFile(std::string_view prefix) : name_(std::string(prefix) + "0.npy") {
  if (!has_shared_folder()) refuse_invalid(no_shared_folder("library_execute's result_files"));
  try {
    shared::check_new_file(*g_folder, name_);
  } catch (const InvalidArgument& e) {
    refuse_invalid("library_execute's result_files '" + reply::quoted_text(prefix) + "': " + e.what());
  }
}

std::string CallResultFile::write(const codec::WireType& type, const void* value) {
  Array a;
  std::vector<unsigned char> bools;
  // An empty string tells the caller that no file was written and the result is to be answered as
  // text.
  if (!array_of(type, value, a, bools)) return {};
  Chunks chunks(a.blocks, a.block);
  // shape, chunks and bools all live in this frame, and value belongs to the caller, so everything
  // the callback reads is alive until write_array returns.
  shared::write_array(*g_folder, name_, a.dtype, a.shape, [&] { return chunks.next(); });
  // Covers only the look after the write: by then the file under name_ is the one just written, so
  // removing it cannot take away another's.
  try {
    // Writing charges nothing: the backstop looks once more after it.
    guard::check_cpu_backstop_now();
  } catch (...) {
    ::unlinkat(g_folder->fd(), name_.c_str(), 0);
    throw;
  }
  reply::Writer w;
  w.open_object().key("file").string(name_).key("dtype").string(npy::descr(a.dtype)).key("shape").open_array();
  // One number for a list, rows and then columns for a matrix.
  for (uint64_t d : a.shape) w.uinteger(d);
  w.close_array().close_object();
  return w.take();
}

}  // namespace vorn::worker
