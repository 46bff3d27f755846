// The worker state: the only memory kept between requests. Created once per
// server process and shared by every connection; a disconnect never clears it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/call_args.h"
#include "core/json_index.h"
#include "worker/column_rank.h"

namespace vorn::columnar {
struct Batch;
}

namespace vorn::worker {

// Invariant: total_bytes is the sum of bytes over entries, name_bytes of
// their names' lengths, cache_bytes and decoded_bytes the sums of their
// cache_bytes and decoded_bytes (an entry's decoded_bytes the sum over its
// decoded values), and the four together never exceed kMaxResidentBytes;
// handle numbers are never given out twice. Texts and names count their
// bytes, decoded values what the allocator holds for them.
constexpr int64_t kMaxResidentBytes = 536870912;
// A dataset's name and how many datasets may be open: the longest list
// (names of control bytes, escaped six to a byte) still fits one frame.
constexpr std::size_t kMaxDatasetNameBytes = 1024;
constexpr std::size_t kMaxDatasets = 10000;

struct ResidentDataset {
  std::string handle;
  std::string name;
  std::shared_ptr<const std::string> text;  // immutable once stored; null for a table read from files
  // A table read from the shared folder's files: the dataset itself (never
  // dropped as a kept form), read by queries only.
  std::shared_ptr<const columnar::Batch> table;
  int64_t bytes = 0;
  // Where the text's row array and column list lie (offset, length), found
  // once by the first query: the text never changes, so neither do they.
  bool views_known = false;
  std::size_t rows_at = 0, rows_len = 0, columns_at = 0, columns_len = 0;
  // The parsed table of the last query over this dataset, and its size.
  std::string cache_key;
  std::shared_ptr<const columnar::Batch> cached_table;
  int64_t cache_bytes = 0;
  // Whether the text is one whole value that closes at its last byte, so
  // that it can stand as an argument token by itself: 0 not yet known.
  int8_t whole_value = 0;
  // The text decoded as the argument types asked for (at most one value a
  // type), and their size: a cache beside the text, like the table.
  struct Decoded {
    const codec::WireType* type;
    std::shared_ptr<const void> value;
    int64_t bytes;    // its headers and allocator blocks
    int64_t kept_at;  // the store's count of values kept before it
  };
  std::vector<Decoded> decoded;
  int64_t decoded_bytes = 0;
};

struct DatasetStore {
  std::vector<ResidentDataset> entries;
  int64_t next_number = 1;
  int64_t total_bytes = 0;
  int64_t name_bytes = 0;
  int64_t cache_bytes = 0;
  int64_t decoded_bytes = 0;
  int64_t next_kept = 0;
  int64_t decodes = 0;  // values decoded from texts, kept or not
};

struct StreamCursor {
  std::string id;
  std::string handle;
  int64_t position = 0;
  int64_t chunk_rows = 1024;
  // Where the walk over the dataset's elements resumes: texts never change
  // and handles are never reused, so a chunk costs only its own rows. The
  // cursor never keeps the text alive: a closed dataset leaves memory with
  // its close, and the cursor then answers dataset_not_found.
  std::weak_ptr<const std::string> rows_of;
  int64_t total = 0;
  std::size_t scan_offset = 0;
};

struct CursorStore {
  std::vector<StreamCursor> cursors;
  int64_t next_number = 1;
};

struct WorkerState {
  DatasetStore dataset_store;
  CursorStore cursor_store;
  ColumnRankTable column_rank_table;
};

// Dataset store operations used across handlers.
int64_t find_dataset_index(const DatasetStore& store, std::string_view handle);
// The stored text, or null when no open dataset has that handle.
std::shared_ptr<const std::string> dataset_text(const DatasetStore& store, std::string_view handle);
// Keeps a parsed table of bytes bytes for the dataset, replacing its previous
// one; false (nothing kept) when it would not fit under the resident limit.
bool cache_dataset_table(DatasetStore& store, std::string_view handle, std::string key,
                         std::shared_ptr<const columnar::Batch> table, int64_t bytes);
void drop_cached_table(DatasetStore& store, std::size_t index);
void drop_decoded(DatasetStore& store, std::size_t index);
// Whether bytes more of dataset text and name_bytes of its name fit under
// the resident limit, once the kept forms give way.
bool has_room(const DatasetStore& store, int64_t bytes, int64_t name_bytes = 0);
// The same, and decoded values and then cached tables (rebuilt when next
// needed) are dropped, oldest first, to make room.
bool make_room(DatasetStore& store, int64_t bytes, int64_t name_bytes = 0);
// Whether the dataset's text is one whole value (found once, then kept).
bool dataset_is_whole_value(DatasetStore& store, std::size_t index);

// The values standing for some arguments of one request's calls (a batch's
// items, a pipeline's nodes): resident datasets whose text is one whole value
// (List[Float64], List[Int] and their matrices read from the dataset's
// decoded value) and earlier pipeline nodes' results of those types, handed
// over as they were computed. A dataset is decoded once a type for the whole
// request, the decoding charged to the call that first names it, and held
// until the request ends (or release); the store keeps it beside the text
// while the resident limit has room for it, for later requests.
class CallValues final : public lib::ArgumentValues {
 public:
  explicit CallValues(DatasetStore& store) : store_(store) {}
  CallValues(const CallValues&) = delete;
  CallValues& operator=(const CallValues&) = delete;
  void bind_dataset(std::size_t index, std::string_view handle, std::shared_ptr<const std::string> text);
  void bind_value(std::size_t index, const codec::WireType& type, std::shared_ptr<const void> value);
  // Unbinds the last call's arguments before the next call binds its own;
  // the values decoded so far stay held.
  void next_call() { bound_.clear(); }
  // Lets go of the values decoded of the dataset with this handle.
  void release(std::string_view handle);
  bool empty() const { return bound_.empty(); }
  // The dataset text bound for argument i, or a view with a null data pointer.
  std::string_view token(std::size_t i) const;
  bool fill(std::size_t i, const codec::WireType& type, void* value) override;
  const void* share(std::size_t i, const codec::WireType& type) override;
  bool has(std::size_t i) const override;

