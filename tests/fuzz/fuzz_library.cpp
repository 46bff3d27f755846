// A build's router fed argument arrays: the first byte picks a function of
// the test module (which covers every codec shape), the rest is the "args"
// text; one value of the byte sends the whole input as the request instead.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& functions = vorn::lib::testing::module().functions;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t pick = data[0] % (functions.size() + 1);
  std::string request;
  if (pick == functions.size()) {
    request.assign(rest);
  } else {
    request = "{\"module\":\"vorn_test\",\"function\":\"";
    request += functions[pick].name;
    request += "\",\"args\":";
    request += rest;
    request += "}";
  }
  if (!vorn::utf8::valid(request)) return 0;
  std::string reply = vorn::worker::library_execute_router(vorn::fuzz::test_inventory(), request);
  vorn::fuzz::check_reply(request, reply, vorn::fuzz::strict_json(request));
  return 0;
}
