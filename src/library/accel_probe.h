// The accelerator device probe shared by the builds that report whether a
// GPU answers: accel_device_name_len.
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
#pragma once
#include <cstdint>
#include <string_view>

namespace vorn::lib::accel {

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
