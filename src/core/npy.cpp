/*
 * Checks and builds the header of a .npy file that holds a column. parse_header tests the fixed
 * prefix first, then lets DictReader walk the dict text with one forward cursor and fill in dtype
 * and length, and last compares the end of the array with the file size. Problems travel as text:
 * an empty string means success, and a non-empty one is passed up and becomes Parsed::refusal.
 * header_1_0 goes the other way and lays out a version 1.0 header whose total size is a multiple
 * of 64.
 */
#include "core/npy.h"

#include <bit>
#include <cctype>

#include "core/utf8.h"

namespace vorn::npy {

std::size_t item_size(Dtype dtype) {
  switch (dtype) {
    case Dtype::float64:
    case Dtype::int64:
      return 8;
    case Dtype::int32:
      return 4;
    case Dtype::bool8:
      return 1;
  }
  // Reached for a value outside the enumerators. It has to be nonzero, because parse_header
  // divides by this size.
  return 1;
}

// Each text here must also be accepted by known_descr, or a header built by header_1_0 would not
// read back.
std::string_view descr(Dtype dtype) {
  switch (dtype) {
    case Dtype::float64:
      return "<f8";
    case Dtype::int64:
      return "<i8";
    case Dtype::int32:
      return "<i4";
    case Dtype::bool8:
      return "|b1";
  }
  return "";
}

namespace {

// The hex escape ends at N, which is no hex digit, so the literal is six bytes long.
constexpr std::string_view kMagic = "\x93NUMPY";

// Header text quoted in a refusal: printable ASCII as it is, every other
// byte as \xNN, at most 40 bytes.
std::string quoted(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The backslash is escaped too, as \x5c, so a \x in the result can be told from the same
    // characters in the input.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (s.size() > 40) out += "...";
  return out;
}

// '=' means the machine's own byte order, so it matches the little-endian types on a little-endian
// machine alone. One-byte bools have no byte order, hence the three spellings. dtype is left as it
// was when the result is false.
bool known_descr(std::string_view d, Dtype& dtype) {
  constexpr bool little = std::endian::native == std::endian::little;
  if (d == "<f8" || (little && d == "=f8")) {
    dtype = Dtype::float64;
  } else if (d == "<i8" || (little && d == "=i8")) {
    dtype = Dtype::int64;
  } else if (d == "<i4" || (little && d == "=i4")) {
    dtype = Dtype::int32;
  } else if (d == "|b1" || d == "=b1" || d == "<b1") {
    dtype = Dtype::bool8;
  } else {
    return false;
  }
  return true;
}

// The dict literal of a header; offsets in refusals count from the file's
// first byte (base is the text's).
class DictReader {
 public:
  DictReader(std::string_view text, uint64_t base) : t_(text), base_(base) {}

  // Returns an empty string on success, else the refusal. Keys may come in any order, but each
  // must appear exactly once. header may be partly filled when a later key is refused.
  std::string read(Header& header) {
    skip_space();
    if (!take('{')) return at("is not a dict literal ('{' expected)");
    bool seen[3] = {false, false, false};
    for (;;) {
      skip_space();
      if (take('}')) break;
      // string_literal moves the cursor past the key, so its start is kept for refusals that are
      // about the key itself.
      std::size_t key_at = p_;
      std::string_view key;
      if (!string_literal(key)) return at("is not a key string");
      int which = key == "descr" ? 0 : key == "fortran_order" ? 1 : key == "shape" ? 2 : -1;
      if (which < 0) return at_pos(key_at, "unknown key '" + quoted(key) + "'");
      if (seen[which]) return at_pos(key_at, "key '" + std::string(key) + "' given twice");
      seen[which] = true;
      skip_space();
      if (!take(':')) return at("has no ':' after key '" + std::string(key) + "'");
      skip_space();
      std::string refusal = which == 0 ? read_descr(header) : which == 1 ? read_fortran_order() : read_shape(header);
      if (!refusal.empty()) return refusal;
      skip_space();
      // Going back to the top lets a '}' follow the comma, as in the trailing ", }" that
      // header_1_0 writes.
      if (take(',')) continue;
      skip_space();
      if (take('}')) break;
      return at("has no ',' or '}' after the value of '" + std::string(key) + "'");
    }
    // The padding spaces and the final newline are consumed here, so any byte left over is foreign
    // text.
    skip_space();
    if (p_ != t_.size()) return at("has text after the dict's '}'");
    static const char* names[3] = {"descr", "fortran_order", "shape"};
    for (int k = 0; k < 3; ++k)
      if (!seen[k]) return std::string("has no '") + names[k] + "' key";
    return {};
  }

 private:
  std::string_view t_;
  uint64_t base_;
  // The cursor, an index into t_ that stays at or below its size. The helpers step it forward past
  // what they accept.
  std::size_t p_ = 0;

