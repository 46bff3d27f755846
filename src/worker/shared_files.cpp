/*
 * Moves columns between .npy files and arrays of doubles, with at most 4 MiB per read or write
 * call. On the way in, the ColumnFile constructor opens a name relative to a Folder's descriptor,
 * checks the file and parses its header; read then fetches raw rows with pread_all and passes them
 * to convert, which makes doubles and, when asked, validity bits. On the way out, write_column
 * checks the values and supplies chunks that write_array pulls through a callback once the header
 * is written. A ColumnFile holds its own descriptor, so it needs the Folder only during
 * construction.
 */
#include "worker/shared_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cpu_features.h"
#include "core/error.h"

namespace vorn::worker::shared {
namespace {

// Bytes per read or write call: large enough that calls cost nothing beside
// the copy, small enough to stay in the cache for the conversion after it.
constexpr std::size_t kStep = std::size_t{4} << 20;

// Copied into a string at once, since a later strerror call may reuse the buffer it returns.
std::string errno_text(int err) { return std::strerror(err); }

[[noreturn]] void refuse(std::string_view name, const std::string& what) {
  refuse_invalid(std::string(name) + ": " + what);
}

// Reads n bytes at offset off, retrying interrupted and partial reads.
void pread_all(int fd, std::string_view name, void* dst, std::size_t n, uint64_t off) {
  char* p = static_cast<char*>(dst);
  while (n > 0) {
    // pread takes its offset as an argument, so the descriptor's own file position is neither used
    // nor moved.
    ssize_t got = ::pread(fd, p, std::min(n, kStep), static_cast<off_t>(off));
    if (got < 0) {
      if (errno == EINTR) continue;
      refuse(name, "read failed at byte " + std::to_string(off) + ": " + errno_text(errno));
    }
    // A return of 0 means end of file: the file is shorter than its header promised or was cut
    // since. Without this exit the loop would spin, as n would no longer shrink.
    if (got == 0) refuse(name, "the file ends at byte " + std::to_string(off) + " while it was read");
    p += got;
    n -= static_cast<std::size_t>(got);
    off += static_cast<uint64_t>(got);
  }
}

// Exact int64 to nearest double without a packed int64 conversion (SSE2
// has none, so the plain cast would stay scalar): both 32-bit halves are
// exact doubles and their sum rounds once.
[[gnu::always_inline]] inline void int64_to_double(double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    uint64_t u = std::bit_cast<uint64_t>(v[i]);
    // 0x433 is the exponent of 2^52, so OR-ing 32 bits into the fraction gives 2^52 plus that
    // number, and the subtraction leaves the number. Flipping the top bit adds 2^31 to the signed
    // high half, which is taken off again. For -1 the high half becomes 0x7fffffff, so hi is -1,
    // lo is 4294967295, and -4294967296 + 4294967295 gives -1.
    double hi = std::bit_cast<double>(0x4330000000000000ULL | ((u >> 32) ^ 0x80000000ULL)) - (0x1p52 + 0x1p31);
    double lo = std::bit_cast<double>(0x4330000000000000ULL | (u & 0xffffffffULL)) - 0x1p52;
    v[i] = hi * 0x1p32 + lo;
  }
}

// An int32 fits a double's 53-bit significand, so nothing is rounded. The memcpy reads the raw
// bytes without assuming they are aligned for an int32_t.
[[gnu::always_inline]] inline void int32_to_double(const unsigned char* src, double* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int32_t x;
    std::memcpy(&x, src + 4 * i, 4);
    dst[i] = static_cast<double>(x);
  }
}

[[gnu::always_inline]] inline void bool_to_double(const unsigned char* src, double* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[i] != 0 ? 1.0 : 0.0;
}

