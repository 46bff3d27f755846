// Column files in the folder a worker shares with a local client: one .npy
// file per column (core/npy.h), read and written without mapping them.
//
// Every refusal is thrown as vorn::InvalidArgument (core/error.h) with a
// message naming the file (as given: the caller escapes it for JSON) and
// the rule or byte offset at fault.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/npy.h"

namespace vorn::worker::shared {

// The shared folder, opened once by path; files are opened in it by name.
class Folder {
 public:
  explicit Folder(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Empty when name is a plain file name (non-empty, at most 255 bytes, no
// '/', no NUL, not starting with '.'), else the refusal naming it and the rule.
std::string name_refusal(std::string_view name);

// A column file opened and its header checked: a regular file (no symbolic
// link followed, a FIFO or device never waited on), owned by the worker's
// effective user and not writable by its group or others. The caller
// charges value_bytes() (and bitmap_bytes() if it wants one) before read().
class ColumnFile {
 public:
  ColumnFile(const Folder& folder, std::string_view name);
  ~ColumnFile();
  ColumnFile(const ColumnFile&) = delete;
  ColumnFile& operator=(const ColumnFile&) = delete;

  const npy::Header& header() const { return header_; }
  uint64_t length() const { return header_.length; }
  uint64_t value_bytes() const { return header_.length * sizeof(double); }
  uint64_t bitmap_bytes() const { return (header_.length + 7) / 8; }

  // Reads the column into values (exactly length() of them): float64 bit
  // for bit, int64 and int32 as the nearest double, bool as 0 or 1. With a
  // non-empty valid (exactly bitmap_bytes()), bit r of valid[r / 8] (least
  // significant first) is set when row r holds a value: a float64 NaN and
  // a bool true (a mask file marks its missing rows) are unset. Refused when
  // the file is short or changed (size or modification time) since it was
  // opened.
  void read(std::span<double> values, std::span<uint8_t> valid = {});

 private:
  int fd_ = -1;
  std::string name_;
  npy::Header header_;
  struct stat opened_ {};
};

// Writes values as the new file `name` in the folder (never over an existing
// one; mode 0600): '<f8' bit for bit, '<i8' (each value an integer in
// [-2^63, 2^63), else refused naming its row), '|b1' (true where the value
// is not 0). On a failed write the partial file is removed.
void write_column(const Folder& folder, std::string_view name, npy::Dtype dtype, std::span<const double> values);

// Refused (as write_array would refuse it) when name is no plain file name
// or a file of that name is in the folder already.
void check_new_file(const Folder& folder, std::string_view name);

// Writes the new file `name` (never over an existing one; mode 0600):
// numpy.save's header for a C-order array of dtype and shape, then the
// array's bytes, the chunks next gives until it gives an empty one; they
// come to the shape's bytes exactly. On a failed write, or one next throws
// from, the partial file is removed.
void write_array(const Folder& folder, std::string_view name, npy::Dtype dtype, std::span<const uint64_t> shape,
                 const std::function<std::span<const unsigned char>()>& next);

}  // namespace vorn::worker::shared
