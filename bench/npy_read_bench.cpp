// Reading a 10,000,000-value column file of the shared folder
// (worker/shared_files.h) beside a plain pread of the same bytes into a
// buffer, page cache warm; numpy.load of the same file is timed beside it by
// /usr/bin/python3 -m timeit (the command is printed). Plain timer, medians
// of --reps runs.
//
//   npy_read_bench [--dir DIR] [--rows N] [--reps R]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/huge_pages.h"
#include "worker/shared_files.h"

namespace {

namespace shared = vorn::worker::shared;

// Times each run separately, with everything f does inside, including buffers it creates and
// destroys. With 21 runs the result is index 10, the eleventh smallest; an even count gives the
// upper of the two middle values.
double median_ms(int reps, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int r = 0; r < reps; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A buffer mapped apart, offered huge pages as a large array of NumPy's is,
// faulted in only when touched (fresh) or before the timing (warm).
struct Buffer {
  // The size is kept because munmap needs it again. The mapping belongs to this one object and
  // ends with it.
  std::size_t bytes;
  void* p;
  explicit Buffer(std::size_t b) : bytes(b) {
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    // Advised before anything touches the range, since the kernel picks the page size when a page
    // is first faulted in.
    vorn::huge_pages::advise(p, bytes);
  }
  ~Buffer() { ::munmap(p, bytes); }
  double* values() const { return static_cast<double*>(p); }
};

// Opens the file on each call, so the open is part of the timing, as it is for the column reads
// that build a ColumnFile each time.
void plain_pread(const std::string& path, void* dst, std::size_t bytes, std::size_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char* out = static_cast<char*>(dst);
  while (bytes > 0) {
    // Asks for at most 4 MiB at a time and carries on after a short read; 80,000,000 bytes take at
    // least 20 calls.
    ssize_t got = ::pread(fd, out, std::min<std::size_t>(bytes, 4u << 20), static_cast<off_t>(offset));
    // End of file stops the program as an error does, so the file must hold offset + bytes. A
    // failed open ends here too, because pread on -1 fails.
    if (got <= 0) std::abort();
    out += got;
    bytes -= static_cast<std::size_t>(got);
    offset += static_cast<std::size_t>(got);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/vorn-npy-bench";
  std::size_t rows = 10000000;
  int reps = 21;
  // Arguments are read in pairs: an unknown name is skipped with its value, and a last name
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    if (a == "--rows") rows = std::strtoull(argv[i + 1], nullptr, 10);
    if (a == "--reps") reps = std::atoi(argv[i + 1]);
  }
  std::filesystem::create_directories(dir);
  // Replaces the mode with owner-only access (0700), also when the directory already existed.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  shared::Folder folder(dir);
  {
    std::vector<double> v(rows);
    // One value in a thousand is NaN (rows 7, 1007, 2007 and so on), which gives the bitmap case
    // 10,000 of them in 10,000,000 rows.
    for (std::size_t i = 0; i < rows; ++i) v[i] = i % 1000 == 7 ? std::nan("") : static_cast<double>(i) * 0.37;
    for (const char* name : {"f8.npy", "i8.npy"}) std::filesystem::remove(dir + "/" + name);
    shared::write_column(folder, "f8.npy", vorn::npy::Dtype::float64, v);
    // Row 0 gives -1,099,511,627,776. At the default size all values stay far below 2^53 in
    // magnitude, so a double holds each one exactly.
    for (std::size_t i = 0; i < rows; ++i) v[i] = static_cast<double>(static_cast<int64_t>(i) * 7919 - (1LL << 40));
    shared::write_column(folder, "i8.npy", vorn::npy::Dtype::int64, v);
  }
  const std::size_t bytes = rows * sizeof(double);
  Buffer warm(bytes);
  // One bit per row, rounded up to whole bytes: 10 rows need 2.
  std::vector<uint8_t> bits((rows + 7) / 8);
  // Writing every byte faults the pages in now, so the warm cases do not pay for it.
  std::memset(warm.p, 0, bytes);
  plain_pread(dir + "/f8.npy", warm.p, bytes, 128);  // page cache warm

  auto read_column = [&](const char* name, double* out, bool with_bits) {
    // Opened anew on each call, so opening is timed with the read. The empty span stands for no
    // bitmap wanted.
    shared::ColumnFile file(folder, name);
    file.read({out, rows}, with_bits ? std::span<uint8_t>(bits) : std::span<uint8_t>());
  };
  // The lambdas hold references to main's locals and run only in the loop below, while those are
  // alive.
  struct Row {
    const char* what;
    std::function<void()> run;
  } table[] = {
      {"plain pread, warm buffer", [&] { plain_pread(dir + "/f8.npy", warm.p, bytes, 128); }},
      {"f8 read, warm buffer", [&] { read_column("f8.npy", warm.values(), false); }},
      {"f8 read + NaN bitmap, warm buffer", [&] { read_column("f8.npy", warm.values(), true); }},
      {"i8 read (to double), warm buffer", [&] { read_column("i8.npy", warm.values(), false); }},
      {"plain pread, fresh huge-page buffer",
       [&] {
         // Mapped inside the timed call, so page faults and the unmapping count towards this case.
         Buffer fresh(bytes);
         plain_pread(dir + "/f8.npy", fresh.p, bytes, 128);
       }},
      {"f8 read, fresh huge-page buffer",
       [&] {
         Buffer fresh(bytes);
         read_column("f8.npy", fresh.values(), false);
       }},
  };
  std::printf("%zu rows (%zu MB), median of %d runs\n", rows, bytes >> 20, reps);
  for (const Row& r : table) {
    double ms = median_ms(reps, r.run);
    // Bytes per millisecond divided by 1e6 is 10^9 bytes per second: 80,000,000 bytes in 10 ms
    // print as 8.00.
    std::printf("%-40s %8.2f ms  %6.2f GB/s\n", r.what, ms, static_cast<double>(bytes) / ms / 1e6);
  }
  std::printf("peer: /usr/bin/python3 -m timeit -s 'import numpy as np' \"np.load('%s/f8.npy')\"\n", dir.c_str());
  return 0;
}
