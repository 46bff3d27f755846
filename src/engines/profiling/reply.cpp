#include "engines/profiling/reply.h"

#include "core/codec.h"
#include "core/json_string.h"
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

void append_raw_name(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the text not yet written
  for (std::size_t i = s.find('\\'); i != std::string_view::npos; i = s.find('\\', run)) {
    codec::append_escaped(out, s.substr(run, i - run), codec::Escape::raw_name);
    std::size_t len = json::escape_length(s, i);
    if (len > 0) out.append(s.substr(i, len));
    else out.append("\\\\");  // a backslash that starts no escape
    run = i + (len > 0 ? len : 1);
  }
  codec::append_escaped(out, s.substr(run), codec::Escape::raw_name);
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
