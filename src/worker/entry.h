#pragma once
#include <cstdint>

#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

// Process entry shared by every build: "--server <path>" serves the Unix
// socket; anything else answers one request from standard input.
int worker_main(int argc, char** argv, const Inventory& inventory);

// Server mode. Returns the exit status; throws for the endings that the entry
// reports as an unhandled error (status 1).
int run_server(const char* path, const Inventory& inventory);

// When the worker hands the memory a request freed back to the system: once
// its resident set passes what it keeps (resident state, the working memory
// kept for a large request where it counts, and what the request being
// answered still holds) by more than the slack. A hand-back that could not
// bring the excess within the slack leaves a mark: none is due again until
// the excess has grown by the slack past where it left it, so that memory
// the system keeps mapped costs one hand-back, not one a request (marked).
// The mark holds no idle worker past `bound` (the most an idle worker may
// hold) once a hand-back has brought it within: past it, one is due as soon
// as no request follows.
// One that could not bring it within waits for the mark, as there is no more
// for it to give back until then.
struct GiveBackPolicy {
  static constexpr uint64_t kSlackBytes = uint64_t{64} << 20;
  uint64_t excess_left = 0;    // the resident set past what was kept, after the last hand-back
  uint64_t resident_left = 0;  // the resident set after the last hand-back
  static uint64_t excess(uint64_t resident, uint64_t kept) { return resident > kept ? resident - kept : 0; }
  bool marked(uint64_t resident, uint64_t kept) const {
    const uint64_t e = excess(resident, kept);
    return e > kSlackBytes && (excess_left <= kSlackBytes || e > excess_left + kSlackBytes);
  }
  bool due(uint64_t resident, uint64_t kept, uint64_t bound) const {
    return marked(resident, kept) ||
           (excess(resident, kept) > kSlackBytes && resident > bound && resident_left <= bound);
  }
  void handed_back(uint64_t resident, uint64_t kept) {
    excess_left = excess(resident, kept);
    resident_left = resident;
  }
};

enum class Outcome { next_client, shutdown };

// Serves one connected stream (banner, then frames) until the client ends
// it, misbehaves, or asks for shutdown. Never throws.
Outcome serve_connection(int fd, WorkerState& state, const Inventory& inventory);

// Tests only: the next n threads that would free a large frame buffer aside
// fail to start, as without memory for them; the failures still armed before.
int fail_free_aside_threads_for_testing(int n);

// Tests only: the next n frees of memory aside (a frame buffer's, a
// hand-back's) throw once they have freed it, as a trim without memory for
// its reads would; the throws still armed before.
int throw_in_frees_aside_for_testing(int n);

// Tests only: each free of memory aside waits `ms` milliseconds before it
// begins (0: none).
void pause_frees_aside_for_testing(int ms);

}  // namespace vorn::worker
