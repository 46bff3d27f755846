// A batch of one Float64 column "k" of the values v, a value valid where ok
// holds 1 (every one where ok is empty), for the query engine's unit tests.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "columnar/columnar.h"

namespace vorn::test {

inline columnar::Batch one_column(std::vector<double> v, std::vector<uint8_t> ok = {}) {
  if (ok.empty()) ok.assign(v.size(), 1);
  columnar::Batch b;
  b.n_rows = static_cast<int64_t>(v.size());
  b.names = {"k"};
  b.types = {0};
  b.columns = {columnar::column_from_values(std::move(v), ok)};
  return b;
}

}  // namespace vorn::test
