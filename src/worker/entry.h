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

// When the worker hands the memory a request freed back to the system:
// once its resident set passes what it keeps between requests (resident
// state, the scratch blocks, the frame buffer) by more than the slack, and
// not again until the resident set has grown by the slack past where the
// last hand-back left it, so that memory the system keeps mapped costs one
// hand-back, not one a request.
struct GiveBackPolicy {
  static constexpr uint64_t kSlackBytes = uint64_t{256} << 20;
  uint64_t left_at = 0;  // the resident set after the last hand-back
  bool due(uint64_t resident, uint64_t kept) const {
    return resident > kept + kSlackBytes && resident > left_at + kSlackBytes;
  }
};

enum class Outcome { next_client, shutdown };

// Serves one connected stream (banner, then frames) until the client ends
// it, misbehaves, or asks for shutdown. Never throws.
Outcome serve_connection(int fd, WorkerState& state, const Inventory& inventory);

}  // namespace vorn::worker
