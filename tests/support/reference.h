// Helpers for the C++ library tests that compare with an independent
// reference: saying which reference a test needs, writing inputs, reading
// numbers out of replies, and running a short script on the system Python
// (scripts/setup.sh test installs the reference packages for it).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A test that needs a reference names its package, e.g.
//   VORN_NEED_REFERENCE(have_glpsol(), "glpk-utils");
//   VORN_NEED_REFERENCE(python_imports("numpy, scipy.stats"), "python3-numpy", "python3-scipy");
// A package switched off at configure time (-DVORN_PYTHON_REFERENCES=OFF and
// the like) skips the test without evaluating `available`. Otherwise, when
// `available` is false, the test skips naming the packages, except under CI
// (CI=true), where every reference is installed and a missing one fails it.
#define VORN_NEED_REFERENCE(available, ...)                                                  \
  do {                                                                                       \
    const std::string vorn_off_ = ::vorn::testing::switched_off({__VA_ARGS__});              \
    if (!vorn_off_.empty()) GTEST_SKIP() << vorn_off_;                                       \
    if (!(available)) {                                                                      \
      const std::string vorn_missing_ = ::vorn::testing::missing({__VA_ARGS__});             \
      if (::vorn::testing::under_ci()) FAIL() << vorn_missing_ << ", and under CI (CI=true) " \
                                                 "every reference must be installed";        \
      GTEST_SKIP() << vorn_missing_;                                                         \
    }                                                                                        \
  } while (0)

namespace vorn::testing {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

// The configure option that switches a package off: Random123's headers, GLPK,
// the Python packages, the CUDA toolkit; nullptr for what no option switches
// off (a file of this tree, another tool).
constexpr const char* reference_option(std::string_view package) {
  if (package == "librandom123-dev") return "VORN_RANDOM123";
  if (package == "glpk-utils") return "VORN_GLPK";
  if (package.starts_with("python3-")) return "VORN_PYTHON_REFERENCES";
  if (package == "CUDA toolkit") return "VORN_CUDA";
  return nullptr;
}

// CMake defines <option>_OFF for each option set to OFF.
constexpr bool reference_switched_off(std::string_view package) {
  const std::string_view option = reference_option(package) ? reference_option(package) : "";
  bool off = false;
#ifdef VORN_RANDOM123_OFF
  off = off || option == "VORN_RANDOM123";
#endif
#ifdef VORN_GLPK_OFF
  off = off || option == "VORN_GLPK";
#endif
#ifdef VORN_PYTHON_REFERENCES_OFF
  off = off || option == "VORN_PYTHON_REFERENCES";
#endif
#ifdef VORN_CUDA_OFF
  off = off || option == "VORN_CUDA";
#endif
  return off && !option.empty();
}

// "<package>: switched off (-D<option>=OFF)" for the first package switched
// off, or "".
inline std::string switched_off(std::initializer_list<const char*> packages) {
  for (const char* p : packages)
    if (reference_switched_off(p)) return std::string(p) + ": switched off (-D" + reference_option(p) + "=OFF)";
  return {};
}

// "<package> is not installed" ("<file> is missing" for a file of this
// tree), or for several "needs <a>, <b>: one of them is not installed".
inline std::string missing(std::initializer_list<const char*> packages) {
  if (packages.size() == 1) {
    const std::string name = *packages.begin();
    return name + (name.find('/') != std::string::npos ? " is missing" : " is not installed");
  }
  std::string names;
  for (const char* p : packages) names += (names.empty() ? "" : ", ") + std::string(p);
  return "needs " + names + ": one of them is not installed";
}

// Whether /usr/bin/python3 imports the modules ("numpy, scipy.stats"); asked
// once per process.
inline bool python_imports(const std::string& modules) {
  static std::map<std::string, bool> known;
  const auto it = known.find(modules);
  if (it != known.end()) return it->second;
  const std::string cmd = "/usr/bin/python3 -c 'import " + modules + "' >/dev/null 2>&1";
  return known[modules] = std::system(cmd.c_str()) == 0;
}

// A double as JSON with 17 significant digits (reads back exactly).
inline std::string json_number(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

inline std::string json_list(const std::vector<double>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + json_number(v[i]);
  return s + "]";
}

// Bytes in the "@u8:" byte-list form, as a JSON string argument.
inline std::string u8_arg(const std::vector<uint8_t>& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "\"@u8:";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += abc[(n >> 18) & 63];
    out += abc[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[n & 63] : '=';
  }
  return out + "\"";
}

// A fixed stream of n values in [-scale, scale): a 64-bit LCG, its top 53
// bits as the unit value.
inline std::vector<double> lcg_values(std::size_t n, uint64_t seed, double scale) {
  std::vector<double> out(n);
  uint64_t s = seed;
  for (double& x : out) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x = (static_cast<double>(s >> 11) * 0x1.0p-53 * 2.0 - 1.0) * scale;
  }
  return out;
}

// The numbers of a {"result":...} reply in order (scalars, lists and rows
// alike); empty when the reply is not a result.
inline std::vector<double> reply_numbers(const std::string& reply) {
  const std::string head = "{\"result\":";
  std::vector<double> out;
  if (reply.rfind(head, 0) != 0) return out;
  const char* p = reply.c_str() + head.size();
  while (*p) {
    if (*p == '[' || *p == ']' || *p == ',' || *p == '}') {
      ++p;
      continue;
    }
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    if (end == p) return {};
    p = end;
  }
  return out;
}

// Runs a script on /usr/bin/python3 (file <name>_<pid>.py in the test temp
// folder, removed afterwards, so that test runs of several checkouts at once
// never run each other's scripts) and returns the numbers it prints, in
// order; empty when it cannot run.
inline std::vector<double> python_numbers(const std::string& script, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path =
      std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".py";
  std::ofstream(path) << script;
  std::FILE* p = ::popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
  std::vector<double> out;
  if (p) {
    double x;
    while (std::fscanf(p, "%lf", &x) == 1) out.push_back(x);
    ::pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

// Runs a NumPy script (numpy imported as np).
inline std::vector<double> numpy_numbers(const std::string& script, const std::string& name) {
  return python_numbers("import numpy as np\n" + script, name);
}

inline bool have_numpy() { return numpy_numbers("print(1)\n", "have_numpy").size() == 1; }

}  // namespace vorn::testing
