// Server mode: a Unix-domain stream socket, one connection at a time, a
// ready banner per connection, then 4-byte big-endian length-prefixed UTF-8
// JSON frames in both directions. A misbehaving or vanished client only ever
// loses its own connection: the worker state survives for the next one.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "core/reply.h"
#include "core/scratch.h"
#include "core/text_marks.h"
#include "core/utf8.h"
#include "core/work_meter.h"
#include "worker/entry.h"
#include "worker/routing.h"
#include "worker/state.h"

namespace vorn::worker {

namespace {

constexpr const char* kBanner = "{\"status\":\"ready\",\"resident_max_d_model\":3072}";
// The buffer a connection starts with: a small frame and its header come in
// one receive.
constexpr std::size_t kFirstBuffer = std::size_t{1} << 16;
// How long a receive that finds nothing keeps trying before it sleeps.
constexpr int kPollMicros = 50;
// Under fuzzing limits only 64 KiB: the sanitizers map every reservation.
std::size_t upfront_bytes() { return guard::fuzzing_limits() ? std::size_t{64} << 10 : std::size_t{16} << 20; }

// Test hooks (set by tests): threads to free memory aside that are to fail
// to start; frees aside that are to throw once they have freed their memory;
// and how long each free aside waits before it begins.
std::atomic<int> g_free_aside_failures{0};
std::atomic<int> g_free_aside_throws{0};
std::atomic<int> g_free_aside_pause_ms{0};

// Memory being freed aside (free_aside), and of it the hand-backs
// (give_back_freed_memory): those free the scratch blocks and take the
// huge-page advice off the heaps, so no request runs beside one
// (wait_for_hand_back).
std::atomic<uint32_t> g_freeing{0};
std::atomic<uint32_t> g_handing_back{0};

void finished(std::atomic<uint32_t>& running) {
  if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) running.notify_all();
}

void wait_until_none(std::atomic<uint32_t>& running) {
  for (uint32_t n = running.load(std::memory_order_acquire); n != 0; n = running.load(std::memory_order_acquire))
    running.wait(n, std::memory_order_acquire);
}

// Returns once the memory freed aside is gone (the resident set then shows
// what the worker holds).
void wait_for_frees() { wait_until_none(g_freeing); }

// Returns once a hand-back running aside has ended: what it did to the
// scratch blocks and the heaps' advice is then done, and nothing a request
// does after this is undone by it. A single load when none runs.
void wait_for_hand_back() { wait_until_none(g_handing_back); }

// Runs `release` and counts it done. An exception from it (a trim with no
// memory left for its reads) is logged and ends nothing else: the worker
// goes on serving with what it holds, and a later hand-back frees what
// this one left.
template <class Release>
void run_release(Release& release, bool hand_back) noexcept {
  try {
    if (const int ms = g_free_aside_pause_ms.load(std::memory_order_relaxed); ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const huge_pages::GivesBack back;  // what it frees leaves the process
    release();
    if (g_free_aside_throws.load(std::memory_order_relaxed) > 0) {
      g_free_aside_throws.fetch_sub(1, std::memory_order_relaxed);
      throw std::bad_alloc();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn: freeing memory aside failed (%s); the worker goes on\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vorn: freeing memory aside failed; the worker goes on\n");
  }
  if (hand_back) finished(g_handing_back);
  finished(g_freeing);
}

// Runs `release`, which frees memory, on a thread of its own: unmapping a
// hundred MB takes milliseconds, which the request being read need not wait
// for. Without a thread (none to spare, or no memory to make one) it runs
// here. `hand_back`: a hand-back, which the next request waits for.
template <class Release>
void free_aside(Release release, bool hand_back = false) {
  g_freeing.fetch_add(1, std::memory_order_acq_rel);
  if (hand_back) g_handing_back.fetch_add(1, std::memory_order_acq_rel);
  struct Count {
    Release& release;
    bool hand_back;
    bool taken = false;
    ~Count() {
      if (!taken) run_release(release, hand_back);
    }
  } count{release, hand_back};
  try {
    if (g_free_aside_failures.load(std::memory_order_relaxed) > 0) {
      g_free_aside_failures.fetch_sub(1, std::memory_order_relaxed);
      throw std::bad_alloc();
    }
    std::thread freeing([r = std::move(release), hand_back]() mutable { run_release(r, hand_back); });
    count.taken = true;
    freeing.detach();
  } catch (const std::system_error&) {
    // Freed with the lambda that held it, or by count.
  } catch (const std::bad_alloc&) {
  }
}

// The bytes a connection has sent and not yet consumed. Frames are read in
// place: a receive asks for all the room the buffer has, so a header and its
// payload (or several small frames) come in one call, and a frame's bytes are
// never copied after the kernel wrote them. A frame larger than the buffer
// gets up to 16 MiB at once (address space only: pages are touched as bytes
// arrive); once that much has come, a frame of up to 64 MiB is reserved whole
// and a longer one doubles as the data comes, so a header declaring gigabytes
// costs nothing until they are sent. A buffer past 16 MiB is offered huge
// pages, so it is faulted in 2 MiB at a time. The buffer stays for the next
// frame of the connection, so its pages are not faulted in again; one past
// 16 MiB through an idle pause only where the resident limit has room for
// it, and only until the next frame's header shows a small one (drop_large,
// keep_for_large). The UTF-8
// check runs over each piece as it arrives, while the bytes are still in
// cache and the client is still sending.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}

  // The next frame's payload, valid until the next call, with a NUL byte
  // after it; false on a zero length, end of stream, a receive error or an
  // allocation failure. Then utf8_valid() tells whether the payload is
  // well-formed UTF-8 (utf8::valid).
  bool next(std::string_view& payload) {
    try {
      consume();
      if (!fill(4)) return false;
      const auto* h = reinterpret_cast<const unsigned char*>(buf_.get() + begin_);
      const std::size_t n = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) |
                            std::size_t{h[3]};
      if (n == 0) return false;
      if (kept_for_large_) {
        kept_for_large_ = false;
        if (n < kFirstBuffer) drop_for_small();
      }
      payload_len_ = n;
      read_from_ns_ = n >= kArrivalNotedBytes ? guard::process_cpu_ns() : 0;
      checked_ = 0;
      passed_ns_ = 0;
      next_look_ = guard::kLookBytes;
      valid_ = true;
      marks_.start(n);
      const bool whole = fill(4 + n);
      payload_len_ = 0;
      if (!whole) return false;
      // Room for the NUL was kept by fill; the byte it covers, when bytes of
      // the next frame were read ahead, comes back in consume.
      frame_end_ = begin_ + 4 + n;
      if (frame_end_ < end_) saved_ = buf_[frame_end_];
      buf_[frame_end_] = '\0';
      payload = std::string_view(buf_.get() + begin_ + 4, n);
      check_to(payload.data(), n);
      if (n >= guard::kLookBytes) look();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool utf8_valid() const { return valid_; }
  // The quotes and backslashes of the payload handed out last, when few
  // (null otherwise).
  const json::TextMarks* marks(std::string_view payload) { return marks_.of(payload); }
  // The process CPU time at which the last large frame's payload began to
  // be read (0 for a frame under kArrivalNotedBytes).
  uint64_t read_from_ns() const { return read_from_ns_; }
  // The CPU since then at which a look found the backstop passed while the
  // frame handed out last was read, or 0.
  uint64_t backstop_passed_ns() const { return passed_ns_; }
  // Drops the frame handed out last (next does it too).
  void release_frame() { consume(); }
  // The bytes of the buffer that hold pages (those written since it was
  // allocated: the rest is address space only), the frame handed out last
  // included.
  std::size_t buffer_bytes() const { return touched_; }
  // Whether the buffer is past the size every connection may keep.
  bool large() const { return cap_ > upfront_bytes() + 1; }
  // Frees a buffer past that size, unless it holds unread bytes or `keep`
  // bytes hold its pages.
  void drop_large(std::size_t keep) {
    if (large() && (keep == 0 || touched_ > keep) && frame_end_ == 0 && begin_ == end_) release();
  }
  // A large buffer left after drop_large is kept for a large frame: the
  // header of a small one frees it before the frame is handed out, so that
  // the request finds the freed pages for its own use.
  void keep_for_large() { kept_for_large_ = large(); }
  // Whether the next frame's bytes begin to come within `ms` milliseconds
  // (false once the client has ended the stream).
  bool next_within(int ms) {
    if (end_ > begin_ && frame_end_ == 0) return true;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

 private:
  // Checks the payload bytes received so far up to the start of the last
  // character begun in them. A check split before a byte that is not a
  // continuation byte gives the same answer as one check of the whole.
  void check_received() {
    if (!valid_) return;
    const char* p = buf_.get() + begin_ + 4;
    const std::size_t avail = end_ - begin_ - 4;
    if (avail >= payload_len_) return;  // the rest is checked whole in next
    std::size_t q = avail;
    while (q > checked_ && avail - q < 4) {
      --q;
      if ((static_cast<unsigned char>(p[q]) & 0xC0) != 0x80) break;
    }
    if (q > checked_ && (static_cast<unsigned char>(p[q]) & 0xC0) != 0x80) check_to(p, q);
  }

  // Checks the payload p from checked_ to q (the start of a character, or
  // the payload's end) a look's bytes at a time, the backstop looking after
  // each piece: a long text of many-byte characters checks at about a byte
  // a nanosecond. A piece ends before a byte that is not a continuation
  // byte (past three of them the text is not UTF-8, split or not).
  void check_to(const char* p, std::size_t q) {
    while (valid_ && checked_ < q) {
      std::size_t e = q;
      if (q - checked_ > guard::kLookBytes) {
        e = checked_ + guard::kLookBytes;
        for (int k = 0; k < 3 && (static_cast<unsigned char>(p[e]) & 0xC0) == 0x80; ++k) --e;
      }
      valid_ = marks_.check(std::string_view(p + checked_, e - checked_), checked_);
      checked_ = e;
      look_now();
    }
  }

  // Drops the frame handed out last.
  void consume() {
    if (frame_end_ == 0) return;
    if (frame_end_ < end_) buf_[frame_end_] = saved_;
    begin_ = frame_end_;
    frame_end_ = 0;
    if (begin_ == end_) begin_ = end_ = 0;
  }

  // Moves the unread bytes to a buffer of the first size and frees the
  // large one, when they fit.
  void drop_for_small() {
    const std::size_t have = end_ - begin_;
    if (!large() || frame_end_ != 0 || have + 1 > kFirstBuffer) return;
    std::unique_ptr<char[]> first(new char[kFirstBuffer]);
    std::memcpy(first.get(), buf_.get() + begin_, have);
    std::swap(buf_, first);
    free_aside([b = std::move(first)]() mutable { b.reset(); });
    cap_ = kFirstBuffer;
    begin_ = 0;
    end_ = touched_ = have;
  }

  void release() {
    buf_.reset();
    cap_ = begin_ = end_ = touched_ = 0;
    marks_.release();
  }

  // Moves the unread bytes to a buffer of cap bytes (the same one when it is
  // big enough), so that they start at offset 0.
  void relocate(std::size_t cap) {
    const std::size_t have = end_ - begin_;
    if (cap > cap_) {
      std::unique_ptr<char[]> grown(new char[cap]);
      if (cap > upfront_bytes() + 1) {
        // Not to lose the advice to a hand-back's reset of the heaps.
        wait_for_hand_back();
        huge_pages::advise(grown.get(), cap);
      }
      // A long frame's bytes are copied a MiB at a time, the backstop
      // looking after each (the copy faults in its new pages).
      for (std::size_t at = 0; at < have; at += guard::kLookBytes) {
        std::memcpy(grown.get() + at, buf_.get() + begin_ + at, std::min(guard::kLookBytes, have - at));
        if (payload_len_ != 0) look_now();
      }
      buf_ = std::move(grown);
      cap_ = cap;
      touched_ = have;
    } else if (begin_ > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, have);
    }
    begin_ = 0;
    end_ = have;
  }

  // Until at least need unread bytes are held, with one byte of room after
  // them; false on end of stream or a receive error.
  bool fill(std::size_t need) {
    if (end_ - begin_ >= need) return true;
    const std::size_t upfront = upfront_bytes();
    if (cap_ - begin_ < need + 1) {
      // The frame moves to the start of a buffer; first up to 16 MiB.
      std::size_t want = need + 1 < upfront + 1 ? need + 1 : upfront + 1;
      if (want < kFirstBuffer) want = kFirstBuffer;
      relocate(want > cap_ ? want : cap_);
    }
    while (end_ - begin_ < need) {
      if (cap_ - end_ < 2) {
        // Past the first reservation a frame of up to four times its size
        // gets its whole length at once (one copy, not two).
        std::size_t grown = need <= 4 * upfront ? need + 1 : 2 * cap_;
        relocate(grown < need + 1 ? grown : need + 1);
      }
      // One byte is always left for the NUL after the frame.
      const std::size_t room = cap_ - end_ - 1;
      const ssize_t r = receive(room);
      if (r <= 0) return false;
      end_ += static_cast<std::size_t>(r);
      if (end_ > touched_) touched_ = end_;
      if (payload_len_ != 0) {
        check_received();
        if (end_ - begin_ >= next_look_) look();
      }
    }
    return true;
  }

  // The CPU backstop looks as a large frame is read and checked: past it,
  // the request's first call is refused at its first look, with the CPU of
  // this one (the rest of the frame is still read, to answer it).
  void look() {
    next_look_ = end_ - begin_ + guard::kLookBytes;
    look_now();
  }
  void look_now() {
    if (read_from_ns_ == 0 || passed_ns_ != 0) return;
    const uint64_t now = guard::process_cpu_ns();
    const uint64_t used = now > read_from_ns_ ? now - read_from_ns_ : 0;
    if (used > guard::cpu_backstop_ns()) passed_ns_ = used;
  }

  // Receives what has come, up to room bytes. A receive that finds nothing
  // is tried again for up to kPollMicros before the worker sleeps: a client
  // sends its next request (or the rest of a frame) soon after, and finding
  // the worker awake saves it a sleep and a wake-up, which cost more here
  // than the wait.
  ssize_t receive(std::size_t room) {
    char* at = buf_.get() + end_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kPollMicros);
    ssize_t r;
    do {
      r = ::recv(fd_, at, room, MSG_DONTWAIT);
      if (r >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return r;
    } while (std::chrono::steady_clock::now() < until);
    do {
      r = ::recv(fd_, at, room, 0);
    } while (r < 0 && errno == EINTR);
    return r;
  }

  int fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0, begin_ = 0, end_ = 0, touched_ = 0;
  bool kept_for_large_ = false;
  std::size_t frame_end_ = 0;  // after the frame handed out, or 0
  char saved_ = 0;
  std::size_t payload_len_ = 0;  // of the frame being read, 0 while its header is
  std::size_t checked_ = 0;      // payload bytes found well-formed
  uint64_t read_from_ns_ = 0;
  uint64_t passed_ns_ = 0;
  std::size_t next_look_ = 0;  // of the unread bytes held, where the backstop looks next
  bool valid_ = true;
  json::TextMarks marks_;  // of the frame being read, noted as it is checked
};

// Writes the whole of both pieces with as few calls as the socket allows.
bool send_all(int fd, const char* head, std::size_t head_len, const char* body, std::size_t body_len) {
  iovec v[2] = {{const_cast<char*>(head), head_len}, {const_cast<char*>(body), body_len}};
  iovec* at = v;
  int count = 2;
  while (count > 0) {
    msghdr m{};
    m.msg_iov = at;
    m.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    auto sent = static_cast<std::size_t>(r);
    while (count > 0 && sent >= at->iov_len) {
      sent -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + sent;
      at->iov_len -= sent;
    }
  }
  return true;
}

bool send_frame(int fd, std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // route_request holds every reply to one non-empty frame within the cap.
  assert(!text.empty() && text.size() <= reply::kFrameCapBytes);
  std::string too_large;
  // Release builds still never send more than the length field can carry.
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
  return send_all(fd, reinterpret_cast<const char*>(header), 4, text.data(), text.size());
}

bool peer_allowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  // The worker's own user, and root (who can read any socket anyway).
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

// The column-rank table's bytes: state the worker keeps beside the resident
// limit.
uint64_t rank_table_bytes(const WorkerState& state) {
  return state.column_rank_table.entries.capacity() * sizeof(ColumnRankEntry);
}

// What the worker keeps between requests, in bytes: its state (the store's
// texts and kept forms, the column-rank table) and `held`, the frame buffer
// kept for the next frame; with `working`, the working memory kept for a
// large request too (the scratch blocks).
uint64_t kept_bytes(const WorkerState& state, uint64_t held, bool working) {
  const DatasetStore& d = state.dataset_store;
  const auto resident = static_cast<uint64_t>(d.total_bytes + d.name_bytes + d.cache_bytes + d.decoded_bytes);
  return resident + rank_table_bytes(state) + (working ? scratch::kept_bytes() : 0) + held;
}

// The process's resident set in bytes (0 when it cannot be read).
// The file stays open: each read from its start gives fresh figures, at a
// quarter of the cost of opening it again.
uint64_t resident_set_bytes() {
  static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n;
  do {
    n = ::pread(fd, buf, sizeof buf - 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* p = std::strchr(buf, ' ');  // size, then resident pages
  if (p == nullptr) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return std::strtoull(p + 1, nullptr, 10) * static_cast<uint64_t>(page > 0 ? page : 4096);
}

constexpr std::size_t kMmapThreshold = scratch::kMapApartBytes;

// Set from the start: a block under 32 MiB (the most the allocator would
// raise its threshold to) comes from the heaps, and a free top is trimmed
// only past the resident limit, so the next request reuses the pages the
// last one faulted in instead of faulting them again. The hand-back once
// the worker is idle returns what is kept past the idle bound.
void keep_heap_for_the_next_request() {
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMaxResidentBytes));
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
}

// The free tops of the pool threads' heaps, which malloc_trim leaves, are
// given back as each thread's heap is trimmed on a free: under a trim
// threshold of 0 for that moment, each pool thread frees a block of its own.
// Setting a threshold ends the allocator's own raising of both thresholds,
// so they are set back as the worker starts with them.
void give_back_pool_heap_tops() {
  ::mallopt(M_TRIM_THRESHOLD, 0);
  const int64_t threads = parallel::physical_cores();
  std::atomic<int64_t> freed{0};
  parallel::parallel_for(threads, [&](int64_t) {
    // A block past the allocator's consolidation size (64 KiB), under any
    // threshold for mapping it apart.
    // (Volatile: the compiler may drop a malloc freed with nothing between.)
    void* volatile block = std::malloc(std::size_t{96} << 10);
    std::free(block);
    freed.fetch_add(1, std::memory_order_acq_rel);
    // Each thread takes one: none leaves before all have freed theirs (a
    // thread late past the wait is passed over).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (freed.load(std::memory_order_acquire) < threads && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  });
  keep_heap_for_the_next_request();
}

// A large call's freed memory stays with the allocator (in the pool
// threads' arenas most of all), where the next request takes its pages
// again without faulting them in: it is handed back once the worker is
// idle or has answered a small request, so that it holds what it keeps
// (GiveBackPolicy: once for the memory a request freed, and whenever it
// holds more than its idle bound). hand_back_due tells whether a hand-back
// is due; give_back_freed_memory makes it.
GiveBackPolicy g_give_back;

// The most the worker may hold idle: the resident limit (the store and the
// working memory kept) and the column-rank table, and the slack.
uint64_t idle_limit(const WorkerState& state) {
  return static_cast<uint64_t>(kMaxResidentBytes) + rank_table_bytes(state);
}

// What the store leaves under the resident limit for working memory kept
// for the next request. That memory gives way, as the store's kept forms do,
// to what the store may hold: together they stay within the limit.
std::size_t room_for_working_memory(const WorkerState& state) {
  const DatasetStore& d = state.dataset_store;
  const int64_t room = kMaxResidentBytes - d.total_bytes - d.name_bytes - d.cache_bytes - d.decoded_bytes;
  return room > 0 ? static_cast<std::size_t>(room) : 0;
}

// `working`: whether the working memory kept for a large request counts as
// kept (through an idle pause) or is to go where the slack cannot hold it
// (after a small request). `releasing`: that working memory was kept through
// the last hand-back, so the excess then left is no mark for this one.
bool hand_back_due(WorkerState& state, uint64_t held, bool working, bool releasing = false) {
  // Judged on what stays: a buffer still being unmapped would count.
  wait_for_frees();
  scratch::keep_at_most(room_for_working_memory(state));
  const uint64_t resident = resident_set_bytes();
  const uint64_t kept = kept_bytes(state, held, working);
  if (resident == 0) return false;
  if (releasing && GiveBackPolicy::excess(resident, kept) > GiveBackPolicy::kSlackBytes) return true;
  return g_give_back.marked(resident, kept) ||
         g_give_back.due(resident, kept, idle_limit(state) + GiveBackPolicy::kSlackBytes);
}

void give_back_freed_memory(WorkerState& state, uint64_t held, bool working) {
  const uint64_t limit = idle_limit(state);
  huge_pages::trim_heaps();
  uint64_t after = resident_set_bytes();
  // Past the slack still, the working memory goes, on a thread of its own
  // as a frame buffer does (the blocks under the mapping threshold go back
  // to the heaps, and are trimmed from there): counted as gone, and the
  // next hand-back waits for it. The allocator keeps the free tops of its
  // threads' heaps, which malloc_trim does not reach: past the slack after
  // that, the pool threads' heaps are trimmed.
  if (const uint64_t working_kept = scratch::kept_bytes();
      working_kept > 0 &&
      GiveBackPolicy::excess(after, kept_bytes(state, held, working)) > GiveBackPolicy::kSlackBytes) {
    free_aside(
        [] {
          scratch::keep_at_most(0);
          huge_pages::trim_heaps();
        },
        true);
    after = after > working_kept ? after - working_kept : 0;
    working = false;
  }
  if (GiveBackPolicy::excess(after, kept_bytes(state, held, working)) > GiveBackPolicy::kSlackBytes) {
    // Judged on what stays.
    wait_for_frees();
    after = resident_set_bytes();
    if (GiveBackPolicy::excess(after, kept_bytes(state, held, working)) > GiveBackPolicy::kSlackBytes) {
      give_back_pool_heap_tops();
      after = resident_set_bytes();
    }
  }
  // Near the resident limit and the slack still (within half the slack),
  // the store's kept forms (decoded values, parsed tables: decoded again
  // when named) give way too.
  const uint64_t near = limit + held + GiveBackPolicy::kSlackBytes / 2;
  DatasetStore& store = state.dataset_store;
  if (after > near && store.cache_bytes + store.decoded_bytes > 0) {
    for (std::size_t i = 0; i < store.entries.size(); ++i) {
      drop_cached_table(store, i);
      drop_decoded(store, i);
    }
    huge_pages::trim_heaps();
    after = resident_set_bytes();
  }
  g_give_back.handed_back(after, kept_bytes(state, held, working));
}

// A worker gives its memory back once no frame has come for this long: one
// that is answering request after request keeps the pages the next one
// takes again (each hand-back costs the next request its page faults), and
// one left idle is within its bound well before a look at it a fifth of a
// second on.
constexpr int kIdleAfterMs = 20;

// Once idle, or once a small request has been answered: the frame buffer
// past the size every connection keeps, and the memory the allocator holds
// past the idle bound, go. Idle, a large frame's buffer stays (`keep_frame`)
// where the room the store and the scratch blocks leave under the resident
// limit holds it, until a small frame comes (keep_for_large): a large request
// after a pause finds its pages instead of faulting in fresh ones (after a
// pause of a second, pages once freed cost here several times more to fault
// in). A small request after that hands back what was kept (`releasing`)
// where the slack cannot hold it. Returns whether working memory (the
// scratch blocks, a large frame buffer) is kept.
bool hand_back_idle(WorkerState& state, FrameReader& reader, bool keep_frame, bool releasing = false) {
  wait_for_hand_back();
  const huge_pages::GivesBack back;  // a buffer dropped here leaves the process
  std::size_t keep = 0;
  if (keep_frame) {
    const std::size_t room = room_for_working_memory(state);
    scratch::keep_at_most(room);
    keep = room - std::min(room, scratch::kept_bytes());
  }
  reader.drop_large(keep);
  reader.keep_for_large();
  if (hand_back_due(state, reader.buffer_bytes(), keep_frame, releasing))
    give_back_freed_memory(state, reader.buffer_bytes(), keep_frame);
  return reader.large() || scratch::kept_bytes() > 0;
}

}  // namespace

// Test-only: the next `n` threads that would free a frame buffer aside fail
// to start, as when there is no memory for one; returns how many failures
// armed before were still to come.
int fail_free_aside_threads_for_testing(int n) { return g_free_aside_failures.exchange(n); }

int throw_in_frees_aside_for_testing(int n) { return g_free_aside_throws.exchange(n); }

void pause_frees_aside_for_testing(int ms) { g_free_aside_pause_ms.store(ms); }

Outcome serve_connection(int fd, WorkerState& state, const Inventory& inventory) {
  if (!send_frame(fd, kBanner)) return Outcome::next_client;
  FrameReader reader(fd);
  std::string_view payload;
  // Whether memory is kept for the next request that is to go once idle,
  // and whether working memory kept through an idle pause is to go once a
  // small request has been answered.
  bool pending = false, kept = false;
  while (true) {
    if (pending && !reader.next_within(kIdleAfterMs)) {
      kept = hand_back_idle(state, reader, true);
      pending = false;
    }
    if (!reader.next(payload) || !reader.utf8_valid()) {
      if (pending || kept) hand_back_idle(state, reader, false, kept);
      return Outcome::next_client;
    }
    RouteResult r;
    const uint64_t taken_before = scratch::taken_count();
    {
      json::MarksScope marks(reader.marks(payload));
      guard::note_backstop_passed_before_call(reader.backstop_passed_ns());
      // The scratch blocks and the advice the request gives are its own.
      wait_for_hand_back();
      r = route_request(payload, state, inventory, reader.read_from_ns());
    }
    const bool sent = send_frame(fd, r.reply);
    // A reply the client did not take whole moves no cursor.
    if (!sent) restore_unsent_cursor(state.cursor_store, r.moved_cursor);
    if (sent && r.shutdown) return Outcome::shutdown;
    // A light request: a small frame whose work borrowed no working memory.
    // One that did (a query over a large table, say) is answered as a large
    // one is: what it used stays for the next such request, and goes once
    // the worker is idle or has answered a light request.
    const bool small = payload.size() < kFirstBuffer && scratch::taken_count() == taken_before;
    if (!r.ping) {
      // Once the reply is out, while the client reads it: the reply and the
      // frame are freed first, so that what they held counts as freed now
      // rather than at the next request.
      std::string().swap(r.reply);
      reader.release_frame();
    }
    if ((pending || kept) && small) {
      // A small request after a large one, or after a pause that kept
      // working memory for one: the memory kept for another large one goes
      // now, as it would once idle, so that a client sending small requests
      // finds the worker within its bound (and answering as fast as a fresh
      // one) from the next request on.
      reader.release_frame();
      hand_back_idle(state, reader, false, kept);
      pending = kept = false;
    }
    // Judged as after a small request: the working memory a large request
    // left kept is due to go then too.
    if (!r.ping) pending = pending || reader.large() || hand_back_due(state, reader.buffer_bytes(), false);
    if (!sent) {
      if (pending || kept) hand_back_idle(state, reader, false, kept);
      return Outcome::next_client;
    }
  }
}

int run_server(const char* path, const Inventory& inventory) {
  keep_heap_for_the_next_request();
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
  if (rc != 0) throw std::runtime_error("bind failed for " + std::string(p) + ": " + std::strerror(bind_errno));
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
  // Nothing is left being freed aside as the process ends.
  wait_for_frees();
  return 0;
}

}  // namespace vorn::worker
