// The request router fed request texts: every request kind, one worker state
// per input, requests separated by 0x1E so that later ones can use datasets,
// cursors and the column-rank table that earlier ones made.
#include "fuzz_support.h"
#include "worker/routing.h"
#include "worker/state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  vorn::worker::WorkerState state;
  bool strict = true;
  for (std::string_view request : vorn::fuzz::split_requests(all)) {
    // The transport never routes an empty or non-UTF-8 frame.
    if (request.empty() || !vorn::utf8::valid(request)) continue;
    strict = strict && vorn::fuzz::strict_json(request);
    auto r = vorn::worker::route_request(request, state, vorn::fuzz::test_inventory());
    vorn::fuzz::check_reply(request, r.reply, strict);
    if (r.shutdown) break;
  }
  return 0;
}
