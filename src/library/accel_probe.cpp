// The device probe over the CUDA driver, loaded at run time.
#include "library/accel_probe.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace vorn::lib::accel {

namespace {

// The driver entry points the probe needs (driver API types reduced to
// their ABI: results are ints, a device is an int).
using CuInit = int (*)(unsigned flags);
using CuDeviceGet = int (*)(int* device, int ordinal);
using CuDeviceGetName = int (*)(char* name, int length, int device);

struct Driver {
  CuInit init = nullptr;
  CuDeviceGet device_get = nullptr;
  CuDeviceGetName device_get_name = nullptr;
  bool usable() const { return init && device_get && device_get_name; }
};

// Loaded once per process and never unloaded (a driver may keep threads).
const Driver& driver() {
  static const Driver d = [] {
    Driver r;
    void* lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return r;
    r.init = reinterpret_cast<CuInit>(dlsym(lib, "cuInit"));
    r.device_get = reinterpret_cast<CuDeviceGet>(dlsym(lib, "cuDeviceGet"));
    r.device_get_name = reinterpret_cast<CuDeviceGetName>(dlsym(lib, "cuDeviceGetName"));
    return r;
  }();
  return d;
}

// A "context" of the driver layer is the opened device: reading its name
// needs no device memory, so no driver context is created.
struct OpenedDevice {
  int device = 0;
};

class DriverContexts final : public DeviceContexts {
 public:
  void* create_context(std::string_view api, int64_t device) override {
    const Driver& d = driver();
    if (api != "cuda" || device < 0 || device > 0x7fffffff || !d.usable()) return nullptr;
    if (d.init(0) != 0) return nullptr;
    int handle = 0;
    if (d.device_get(&handle, static_cast<int>(device)) != 0) return nullptr;
    return new OpenedDevice{handle};
  }
  const char* device_name(void* context) override {
    char* name = new char[kNameBytes]();
    if (driver().device_get_name(name, kNameBytes - 1, static_cast<OpenedDevice*>(context)->device) != 0) {
      delete[] name;
      return nullptr;
    }
    return name;
  }
  void release_string(const char* text) override { delete[] text; }
  void release_context(void* context) override { delete static_cast<OpenedDevice*>(context); }

 private:
  static constexpr int kNameBytes = 257;
};

DriverContexts g_driver_layer;
std::atomic<DeviceContexts*> g_installed{nullptr};

}  // namespace

DeviceContexts& device_contexts() {
  DeviceContexts* p = g_installed.load(std::memory_order_acquire);
  return p ? *p : g_driver_layer;
}

DeviceContexts* set_device_contexts(DeviceContexts* layer) {
  return g_installed.exchange(layer, std::memory_order_acq_rel);
}

int64_t accel_device_name_len(DeviceContexts& layer) {
  void* context = layer.create_context("cuda", 0);
  if (!context) return 0;
  const char* name = layer.device_name(context);
  const int64_t length = name ? static_cast<int64_t>(std::strlen(name)) : 0;
  if (name) layer.release_string(name);
  layer.release_context(context);
  return length;
}

int64_t accel_device_name_len() { return accel_device_name_len(device_contexts()); }

}  // namespace vorn::lib::accel