// Bits of n bytes each 0 or 1 (bit j of bits[b] from ones[8 * b + j]): the
// multiply moves byte j's low bit to bit 56 + j.
[[gnu::always_inline]] inline void pack_bits(const uint8_t* ones, uint8_t* bits, std::size_t n) {
  const std::size_t full = n / 8;
  for (std::size_t b = 0; b < full; ++b) {
    uint64_t x;
    std::memcpy(&x, ones + 8 * b, 8);
    // Byte j's bit lies at 8j and the factor has a bit at 56 - 7j, which together give 56 + j. No
    // two partial products share a bit, so nothing carries, provided the bytes are only 0 or 1.
    // Ones of 1,0,1,0,0,0,0,0 load as 0x10001 and give 0x05.
    bits[b] = static_cast<uint8_t>((x * 0x0102040810204080ULL) >> 56);
  }
  // The last n % 8 rows fill the low bits of one more byte and leave its upper bits 0. With n =
  // 11, rows 8 to 10 become bits 0 to 2 of bits[1].
  if (n % 8 != 0) {
    unsigned byte = 0;
    for (std::size_t j = 0; j < n % 8; ++j) byte |= static_cast<unsigned>(ones[8 * full + j]) << j;
    bits[full] = static_cast<uint8_t>(byte);
  }
}

// 1 where v[i] is not a NaN: its exponent bits not all set, or its fraction
// zero. On the bits' 32-bit halves, as GCC vectorizes no compare of doubles
// into bytes.
[[gnu::always_inline]] inline void not_nan(const double* v, uint8_t* ones, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    uint64_t u = std::bit_cast<uint64_t>(v[i]);
    uint32_t high = static_cast<uint32_t>(u >> 32) & 0x7fffffffu, low = static_cast<uint32_t>(u);
    // Infinity has high 0x7ff00000 and low 0, so it just passes; a NaN with its fraction only in
    // the low half gets 1 added and fails. The sign is masked off, so the sum cannot overflow 32
    // bits.
    ones[i] = high + (low != 0) <= 0x7ff00000u;
  }
}

// Inverts the mask: a byte of 0 means the row is present, so its validity bit is to be 1.
[[gnu::always_inline]] inline void is_zero(const unsigned char* mask, uint8_t* ones, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) ones[i] = mask[i] == 0;
}

// Integer columns have no way to mark a missing row, so the n rows are all valid. For n = 11 this
// writes 0xff and then 0x07, leaving the bits past the last row 0.
[[gnu::always_inline]] inline void all_bits(uint8_t* bits, std::size_t n) {
  std::memset(bits, 0xff, n / 8);
  if (n % 8 != 0) bits[n / 8] = static_cast<uint8_t>((1u << (n % 8)) - 1);
}

// One step's conversion of the rows just read (in out for 8-byte types, in
// staging for the others) and, with bits, their validity bits; built for
// the baseline and for AVX2, whose results are the same bits.
[[gnu::always_inline]] inline void convert_step(npy::Dtype dtype, double* out, const unsigned char* staging,
                                                uint8_t* ones, uint8_t* bits, std::size_t m) {
  switch (dtype) {
    case npy::Dtype::float64:
      // The rows were read straight into out and are already doubles, so NaN payloads and signed
      // zeros stay as they are in the file.
      break;
    case npy::Dtype::int64:
      int64_to_double(out, m);
      break;
    case npy::Dtype::int32:
      int32_to_double(staging, out, m);
      break;
    case npy::Dtype::bool8:
      bool_to_double(staging, out, m);
      break;
  }
  // A null bits means the caller wants no bitmap; ones is empty then and must not be touched.
  if (bits == nullptr) return;
  if (dtype == npy::Dtype::float64) {
    not_nan(out, ones, m);
    pack_bits(ones, bits, m);
  } else if (dtype == npy::Dtype::bool8) {
    is_zero(staging, ones, m);
    pack_bits(ones, bits, m);
  } else {
    // ones is empty for the integer types too, so this branch writes the bits directly.
    all_bits(bits, m);
  }
}