 private:
  struct Bound {
    std::size_t index;
    std::string handle;                       // a dataset's, else empty
    std::shared_ptr<const std::string> text;  // a dataset's
    const codec::WireType* type = nullptr;    // a node result's
    std::shared_ptr<const void> value;
  };
  struct Held {
    std::string handle;
    std::shared_ptr<const std::string> text;
    const codec::WireType* type;
    std::shared_ptr<const void> value;
  };
  const Bound* find(std::size_t i) const;
  // The dataset's value of that type, decoded on first use; null for other types.
  const void* dataset_value(const Bound& b, const codec::WireType& type);
  DatasetStore& store_;
  std::vector<Bound> bound_;
  std::vector<Held> held_;
};

// A call's result value kept for the nodes after it, when it is a
// List[Float64], List[Int] or one of their matrices.
class KeptResult final : public lib::ResultSink {
 public:
  void take(const codec::WireType& type, void* value) override;
  const codec::WireType* type = nullptr;
  std::shared_ptr<const void> value;
  int64_t bytes = 0;
};

// Exactly "@ds_<digits>" (with its quotes) as an argument token.
bool is_dataset_reference(std::string_view token);
std::string_view reference_handle(std::string_view token);
// Exactly "$<digits>" (with its quotes): a pipeline node's reference to an
// earlier node's result.
bool is_node_reference(std::string_view token);
// The node a "$<digits>" token names, or nullopt when it does not fit in 64 bits.
std::optional<uint64_t> node_reference_index(std::string_view token);

// How a call's bound arguments are held to what one allocation may be.
enum class BoundSize {
  // A batch item's: its argument array's text and each named dataset's
  // text. An item that names no dataset is not bound at all: its elements
  // are its arguments.
  kArrayTextAndDatasets,
  // A pipeline node's: the array its arguments' texts form, always.
  kJoinedTexts,
};

// What a batch item and a pipeline node bind differently.
struct BindRules {
  // The earlier nodes' result texts ("null" for a failed node) and the values
  // kept of them, which "$<k>" names (the caller has checked that k is an
  // earlier node); without them "$<k>" is an ordinary argument.
  const std::vector<std::string>* results = nullptr;
  const std::vector<KeptResult>* kept = nullptr;
  BoundSize size = BoundSize::kArrayTextAndDatasets;
};

// Sets call.args from elements, the argument array's elements (args its
// text), with its references bound: a resident dataset whose text is one
// whole value, or an earlier node's result, stands as the argument itself
// (for Float64 and Int lists and matrices its value is put in values, and
// call.values points there); when any other dataset text is pasted, the
// arguments are read from the array the texts form, as the router reads a
// call's array. False when a
// reference names no open dataset or the bound arguments would be larger
// than one allocation may be; why then says which.
bool bind_call_references(std::string_view args, const std::vector<std::string_view>& elements,
                          DatasetStore& datasets, const BindRules& rules, std::string& buffer, lib::Call& call,
                          CallValues& values, std::string& why);

std::string handle_dataset_open(std::string_view request, DatasetStore& store);
// request_checked: the whole request is known to be JSON (the value is not checked again).
std::string handle_dataset_open(json::MemberIndex& request, DatasetStore& store, bool request_checked = false);
// For a dataset_open request that is not JSON: the refusal naming the
// value's fault when it lies in the value, else empty.
std::string dataset_open_value_refusal(std::string_view request);
std::string handle_dataset_close(std::string_view request, DatasetStore& store);
std::string handle_dataset_list(const DatasetStore& store);

std::string handle_stream_open(std::string_view request, CursorStore& cursors, const DatasetStore& datasets);
// Moves the cursor; into moved, the cursor as it was before, which the
// request keeps until its reply is written whole.
std::string handle_stream_next(std::string_view request, CursorStore& cursors, const DatasetStore& datasets,
                               std::optional<StreamCursor>& moved);
std::string handle_stream_close(std::string_view request, CursorStore& cursors);
// Puts back the cursor a request moved (moved, from handle_stream_next)
// when its reply was not written, so that no client loses the rows it never
// received.
void restore_unsent_cursor(CursorStore& cursors, std::optional<StreamCursor>& moved);

}  // namespace vorn::worker
