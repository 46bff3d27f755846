// The accelerator device probe shared by the builds that report whether a
// GPU answers (accel_device_name_len), and the CUDA driver entry points that
// it and the device matrix product use.
//
// What callers rely on:
//   - accel_device_name_len() opens a device context of API kind "cuda" for
//     device 0, answers the byte length of its device name (0 when the layer
//     gives no name), hands the name back and releases the context; when no
//     context can be created it answers 0. It never throws and keeps nothing
//     between calls.
//   - The process's device layer is the CUDA driver found at run time by its
//     fixed name "libcuda.so.1" (dlopen; nothing is linked, no path is ever
//     taken from a request or the environment). Without the library, without
//     a driver or without a device every context creation fails, so the
//     answer is 0.
//   - Tests may put another layer in place (set_device_contexts) to walk the
//     device-present paths.
//   - cuda_driver() is the driver's entry table, loaded once per process and
//     never unloaded; every entry is null when the library or one of its
//     symbols is missing (usable() false). A test may install a table of its
//     own (set_cuda_driver_for_testing); the probe's driver layer reads it
//     too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn::lib::accel {

// The CUDA driver API at its ABI: results are ints (0 is success), a device
// is an int, contexts, modules, functions and streams are opaque pointers and
// device addresses 64-bit integers.
struct CudaDriver {
  int (*init)(unsigned flags) = nullptr;
  int (*device_get)(int* device, int ordinal) = nullptr;
  int (*device_get_name)(char* name, int length, int device) = nullptr;
  int (*ctx_create)(void** context, unsigned flags, int device) = nullptr;
  int (*ctx_destroy)(void* context) = nullptr;
  int (*ctx_synchronize)() = nullptr;
  int (*mem_alloc)(uint64_t* address, std::size_t bytes) = nullptr;
  int (*mem_free)(uint64_t address) = nullptr;
  int (*mem_alloc_host)(void** pointer, std::size_t bytes) = nullptr;
  int (*mem_free_host)(void* pointer) = nullptr;
  int (*memcpy_htod)(uint64_t dst, const void* src, std::size_t bytes) = nullptr;
  int (*memcpy_dtoh)(void* dst, uint64_t src, std::size_t bytes) = nullptr;
  int (*module_load_data)(void** module, const void* image) = nullptr;
  int (*module_get_function)(void** function, void* module, const char* name) = nullptr;
  int (*module_unload)(void* module) = nullptr;
  int (*launch_kernel)(void* function, unsigned grid_x, unsigned grid_y, unsigned grid_z, unsigned block_x,
                       unsigned block_y, unsigned block_z, unsigned shared_bytes, void* stream, void** params,
                       void** extra) = nullptr;
  bool usable() const;
};

// The installed table, else the driver's own (loaded on first use).
const CudaDriver& cuda_driver();
// Test-only: installs a table for the whole process (nullptr restores the
// driver's).
void set_cuda_driver_for_testing(const CudaDriver* table);

// The language runtime's device contexts, as far as the probe uses them.
class DeviceContexts {
 public:
  virtual ~DeviceContexts() = default;
  // A context for the API kind on the device, or nullptr when the layer
  // reports a failure (its reason is dropped).
  virtual void* create_context(std::string_view api, int64_t device) = 0;
  // The context's device name: a zero-terminated string the layer owns until
  // release_string, or nullptr when it has none.
  virtual const char* device_name(void* context) = 0;
  virtual void release_string(const char* text) = 0;
  virtual void release_context(void* context) = 0;
};

// The layer accel_device_name_len() uses: the installed one, else the
// CUDA driver layer.
DeviceContexts& device_contexts();
// Installs a layer for the whole process (nullptr restores the driver layer);
// answers the one it replaces (nullptr for the driver layer).
DeviceContexts* set_device_contexts(DeviceContexts* layer);

int64_t accel_device_name_len(DeviceContexts& layer);
int64_t accel_device_name_len();

}  // namespace vorn::lib::accel
