// The fast JSON check against the byte reads: the fast read says valid only
// where StrictCheck does, and for a text nested at most 64 deep exactly
// there, with the AVX2 blocks and the AVX-512 ones; check_json gives the
// byte reads' verdict and fault. Each input is also read behind 0 to 63
// spaces, so that its tokens meet every block edge.
#include <string>

#include "core/json_strict.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text = std::string(data[0] % 64, ' ') +
                           std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  vorn::json::StrictCheck detailed(text);
  const bool ok = detailed.read_to(text.size());
  std::size_t opens = 0;
  for (const char c : text) opens += c == '[' || c == '{';
  for (const bool narrow : {false, true}) {
    bool stopped = false;
    const bool fast = vorn::json::fast_check_valid(text, nullptr, stopped, narrow);
    if (fast && !ok) vorn::fuzz::reject("the fast read accepts a text that is not JSON", text, detailed.expected());
    // Every opening bracket counts, inside strings too: a text with at most
    // 64 of them is at most 64 deep.
    if (!fast && ok && opens <= 64 && vorn::json::fast_check_valid("[1]", nullptr, stopped, narrow))
      vorn::fuzz::reject("the fast read leaves a valid text to the byte reads", text, "");
  }
  const vorn::json::JsonVerdict v = vorn::json::check_json(text, nullptr);
  if (v.ok != ok || (!ok && (v.fault_at != detailed.fault_at() || std::string(v.expected) != detailed.expected())))
    vorn::fuzz::reject("check_json differs from the byte reads", text, ok ? "" : detailed.expected());
  return 0;
}
