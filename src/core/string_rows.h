// Rows of strings held in one buffer: what a function that only reads rows
// of strings takes in place of std::vector<std::vector<std::string>>. The
// wire form is the same List[List[String]]; decoding it makes three blocks
// in all instead of one a row (and one a long string), so that millions of
// short rows cost their text's reading, not as many allocations and the
// pages they fault in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::codec {

class StringRows {
 public:
  // One row: its strings, as views into the rows' buffer.
  class Row {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::string_view operator[](std::size_t k) const { return rows_->string(first_ + k); }

   private:
    friend class StringRows;
    Row(const StringRows* rows, std::size_t first, std::size_t count) : rows_(rows), first_(first), count_(count) {}
    const StringRows* rows_;
    std::size_t first_, count_;
  };

  std::size_t size() const { return row_ends_.size(); }
  bool empty() const { return row_ends_.empty(); }
  Row operator[](std::size_t r) const {
    const std::size_t first = r ? row_ends_[r - 1] : 0;
    return Row(this, first, row_ends_[r] - first);
  }
  // String k of all rows, in order.
  std::string_view string(std::size_t k) const {
    const std::size_t from = k ? ends_[k - 1] : 0;
    return std::string_view(bytes_.data() + from, ends_[k] - from);
  }
  std::size_t strings() const { return ends_.size(); }
  // The strings' bytes in all.
  std::size_t text_bytes() const { return bytes_.size(); }

  // Building: a string's bytes appended to bytes(), then ended; a row ended
  // after its strings. Offsets are 32-bit: a request's text (a frame) is
  // shorter than 4 GiB, and so is what it decodes to.
  std::string& bytes() { return bytes_; }
  void append(std::string_view s) { bytes_.append(s); }
  void end_string() { ends_.push_back(offset(bytes_.size())); }
  void end_row() { row_ends_.push_back(offset(ends_.size())); }
  void reserve(std::size_t rows, std::size_t strings) {
    row_ends_.reserve(rows);
    ends_.reserve(strings);
  }
  void clear() {
    bytes_.clear();
    ends_.clear();
    row_ends_.clear();
  }

 private:
  static uint32_t offset(std::size_t n) {
    if (n > UINT32_MAX) throw std::length_error("rows of strings past 4 GiB");
    return static_cast<uint32_t>(n);
  }
  std::string bytes_;
  std::vector<uint32_t> ends_;      // each string's end in bytes_
  std::vector<uint32_t> row_ends_;  // each row's end in ends_
};

}  // namespace vorn::codec
