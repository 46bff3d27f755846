// Counts the bytes a process holds from the allocator (each block's usable
// size), and the most it held since the last mark; and the resident set's
// peak since the mark, which first hands the allocator's free pages back so
// that what an op touches is counted whatever earlier requests left (the
// executor hands them back first as the worker's hand-back does), and
// faults in the mapped files' pages once, so that the code an op runs first
// is not counted among what it touches. Loaded
// beside a worker (LD_PRELOAD) by bench/query_memory_shapes.py: the worker's
// query executor marks it before each op and reads it after, where its
// memory estimates are written (VORN_MEMORY_ESTIMATES=1).
//
//     cc -O2 -shared -fPIC -o alloc_peak.so bench/alloc_peak.c
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void __libc_free(void*);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);

static _Atomic int64_t in_use;
static _Atomic int64_t peak;

static void* held(void* p) {
  if (p == NULL) return p;
  const int64_t v =
      atomic_fetch_add_explicit(&in_use, (int64_t)malloc_usable_size(p), memory_order_relaxed) +
      (int64_t)malloc_usable_size(p);
  int64_t seen = atomic_load_explicit(&peak, memory_order_relaxed);
  while (seen < v && !atomic_compare_exchange_weak_explicit(&peak, &seen, v, memory_order_relaxed,
                                                            memory_order_relaxed)) {
  }
  return p;
}

static void let_go(void* p) {
  if (p != NULL) atomic_fetch_sub_explicit(&in_use, (int64_t)malloc_usable_size(p), memory_order_relaxed);
}

void* malloc(size_t n) { return held(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return held(__libc_calloc(n, size)); }
void* memalign(size_t alignment, size_t n) { return held(__libc_memalign(alignment, n)); }
void* aligned_alloc(size_t alignment, size_t n) { return held(__libc_memalign(alignment, n)); }
void* valloc(size_t n) { return held(__libc_valloc(n)); }
void* pvalloc(size_t n) { return held(__libc_pvalloc(n)); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = held(__libc_memalign(alignment, n));
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

void free(void* p) {
  let_go(p);
  __libc_free(p);
}

void* realloc(void* p, size_t n) {
  const size_t before = p != NULL ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q != NULL || n == 0) {  // moved, grown or freed; a failure leaves p as it was
    atomic_fetch_sub_explicit(&in_use, (int64_t)before, memory_order_relaxed);
    held(q);
  }
  return q;
}

static int64_t resident_base;

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); 0 where unread.
static int64_t status_bytes(const char* key) {
  char buf[8192];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* at = strstr(buf, key);
  return at == NULL ? 0 : strtoll(at + strlen(key), NULL, 10) * 1024;
}

// The pages of the mapped files (the worker's code and its libraries'),
// faulted in once: the first op to run a path of the engine would count its
// code among what it touches.
static void map_files_in(void) {
  static int done;
  if (done) return;
  done = 1;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  static char maps[1 << 20];
  size_t n = 0;
  ssize_t got;
  while (n < sizeof maps - 1 && (got = read(fd, maps + n, sizeof maps - 1 - n)) > 0) n += (size_t)got;
  close(fd);
  maps[n] = '\0';
  for (char* line = maps; *line != '\0';) {
    char* end = strchr(line, '\n');
    if (end != NULL) *end = '\0';
    unsigned long from = 0, to = 0;
    char perms[8] = {0};
    int path_at = 0;
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &path_at) == 3 && perms[0] == 'r' &&
        line[path_at] == '/')
      (void)madvise((void*)from, to - from, MADV_POPULATE_READ);  // a refusal leaves them to fault
    if (end == NULL) break;
    line = end + 1;
  }
}

// What is held now; the peaks start again from it.
int64_t vorn_alloc_mark(void) {
  map_files_in();
  malloc_trim(0);
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (write(fd, "5", 1) != 1) resident_base = 0;
    close(fd);
  }
  resident_base = status_bytes("VmRSS:");
  const int64_t v = atomic_load_explicit(&in_use, memory_order_relaxed);
  atomic_store_explicit(&peak, v, memory_order_relaxed);
  return v;
}

// The resident set's most since the mark, past what it was then.
int64_t vorn_resident_peak(void) { return status_bytes("VmHWM:") - resident_base; }

// The most held since the last mark.
int64_t vorn_alloc_peak(void) { return atomic_load_explicit(&peak, memory_order_relaxed); }
