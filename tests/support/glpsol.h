// GLPK's glpsol as a test reference: a dense model written as free MPS,
// solved, and the status line of its raw solution read back.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference.h"

namespace vorn::testing {

inline bool have_glpsol() { return std::system("command -v glpsol >/dev/null 2>&1") == 0; }

// ROWS, COLUMNS and RHS of min/max c x subject to row i of the m x n
// row-major a compared with b[i] ("LEG"[sense[i]]); integral[j] puts column j
// between integer markers. `bounds` is the text of the BOUNDS section.
inline std::string mps_text(int m, int n, const std::vector<int>& sense, const std::vector<double>& c,
                            const std::vector<double>& a, const std::vector<double>& b,
                            const std::vector<bool>& integral, const std::string& bounds) {
  std::ostringstream f;
  f.precision(17);
  f << "NAME model\nROWS\n N obj\n";
  for (int i = 0; i < m; ++i) f << " " << "LEG"[sense[static_cast<std::size_t>(i)]] << " r" << i << "\n";
  f << "COLUMNS\n";
  bool in_int = false;
  for (int j = 0; j < n; ++j) {
    const bool in = integral[static_cast<std::size_t>(j)];
    if (in != in_int) {
      f << " M" << j << " 'MARKER' " << (in ? "'INTORG'" : "'INTEND'") << "\n";
      in_int = in;
    }
    f << " x" << j << " obj " << c[static_cast<std::size_t>(j)] << "\n";
    for (int i = 0; i < m; ++i) {
      const double v = a[static_cast<std::size_t>(i * n + j)];
      if (v != 0) f << " x" << j << " r" << i << " " << v << "\n";
    }
  }
  if (in_int) f << " MEND 'MARKER' 'INTEND'\n";
  f << "RHS\n";
  for (int i = 0; i < m; ++i) f << " RHS r" << i << " " << b[static_cast<std::size_t>(i)] << "\n";
  f << "BOUNDS\n" << bounds << "ENDATA\n";
  return f.str();
}

// The "s" line of glpsol's raw solution: kind "mip" or "bas", the status
// letters (st2 only for "bas") and the objective. ran is false when glpsol
// could not solve the file.
struct GlpsolStatus {
  bool ran = false;
  std::string kind, st1, st2;
  double objective = 0.0;
};

// Runs glpsol (no presolve) on the text; the files are named per process, as
// test processes run in parallel.
inline GlpsolStatus run_glpsol(const std::string& mps, bool maximize, const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  const std::string base = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid());
  const std::string path = base + ".mps", raw = base + ".raw";
  std::ofstream(path) << mps;
  const std::string cmd =
      "glpsol --freemps " + path + (maximize ? " --max" : "") + " --nopresol -w " + raw + " >/dev/null 2>&1";
  GlpsolStatus r;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(raw);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("s ", 0) != 0) continue;
      std::istringstream s(line);
      std::string tag;
      int rows = 0, cols = 0;
      s >> tag >> r.kind >> rows >> cols >> r.st1;
      if (r.kind != "mip") s >> r.st2;
      s >> r.objective;
      r.ran = true;
      break;
    }
  }
  std::remove(path.c_str());
  std::remove(raw.c_str());
  return r;
}

}  // namespace vorn::testing
