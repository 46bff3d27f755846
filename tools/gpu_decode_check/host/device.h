// The device layer the decode session runs on: one in-order device context
// with buffers, host-visible staging buffers, copies, waits, kernels loaded
// from PTX text and launches with one-dimensional grids.
//
// Two backends implement it: the CUDA one (cuda/, built with the toolkit, on
// the primary context of device 0) and a CPU one for tests (ref/), which runs
// each kernel's CPU reference. Every platform failure throws DeviceError with
// the platform's text; nothing here returns a status.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gdc {

struct DeviceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opaque handles; 0 is never a live handle.
using BufferId = uint64_t;
using KernelId = uint64_t;

// A kernel argument: a buffer's device address (plus a byte offset into
// it), a signed 64-bit integer or a float32.
struct KernelArg {
  enum class Kind { buffer, i64, f32 } kind;
  BufferId buffer = 0;
  int64_t i64 = 0;  // the byte offset for a buffer
  float f32 = 0.0f;
  static KernelArg of(BufferId b, int64_t byte_offset = 0) { return {Kind::buffer, b, byte_offset, 0.0f}; }
  static KernelArg of_i64(int64_t v) { return {Kind::i64, 0, v, 0.0f}; }
  static KernelArg of_f32(float v) { return {Kind::f32, 0, 0, v}; }
};

// A PTX module as the program carries it: its text, the 32-hex-digit hash
// (the first 128 bits of the SHA-256 of the text) and its name for messages.
struct PtxModule {
  std::string_view name;
  std::string_view text;
  std::string_view hash;
};

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  virtual std::string_view api_name() const = 0;  // "cuda"
  virtual int device_id() const = 0;

  // Device buffers of elem_bytes-byte elements (2, 4 or 8); staging buffers
  // are host-visible and reachable through host_data().
  virtual BufferId create_buffer(int64_t elements, int elem_bytes) = 0;
  virtual BufferId create_staging(int64_t elements, int elem_bytes) = 0;
  virtual void release(BufferId buffer) noexcept = 0;
  virtual int64_t byte_size(BufferId buffer) const = 0;
  virtual void* host_data(BufferId staging) = 0;
  // The raw device address of a buffer (what the tensor-core shim is given).
  virtual uint64_t device_address(BufferId buffer) const = 0;

  // Queued in order on the context; dst and src have the same byte size.
  virtual void copy(BufferId dst, BufferId src) = 0;
  // Waits for all queued work; a fault of queued work surfaces here.
  virtual void wait() = 0;

  virtual KernelId kernel(const PtxModule& module, std::string_view entry) = 0;
  // Queues a launch; a refusal throws with the driver's text. The caller has
  // checked grid and block (at least 1).
  virtual void launch(KernelId kernel, int64_t grid, int64_t block, int64_t dynamic_shared_bytes,
                      std::span<const KernelArg> args) = 0;
};

// The context for device API "cuda", device 0 (throws DeviceError when the
// platform cannot provide it). Provided by the backend the program links.
std::unique_ptr<DeviceContext> open_device_context(std::string_view api, int index);

}  // namespace gdc
