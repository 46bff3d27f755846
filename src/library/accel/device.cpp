// Module accel.device: the build's fixed device flag and a probe of the
// first CUDA device. The probe opens and releases a context on every call
// (library/accel/probe.h); without a driver or a device it reports backend
// "none" and status 345, while the flag stays true.
#include <cstdint>

#include "core/bind.h"
#include "library/accel/contract.h"
#include "library/accel/probe.h"

namespace vorn::lib::accel::device {

struct DeviceProbe {
  bool has_device = true;
  bool is_metal = false;
  int64_t backend = kBackendNone;
  int64_t name_len = 0;
  int64_t status = kStatusNoAccelerator;
};
VORN_RECORD(DeviceProbe, has_device, is_metal, backend, name_len, status)

// The build's fixed device flag: it says that the build carries the accelerator path, not that a
// device answers (for that, see `accel.device.accel_device_probe`).
// Returns: always true.
bool accel_has_device() { return true; }

// Probes the first CUDA device through the driver found at run time (libcuda.so.1), opening and
// releasing a context on each call, and measures its name. Without a driver, a device or a context
// it answers 0; it never fails.
// Returns: the byte length of device 0's name, 0 when there is no device.
int64_t device_name_len() { return accel::accel_device_name_len(); }

// Probes the first CUDA device as `accel.device.accel_device_name_len` does and reports what it
// found.
// Returns: a record: has_device (the build flag, always true), is_metal (always false), backend (2
// cuda when a device answered, else 4 none), name_len (byte length of the device name, 0 without
// one) and status (340 ok with a device, 345 no_accelerator_present without; codes: see the accel
// status table).
DeviceProbe accel_device_probe() {
  DeviceProbe p;
  p.name_len = accel::accel_device_name_len();
  if (p.name_len != 0) {
    p.backend = kBackendCuda;
    p.status = kStatusOk;
  }
  return p;
}

const Module& module() {
  static const Module m{"accel.device",
                        {
                            fn("accel_has_device", &accel_has_device),
                            fn("accel_device_name_len", &device_name_len),
                            fn("accel_device_probe", &accel_device_probe),
                        }};
  return m;
}

}  // namespace vorn::lib::accel::device
