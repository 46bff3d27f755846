// Server mode: a Unix-domain stream socket, one connection at a time, a
// ready banner per connection, then 4-byte big-endian length-prefixed UTF-8
// JSON frames in both directions. A misbehaving or vanished client only ever
// loses its own connection: the worker state survives for the next one.
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "core/guard.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/utf8.h"
#include "worker/entry.h"
#include "worker/routing.h"
#include "worker/state.h"

namespace vorn::worker {

namespace {

constexpr const char* kBanner = "{\"status\":\"ready\",\"resident_max_d_model\":3072}";
constexpr std::size_t kRecvChunk = 1 << 16;
// Under fuzzing limits only 64 KiB: the sanitizers map every reservation.
std::size_t upfront_bytes() { return guard::fuzzing_limits() ? std::size_t{64} << 10 : std::size_t{16} << 20; }

// Reads exactly n bytes. Up to 16 MiB is reserved at once (address space
// only: pages are touched as bytes arrive); once that much has come, a frame
// of up to 64 MiB is reserved whole and a longer one doubles as the data
// comes, so a header declaring gigabytes costs nothing until they are sent. False on end of stream, a receive error or an allocation failure.
bool recv_exact(int fd, std::size_t n, std::string& out) {
  out.clear();
  char chunk[kRecvChunk];
  try {
    const std::size_t upfront = upfront_bytes();
    out.reserve(n < upfront ? n : upfront);
    while (out.size() < n) {
      std::size_t want = n - out.size();
      if (want > kRecvChunk) want = kRecvChunk;
      ssize_t r;
      do {
        r = ::recv(fd, chunk, want, 0);
      } while (r < 0 && errno == EINTR);
      if (r <= 0) return false;
      const auto got = static_cast<std::size_t>(r);
      if (out.capacity() - out.size() < got) {
        // Past the first reservation a frame of up to four times its size
        // gets its whole length at once (one copy, not two).
        std::size_t grown = n <= 4 * upfront ? n : 2 * out.capacity();
        out.reserve(grown < n ? grown : n);
      }
      out.append(chunk, got);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool send_all(int fd, const char* p, std::size_t len) {
  while (len > 0) {
    ssize_t r = ::send(fd, p, len, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    len -= static_cast<std::size_t>(r);
  }
  return true;
}

bool send_frame(int fd, std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::string too_large;
  // Handlers hold growing replies to the frame cap; this is only the most
  // the length field can carry.
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    std::string m = "the reply holds ";
    num::append_uint(m, text.size());
    m += " bytes, more than the 4294967295 bytes a frame can carry";
    too_large = reply::error_envelope("result_too_large", m);
    text = too_large;
  }
  auto n = static_cast<uint32_t>(text.size());
  unsigned char header[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  return send_all(fd, reinterpret_cast<const char*>(header), 4) && send_all(fd, text.data(), text.size());
}

bool peer_allowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() || cred.uid == 0;
}

int accept_client(int listener) {
  while (true) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (peer_allowed(fd)) {
        // Larger kernel buffers cut the syscalls per megabyte of frame.
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        return fd;
      }
      ::close(fd);
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(10000);
  }
}

}  // namespace

Outcome serve_connection(int fd, WorkerState& state, const Inventory& inventory) {
  if (!send_frame(fd, kBanner)) return Outcome::next_client;
  std::string header, payload;
  while (true) {
    if (!recv_exact(fd, 4, header)) return Outcome::next_client;
    std::size_t n = (std::size_t{static_cast<unsigned char>(header[0])} << 24) |
                    (std::size_t{static_cast<unsigned char>(header[1])} << 16) |
                    (std::size_t{static_cast<unsigned char>(header[2])} << 8) |
                    std::size_t{static_cast<unsigned char>(header[3])};
    if (n == 0 || !recv_exact(fd, n, payload)) return Outcome::next_client;
    if (!utf8::valid(payload)) return Outcome::next_client;
    RouteResult r = route_request(payload, state, inventory);
    payload.clear();
    payload.shrink_to_fit();
    if (!send_frame(fd, r.reply)) return Outcome::next_client;
    if (r.shutdown) return Outcome::shutdown;
  }
}

int run_server(const char* path, const Inventory& inventory) {
  std::string_view p(path);
  bool path_ok = utf8::valid(p);
  struct stat st {};
  if (path_ok && ::stat(path, &st) == 0) ::unlink(path);

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    std::fputs("{\"error\":\"failed to create socket\"}\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (!path_ok) throw std::runtime_error("socket path is not valid UTF-8");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (p.size() >= sizeof addr.sun_path || p.find('\0') != std::string_view::npos)
    throw std::runtime_error("AF_UNIX path too long");
  std::memcpy(addr.sun_path, p.data(), p.size());
  // Only the owner may connect.
  mode_t old_mask = ::umask(0177);
  int rc = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) throw std::runtime_error(std::string("bind failed: ") + std::strerror(bind_errno));
  if (::listen(listener, 1) != 0) throw std::runtime_error(std::string("listen failed: ") + std::strerror(errno));

  WorkerState state;
  while (true) {
    int fd = accept_client(listener);
    Outcome o = serve_connection(fd, state, inventory);
    ::close(fd);
    if (o == Outcome::shutdown) break;
  }
  ::close(listener);
  if (::stat(path, &st) == 0) ::unlink(path);
  return 0;
}

}  // namespace vorn::worker
