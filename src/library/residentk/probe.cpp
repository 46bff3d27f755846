// Module residentk.probe: whether the resident decode kernels can run here,
// for the build and for one model geometry. The geometry rules are the
// contract module's; the one live question goes to the device probe.
#include <cstdint>

#include "core/bind.h"
#include "core/manifest_file.h"
#include "library/accel/probe.h"
#include "library/residentk/contract.h"

namespace vorn::lib::residentk::probe {

struct ResidentProbe {
  bool kernels_compiled = true;
  bool fits = false;
  bool available = false;
  int64_t dispatch_budget = 0;
  int64_t weight_elems = 0;
  int64_t status = 0;
};
VORN_RECORD(ResidentProbe, kernels_compiled, fits, available, dispatch_budget, weight_elems, status)

namespace {
constexpr int64_t kOk = 600;
constexpr int64_t kNoAccelerator = 605;
constexpr int64_t kProbeContext = 512;
}  // namespace

// Whether this build carries the resident decode kernels; every build does.
// Returns: true.
bool resident_gpu_kernels_compiled() { return true; }

// Whether the resident kernels can run here, that is whether an accelerator device is present (its
// name is non-empty); a machine without one answers false.
// Returns: true when a device is present, else false.
bool resident_available() { return accel::accel_device_name_len() > 0; }

// Probes whether a model geometry could run on the resident kernels: the weights are sized as
// `residentk.contract.residentk_weight_elems` at a 512-token context and, only when they fit, the
// device is asked. A geometry whose dimensions pass but whose layers or vocabulary are out of
// limits, or a fitting one without a device, reports 605.
// Returns: a ResidentProbe record: kernels_compiled (always true), fits (the geometry and limits
// pass), available (a device is present; false unless fits), dispatch_budget (6 n_layers + 3 when
// fits, else 0), weight_elems (the element count when fits, else 0), status (600 resident_ok, 605
// no accelerator, or the geometry's 601 to 603; codes: see the family's status table).
//
// The device is asked only when the geometry fits; a geometry whose five
// dimensions pass but whose layers or vocabulary do not reports 605.
ResidentProbe resident_session_probe(int64_t d_model, int64_t n_q_heads, int64_t n_kv_heads, int64_t head_dim,
                                     int64_t d_ff, int64_t n_layers, int64_t vocab_size) {
  ResidentProbe p;
  const int64_t geometry = checkpoint::resident_geometry_check(d_model, n_q_heads, n_kv_heads, head_dim, d_ff);
  const int64_t w = contract::residentk_weight_elems(d_model, n_q_heads, n_kv_heads, head_dim, d_ff, n_layers,
                                                     vocab_size, kProbeContext);
  if (w >= 1) {
    p.fits = true;
    p.available = accel::accel_device_name_len() > 0;
    p.dispatch_budget = contract::residentk_dispatch_budget(n_layers);
    p.weight_elems = w;
    p.status = p.available ? kOk : kNoAccelerator;
  } else {
    p.status = geometry == kOk ? kNoAccelerator : geometry;
  }
  return p;
}

const Module& module() {
  static const Module m{"residentk.probe",
                        {
                            fn("resident_gpu_kernels_compiled", &resident_gpu_kernels_compiled),
                            fn("resident_available", &resident_available),
                            fn("resident_session_probe", &resident_session_probe),
                        }};
  return m;
}

}  // namespace vorn::lib::residentk::probe
