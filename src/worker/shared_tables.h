// Tables handed over as NumPy column files in a folder the worker shares
// with its local clients (--shared-dir DIR, or VORN_SHARED_DIR): a
// dataset_open or a query's named table may name files there in place of
// rows, so that a large frame crosses at memory speed instead of as text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "columnar/columnar.h"
#include "core/call_args.h"
#include "query/executor.h"

namespace vorn::worker {

// Opens `path` as the worker's shared folder; the reason it cannot be one
// (empty once opened). Called once, before the worker serves.
std::string open_shared_folder(const char* path);
// Whether the worker has a shared folder.
bool has_shared_folder();

// The refusal of a request that names files without a shared folder.
std::string no_shared_folder(std::string_view what);

// A table that would hold more than the room it was given.
struct FilesTableTooLarge {
  uint64_t bytes;
};

// The table a `files` list describes ([{"column":..,"file":..,"texts":[..],
// "mask":..}, ...]), read from the shared folder. `room`: the bytes the
// table may hold; a table past them is refused before any file is read.
// Throws std::runtime_error with the refusal's text (naming the file, and
// the offset or row where it is wrong), or FilesTableTooLarge.
columnar::Batch read_files_table(std::string_view files, int64_t room);

// A query's result written as files of the shared folder, `prefix` then the
// column's place (r0.npy, r1.npy, ...; a column with missing rows also
// r1_mask.npy, true where a row has none): float64 '<f8' (NaN where none),
// int64 '<i8', bool '|b1', a text column '<i8' codes (-1 where none) into
// the texts its rows hold, listed in byte order in the reply. Never over an
// existing file; a refusal removes what it wrote.
std::unique_ptr<query::ResultFiles> result_files(std::string prefix);

// The fewest values a library call's list or matrix result holds to be
// written as a file (result_files); a smaller one is answered as text.
inline constexpr uint64_t kResultFileValues = 65536;

// A library call's result written as the file `prefix`0.npy of the shared
// folder: a list of at least kResultFileValues Float64 ('<f8', bit for bit),
// Int ('<i8') or Bool ('|b1') values as a 1-D array, a rectangular matrix
// of Float64 or Int as a 2-D one in C order. Any other result, or one whose
// text would be refused (a non-finite value), is left to its text.
class CallResultFile final : public lib::ResultFiles {
 public:
  // Refused (InvalidArgument, naming the member and its value) without a
  // shared folder, for a prefix whose file name the folder does not take,
  // or when a file of that name is there already.
  explicit CallResultFile(std::string_view prefix);
  std::string write(const codec::WireType& type, const void* value) override;

 private:
  std::string name_;
};

}  // namespace vorn::worker
