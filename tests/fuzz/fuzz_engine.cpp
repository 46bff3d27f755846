// The engine router as input mode drives it: one request text, any bytes.
// Three engines may throw (input mode reports that as an unhandled error);
// anything else must come back as a reply.
#include "engines/engine_router.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view request(reinterpret_cast<const char*>(data), size);
  std::string reply;
  try {
    reply = vorn::engines::route_engine_request(request, vorn::engines::EngineOptions{.stream_envelope = false});
  } catch (const std::exception&) {
    return 0;
  }
  if (vorn::utf8::valid(request)) vorn::fuzz::check_reply(request, reply, vorn::fuzz::strict_json(request));
  return 0;
}
