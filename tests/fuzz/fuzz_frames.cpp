// The frame reader fed byte streams: the input is what a client writes on a
// fresh connection (banner first, then any mix of headers and payloads). A
// peer thread writes it, then drains the replies until the worker closes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "fuzz_support.h"
#include "worker/entry.h"
#include "worker/state.h"

namespace {

void play_client(int fd, const uint8_t* data, std::size_t size) {
  bool writing = true;
  if (size == 0) {
    ::shutdown(fd, SHUT_WR);
    writing = false;
  }
  char sink[65536];
  while (true) {
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (writing && (p.revents & POLLOUT)) {
      ssize_t w = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno != EAGAIN && errno != EINTR) {
        writing = false;  // the worker closed the connection
      } else if (w > 0) {
        data += w;
        size -= static_cast<std::size_t>(w);
        if (size == 0) {
          ::shutdown(fd, SHUT_WR);
          writing = false;
        }
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  std::thread client(play_client, sv[1], data, size);
  vorn::worker::WorkerState state;
  vorn::worker::serve_connection(sv[0], state, vorn::fuzz::test_inventory());
  ::close(sv[0]);
  client.join();
  ::close(sv[1]);
  return 0;
}
