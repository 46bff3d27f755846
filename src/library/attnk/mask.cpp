// Module attnk.mask: additive attention masks on flat row-major Float64
// lists, row i a query and column j a key. 0.0 attends, -1e9 masks (the
// sliding window writes -2e9 for future keys, the sum of its two penalties);
// any non-zero value counts as masked, and masks combine by addition.
//
// The builders answer their own size statuses first (at most 2^20 rows or
// columns and 2^26 cells, tested by division); a mask that passes them but
// could not fit one reply is then refused as result_too_large before it is
// built. Positions are compared as Float64, so no offset can overflow.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "library/attnk/detail/common.h"

namespace vorn::lib::attnk::mask {

using Floats = std::vector<double>;

struct MaskSpec {
  Floats mask;
  int64_t rows = 0, cols = 0, masked_count = 0, status = 0;
};
VORN_RECORD(MaskSpec, mask, rows, cols, masked_count, status)

struct MaskConvention {
  double causal_value = 0.0, effective_value = 0.0, supplied_value = 0.0;
  bool agree = false;
};
VORN_RECORD(MaskConvention, causal_value, effective_value, supplied_value, agree)

namespace {

constexpr double kMasked = -1e9;
constexpr int64_t kMaxCells = int64_t{1} << 26;

// Refuses a mask of cells values whose record could not fit one reply: the
// values at "0.0" and the four counts at one digit each.
void check_mask_reply(uint64_t cells) {
  guard::check_result_text(guard::least_record_text(
      8, 5, guard::saturating_sum(guard::least_list_text(cells, guard::kLeastFloatText), 4 * guard::kLeastIntText)));
}

MaskSpec refused(int64_t code) { return MaskSpec{{}, 0, 0, 0, code}; }

// The size rules of the causal, sliding-window and padding builders; 0 passes.
int64_t size_status(int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) return status::empty_dimension;
  if (rows > kMaxSeq || cols > kMaxSeq || kMaxCells / rows < cols) return status::dimension_too_large;
  return 0;
}

// Builds rows x cols cells row by row from cell(i, j), refusing first a mask
// whose text could not fit one reply.
template <class Cell>
MaskSpec build(int64_t rows, int64_t cols, Cell cell) {
  check_mask_reply(static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols));
  MaskSpec r{Floats(static_cast<std::size_t>(rows * cols)), rows, cols, 0, status::ok};
  std::size_t at = 0;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j) {
      const double v = cell(i, j);
      r.mask[at++] = v;
      if (v != 0.0) ++r.masked_count;
    }
  reply::check_record_reply(r, r.mask);
  return r;
}

double future(int64_t i, int64_t j, int64_t offset) {
  return static_cast<double>(j) > static_cast<double>(i) + static_cast<double>(offset) ? kMasked : 0.0;
}

}  // namespace

// Compares, for one (query, key) position pair, the causal mask value with the value a caller
// supplies: the causal value is -1e9 when the key lies after the query (query_pos < key_pos) and
// 0.0 otherwise; the effective value is -1e9 for a future key and the supplied value otherwise.
// Returns: a record: causal_value, effective_value, supplied_value (echoed) and agree (causal ==
// effective, so a visible key agrees only with a supplied 0.0).
MaskConvention mask_convention_agreement(double query_pos, double key_pos, double supplied_value) {
  const bool ahead = query_pos < key_pos;
  const double causal = ahead ? kMasked : 0.0;
  const double effective = ahead ? kMasked : supplied_value;
  return MaskConvention{causal, effective, supplied_value, causal == effective};
}

// Additive causal mask, row i a query and column j a key: 0.0 where j <= i + offset and -1e9 for
// the future keys beyond (offset >= 0, such as the length of a cached prefix). At most 2^20 rows or
// columns and 2^26 cells; a mask that could not fit one reply is refused.
// Returns: a record: mask (flat row-major rows x cols), rows, cols, masked_count (cells not 0.0)
// and status (360 ok; 361 empty_dimension for a size below 1 or a negative offset, 366
// dimension_too_large past the limits, with an empty mask and zero counts; codes: see the attention
// status table).
MaskSpec mask_causal_flat(int64_t rows, int64_t cols, int64_t offset) {
  if (const int64_t code = size_status(rows, cols)) return refused(code);
  if (offset < 0) return refused(status::empty_dimension);
  return build(rows, cols, [offset](int64_t i, int64_t j) { return future(i, j, offset); });
}

// Additive causal sliding-window mask: with p = i + offset, a key j attends when p - window <= j <=
// p (0.0); a key before the window gets -1e9 and a future key -2e9 (the causal and window penalties
// added). A window below 1 gives the plain causal mask of `attnk.mask.mask_causal_flat`. Same size
// limits and refusals.
// Returns: a record: mask (flat row-major rows x cols), rows, cols, masked_count (cells not 0.0)
// and status (360 ok; 361 for a size below 1 or a negative offset, 366 past the limits; codes: see
// the attention status table).
MaskSpec mask_sliding_window_flat(int64_t rows, int64_t cols, int64_t window, int64_t offset) {
  if (const int64_t code = size_status(rows, cols)) return refused(code);
  if (offset < 0) return refused(status::empty_dimension);
  if (window < 1) return build(rows, cols, [offset](int64_t i, int64_t j) { return future(i, j, offset); });
  const auto w = static_cast<double>(window);
  return build(rows, cols, [offset, w](int64_t i, int64_t j) {
    const double p = static_cast<double>(i) + static_cast<double>(offset);
    const double dj = static_cast<double>(j) - p;
    const double c = static_cast<double>(j) > p ? kMasked : 0.0;
    const double win = dj > 0.0 || dj < -w ? kMasked : 0.0;
    return c + win;
  });
}

