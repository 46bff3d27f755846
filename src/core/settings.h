// The settings a worker reads from its environment. Each takes a plain
// decimal number (digits only: no sign, space, exponent or unit) within its
// range; the worker checks all of them before it starts (worker/entry.cpp)
// and stops with a message naming the setting when one is anything else.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::settings {

struct Setting {
  const char* name;
  uint64_t low, high;  // the range, both ends included
  const char* meaning;
};

// The call CPU backstop in milliseconds (core/work_meter.h).
inline constexpr Setting kCpuBackstopMs{"VORN_CPU_BACKSTOP_MS", 1, 1'000'000'000'000, "milliseconds of CPU"};
// 1: each generic failure's reason goes to standard error (core/failure.h).
inline constexpr Setting kFailureDetail{"VORN_FAILURE_DETAIL", 0, 1, "1 writes failure reasons, 0 does not"};
// 1: the kernels take their baseline paths (core/cpu_features.h).
inline constexpr Setting kCpuBaseline{"VORN_CPU_BASELINE", 0, 1, "1 forces the baseline kernels, 0 does not"};
// 1: each query op's memory estimate goes to standard error (query/executor.cpp).
inline constexpr Setting kMemoryEstimates{"VORN_MEMORY_ESTIMATES", 0, 1, "1 writes query memory estimates, 0 does not"};
inline constexpr const Setting* kAll[] = {&kCpuBackstopMs, &kFailureDetail, &kCpuBaseline, &kMemoryEstimates};

// The number `text` spells when it is a plain decimal number within
// [low, high].
inline std::optional<uint64_t> parse(std::string_view text, uint64_t low, uint64_t high) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (v < low || v > high) return std::nullopt;
  return v;
}

// The setting's value, nullopt when it is unset (or not a valid value,
// which the worker has refused at start).
inline std::optional<uint64_t> read(const Setting& s) {
  const char* v = std::getenv(s.name);
  if (v == nullptr) return std::nullopt;
  return parse(v, s.low, s.high);
}

// The message for the first setting in the environment that holds no valid
// value; empty when all are unset or valid.
inline std::string check_environment() {
  for (const Setting* s : kAll) {
    const char* v = std::getenv(s->name);
    if (v == nullptr || parse(v, s->low, s->high)) continue;
    return std::string("vorn worker: ") + s->name + " must be a plain decimal number from " +
           std::to_string(s->low) + " to " + std::to_string(s->high) + " (" + s->meaning + "), not \"" + v + "\"";
  }
  return {};
}

}  // namespace vorn::settings
