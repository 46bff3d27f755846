// The device probe and the CUDA driver's entry table, loaded at run time.
#include "library/accel/probe.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace vorn::lib::accel {

namespace {

template <typename F>
void bind_symbol(void* lib, const char* name, F& entry) {
  // dlsym yields null for a name the library lacks, so a missing entry leaves its pointer null
  // instead of failing the load; callers test the entries they need before calling them.
  entry = reinterpret_cast<F>(dlsym(lib, name));
}

// Loaded once per process and never unloaded (a driver may keep threads).
// The versioned names are the driver's stable ABI for these calls.
const CudaDriver& loaded_driver() {
  // The static initializer runs once, even with concurrent first callers, and its outcome is kept:
  // if the library cannot be opened, later calls get the same table without another dlopen.
  static const CudaDriver d = [] {
    CudaDriver r;
    void* lib = dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return r;
    bind_symbol(lib, "cuInit", r.init);
    bind_symbol(lib, "cuDeviceGet", r.device_get);
    bind_symbol(lib, "cuDeviceGetName", r.device_get_name);
    bind_symbol(lib, "cuCtxCreate_v2", r.ctx_create);
    bind_symbol(lib, "cuCtxDestroy_v2", r.ctx_destroy);
    bind_symbol(lib, "cuCtxSynchronize", r.ctx_synchronize);
    bind_symbol(lib, "cuMemAlloc_v2", r.mem_alloc);
    bind_symbol(lib, "cuMemFree_v2", r.mem_free);
    bind_symbol(lib, "cuMemAllocHost_v2", r.mem_alloc_host);
    bind_symbol(lib, "cuMemFreeHost", r.mem_free_host);
    bind_symbol(lib, "cuMemcpyHtoD_v2", r.memcpy_htod);
    bind_symbol(lib, "cuMemcpyDtoH_v2", r.memcpy_dtoh);
    bind_symbol(lib, "cuModuleLoadData", r.module_load_data);
    bind_symbol(lib, "cuModuleGetFunction", r.module_get_function);
    bind_symbol(lib, "cuModuleUnload", r.module_unload);
    bind_symbol(lib, "cuLaunchKernel", r.launch_kernel);
    return r;
  }();
  return d;
}

// Null selects the table loaded at run time. Only the pointer is stored, so an installed table
// must outlive its use.
std::atomic<const CudaDriver*> g_driver_table{nullptr};

// A "context" of the driver layer is the opened device: reading its name
// needs no device memory, so no driver context is created.
struct OpenedDevice {
  int device = 0;
};

class DriverContexts final : public DeviceContexts {
 public:
  void* create_context(std::string_view api, int64_t device) override {
    const CudaDriver& d = cuda_driver();
    // Only the three entries the name probe calls are required here, a looser test than usable().
    // The upper bound keeps the later cast to int from changing the device number.
    if (api != "cuda" || device < 0 || device > 0x7fffffff || !d.init || !d.device_get || !d.device_get_name)
      return nullptr;
    if (d.init(0) != 0) return nullptr;
    int handle = 0;
    if (d.device_get(&handle, static_cast<int>(device)) != 0) return nullptr;
    return new OpenedDevice{handle};
  }
  const char* device_name(void* context) override {
    // The buffer is zero-filled and the driver is told of 256 of its 257 bytes, so the last byte
    // stays zero and strlen always finds an end. On success the caller owns the buffer and hands
    // it back through release_string.
    char* name = new char[kNameBytes]();
    if (cuda_driver().device_get_name(name, kNameBytes - 1, static_cast<OpenedDevice*>(context)->device) != 0) {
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

// Requires all sixteen entries, since the matrix product calls them without testing each one.
bool CudaDriver::usable() const {
  return init && device_get && device_get_name && ctx_create && ctx_destroy && ctx_synchronize && mem_alloc &&
         mem_free && mem_alloc_host && mem_free_host && memcpy_htod && memcpy_dtoh && module_load_data &&
         module_get_function && module_unload && launch_kernel;
}

const CudaDriver& cuda_driver() {
  const CudaDriver* t = g_driver_table.load(std::memory_order_acquire);
  // The library is opened only when no table is installed at the time of the call.
  return t ? *t : loaded_driver();
}

void set_cuda_driver_for_testing(const CudaDriver* table) { g_driver_table.store(table, std::memory_order_release); }

DeviceContexts& device_contexts() {
  DeviceContexts* p = g_installed.load(std::memory_order_acquire);
  return p ? *p : g_driver_layer;
}

// Returns the previous override, or null if the built-in layer was in use; passing that value back
// restores the earlier state.
DeviceContexts* set_device_contexts(DeviceContexts* layer) {
  return g_installed.exchange(layer, std::memory_order_acq_rel);
}

int64_t accel_device_name_len(DeviceContexts& layer) {
  void* context = layer.create_context("cuda", 0);
  if (!context) return 0;
  const char* name = layer.device_name(context);
  // A null name counts as length 0, the same answer as no context, and the context is still
  // released.
  const int64_t length = name ? static_cast<int64_t>(std::strlen(name)) : 0;
  if (name) layer.release_string(name);
  layer.release_context(context);
  return length;
}

int64_t accel_device_name_len() { return accel_device_name_len(device_contexts()); }

}  // namespace vorn::lib::accel
