// The reference model of the discrete-event tests
// (tests/oracles/s005_event_runs.py), run with a command line; the numbers
// it prints, in order (Bools as 0 and 1), or empty when it cannot run.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "library/discrete_event/warmup.h"
#include "support/reference.h"

namespace vorn::testing {

// The oracle folder: beside this source, or found walking up from the
// working directory.
inline std::string event_model_dir() {
  namespace fs = std::filesystem;
  const char* rel = "tests/oracles/s005_event_runs.py";
  const fs::path here = fs::path(__FILE__).parent_path() / "../../oracles/s005_event_runs.py";
  if (fs::exists(here)) return fs::absolute(here).parent_path().lexically_normal().string();
  for (fs::path d = fs::current_path(); !d.empty(); d = d.parent_path()) {
    if (fs::exists(d / rel)) return (d / rel).parent_path().string();
    if (d == d.parent_path()) break;
  }
  return {};
}

inline std::vector<double> event_model_numbers(const std::string& command, const std::string& name) {
  return python_numbers("import sys\nsys.argv = ['x'] + '" + command + "'.split()\nsys.path.insert(0, '" +
                            event_model_dir() + "')\nimport s005_event_runs\ns005_event_runs.main()\n",
                        name);
}

// A WarmupReport as the list of its numbers in field order (the Bools as 0
// and 1, the batch means last), as the model prints them.
inline std::vector<double> warmup_report_numbers(const lib::discrete_event::warmup::WarmupReport& r) {
  std::vector<double> out = {static_cast<double>(r.status),
                             static_cast<double>(r.n),
                             static_cast<double>(r.batch_size),
                             static_cast<double>(r.n_batches),
                             static_cast<double>(r.truncation_batches),
                             static_cast<double>(r.truncation_index),
                             static_cast<double>(r.retained_batches),
                             static_cast<double>(r.retained_observations),
                             static_cast<double>(r.unbatched_tail),
                             static_cast<double>(r.max_truncation_batches),
                             r.at_search_limit ? 1.0 : 0.0,
                             r.truncation_found ? 1.0 : 0.0,
                             r.mser_statistic,
                             r.truncated_mean_valid ? 1.0 : 0.0,
                             r.truncated_mean,
                             r.batch_means_variance_valid ? 1.0 : 0.0,
                             r.batch_means_variance,
                             static_cast<double>(r.work)};
  out.insert(out.end(), r.batch_means.begin(), r.batch_means.end());
  return out;
}

}  // namespace vorn::testing
