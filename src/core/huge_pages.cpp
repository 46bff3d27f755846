#include "core/huge_pages.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace vorn::huge_pages {

namespace {

std::string read_file(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Whether the kernel gives huge pages only where advised: elsewhere the
// advice changed nothing, and is left.
bool advice_only() {
  static const bool only =
      read_file("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") != std::string::npos;
  return only;
}

// The anonymous writable mappings (the heaps, blocks mapped apart, stacks)
// lose the advice. A line of /proc/self/maps: "from-to perms offset dev inode [path]".
void forget_advice() {
  const std::string maps = read_file("/proc/self/maps");
  std::string_view rest(maps);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::uintptr_t from = 0, to = 0;
    const char* p = line.data();
    const char* e = line.data() + line.size();
    auto r = std::from_chars(p, e, from, 16);
    if (r.ec != std::errc{} || r.ptr == e || *r.ptr != '-') continue;
    r = std::from_chars(r.ptr + 1, e, to, 16);
    if (r.ec != std::errc{} || e - r.ptr < 5 || r.ptr[1] != 'r' || r.ptr[2] != 'w' || to <= from) continue;
    // Past perms: offset, device, inode, then the path where a file is mapped.
    std::string_view tail(r.ptr + 5, static_cast<std::size_t>(e - r.ptr - 5));
    int fields = 0;
    while (fields < 3 && !tail.empty()) {
      const std::size_t at = tail.find_first_not_of(' ');
      if (at == std::string_view::npos) break;
      tail.remove_prefix(at);
      const std::size_t space = tail.find(' ');
      tail = space == std::string_view::npos ? std::string_view{} : tail.substr(space);
      ++fields;
    }
    const std::size_t at = tail.find_first_not_of(' ');
    tail = at == std::string_view::npos ? std::string_view{} : tail.substr(at);
    if (fields == 3 && (tail.empty() || tail == "[heap]"))
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
  }
}

}  // namespace

void trim_heaps() {
  ::malloc_trim(0);
  if (advice_only()) forget_advice();
}

}  // namespace vorn::huge_pages
