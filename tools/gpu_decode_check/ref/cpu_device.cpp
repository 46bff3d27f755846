/*
 * Implements the device interface in host memory: buffers are byte vectors, and kernels are C++
 * functions looked up by entry name in a process-wide registry. An entry must be registered before
 * kernel() can give it an id, and launch() then runs it to completion on the calling thread and
 * records the call. Device addresses are plain host pointers, so code given an address can read
 * and write the buffer directly. Allocation failures can be injected by count, either on a device
 * or ahead of time for the next one opened.
 */
#include "ref/cpu_device.h"

#include <cstring>

namespace gdc {

// The map is a function-local static, built on first use, so registrations made during static
// initialisation work in whatever order the files are initialised.
std::map<std::string, CpuKernel>& cpu_kernels() {
  static std::map<std::string, CpuKernel> k;
  return k;
}

// Every attempt is counted, including those that throw, so fail_creation_at is a 1-based position
// in the sequence of creations and 0 turns the injection off.
BufferId CpuDevice::create(int64_t elements, int elem_bytes) {
  ++creations_;
  if (fail_creation_at != 0 && creations_ == fail_creation_at) throw DeviceError("out of memory");
  // Dividing the 16 GiB limit by the element size keeps the check itself from overflowing, and it
  // guarantees that the product below fits. For 4-byte elements the largest count is 2^32; a count
  // of 0 is allowed.
  if (elements < 0 || (elem_bytes != 2 && elem_bytes != 4 && elem_bytes != 8) ||
      elements > (int64_t{1} << 34) / elem_bytes)
    throw DeviceError("invalid buffer size");
  // The vector starts zero-filled. Ids come from an increasing counter, so a released id is not
  // handed out again.
  buffers_.emplace(++next_, std::vector<unsigned char>(static_cast<std::size_t>(elements * elem_bytes)));
  return next_;
}

BufferId CpuDevice::create_buffer(int64_t elements, int elem_bytes) { return create(elements, elem_bytes); }
BufferId CpuDevice::create_staging(int64_t elements, int elem_bytes) { return create(elements, elem_bytes); }

// Erasing an id that is not present does nothing, so a repeated release is harmless.
void CpuDevice::release(BufferId buffer) noexcept { buffers_.erase(buffer); }

std::vector<unsigned char>& CpuDevice::bytes(BufferId b) {
  auto it = buffers_.find(b);
  if (it == buffers_.end()) throw DeviceError("unknown buffer");
  return it->second;
}

int64_t CpuDevice::byte_size(BufferId buffer) const {
  auto it = buffers_.find(buffer);
  if (it == buffers_.end()) throw DeviceError("unknown buffer");
  return static_cast<int64_t>(it->second.size());
}

// The pointer stays valid until the buffer is released, since its vector is not resized after
// creation.
void* CpuDevice::host_data(BufferId buffer) { return bytes(buffer).data(); }

uint64_t CpuDevice::device_address(BufferId buffer) const {
  auto it = buffers_.find(buffer);
  if (it == buffers_.end()) throw DeviceError("unknown buffer");
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(it->second.data()));
}

// Copies whole buffers only, so both must have the same byte size; empty ones skip memcpy, whose
// pointers might be null.
void CpuDevice::copy(BufferId dst, BufferId src) {
  auto& d = bytes(dst);
  auto& s = bytes(src);
  if (d.size() != s.size()) throw DeviceError("copy between buffers of different sizes");
  if (!d.empty()) std::memcpy(d.data(), s.data(), d.size());
}

// Has nothing to wait for, because launch() returns only after the kernel function has finished.
void CpuDevice::wait() {}

// The module is ignored and only the entry name counts. Ids are the index plus one, which leaves 0
// as an invalid id, and asking again for the same entry returns the same id.
KernelId CpuDevice::kernel(const PtxModule&, std::string_view entry) {
  if (!cpu_kernels().count(std::string(entry))) throw DeviceError("named symbol not found");
  for (std::size_t i = 0; i < kernels_.size(); ++i)
    if (kernels_[i] == entry) return i + 1;
  kernels_.emplace_back(entry);
  return kernels_.size();
}

// The grid, block and id are checked before the launch is recorded, so launches holds accepted
// calls only, including one whose kernel then throws. The unnamed third size is not used.
void CpuDevice::launch(KernelId kernel, int64_t grid, int64_t block, int64_t, std::span<const KernelArg> args) {
  if (grid < 1) throw DeviceError("launch grid dimension below 1");
  if (block < 1) throw DeviceError("launch block dimension below 1");
  if (kernel == 0 || kernel > kernels_.size()) throw DeviceError("unknown kernel");
  const std::string& entry = kernels_[kernel - 1];
  launches.push_back({entry, grid, block});
  cpu_kernels().at(entry)(*this, grid, block, args);
}

namespace {
// Does not own the device; it points at the one opened last and is usable only while the caller
// keeps that context alive.
CpuDevice* g_last = nullptr;
int64_t g_fail_at = 0;
}  // namespace

std::unique_ptr<DeviceContext> open_cpu_device(std::string_view api, int index) {
  if (api != "cuda" || index != 0) throw DeviceError("no such device");
  auto d = std::make_unique<CpuDevice>();
  // The pending failure is moved into this device and cleared, so it applies to one device only. A
  // rejected api or index throws earlier and leaves it pending.
  d->fail_creation_at = g_fail_at;
  g_fail_at = 0;
  g_last = d.get();
  return d;
}

CpuDevice* last_cpu_device() { return g_last; }
// Takes effect at the next successful open_cpu_device call: n = 3 makes the third buffer creation
// on that device throw.
void fail_next_cpu_device_at(int64_t n) { g_fail_at = n; }

}  // namespace gdc