void convert_baseline(npy::Dtype dtype, double* out, const unsigned char* staging, uint8_t* ones, uint8_t* bits,
                      std::size_t m) {
  convert_step(dtype, out, staging, ones, bits, m);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORN_SHARED_AVX2 1
// Because convert_step and its helpers are forced inline, their loops are compiled again here with
// AVX2 allowed. As ordinary calls they would keep the baseline instructions.
[[gnu::target("avx2")]] void convert_avx2(npy::Dtype dtype, double* out, const unsigned char* staging, uint8_t* ones,
                                          uint8_t* bits, std::size_t m) {
  convert_step(dtype, out, staging, ones, bits, m);
}
#endif

void convert(npy::Dtype dtype, double* out, const unsigned char* staging, uint8_t* ones, uint8_t* bits, std::size_t m) {
#ifdef VORN_SHARED_AVX2
  // Checked at run time, since AVX2 instructions fault on a processor that lacks them.
  if (cpu::has_avx2()) return convert_avx2(dtype, out, staging, ones, bits, m);
#endif
  convert_baseline(dtype, out, staging, ones, bits, m);
}

// Called once S_ISREG has failed, so a regular file has no case here.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "of an unknown kind";
}

// The mask drops the file type bits, so a st_mode of 0100664 shows as 0664. Four octal digits and
// the NUL fit in text.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Folder::Folder(const std::string& path) : path_(path) {
  // Files are later opened relative to this descriptor, so renaming the folder or putting another
  // at its path does not change where they are looked up. O_DIRECTORY makes the open fail on
  // anything but a directory.
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) refuse_invalid("shared folder " + path + ": " + errno_text(errno));
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string name_refusal(std::string_view name) {
  // The name as a refusal shows it: a NUL as \x00 (it would end the text
  // wherever it is read as a C string), a long one cut after 64 bytes.
  std::string n;
  // The limit counts bytes of the name, not of the text shown, where a NUL takes four characters.
  for (std::size_t i = 0; i < name.size() && i < 64; ++i)
    n += name[i] == '\0' ? std::string("\\x00") : std::string(1, name[i]);
  if (name.size() > 64) n += "...";
  if (name.empty()) return "a shared file name is empty";
  // Checked before any open, because the name is passed on as a C string: the three bytes a, NUL,
  // b would otherwise name the file a.
  if (name.find('\0') != std::string_view::npos) return n + ": a shared file name holds no NUL byte";
  if (name.size() > 255)
    return n + ": a shared file name has at most 255 bytes (this one " + std::to_string(name.size()) + ")";
  if (name.find('/') != std::string_view::npos) return n + ": a shared file name holds no '/'";
  // Must stand before the test for a leading dot, which would match these two names as well and
  // give the less exact message.
  if (name == "." || name == "..") return n + ": a shared file name is not '.' or '..'";
  if (name[0] == '.')
    return n + ": a shared file name does not start with '.' (hidden or temporary files are not read)";
  return {};
}

