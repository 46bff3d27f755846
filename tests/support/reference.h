// Helpers for the C++ library tests that compare with an independent
// reference: writing inputs, reading numbers out of replies, and running a
// short script on the system Python (NumPy, SciPy and mpmath are installed
// for it by scripts/setup.sh).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vorn::testing {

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
