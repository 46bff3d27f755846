/*
 * Stages half-precision copies of each layer's four weight matrices once, then runs tile
 * projections on them through an installed set of shim operations. Two process-wide pointers hold
 * the operations and the output lines, and staging without an explicit backend goes ahead only
 * when both are set. The outcome is kept in s.tc_state: 1 after every conversion has finished, -1
 * when the path is unavailable. Projections need a staged session, because they take the half
 * weights and the shared scratch buffer s.half_act that staging allocates.
 */
#include "host/tc_path.h"

#include <algorithm>
#include <ctime>

#include "core/numtext.h"

namespace gdc {

namespace {

// Neither pointer is owned here, so the installed objects must outlive every use of the path.
TcOps* g_ops = nullptr;
Lines* g_lines = nullptr;

// Uses the monotonic clock, so a change of the system time cannot distort a measured interval. For
// example, 2 s and 500000000 ns give 2500.0.
double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string int_text(int64_t v) { return vorn::num::format_int(v); }

}  // namespace

void set_tc_backend(TcOps* ops, Lines* lines) {
  g_ops = ops;
  g_lines = lines;
}

// Returns null unless both pointers are set, which is what lets tc_stage dereference g_lines after
// testing only this result.
TcOps* tc_ops() { return g_lines ? g_ops : nullptr; }

// Sums the four matrices of a layer: d_model times n_qkv, q_width, 2 * d_ff and d_ff, at 2 bytes
// per element and in units of 1e9 bytes. With d_model, n_qkv, q_width and d_ff all 1000 and 10
// layers, that is 2 * 10 * 5e6 / 1e9 = 0.1. The activation scratch buffers are not counted.
double tc_table_gb(const CudaDecodeSession& s) {
  const double per_layer = static_cast<double>(s.d_model) *
                           static_cast<double>(s.n_qkv() + s.q_width() + 3 * s.d_ff);
  return 2.0 * static_cast<double>(s.n_layers) * per_layer / 1e9;
}

void tc_stage(CudaDecodeSession& s) {
  if (TcOps* ops = tc_ops()) {
    tc_stage(s, *ops, *g_lines);
    return;
  }
  // No backend is installed, so the state is settled without writing a line.
  s.tc_state = -1;
}

// Allocates everything first, then initialises the shim, then converts, so a lack of memory shows
// up before any shim call. Each handled failure writes one line, sets the state to -1 and returns;
// callers learn the outcome from s.tc_state.
void tc_stage(CudaDecodeSession& s, TcOps& ops, Lines& out) {
  DeviceContext& dev = *s.device;
  const int64_t n_qkv = s.n_qkv(), qw = s.q_width();
  try {
    for (int64_t l = 0; l < s.n_layers; ++l) {
      // The lists grow by one entry per layer, so index l in each of them matches s.layers[l]. The
      // element counts here must equal those in the conversion table below.
      s.half_qkv.push_back(s.own(dev.create_buffer(s.d_model * n_qkv, 2)));
      s.half_o.push_back(s.own(dev.create_buffer(s.d_model * qw, 2)));
      s.half_gate_up.push_back(s.own(dev.create_buffer(2 * s.d_ff * s.d_model, 2)));
      s.half_down.push_back(s.own(dev.create_buffer(s.d_model * s.d_ff, 2)));
    }
    // One scratch buffer serves all projections, so its row width is the largest input width among
    // them: d_model, q_width or d_ff.
    const int64_t widest = std::max({s.d_model, qw, s.d_ff});
    s.half_act = s.own(dev.create_buffer(kPrefillTile * widest, 2));
    // This holds a product rather than an f16 input, hence 4 bytes per element, with gate and up
    // side by side in 2 * d_ff columns.
    s.gate_up_product = s.own(dev.create_buffer(kPrefillTile * 2 * s.d_ff, 4));
  } catch (const DeviceError& e) {
    out.line(std::string("TC: VRAM headroom check FAILED \xE2\x80\x94 the f16 dual residency could not be allocated; "
                         "prefill stays on the native chain. Recorded: ") +
             e.what());
    s.tc_state = -1;
    return;
  }
  // The clock starts after allocation, so the reported time covers shim initialisation, the
  // conversions and the final wait.
  const double t0 = now_ms();
  if (const int64_t c = ops.init(); c != 0) {
    out.line("TC: tc_shim_init failed: " + int_text(c) + " last_error: " + int_text(ops.last_error()) +
             " | prefill stays on the native chain");
    s.tc_state = -1;
    return;
  }
  for (int64_t l = 0; l < s.n_layers; ++l) {
    const auto i = static_cast<std::size_t>(l);
    const LayerBuffers& b = s.layers[i];
    // Pairs each full-precision matrix with its half copy and the element count, not the byte
    // count, that f32_to_f16 expects.
    const struct {
      BufferId src, dst;
      int64_t n;
    } mats[] = {{b.qkv_w, s.half_qkv[i], s.d_model * n_qkv},
                {b.o_w, s.half_o[i], s.d_model * qw},
                {b.gate_up_w, s.half_gate_up[i], 2 * s.d_ff * s.d_model},
                {b.down_w, s.half_down[i], s.d_model * s.d_ff}};
    for (const auto& mt : mats) {
      // The first failing conversion ends the staging, as a partly converted set of weights must
      // not be marked as ready.
      if (const int64_t r = ops.f32_to_f16(dev.device_address(mt.src), dev.device_address(mt.dst), mt.n); r != 0) {
        out.line("TC: f32->f16 staging FAILED at layer " + int_text(l) + " status " + int_text(r) +
                 " last_error: " + int_text(ops.last_error()) + " | prefill stays on the native chain");
        s.tc_state = -1;
        return;
      }
    }
  }
  // The wait comes before the state is set, so tc_state never reads 1 while this context still has
  // work pending; if it throws, the state keeps its earlier value.
  dev.wait();
  s.tc_state = 1;
  const double t1 = now_ms();
  out.line("TC: prefill f16 residency STAGED | " + float_text(t1 - t0) + " ms one-time | tables: " +
           float_text(tc_table_gb(s)) + " GB | compute mode: 0");
}

// Here w is one of the half weight copies, while x and y are full precision. Each call overwrites
// s.half_act with the converted x, so rows may not exceed kPrefillTile and two projections of a
// session must not overlap.
int64_t tc_project(CudaDecodeSession& s, TcOps& ops, BufferId x, BufferId w, int64_t rows, int64_t k, int64_t n,
                   BufferId y, int64_t accumulate) {
  DeviceContext& dev = *s.device;
  // The shim works on raw addresses outside this context's launches, so kernels still writing x,
  // or y when accumulating, have to finish first.
  dev.wait();
  return ops.linear_f32(dev.device_address(x), dev.device_address(w), rows, k, n, dev.device_address(s.half_act),
                        dev.device_address(y), accumulate);
}

}  // namespace gdc
