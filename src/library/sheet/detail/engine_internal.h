// Routines the engine's own files share (not for the built-in functions).
#pragma once
#include <cstdint>

#include "library/sheet/builtins.h"

namespace vorn::lib::sheet::engine {

// Appends n empty elements to array_store for an array filled in place and
// answers its start; -1 when the store has no room (kMaxArrayStore).
int64_t store_open(RecalcContext& ctx, int64_t n);
// The array value over rows x cols elements from start.
CellValue store_array(int64_t start, int64_t rows, int64_t cols);

// Opens an array of n elements built in place: charges n (after refusing
// more than kMaxArrayElements when size_checked) and appends n empty
// elements. On refusal *fail holds "ARRAY_TOO_LARGE" or "BUDGET".
bool open_array(RecalcContext& ctx, int64_t n, bool size_checked, int64_t& start, CellValue& fail);

// Sheet and corners of a reference node for the cell pos: false when the
// sheet is negative or the corners leave the grid.
struct RefCorners {
  int64_t sheet = 0, row1 = 0, col1 = 0, row2 = 0, col2 = 0;
};
bool ref_corners(const FNode& node, const CellPos& pos, RefCorners& out);

// The value of node x at the given depth below the formula root.
CellValue eval_node(Frame& f, int64_t x, int64_t depth);
CellValue eval_call(Frame& f, int64_t x, int64_t depth);
CellValue eval_binary(Frame& f, int64_t op, const CellValue& left, const CellValue& right);
CellValue apply_operator(Frame& f, int64_t op, const CellValue& left, const CellValue& right);
CellValue unary_op(Frame& f, int64_t op, const CellValue& v);
bool lifts_argument(int64_t fid, int64_t p);

}  // namespace vorn::lib::sheet::engine
