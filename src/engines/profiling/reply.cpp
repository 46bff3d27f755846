#include "engines/profiling/reply.h"

#include "core/codec.h"
#include "core/numtext.h"

namespace vorn::profiling {

Reply& Reply::number(double x) {
  if (!num::finite(x)) non_finite = true;
  num::append_float64(out, x);
  return *this;
}

Reply& Reply::integer(int64_t v) {
  num::append_int(out, v);
  return *this;
}

Reply& Reply::quoted(std::string_view decoded) {
  codec::append_quoted(out, decoded);
  return *this;
}

Reply& Reply::quoted_raw(std::string_view raw_name) {
  out.push_back('"');
  append_raw_name(out, raw_name);
  out.push_back('"');
  return *this;
}

std::string Reply::finish() {
  if (non_finite) return std::string(kNonFiniteReply);
  if (too_large()) return std::string(kTooLargeReply);
  return std::move(out);
}

namespace {
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

void append_raw_name(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      if (i + 1 < n) {
        char e = s[i + 1];
        if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          out.push_back('\\');
          out.push_back(e);
          ++i;
          continue;
        }
        if (e == 'u' && i + 5 < n && is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) &&
            is_hex(s[i + 5])) {
          out.append(s.substr(i, 6));
          i += 5;
          continue;
        }
      }
      out.append("\\\\");
    } else if (c == '"') {
      out.append("\\\"");
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void ParamsText::add(std::string_view key, double v, bool first) {
  text.push_back(first ? '{' : ',');
  text.push_back('"');
  text.append(key);
  text.append("\":");
  if (!num::finite(v)) finite = false;
  num::append_float64(text, v);
}

}  // namespace vorn::profiling
