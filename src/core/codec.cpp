#include "core/codec.h"

#include "core/error.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/utf8.h"

namespace vorn::codec {

namespace {

struct EscapeForm {
  const char* hex;
  bool tab_lf_cr;  // \t \n \r
  bool bs_ff;      // \b \f
  bool repair;
};

EscapeForm form_of(Escape rule) {
  switch (rule) {
    case Escape::plan: return {"0123456789abcdef", true, false, false};
    case Escape::raw_name: return {"0123456789ABCDEF", false, false, false};
    case Escape::writer: return {"0123456789abcdef", true, true, false};
    case Escape::reply: break;
  }
  return {"0123456789ABCDEF", true, false, true};
}

// The two-byte escape of a byte below 0x20, a quote or a backslash, or null.
const char* short_escape(unsigned char c, const EscapeForm& f) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return f.tab_lf_cr ? "\\t" : nullptr;
    case '\n': return f.tab_lf_cr ? "\\n" : nullptr;
    case '\r': return f.tab_lf_cr ? "\\r" : nullptr;
    case '\b': return f.bs_ff ? "\\b" : nullptr;
    case '\f': return f.bs_ff ? "\\f" : nullptr;
    default: return nullptr;
  }
}

}  // namespace

// Byte-level text (a percent-decoded URL, say) may not be UTF-8: under the
// reply rule each maximal ill-formed subpart becomes U+FFFD, as a "replace"
// decoder reads it, so that every reply stays valid UTF-8.
void append_escaped(std::string& out, std::string_view text, Escape rule) {
  const EscapeForm f = form_of(rule);
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (!f.repair) continue;
      std::size_t skip = 0;
      std::size_t len = utf8::char_length(text, i, &skip);
      if (len != 0) {
        i += len - 1;
        continue;
      }
      out.append(text.data() + run, i - run);
      out.append("\xEF\xBF\xBD");
      i += skip - 1;
      run = i + 1;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (const char* two = short_escape(c, f)) {
      out.append(two, 2);
    } else {
      out.append("\\u00");
      out.push_back(f.hex[c >> 4]);
      out.push_back(f.hex[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
}

std::string json_escape(std::string_view text, Escape rule) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, rule);
  return out;
}

void append_quoted(std::string& out, std::string_view text, Escape rule) {
  out.push_back('"');
  append_escaped(out, text, rule);
  out.push_back('"');
}

std::string encode_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string result_envelope(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 11);
  out.append("{\"result\":").append(json).push_back('}');
  return out;
}

std::string result_envelope_with_mutated_args(std::string_view result, std::string_view object) {
  std::string out;
  out.reserve(result.size() + object.size() + 28);
  out.append("{\"result\":").append(result).append(",\"mutated_args\":").append(object).push_back('}');
  return out;
}

bool is_error_reply(std::string_view reply) { return !json::get_string(reply, "error_code").empty(); }

bool decode_bool_arg(std::string_view token) {
  if (token == "true") return true;
  if (token == "false") return false;
  refuse_argument("Expected Bool token, received " + std::string(token));
}

uint64_t decode_uint64_arg(std::string_view token) {
  num::UnsignedRead r = num::parse_uint64(token);
  if (r.negative) refuse_argument("Expected non-negative UInt64 token, received " + std::string(token));
  if (r.overflow) refuse_argument("UInt64 token out of range: " + std::string(token));
  return r.value;
}

uint64_t decode_unsigned_arg(std::string_view token, int bits, std::string_view type_name) {
  int64_t v = num::parse_int(token);
  if (v < 0)
    refuse_argument("Expected non-negative " + std::string(type_name) + " token, received " + std::string(token));
  uint64_t u = static_cast<uint64_t>(v);
  return bits >= 64 ? u : (u & ((uint64_t{1} << bits) - 1));
}

std::string decode_string_arg(std::string_view token) { return json::unquote_json_string(token); }

std::vector<std::string_view> list_elements(std::string_view token) {
  std::size_t p = json::skip_ws(token, 0);
  if (p >= token.size() || token[p] != '[') return {};
  return json::split_array(token.substr(p, json::skip_value(token, p) - p));
}

std::string generic_failure(std::string_view module, std::string_view function) {
  std::string m = "Vorn library execution failed for ";
  m.append(module).append(".").append(function).append(".");
  return reply::error_envelope("vorn_library_execution_failed", m);
}

std::string non_finite_failure(std::string_view module, std::string_view function) {
  std::string m;
  m.append(module).append(".").append(function);
  m.append(
      " produced a non-finite Float64 (nan or +/-inf). JSON has no such value, and emitting it would "
      "make the whole response unparseable.");
  return reply::error_envelope("non_finite_result", m);
}

}  // namespace vorn::codec
