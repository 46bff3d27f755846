/*
 * Launches kernels for the decode session and reads the chosen token back. launch_kernel looks up
 * an entry, queues it and rewrites a refusal so that the message shows the whole call.
 * finish_argmax uses it for the last two kernels of a pass, then blocks until their result is on
 * the host. resident_kernels_fit touches no device, so prefill can ask it before queueing work.
 */
#include "host/kernels.h"

#include <string>

#include "core/numtext.h"

namespace gdc {

void launch_kernel(CudaDecodeSession& s, std::string_view where, std::string_view entry, int64_t grid,
                   int64_t block, bool check_block, std::initializer_list<KernelArg> args) {
  if (grid < 1) throw DeviceError(std::string(entry) + ": grid dimension below 1");
  if (check_block && block < 1) throw DeviceError(std::string(entry) + ": block dimension below 1");
  DeviceContext& dev = *s.device;
  const KernelId k = dev.kernel(kernel_module(entry), entry);
  // The kernel lookup stays outside the try, so an error from it keeps its own text. Refused
  // launches are rewritten with their arguments: a buffer and the integer 5 show as "(ptr, 5)".
  try {
    dev.launch(k, grid, block, 0, std::span<const KernelArg>(args.begin(), args.size()));
  } catch (const DeviceError& e) {
    std::string what(entry);
    what += '(';
    bool first = true;
    for (const KernelArg& a : args) {
      if (!first) what += ", ";
      first = false;
      switch (a.kind) {
        case KernelArg::Kind::buffer: what += "ptr"; break;
        case KernelArg::Kind::i64: vorn::num::append_int(what, a.i64); break;
        case KernelArg::Kind::f32: vorn::num::append_float32(what, a.f32); break;
      }
    }
    what += ')';
    std::string msg(where);
    msg += " failed calling '" + what + "' on device ";
    msg += dev.api_name();
    msg += ':';
    vorn::num::append_int(msg, dev.device_id());
    msg += " with error '";
    msg += e.what();
    msg += "'";
    throw DeviceError(msg);
  }
}

bool resident_kernels_fit(const CudaDecodeSession& s) {
  // d & (d - 1) clears the lowest set bit, leaving 0 for a power of two: 64 & 63 is 0, but 96 & 95
  // is 64. h_kv is tested before it is used as a divisor.
  const int64_t d = s.d_head;
  return s.d_model >= 1 && s.d_model <= 6144 && s.d_model % 4 == 0 && s.d_ff >= 1 && s.d_ff % 4 == 0 && d >= 32 &&
         d <= 256 && (d & (d - 1)) == 0 && s.h_q >= 1 && s.h_kv >= 1 && s.h_q % s.h_kv == 0 && s.vocab >= 1 &&
         s.vocab <= 2147483647;
}

StepResult finish_argmax(CudaDecodeSession& s, BufferId x, int64_t x_byte_offset, int64_t dispatches,
                         std::string_view where) {
  using A = KernelArg;
  const GlobalBuffers& g = s.g;
  const BufferId w = s.untied == 1 ? g.lm_head : g.embedding;
  // The grid stays at 2048 whatever the vocabulary; its size enters through the last argument,
  // where 40000 gives 3. The reduction below is passed the same 2048, so the two must change
  // together.
  launch_kernel(s, where, "lmhead_argmax_kernel", 2048, 256, false,
                {A::of(g.block_max), A::of(g.block_idx), A::of(x, x_byte_offset), A::of(g.final_norm), A::of(w),
                 A::of_i64(s.d_model), A::of_i64(s.vocab), A::of_f32(s.rms_eps), A::of_i64(ceil_div(s.vocab, 16384))});
  launch_kernel(s, where, "argmax_reduce_kernel", 1, 256, false,
                {A::of(g.final_val), A::of(g.final_idx), A::of(g.block_max), A::of(g.block_idx), A::of_i64(2048)});
  DeviceContext& dev = *s.device;
  // The context runs work in order, so these copies see the reduced result. The host may read the
  // staging buffers only after the wait.
  dev.copy(g.host_val, g.final_val);
  dev.copy(g.host_idx, g.final_idx);
  dev.wait();
  StepResult r;
  r.dispatches = dispatches + 2;
  const int32_t i = *static_cast<const int32_t*>(dev.host_data(g.host_idx));
  const float v = *static_cast<const float*>(dev.host_data(g.host_val));
  // An index outside the vocabulary gives 608, and the token and logit keep their defaults.
  if (i < 0 || i >= s.vocab) {
    r.status = 608;
    return r;
  }
  r.token_id = i;
  r.logit = static_cast<double>(v);
  r.status = 600;
  return r;
}

}  // namespace gdc
