// The CUDA device layer: the runtime's primary context of device 0, one
// in-order stream (the legacy default stream), PTX modules loaded at run
// time as runtime libraries. The driver library is never linked.
#include <cuda_runtime.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/device.h"

namespace gdc {

namespace {

// Every failed runtime call surfaces as a DeviceError carrying the runtime's own text for the
// status.
[[noreturn]] void raise(cudaError_t e) { throw DeviceError(cudaGetErrorString(e)); }

void check(cudaError_t e) {
  if (e != cudaSuccess) raise(e);
}

// One allocation. The host flag records which allocator made ptr, and free_buffer relies on it to
// pick the matching free call.
struct Buffer {
  void* ptr = nullptr;
  int64_t bytes = 0;
  bool host = false;
};

// Owns every buffer and library it hands out ids for. Callers hold only integer ids, which the
// maps below resolve on each call.
class CudaDevice final : public DeviceContext {
 public:
  CudaDevice() {
    check(cudaSetDevice(0));
    check(cudaFree(nullptr));  // creates the primary context
  }
  // Statuses are ignored here, since check would throw out of a destructor.
  ~CudaDevice() override {
    for (auto& [id, b] : buffers_) free_buffer(b);
    for (auto& [key, lib] : libraries_) cudaLibraryUnload(lib);
  }
  std::string_view api_name() const override { return "cuda"; }
  int device_id() const override { return 0; }

  BufferId create_buffer(int64_t elements, int elem_bytes) override { return create(elements, elem_bytes, false); }
  BufferId create_staging(int64_t elements, int elem_bytes) override { return create(elements, elem_bytes, true); }
  // An unknown or already released id is ignored. Ids come from a rising counter, so a stale one
  // does not reach a newer buffer.
  void release(BufferId id) noexcept override {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) return;
    free_buffer(it->second);
    buffers_.erase(it);
  }
  int64_t byte_size(BufferId id) const override { return get(id).bytes; }
  void* host_data(BufferId id) override {
    const Buffer& b = get(id);
    if (!b.host) throw DeviceError("not a host-visible buffer");
    return b.ptr;
  }
  uint64_t device_address(BufferId id) const override {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(get(id).ptr));
  }
  // The copy is queued on the default stream, with its direction inferred from the two pointers.
  // Call wait() before reading a staging buffer that is its destination.
  void copy(BufferId dst, BufferId src) override {
    const Buffer& d = get(dst);
    const Buffer& s = get(src);
    if (d.bytes != s.bytes) throw DeviceError("copy between buffers of different sizes");
    check(cudaMemcpyAsync(d.ptr, s.ptr, static_cast<size_t>(d.bytes), cudaMemcpyDefault, nullptr));
  }
  void wait() override { check(cudaDeviceSynchronize()); }

  // Loads each module once, keyed by its hash, and resolves each entry once, keyed by hash and
  // entry name. Asking again returns the same id.
  KernelId kernel(const PtxModule& module, std::string_view entry) override {
    const std::string key(module.hash);
    auto it = libraries_.find(key);
    if (it == libraries_.end()) {
      const std::string text(module.text);  // NUL-terminated image
      cudaLibrary_t lib = nullptr;
      check(cudaLibraryLoadData(&lib, text.c_str(), nullptr, nullptr, 0, nullptr, nullptr, 0));
      it = libraries_.emplace(key, lib).first;
    }
    const std::string name = key + ":" + std::string(entry);
    if (auto found = kernel_ids_.find(name); found != kernel_ids_.end()) return found->second;
    cudaKernel_t k = nullptr;
    check(cudaLibraryGetKernel(&k, it->second, std::string(entry).c_str()));
    kernels_.push_back(k);
    // The id is the size after the push, so the first kernel is 1 and sits at kernels_[0]; 0 stays
    // free to mean no kernel, which launch refuses.
    kernel_ids_.emplace(name, kernels_.size());
    return kernels_.size();
  }

  void launch(KernelId kernel, int64_t grid, int64_t block, int64_t shared, std::span<const KernelArg> args) override {
    if (grid < 1) throw DeviceError("launch grid dimension below 1");
    if (block < 1) throw DeviceError("launch block dimension below 1");
    if (kernel == 0 || kernel > kernels_.size()) throw DeviceError("unknown kernel");
    // Both vectors get their full size up front: params holds pointers into slots, which a
    // reallocation would leave dangling.
    std::vector<uint64_t> slots(args.size());
    std::vector<void*> params(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      const KernelArg& a = args[i];
      switch (a.kind) {
        // For a buffer argument i64 is a byte offset from the buffer's start.
        case KernelArg::Kind::buffer: slots[i] = device_address(a.buffer) + static_cast<uint64_t>(a.i64); break;
        case KernelArg::Kind::i64: slots[i] = static_cast<uint64_t>(a.i64); break;
        // The float's bits go into the first four bytes of the slot, unconverted.
        case KernelArg::Kind::f32: std::memcpy(&slots[i], &a.f32, sizeof(float)); break;
      }
      params[i] = &slots[i];
    }
    check(cudaLaunchKernel(reinterpret_cast<const void*>(kernels_[kernel - 1]), dim3(static_cast<unsigned>(grid)),
                           dim3(static_cast<unsigned>(block)), params.data(), static_cast<size_t>(shared), nullptr));
  }

 private:
  BufferId create(int64_t elements, int elem_bytes, bool host) {
    // The element size is tested before it divides. At 8 bytes the largest count is
    // 1152921504606846975; one more would make the product 2^63, past int64_t.
    if (elements < 0 || (elem_bytes != 2 && elem_bytes != 4 && elem_bytes != 8) ||
        elements > INT64_MAX / elem_bytes)
      throw DeviceError("invalid buffer size");
    Buffer b;
    b.bytes = elements * elem_bytes;
    b.host = host;
    // An empty buffer still allocates one byte, so it has a real address, while byte_size reports
    // 0.
    const auto n = static_cast<size_t>(b.bytes == 0 ? 1 : b.bytes);
    check(host ? cudaMallocHost(&b.ptr, n) : cudaMalloc(&b.ptr, n));
    // Reached only after the allocation succeeded, so a failed one uses up no id. The first id is
    // 1.
    buffers_.emplace(++next_, b);
    return next_;
  }
  static void free_buffer(Buffer& b) noexcept {
    if (b.ptr) (b.host ? cudaFreeHost(b.ptr) : cudaFree(b.ptr));
    b.ptr = nullptr;
  }
  // The reference stays valid while other buffers come and go, as map nodes do not move, but not
  // past the release of this id.
  const Buffer& get(BufferId id) const {
    auto it = buffers_.find(id);
    if (it == buffers_.end()) throw DeviceError("unknown buffer");
    return it->second;
  }

  std::map<BufferId, Buffer> buffers_;
  std::map<std::string, cudaLibrary_t> libraries_;
  std::vector<cudaKernel_t> kernels_;
  std::map<std::string, KernelId> kernel_ids_;
  BufferId next_ = 0;
};

}  // namespace

std::unique_ptr<DeviceContext> open_device_context(std::string_view api, int index) {
  if (api != "cuda" || index != 0) throw DeviceError("no such device");
  return std::make_unique<CudaDevice>();
}

}  // namespace gdc
