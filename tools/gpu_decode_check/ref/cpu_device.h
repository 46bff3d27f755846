// A device layer on host memory for tests: buffers are byte arrays, copies
// run at once, and a launch runs the CPU reference registered under the
// kernel's entry name. Failures can be injected to test the paths that
// release everything.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/device.h"

namespace gdc {

class CpuDevice;

// A kernel's CPU reference: the whole grid, block by block.
using CpuKernel = void (*)(CpuDevice& dev, int64_t grid, int64_t block, std::span<const KernelArg> args);

// Registered references by entry name (ref/ sources register theirs).
std::map<std::string, CpuKernel>& cpu_kernels();

struct CpuLaunch {
  std::string entry;
  int64_t grid, block;
};

class CpuDevice final : public DeviceContext {
 public:
  std::string_view api_name() const override { return "cuda"; }
  int device_id() const override { return 0; }
  BufferId create_buffer(int64_t elements, int elem_bytes) override;
  BufferId create_staging(int64_t elements, int elem_bytes) override;
  void release(BufferId buffer) noexcept override;
  int64_t byte_size(BufferId buffer) const override;
  void* host_data(BufferId buffer) override;
  uint64_t device_address(BufferId buffer) const override;
  void copy(BufferId dst, BufferId src) override;
  void wait() override;
  KernelId kernel(const PtxModule& module, std::string_view entry) override;
  void launch(KernelId kernel, int64_t grid, int64_t block, int64_t dynamic_shared_bytes,
              std::span<const KernelArg> args) override;

  // Typed access to a buffer's bytes, for the references and the tests.
  template <class T>
  T* data(BufferId b) {
    return reinterpret_cast<T*>(bytes(b).data());
  }
  std::vector<unsigned char>& bytes(BufferId b);
  int64_t live_buffers() const { return static_cast<int64_t>(buffers_.size()); }

  // The n-th buffer creation (1-based) throws; 0 never.
  int64_t fail_creation_at = 0;
  std::vector<CpuLaunch> launches;

 private:
  BufferId create(int64_t elements, int elem_bytes);
  std::map<BufferId, std::vector<unsigned char>> buffers_;
  std::vector<std::string> kernels_;
  BufferId next_ = 0;
  int64_t creations_ = 0;
};

// The memory a pointer argument names: its buffer's bytes plus the offset.
template <class T>
T* arg_ptr(CpuDevice& dev, const KernelArg& a) {
  return reinterpret_cast<T*>(dev.bytes(a.buffer).data() + a.i64);
}

// The opener tests hand to open_cuda_session; the last device it opened
// stays reachable until the session releases it.
std::unique_ptr<DeviceContext> open_cpu_device(std::string_view api, int index);
CpuDevice* last_cpu_device();
// Makes the next open_cpu_device fail buffer creation number n.
void fail_next_cpu_device_at(int64_t n);

}  // namespace gdc
