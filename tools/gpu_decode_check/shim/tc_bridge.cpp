// The prefill pass's tensor-core operations on the shim, installed at
// start-up with standard output for the "TC:" lines.
#include <cstdio>

#include "host/tc_path.h"
#include "shim/tc_shim.h"

namespace gdc {

namespace {

// Adapts TcOps, which carries buffer addresses as 64-bit integers, to the shim's typed-pointer
// functions, and writes text lines to stdout. Both adapters are stateless globals registered
// through set_tc_backend during static initialisation, so callers reach the shim through the
// interface.
template <class T>
T* at(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

class ShimOps final : public TcOps {
 public:
  int64_t init() override { return tc_shim_init(); }
  int64_t last_error() override { return tc_shim_last_error(); }
  int64_t f32_to_f16(uint64_t src, uint64_t dst, int64_t n) override {
    return tc_f32_to_f16(at<const float>(src), at<void>(dst), n);
  }
  int64_t linear_f32(uint64_t x, uint64_t w, int64_t rows, int64_t k, int64_t n, uint64_t x16, uint64_t y,
                     int64_t accumulate) override {
    return tc_linear_f32(at<const float>(x), at<const void>(w), rows, k, n, at<void>(x16), at<float>(y), accumulate);
  }
};

class StdoutLines final : public Lines {
 public:
  void line(std::string_view text) override {
    // A string_view need not end in a null, so the length is passed explicitly.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
};

ShimOps g_shim_ops;
StdoutLines g_stdout_lines;

// Must follow the two objects whose addresses it passes: globals here initialise top to bottom.
[[maybe_unused]] const bool g_installed = (set_tc_backend(&g_shim_ops, &g_stdout_lines), true);

}  // namespace

}  // namespace gdc
