// data.dataframe: a data frame record built from named Float64 columns.
// Names and value columns are paired by position; surplus names or columns
// are dropped, and columns of unequal length are kept as they are (row_count
// is the first column's length).
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::data::dataframe {

struct Column {
  std::string name;
  std::vector<double> values;
  int64_t count = 0;
};
VORN_RECORD(Column, name, values, count)

struct DataFrame {
  std::vector<Column> columns;
  int64_t column_count = 0;
  int64_t row_count = 0;
  std::vector<std::string> names;
};
VORN_RECORD(DataFrame, columns, column_count, row_count, names)

// Builds a data-frame record from names and Float64 columns paired by position; surplus names or
// columns are dropped, and columns of unequal length are kept as they are.
// Returns: a DataFrame: columns (each with name, values and count, its length), column_count,
// row_count (the first column's length, 0 with no columns) and names in column order.
DataFrame df_from_columns(const std::vector<std::string>& names, const std::vector<std::vector<double>>& data) {
  DataFrame df;
  const std::size_t k = names.size() < data.size() ? names.size() : data.size();
  // Each name is written twice, in its quotes: in its column's record (with
  // the values at "0.0" and the count at one digit) and in the names.
  uint64_t column_texts = 0, name_texts = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const uint64_t name = guard::saturating_sum(names[i].size(), 2);
    const uint64_t values = guard::least_list_text(data[i].size(), guard::kLeastFloatText);
    const uint64_t fields = guard::saturating_sum(name, guard::saturating_sum(values, guard::kLeastIntText));
    column_texts = guard::saturating_sum(column_texts, guard::least_record_text(6, 3, fields));
    name_texts = guard::saturating_sum(name_texts, name);
  }
  const uint64_t fields = guard::saturating_sum(guard::least_list_of_texts(k, column_texts),
                                                guard::least_list_of_texts(k, name_texts));
  guard::check_result_text(guard::least_record_text(9, 4, guard::saturating_sum(fields, 2 * guard::kLeastIntText)));
  df.columns.reserve(k);
  df.names.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    df.columns.push_back({names[i], data[i], static_cast<int64_t>(data[i].size())});
    df.names.push_back(names[i]);
  }
  df.column_count = static_cast<int64_t>(k);
  df.row_count = k ? df.columns[0].count : 0;
  return df;
}

const Module& module() {
  static const Module m{"data.dataframe", {
      fn("df_from_columns", &df_from_columns),
  }};
  return m;
}

}  // namespace vorn::lib::data::dataframe