  std::string at_pos(std::size_t pos, const std::string& what) const {
    return what + " at byte " + std::to_string(base_ + pos);
  }
  std::string at(const std::string& what) const {
    if (p_ >= t_.size()) return what + " at its end, byte " + std::to_string(base_ + p_);
    return "'" + quoted(t_.substr(p_, 1)) + "' " + what + " at byte " + std::to_string(base_ + p_);
  }
  void skip_space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\f'))
      ++p_;
  }
  bool take(char c) {
    if (p_ >= t_.size() || t_[p_] != c) return false;
    ++p_;
    return true;
  }
  // A quoted string without escapes.
  bool string_literal(std::string_view& out) {
    // The cursor moves on success alone, so at() can still name the offending byte after a
    // failure. A backslash or newline stops the scan and fails the match, which means the view
    // returned is the literal's exact content.
    if (p_ >= t_.size() || (t_[p_] != '\'' && t_[p_] != '"')) return false;
    char q = t_[p_];
    std::size_t start = p_ + 1, e = start;
    while (e < t_.size() && t_[e] != q && t_[e] != '\\' && t_[e] != '\n') ++e;
    if (e >= t_.size() || t_[e] != q) return false;
    out = t_.substr(start, e - start);
    p_ = e + 1;
    return true;
  }
  std::string_view word() {
    std::size_t s = p_;
    while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_')) ++p_;
    return t_.substr(s, p_ - s);
  }

  std::string read_descr(Header& header) {
    std::size_t start = p_;
    std::string_view d;
    if (!string_literal(d)) return at("is not a dtype string (descr)");
    if (!known_descr(d, header.dtype))
      return at_pos(start, "descr '" + quoted(d) + "' is not one of '<f8', '<i8', '<i4', '|b1'");
    return {};
  }

  // The value is checked and then dropped: read_shape takes one dimension alone, where both orders
  // give the same bytes.
  std::string read_fortran_order() {
    std::size_t start = p_;
    std::string_view w = word();
    if (w != "False" && w != "True") {
      // Back to the start of the word, so that at() quotes its first byte and not the one after
      // it.
      p_ = start;
      return at("is not True or False (fortran_order)");
    }
    return {};
  }

  std::string read_shape(Header& header) {
    std::size_t start = p_;
    if (!take('(')) return at("is not a tuple (shape)");
    // Quote the whole tuple in a refusal.
    std::size_t close = t_.find(')', p_);
    auto shape_text = [&] {
      return quoted(close == std::string_view::npos ? t_.substr(start) : t_.substr(start, close + 1 - start));
    };
    int dims = 0;
    bool trailing_comma = false;
    uint64_t n = 0;
    for (;;) {
      skip_space();
      if (take(')')) break;
      // After the first length another needs a comma before it: "(3 4)" is refused at the 4. A
      // doubled comma gets past this test and fails below for want of digits.
      if (dims > 0 && !trailing_comma) return at("is not ',' or ')' in shape " + shape_text());
      std::size_t num_at = p_;
      bool negative = take('-');
      if (negative) skip_space();
      std::size_t digits_at = p_;
      uint64_t v = 0;
      bool too_large = false;
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') {
        unsigned d = static_cast<unsigned>(t_[p_] - '0');
        // Tests whether v * 10 + d would wrap before computing it. With v at 1844674407370955161,
        // a 5 still fits and a 6 does not. Once too large, v is frozen while the remaining digits
        // are consumed.
        if (v > (UINT64_MAX - d) / 10) too_large = true;
        v = too_large ? v : v * 10 + d;
        ++p_;
      }
      if (p_ == digits_at) return at("is not a length in shape " + shape_text());
      // A lone 0 passes, so (0,) is a valid empty column.
      if (p_ - digits_at > 1 && t_[digits_at] == '0')
        return at_pos(num_at, "shape " + shape_text() + " has a leading zero");
      if (negative) return at_pos(start, "shape " + shape_text() + " has a negative length");
      if (too_large) return at_pos(start, "shape " + shape_text() + " has a length past 2^64");
      n = v;
      ++dims;
      skip_space();
      trailing_comma = take(',');
    }
    if (dims == 0) return at_pos(start, "shape () is 0-D; a column file holds a 1-D array");
    if (dims > 1)
      return at_pos(start, "shape " + shape_text() + " has " + std::to_string(dims) +
                               " dimensions; a column file holds a 1-D array");
    // In Python (5) is just the number 5; the comma is what makes a tuple.
    if (!trailing_comma) return at_pos(start, "shape " + shape_text() + " is not a tuple (write (n,))");
    header.length = n;
    return {};
  }
};

}  // namespace

