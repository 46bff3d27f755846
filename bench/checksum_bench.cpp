// checksum's adler32, fletcher16 and internet_checksum on 1, 16 and 64 MB of
// pseudo-random bytes, called in-process on a ready byte list (one Int per
// byte, as a request's list arrives after decoding). adler32 also runs
// through the module's dispatcher at 1 and 16 MB (the list decoded from its
// text first, as a request would be: "call").
//
//   checksum_bench [google benchmark flags]
//   checksum_bench --write DIR   the bytes (bytes_<n>mb.bin, raw) and our
//                                answers (answers.txt: n adler32 fletcher16
//                                internet_checksum per line), for
//                                bench/checksum_vs_zlib.py
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/checksum.h"
#include "raw_file.h"

namespace vorn::lib::checksum {
const Module& module();
}  // namespace vorn::lib::checksum

namespace {

namespace ck = vorn::lib::checksum;

constexpr int64_t kSizesMb[] = {1, 16, 64};

std::vector<uint8_t> raw_bytes(int64_t mb) {
  std::vector<uint8_t> out(static_cast<std::size_t>(mb) << 20);
  std::mt19937_64 rng(static_cast<uint64_t>(mb));
  for (std::size_t i = 0; i < out.size(); i += 8) {
    const uint64_t w = rng();
    std::memcpy(out.data() + i, &w, 8);
  }
  return out;
}

const std::vector<int64_t>& byte_list(int64_t mb) {
  static std::vector<int64_t> lists[3];
  const std::size_t k = mb == 1 ? 0 : mb == 16 ? 1 : 2;
  if (lists[k].empty()) {
    const std::vector<uint8_t> raw = raw_bytes(mb);
    lists[k].assign(raw.begin(), raw.end());
  }
  return lists[k];
}

std::string list_text(const std::vector<int64_t>& v) {
  std::string s = "[[";
  s.reserve(v.size() * 4 + 8);
  char buf[8];
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ',';
    const int len = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v[i]));
    s.append(buf, static_cast<std::size_t>(len));
  }
  s += "]]";
  return s;
}

template <int64_t (*F)(const std::vector<int64_t>&)>
void BM_Plain(benchmark::State& state) {
  const std::vector<int64_t>& v = byte_list(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(F(v));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void BM_Adler32Call(benchmark::State& state) {
  const std::string args = list_text(byte_list(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vorn::lib::dispatch(ck::module(), "adler32", args));
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t mb : kSizesMb) b->Arg(mb);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_Plain, ck::adler32)->Name("BM_Adler32")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Plain, ck::fletcher16)->Name("BM_Fletcher16")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Plain, ck::internet_checksum)->Name("BM_InternetChecksum")->Apply(sizes);
BENCHMARK(BM_Adler32Call)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

int write_inputs(const std::string& dir) {
  std::string answers;
  for (int64_t mb : kSizesMb) {
    if (!write_raw(dir + "/bytes_" + std::to_string(mb) + "mb.bin", raw_bytes(mb))) return 1;
    const std::vector<int64_t>& v = byte_list(mb);
    char line[96];
    std::snprintf(line, sizeof line, "%lld %lld %lld %lld\n", static_cast<long long>(mb),
                  static_cast<long long>(ck::adler32(v)), static_cast<long long>(ck::fletcher16(v)),
                  static_cast<long long>(ck::internet_checksum(v)));
    answers += line;
  }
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
