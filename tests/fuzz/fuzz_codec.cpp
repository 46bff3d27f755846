// The codec's argument decoders and the lazy text accessors under them, on
// one token each; number text must read back what it writes.
#include <cstring>

#include "core/codec.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "fuzz_support.h"

namespace {

// Feeds the raw input to the argument decoders, the number readers and the JSON accessors, then
// feeds each list element to the decoders again. The decoders may refuse a text by throwing, so
// their calls go through a wrapper that swallows std::exception. The other calls are made bare, so
// an exception from one of them ends the run as a finding. Most results are dropped; only number
// text is checked for its value.
template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// Each decoder has its own wrapper, so a refusal by one does not keep the rest from seeing the
// token.
void decode_all(std::string_view t) {
  using namespace vorn;
  quietly([&] { codec::decode_bool_arg(t); });
  quietly([&] { codec::decode_uint64_arg(t); });
  for (int bits : {8, 16, 32}) quietly([&] { codec::decode_unsigned_arg(t, bits, "UInt"); });
  quietly([&] { codec::decode_string_arg(t); });
  quietly([&] { json::parse_float64_array(t); });
  quietly([&] { json::unquote_json_string(t); });
}

void check_number_text(std::string_view t) {
  double x = vorn::num::parse_float64(t);
  // NaN and infinities are left out of the read-back check.
  if (std::isfinite(x)) {
    std::string s = vorn::num::format_float64(x);
    double y = vorn::num::parse_float64(s);
    // Compared as bytes, so that losing the sign of -0.0 counts as a failure.
    if (std::memcmp(&x, &y, sizeof x) != 0) vorn::fuzz::reject("float text does not read back", t, s);
  }
  // Starts from the parsed value, not the text: whatever parse_int makes of odd input, that number
  // must survive being written and read.
  int64_t i = vorn::num::parse_int(t);
  std::string s = vorn::num::format_int(i);
  if (vorn::num::parse_int(s) != i) vorn::fuzz::reject("integer text does not read back", t, s);
  vorn::num::parse_uint64(t);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  std::string_view t(reinterpret_cast<const char*>(data), size);
  decode_all(t);
  check_number_text(t);
  // Element walk, then every element as an argument of its own.
  for (std::string_view e : codec::list_elements(t)) decode_all(e);
  json::skip_value(t, 0);
  for (std::string_view key : {"type", "args", "module", "a", ""}) {
    json::find_member(t, key);
    json::get_string(t, key);
    json::get_float(t, key, 0.0);
    json::get_int(t, key, 0);
    json::get_bool(t, key, false);
    json::get_object_text(t, key);
    json::get_array_text(t, key);
  }
  std::size_t n = json::array_length(t);
  json::array_item(t, 0);
  // For three elements this asks for index 2; for none it asks for -1, the same as the next call.
  json::array_item(t, static_cast<int64_t>(n) - 1);
  json::array_item(t, -1);
  json::split_array(t);
  json::base64_decode(t);
  std::string out;
  json::append_unescaped(out, t);
  codec::json_escape(t);
  // The midpoint may fall inside a character: in a two-byte character alone, 2 / 2 = 1 points at
  // its second byte.
  utf8::boundary_at_or_before(t, size / 2);
  return 0;
}