// The checks run in file order, and each relies on those before it: no byte of head is read until
// its size has been tested.
Parsed parse_header(std::string_view name, std::string_view head, uint64_t file_size) {
  Parsed out;
  const std::string who(name);
  // Returns a copy of out, whose header may already hold a dtype or length; callers must look at
  // ok() first.
  auto refuse = [&](const std::string& what) {
    out.refusal = who + ": " + what;
    return out;
  };
  auto ends = [&](uint64_t at, const char* inside) {
    return refuse("the file ends at byte " + std::to_string(at) + ", inside its " + inside);
  };
  if (head.size() > file_size) head = head.substr(0, file_size);
  // Compared byte by byte so that a short file which matches so far is reported as cut off, and a
  // differing byte as another format.
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (i >= head.size()) return ends(head.size(), "magic string \\x93NUMPY");
    if (head[i] != kMagic[i]) return refuse("the file does not start with the magic string \\x93NUMPY (byte 0)");
  }
  if (head.size() < 8) return ends(head.size(), "version (bytes 6 and 7)");
  unsigned major = static_cast<unsigned char>(head[6]), minor = static_cast<unsigned char>(head[7]);
  if ((major < 1 || major > 3) || minor != 0)
    return refuse("version " + std::to_string(major) + "." + std::to_string(minor) +
                  " at byte 6 is not 1.0, 2.0 or 3.0");
  const std::size_t prefix = major == 1 ? 10 : 12;
  if (head.size() < prefix) return ends(head.size(), "header length (byte 8)");
  uint64_t header_len = 0;
  // Little-endian, so the loop runs from the highest byte down to byte 8. Bytes 0x76 0x00 give
  // 118, and with a prefix of 10 the data starts at 128.
  for (std::size_t i = prefix; i-- > 8;) header_len = header_len << 8 | static_cast<unsigned char>(head[i]);
  const uint64_t data_offset = prefix + header_len;
  if (data_offset > file_size)
    return refuse("the header length " + std::to_string(header_len) +
                  " at byte 8 runs past the end of the file at byte " + std::to_string(file_size));
  // The file was just found long enough, so a head that stops short means the header exceeds the
  // limit on what is read.
  if (data_offset > head.size())
    return refuse("the header length " + std::to_string(header_len) + " at byte 8 is more than the " +
                  std::to_string(kMaxHeadBytes - 12) + " bytes a header may take");
  std::string_view text = head.substr(prefix, header_len);
  const std::string where = "the header at byte " + std::to_string(prefix) + " ";
  if (major == 3 && !utf8::valid(text)) return refuse(where + "is not UTF-8 text");
  std::string bad = DictReader(text, prefix).read(out.header);
  if (!bad.empty()) return refuse(where + "(dict " + quoted(text) + "): " + bad);
  const uint64_t size = item_size(out.header.dtype);
  const uint64_t length = out.header.length;
  // Written as a division so that neither the product nor the sum below can wrap.
  if (length > (UINT64_MAX - data_offset) / size)
    return refuse(where + "says " + std::to_string(length) + " elements of " + std::to_string(size) +
                  " bytes, past 2^64 bytes");
  // Three int64 elements from byte 128 end at 152: a file of 151 bytes is refused as short, one of
  // 153 as having a byte too many.
  const uint64_t end = data_offset + length * size;
  if (end > file_size)
    return refuse("the file ends at byte " + std::to_string(file_size) + ", before the end of its " +
                  std::to_string(length) + " elements at byte " + std::to_string(end));
  if (end < file_size)
    return refuse("the file holds " + std::to_string(file_size - end) + " bytes past its " + std::to_string(length) +
                  " elements, which end at byte " + std::to_string(end));
  out.header.data_offset = data_offset;
  return out;
}

std::string header_1_0(Dtype dtype, std::span<const uint64_t> shape) {
  // The shape as Python writes a tuple: (n,) for one length, (r, c) for more.
  std::string dims;
  for (std::size_t i = 0; i < shape.size(); ++i) dims += (i ? ", " : "") + std::to_string(shape[i]);
  if (shape.size() == 1) dims += ',';
  std::string text =
      "{'descr': '" + std::string(descr(dtype)) + "', 'fortran_order': False, 'shape': (" + dims + "), }";
  if (!shape.empty()) {
    // A one-digit length gets 20 spaces, so a longer count can later replace it without moving the
    // array. The test keeps the unsigned subtraction from wrapping.
    const std::size_t first = std::to_string(shape[0]).size();
    text.append(first < 21 ? 21 - first : 0, ' ');
  }
  // Ten bytes of prefix and one for the newline. For int64 and length 5 the text is 77 bytes by
  // now, total is 88, and 40 more spaces bring the whole to 128. The outer % 64 adds nothing when
  // total is already a multiple.
  std::size_t total = 10 + text.size() + 1;
  text.append((64 - total % 64) % 64, ' ');
  text += '\n';
  std::string out(kMagic);
  out += '\x01';
  // Appended as a char: as a string literal it would count as empty and add nothing.
  out += '\x00';
  // Low byte first: 118 bytes of text are stored as 0x76 0x00. Two bytes can express at most
  // 65535.
  out += static_cast<char>(text.size() & 0xff);
  out += static_cast<char>(text.size() >> 8);
  return out + text;
}

std::string header_1_0(Dtype dtype, uint64_t length) {
  return header_1_0(dtype, std::span<const uint64_t>(&length, 1));
}

}  // namespace vorn::npy