// Additive key-padding mask: every row attends to the first valid_len keys (0.0) and masks the rest
// (-1e9). Same size limits as `attnk.mask.mask_causal_flat`.
// Returns: a record: mask (flat row-major rows x cols), rows, cols, masked_count and status (360
// ok; 361 or 366 for the sizes, 364 length_mismatch for valid_len below 0 or above cols; codes: see
// the attention status table).
MaskSpec mask_padding_flat(int64_t valid_len, int64_t rows, int64_t cols) {
  if (const int64_t code = size_status(rows, cols)) return refused(code);
  if (valid_len < 0 || valid_len > cols) return refused(status::length_mismatch);
  return build(rows, cols, [valid_len](int64_t, int64_t j) { return j < valid_len ? 0.0 : kMasked; });
}

// Additive block-diagonal mask of a packed batch of total positions, the sequences given by
// cumulative offsets cu_seqlens (cu[0] = 0, cu[batch] = total, non-decreasing): a position attends
// only to positions of its own sequence (0.0), others get -1e9; with causal true, also only to
// earlier or equal positions. Positions outside every sequence are fully masked. total at most 2^13
// (2^26 cells).
// Returns: a record: mask (flat row-major total x total), rows and cols (total), masked_count and
// status (360 ok; 361 for total below 1, 366 past the limit, 368 bad_cu_seqlens for bad offsets or
// batch; codes: see the attention status table).
MaskSpec mask_block_diagonal_flat(const std::vector<int64_t>& cu_seqlens, int64_t batch, int64_t total,
                                  bool causal) {
  if (total < 1) return refused(status::empty_dimension);
  if (total > kMaxSeq || kMaxCells / total < total) return refused(status::dimension_too_large);
  if (batch < 1 || cu_seqlens.size() < static_cast<uint64_t>(batch) + 1) return refused(status::bad_cu_seqlens);
  if (cu_seqlens[0] != 0 || cu_seqlens[static_cast<std::size_t>(batch)] != total)
    return refused(status::bad_cu_seqlens);
  std::vector<int64_t> segment(static_cast<std::size_t>(total), -1);
  for (int64_t b = 0; b < batch; ++b) {
    const int64_t s = cu_seqlens[static_cast<std::size_t>(b)], e = cu_seqlens[static_cast<std::size_t>(b) + 1];
    if (s < 0 || e < s || e > total) return refused(status::bad_cu_seqlens);
    for (int64_t p = s; p < e; ++p) segment[static_cast<std::size_t>(p)] = b;
  }
  return build(total, total, [&segment, causal](int64_t i, int64_t j) {
    const int64_t si = segment[static_cast<std::size_t>(i)];
    const bool attend = si >= 0 && si == segment[static_cast<std::size_t>(j)] && (!causal || i >= j);
    return attend ? 0.0 : kMasked;
  });
}

// Combines two additive masks by adding them element by element over the first `length` values (so
// both penalties count).
// Returns: a record: mask (the sums), rows (length), cols (1), masked_count (sums not 0.0) and
// status (360 ok; 361 for length below 1, 364 length_mismatch when a list is shorter; codes: see
// the attention status table).
MaskSpec mask_combine_flat(const Floats& mask_a, const Floats& mask_b, int64_t length) {
  if (length < 1) return refused(status::empty_dimension);
  if (mask_a.size() < static_cast<uint64_t>(length) || mask_b.size() < static_cast<uint64_t>(length))
    return refused(status::length_mismatch);
  check_mask_reply(static_cast<uint64_t>(length));
  MaskSpec r{Floats(static_cast<std::size_t>(length)), length, 1, 0, status::ok};
  for (std::size_t i = 0; i < r.mask.size(); ++i) {
    r.mask[i] = mask_a[i] + mask_b[i];
    if (r.mask[i] != 0.0) ++r.masked_count;
  }
  reply::check_record_reply(r, r.mask);
  return r;
}

// Counts the rows of a flat row-major rows x cols additive mask in which every cell is non-zero (no
// key attends; such a row gives zero output in the attention passes).
// Refused: rows or cols below 1, more than 2^26 cells, or a list shorter than rows * cols.
// Returns: the number of fully masked rows.
int64_t mask_row_fully_masked(const Floats& mask, int64_t rows, int64_t cols) {
  if (rows < 1) fail("rows must be positive, got " + num::format_int(rows));
  if (cols < 1) fail("cols must be positive, got " + num::format_int(cols));
  if (rows > kMaxCells || kMaxCells / rows < cols) {
    fail("rows * cols is past 2^26 cells: rows = " + num::format_int(rows) + ", cols = " + num::format_int(cols));
  }
  if (mask.size() < static_cast<uint64_t>(rows * cols)) {
    fail("mask has " + std::to_string(mask.size()) + " values, rows * cols = " + num::format_int(rows * cols));
  }
  int64_t count = 0;
  for (int64_t i = 0; i < rows; ++i) {
    const double* row = mask.data() + i * cols;
    int64_t j = 0;
    while (j < cols && row[j] != 0.0) ++j;
    if (j == cols) ++count;
  }
  return count;
}

const Module& module() {
  static const Module m{"attnk.mask",
                        {
                            fn("mask_convention_agreement", &mask_convention_agreement),
                            fn("mask_causal_flat", &mask_causal_flat),
                            fn("mask_sliding_window_flat", &mask_sliding_window_flat),
                            fn("mask_padding_flat", &mask_padding_flat),
                            fn("mask_block_diagonal_flat", &mask_block_diagonal_flat),
                            fn("mask_combine_flat", &mask_combine_flat),
                            fn("mask_row_fully_masked", &mask_row_fully_masked),
                        }};
  return m;
}

}  // namespace vorn::lib::attnk::mask
