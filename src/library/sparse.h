// The coordinate-list sparse matrix of module sparse, whose wire form the
// sparse-numerics modules of another build share:
//   {"__corvane_struct":"SparseMatrixCOO","v":[[<entry>,...],<rows>,<cols>]}
//   entry {"__corvane_struct":"COOEntry","v":[<row>,<col>,<value>]}
// codec::encode(matrix) and codec::decode<SparseMatrixCOO>(token) are its
// encoder and decoder (field counts checked, a non-finite value refused).
//
// Element (i, j) is the sum of the values of all entries at (i, j). Entries
// are never sorted or merged, may repeat a position or hold 0, and nothing
// ties their indices to rows and cols.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::sparse {

struct COOEntry {
  int64_t row = 0;
  int64_t col = 0;
  double value = 0;  // finite in every decoded or answered record
};
VORN_RECORD(COOEntry, row, col, value)

struct SparseMatrixCOO {
  std::vector<COOEntry> entries;  // in the order they were produced
  int64_t rows = 0;
  int64_t cols = 0;
};
VORN_RECORD(SparseMatrixCOO, entries, rows, cols)

}  // namespace vorn::lib::sparse
