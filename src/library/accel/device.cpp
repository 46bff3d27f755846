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

bool accel_has_device() { return true; }

int64_t device_name_len() { return accel::accel_device_name_len(); }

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
