// The library call codec: envelopes, escaping, argument decoders and result
// encoders shared by every build's router and module dispatchers and by the
// worker's own handlers.
//
// Envelopes (no spaces):
//   {"result":<json>}
//   {"error":"<code>: <message>","error_code":"<code>","error_message":"<message>"}
// A reply is a failure exactly when its top-level "error_code" is a
// non-empty string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::codec {

// How append_escaped writes text as JSON string content. Every rule writes
// the quote and the backslash as \" and \\ and keeps the other bytes from
// 0x20 up, but for the reply rule's repair of ill-formed UTF-8.
enum class Escape {
  reply,     // replies: \t \n \r, other control bytes \u00XX; each ill-formed UTF-8 subpart as U+FFFD
  plan,      // query engine replies: \t \n \r, other control bytes \u00xx; bytes kept as given
  raw_name,  // around names copied from request text: every control byte \u00XX; bytes kept as given
  writer,    // the json.writer module: \b \t \n \f \r, other control bytes \u00xx; bytes kept as given
};

void append_escaped(std::string& out, std::string_view text, Escape rule = Escape::reply);
// The same, holding out to limit bytes: once an append would pass them
// nothing more is appended, only measured (the caller drops out). Returns
// the size out reaches, or would reach.
uint64_t append_escaped(std::string& out, std::string_view text, Escape rule, std::size_t limit);
std::string json_escape(std::string_view text, Escape rule = Escape::reply);
void append_quoted(std::string& out, std::string_view text, Escape rule = Escape::reply);  // "<escaped>"
std::string encode_string(std::string_view text);

std::string result_envelope(std::string_view json);
std::string result_envelope_with_mutated_args(std::string_view result, std::string_view object);
bool is_error_reply(std::string_view reply);

// Scalar argument decoders; failures throw (ArgumentRefusal) with the
// messages of the codec. A number argument is a JSON number token and
// nothing else (a string, true, false, null, a list or an object is
// refused, naming what it is); a Float64 past the range is refused; an
// integer reads a whole number in any form ("1e3" is 1000) and cuts a
// fraction toward zero, and a value outside its type's range is refused.
bool decode_bool_arg(std::string_view token);
double decode_float64_arg(std::string_view token);
int64_t decode_int_arg(std::string_view token);
uint64_t decode_uint64_arg(std::string_view token);
// UInt8/16/32 (bits 8, 16, 32).
uint64_t decode_unsigned_arg(std::string_view token, int bits, std::string_view type_name);
// Whether the token is null (whitespace around it aside).
bool is_null_token(std::string_view token);
std::string decode_string_arg(std::string_view token);
// The string of a token as decode_string_arg reads it: view is the bytes
// between a long token's quotes where they hold no backslash (own left
// as it was), else own, decoded.
void decode_text_arg(std::string_view token, std::string_view& view, std::string& own);

// Element texts of an array token (any other token gives none): the walk
// every list decoder shares.
std::vector<std::string_view> list_elements(std::string_view token);

// Library-call error codes and fixed messages; the generic failure's
// "detail" holds the reason (core/failure.h's failure_reason), the
// non-finite result's the arguments it came from.
std::string generic_failure(std::string_view module, std::string_view function, std::string_view detail);
std::string non_finite_failure(std::string_view module, std::string_view function, std::string_view detail);

}  // namespace vorn::codec
