// The Python-semantics JSON reader and writer: any text loads or fails with
// a message; what loads dumps to a text that loads back to the same dump.
// Its texts come from requests, which are valid UTF-8.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!vorn::utf8::valid(text)) return 0;
  vorn::pyjson::Value v;
  try {
    v = vorn::pyjson::loads(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  std::string once = vorn::pyjson::dumps(v);
  std::string twice;
  try {
    twice = vorn::pyjson::dumps(vorn::pyjson::loads(once));
  } catch (const std::runtime_error& e) {
    vorn::fuzz::reject(std::string("dump does not load: ") + e.what(), text, once);
  }
  if (once != twice) vorn::fuzz::reject("dump does not round-trip", once, twice);
  return 0;
}
