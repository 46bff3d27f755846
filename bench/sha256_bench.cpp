// core/sha256 on 1 MiB of pseudo-random bytes hashed as 64 messages of
// 16 KiB (the block size `openssl speed -bytes 16384` uses), with the
// compression core the CPU selects (SHA extensions where present) and with
// the portable rounds; and PBKDF2-HMAC-SHA256 of module crypto.pbkdf2 at
// 100,000 iterations through its dispatcher.
//
//   sha256_bench [google benchmark flags]
//   sha256_bench --write DIR   the bytes (bytes_1mib.bin) and our answers
//                              (answers.txt: the 64 hex digests, then the
//                              PBKDF2 reply), for bench/sha256_vs_openssl.py
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/sha256.h"
#include "raw_file.h"

namespace vorn::lib::crypto::pbkdf2 {
const Module& module();
}  // namespace vorn::lib::crypto::pbkdf2

namespace {

namespace sha = vorn::sha256;

constexpr std::size_t kMessage = 16 << 10, kTotal = 1 << 20;
constexpr char kPbkdf2Args[] = "[[112,97,115,115,119,111,114,100],[115,97,108,116],100000,32]";
constexpr int64_t kPbkdf2Iterations = 100000;

const std::vector<uint8_t>& data() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out(kTotal);
    std::mt19937_64 rng(16384);
    for (std::size_t i = 0; i < out.size(); i += 8) {
      const uint64_t w = rng();
      std::memcpy(out.data() + i, &w, 8);
    }
    return out;
  }();
  return bytes;
}

std::string_view message(std::size_t k) {
  return {reinterpret_cast<const char*>(data().data()) + k * kMessage, kMessage};
}

// The whole digest (padding included) of each 16 KiB message.
void BM_Sha256Digest16KiB(benchmark::State& state) {
  for (auto _ : state)
    for (std::size_t k = 0; k < kTotal / kMessage; ++k) benchmark::DoNotOptimize(sha::sha256_digest(message(k)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

// The 256 blocks of each message through one named core.
template <sha::Core C>
void BM_Sha256Blocks16KiB(benchmark::State& state) {
  if (C == sha::Core::ShaExtensions && !sha::sha_extensions_supported()) {
    state.SkipWithError("no SHA extensions");
    return;
  }
  for (auto _ : state)
    for (std::size_t k = 0; k < kTotal / kMessage; ++k) {
      std::array<uint32_t, 8> h = sha::Sha256State{}.words;
      sha::sha256_compress_blocks_with(C, h, data().data() + k * kMessage, kMessage / 64);
      benchmark::DoNotOptimize(h);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_Pbkdf2Call(benchmark::State& state) {
  const auto& m = vorn::lib::crypto::pbkdf2::module();
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(m, "pbkdf2_hmac_sha256", kPbkdf2Args));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPbkdf2Iterations);
}

BENCHMARK(BM_Sha256Digest16KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sha256Blocks16KiB, sha::Core::ShaExtensions)
    ->Name("BM_Sha256ShaExtensions16KiB")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sha256Blocks16KiB, sha::Core::Portable)
    ->Name("BM_Sha256Portable16KiB")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pbkdf2Call)->Unit(benchmark::kMillisecond);

std::string hex(const sha::Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

int write_inputs(const std::string& dir) {
  if (!write_raw(dir + "/bytes_1mib.bin", data())) return 1;
  std::string answers;
  for (std::size_t k = 0; k < kTotal / kMessage; ++k) answers += hex(sha::sha256_digest(message(k))) + "\n";
  answers += vorn::lib::dispatch(vorn::lib::crypto::pbkdf2::module(), "pbkdf2_hmac_sha256", kPbkdf2Args) + "\n";
  std::FILE* f = std::fopen((dir + "/answers.txt").c_str(), "wb");
  if (f == nullptr) return 1;
  const bool ok = std::fwrite(answers.data(), 1, answers.size(), f) == answers.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_inputs(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
