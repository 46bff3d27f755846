#pragma once
#include "worker/library_router.h"
#include "worker/state.h"

namespace vorn::worker {

// Process entry shared by every build: "--server <path>" serves the Unix
// socket; anything else answers one request from standard input.
int worker_main(int argc, char** argv, const Inventory& inventory);

// Server mode. Returns the exit status; throws for the endings that the entry
// reports as an unhandled error (status 1).
int run_server(const char* path, const Inventory& inventory);

enum class Outcome { next_client, shutdown };

// Serves one connected stream (banner, then frames) until the client ends
// it, misbehaves, or asks for shutdown. Never throws.
Outcome serve_connection(int fd, WorkerState& state, const Inventory& inventory);

}  // namespace vorn::worker