ColumnFile::ColumnFile(const Folder& folder, std::string_view name) : name_(name) {
  if (std::string bad = name_refusal(name); !bad.empty()) refuse_invalid(bad);
  // O_NONBLOCK keeps the open of a FIFO with no writer from hanging, so the type check below can
  // refuse it. O_NOFOLLOW makes a link as the name itself fail with ELOOP.
  fd_ = ::openat(folder.fd(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    int err = errno;
    if (err == ELOOP) refuse(name, "is a symbolic link; shared files are not followed through links");
    if (err == ENOENT) refuse(name, "no such file in the shared folder");
    refuse(name, "cannot be opened: " + errno_text(err));
  }
  // The destructor does not run for an object whose constructor throws, so a refusal in this block
  // has to close the descriptor itself.
  try {
    // Taken from the open descriptor, not the name, so the checks describe the very file that is
    // read. opened_ is also what read compares with at its end.
    if (::fstat(fd_, &opened_) != 0) refuse(name, "fstat failed: " + errno_text(errno));
    if (!S_ISREG(opened_.st_mode)) refuse(name, std::string("is ") + kind_of(opened_.st_mode) + ", not a regular file");
    if (opened_.st_uid != ::geteuid())
      refuse(name, "is owned by user " + std::to_string(opened_.st_uid) + ", not by the worker's user " +
                       std::to_string(::geteuid()));
    if ((opened_.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      refuse(name, "is writable by its group or others (mode " + octal_mode(opened_.st_mode) +
                       "); a shared file is writable by its owner only (chmod go-w)");
    const uint64_t size = static_cast<uint64_t>(opened_.st_size);
    std::string head(static_cast<std::size_t>(std::min<uint64_t>(size, npy::kMaxHeadBytes)), '\0');
    pread_all(fd_, name, head.data(), head.size(), 0);
    npy::Parsed parsed = npy::parse_header(name, head, size);
    if (!parsed.ok()) refuse_invalid(parsed.refusal);
    header_ = parsed.header;
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

ColumnFile::~ColumnFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ColumnFile::read(std::span<double> values, std::span<uint8_t> valid) {
  const uint64_t n = header_.length;
  if (values.size() != n)
    refuse(name_, "a buffer of " + std::to_string(values.size()) + " values for " + std::to_string(n) + " rows");
  if (!valid.empty() && valid.size() != bitmap_bytes())
    refuse(name_, "a bitmap of " + std::to_string(valid.size()) + " bytes for " + std::to_string(n) + " rows");
  const bool bits = !valid.empty();
  const npy::Dtype dtype = header_.dtype;
  const std::size_t item = npy::item_size(dtype);
  // A multiple of 8 lets a new step start on a whole bitmap byte; otherwise pack_bits would
  // overwrite bits of the step before. With 8-byte items a step is 524288 rows, so the second
  // starts 4194304 bytes into the data and at bitmap byte 65536.
  const std::size_t step = kStep / item;  // rows per read, a multiple of 8
  const std::size_t most = static_cast<std::size_t>(std::min<uint64_t>(n, step));
  std::vector<unsigned char> staging(item != 8 ? most * item : 0);
  // A byte per row before its bits are packed.
  std::vector<uint8_t> ones(bits && dtype != npy::Dtype::int64 && dtype != npy::Dtype::int32 ? most : 0);
  for (uint64_t r = 0; r < n; r += step) {
    const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(step, n - r));
    const uint64_t off = header_.data_offset + r * item;
    double* out = values.data() + r;
    uint8_t* out_bits = bits ? valid.data() + r / 8 : nullptr;
    // Types of 8 bytes land in the caller's buffer, where int64 is then converted in place;
    // narrower ones go through staging because their rows have to be widened.
    pread_all(fd_, name_, item == 8 ? static_cast<void*>(out) : staging.data(), m * item, off);
    convert(dtype, out, staging.data(), ones.data(), out_bits, m);
  }
  // Compared after the last read, so the whole span since opening is covered, the header included.
  // When this refuses, values and valid have already been filled and must not be used.
  struct stat now {};
  if (::fstat(fd_, &now) != 0) refuse(name_, "fstat failed: " + errno_text(errno));
  if (now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec)
    refuse(name_, "changed while it was read (size or modification time)");
}

namespace {

constexpr const char* kExists = "a file of that name is already in the shared folder; it is not written over";

// Writes n bytes, retrying interrupted and partial writes; false with errno set on failure.
bool write_all(int fd, const void* src, std::size_t n, uint64_t& written) {
  const char* p = static_cast<const char*>(src);
  while (n > 0) {
    ssize_t put = ::write(fd, p, std::min(n, kStep));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes sets no errno, so one is supplied for the caller's message, and the loop
    // ends instead of retrying forever.
    if (put == 0) {
      errno = EIO;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
    // Counted per partial write, so after a failure it tells the byte reached.
    written += static_cast<uint64_t>(put);
  }
  return true;
}

}  // namespace

void check_new_file(const Folder& folder, std::string_view name) {
  if (std::string bad = name_refusal(name); !bad.empty()) refuse_invalid(bad);
  struct stat st {};
  // A link counts as an existing file even if its target is gone. The answer holds only for this
  // moment; the exclusive create in write_array is what decides.
  if (::fstatat(folder.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) refuse(name, kExists);
}

void write_array(const Folder& folder, std::string_view name, npy::Dtype dtype, std::span<const uint64_t> shape,
                 const std::function<std::span<const unsigned char>()>& next) {
  if (std::string bad = name_refusal(name); !bad.empty()) refuse_invalid(bad);
  // The size the data must come to: shape {3, 2} of 8-byte items gives 48, an empty shape one
  // item, a zero dimension none.
  uint64_t bytes = npy::item_size(dtype);
  for (uint64_t d : shape) bytes *= d;
  const std::string path(name);
  // O_CREAT with O_EXCL makes the existence test and the creation one step, so of two writers
  // using the same name only one succeeds.
  int fd = ::openat(folder.fd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) refuse(name, kExists);
    refuse(name, "cannot be created: " + errno_text(err));
  }
  uint64_t written = 0;
  bool ok = false;
  // Kept apart from errno, which the close and unlinkat below may change before the message is
  // built.
  int err = 0;
  try {
    const std::string header = npy::header_1_0(dtype, shape);
    ok = write_all(fd, header.data(), header.size(), written);
    // A chunk is written out in full before next is called again, so next may refill one buffer
    // and return it each time.
    for (std::span<const unsigned char> chunk = ok ? next() : std::span<const unsigned char>{}; ok && !chunk.empty();
         chunk = next())
      ok = write_all(fd, chunk.data(), chunk.size(), written);
    err = ok ? 0 : errno;
    // Too few or too many bytes from next would contradict the header, so either counts as a
    // failed write.
    if (ok && written != header.size() + bytes) {
      ok = false;
      err = EIO;
    }
  } catch (...) {
    ::close(fd);
    ::unlinkat(folder.fd(), path.c_str(), 0);
    throw;
  }
  // Some file systems report a write error only at close, so its result counts too. An earlier
  // error is kept, as it is the one that explains the failure.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlinkat(folder.fd(), path.c_str(), 0);
    refuse(name, "write failed at byte " + std::to_string(written) + ": " + errno_text(err) +
                     "; the partial file was removed");
  }
}

void write_column(const Folder& folder, std::string_view name, npy::Dtype dtype, std::span<const double> values) {
  if (std::string bad = name_refusal(name); !bad.empty()) refuse_invalid(bad);
  if (dtype == npy::Dtype::int32) refuse(name, "int32 columns are not written (write '<i8')");
  if (dtype == npy::Dtype::int64) {
    // The whole column is checked before the file is created, so a bad row leaves nothing behind
    // in the folder.
    for (std::size_t i = 0; i < values.size(); ++i) {
      double v = values[i];
      // The range test comes first because casting a double outside int64 is undefined; written
      // negated, it also catches NaN. -2^63 passes and 2^63 does not, while 2.5 casts to 2 and
      // fails the comparison.
      if (!(v >= -0x1p63 && v < 0x1p63) || static_cast<double>(static_cast<int64_t>(v)) != v)
        refuse(name, "row " + std::to_string(i) + " is not an integer in [-2^63, 2^63) for an '<i8' column");
    }
  }
  const uint64_t length = values.size();
  const std::size_t item = npy::item_size(dtype);
  const std::size_t step = kStep / item;
  // float64 as it is held, the others converted a step at a time.
  std::vector<unsigned char> staging(dtype == npy::Dtype::float64 ? 0 : std::min(values.size(), step) * item);
  // Lives outside the callback, which holds it by reference, so each call carries on where the
  // last one stopped.
  std::size_t r = 0;
  write_array(folder, name, dtype, std::span<const uint64_t>(&length, 1), [&]() -> std::span<const unsigned char> {
    // The empty span ends write_array's loop. An empty column gives it on the first call, and the
    // file is then the header alone.
    if (r >= values.size()) return {};
    if (dtype == npy::Dtype::float64) {
      // The whole column goes as one chunk without a copy; write_all splits it into calls of at
      // most kStep bytes.
      r = values.size();
      return {reinterpret_cast<const unsigned char*>(values.data()), values.size_bytes()};
    }
    const std::size_t m = std::min(step, values.size() - r);
    const double* v = values.data() + r;
    if (dtype == npy::Dtype::int64) {
      for (std::size_t i = 0; i < m; ++i) {
        int64_t x = static_cast<int64_t>(v[i]);
        std::memcpy(staging.data() + 8 * i, &x, 8);
      }
    } else {
      // A NaN differs from 0.0 and so is written as true; -0.0 equals it and is written as false.
      for (std::size_t i = 0; i < m; ++i) staging[i] = v[i] != 0.0 ? 1 : 0;
    }
    r += m;
    return std::span<const unsigned char>(staging.data(), m * item);
  });
}

}  // namespace vorn::worker::shared
