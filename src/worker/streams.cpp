/*
 * Pages through a resident dataset's JSON array in chunks, with server-side cursors. Opening finds
 * the text and stores a cursor at position 0; each next call copies raw elements from the saved
 * byte offset and then advances offset and position together, so earlier rows are not scanned
 * again. Closing erases the cursor. A cursor names its dataset by handle, and the text is looked
 * up again on each next call. The caller hands the cursor copy from a next call to
 * restore_unsent_cursor when the reply could not be sent.
 */
#include <algorithm>

#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/members.h"
#include "worker/state.h"

namespace vorn::worker {

namespace {

constexpr int64_t kMaxChunk = 65536;

int64_t find_cursor_index(const CursorStore& store, std::string_view id) {
  for (std::size_t i = 0; i < store.cursors.size(); ++i)
    if (store.cursors[i].id == id) return static_cast<int64_t>(i);
  return -1;
}

// Position of the first element of an array text (the walk of split_array),
// or npos when the text is not an array.
std::size_t first_element(std::string_view t) {
  std::size_t p = json::skip_ws(t, 0);
  if (p >= t.size() || t[p] != '[') return json::npos;
  return p + 1;
}

// Reads the element at p (after whitespace); false at the end of the array.
bool next_element(std::string_view t, std::size_t& p, std::string_view& element) {
  // npos marks a text that is no array or has run out, so repeated calls keep answering false.
  if (p == json::npos) return false;
  p = json::skip_ws(t, p);
  if (p >= t.size() || t[p] == ']') return false;
  std::size_t e = json::skip_value(t, p);
  element = t.substr(p, e - p);
  p = json::skip_ws(t, e);
  if (p < t.size() && t[p] == ',') ++p;
  // A text that ends without its closing bracket still yields this element; only the following
  // call reports the end.
  if (p >= t.size()) p = json::npos;
  return true;
}

// Ties the cursor to this text and recomputes the offset by walking past the rows already
// delivered. With position 3, three elements are passed and the offset rests before the fourth. A
// shorter text ends the walk early.
void rewind(StreamCursor& c, const std::shared_ptr<const std::string>& text) {
  c.rows_of = text;
  c.scan_offset = first_element(*text);
  c.total = static_cast<int64_t>(json::array_length(*text));
  std::string_view el;
  for (int64_t i = 0; i < c.position && next_element(*text, c.scan_offset, el); ++i) {
  }
}

std::string cursor_not_found(std::string_view id) {
  return reply::error_envelope("cursor_not_found", "no open cursor " + reply::quoted_text(id) + ".");
}

}  // namespace

std::string handle_stream_open(std::string_view request, CursorStore& cursors, const DatasetStore& datasets) {
  std::string handle = json::string_member(request, "handle");
  if (handle.empty()) return reply::error_envelope("invalid_arguments", "stream_open requires a handle.");
  auto text = dataset_text(datasets, handle);
  if (!text && find_dataset_index(datasets, handle) >= 0)
    return reply::error_envelope("invalid_arguments", "dataset " + reply::quoted_text(handle) +
                                                          " is a table read from files, which only queries read.");
  if (!text)
    return reply::error_envelope("dataset_not_found",
                                 "no resident dataset for handle " + reply::quoted_text(handle) + ".");
  int64_t chunk = json::int_member(request, "chunk_rows", 1024);
  if (chunk <= 0) chunk = 1024;
  if (chunk >= kMaxChunk) chunk = kMaxChunk;
  StreamCursor c;
  c.id = "st_" + num::format_int(cursors.next_number);
  c.handle = handle;
  c.chunk_rows = chunk;
  rewind(c, text);
  reply::Writer out;
  out.open_object().key("cursor").string(c.id).key("handle").string(handle).key("total").integer(c.total);
  out.key("remaining").integer(c.total).key("chunk_rows").integer(chunk).close_object();
  std::string reply_text = out.take();
  // The id is in the reply by now, so the cursor can be moved. The number rises only here and
  // closing never lowers it, so a closed cursor's id is not handed out again.
  cursors.cursors.push_back(std::move(c));
  cursors.next_number += 1;
  return reply_text;
}

std::string handle_stream_next(std::string_view request, CursorStore& cursors, const DatasetStore& datasets,
                               std::optional<StreamCursor>& moved) {
  std::string id = json::string_member(request, "cursor");
  if (id.empty()) return reply::error_envelope("invalid_arguments", "stream_next requires a cursor.");
  int64_t ci = find_cursor_index(cursors, id);
  if (ci < 0) return cursor_not_found(id);
  StreamCursor& c = cursors.cursors[static_cast<std::size_t>(ci)];
  auto text = dataset_text(datasets, c.handle);
  if (!text)
    return reply::error_envelope("dataset_not_found",
                                 "dataset " + reply::quoted_text(c.handle) + " was closed while streaming.");
  // Compares which text object it is, not its contents. Once the old text is gone, lock() gives
  // null, which never equals the live text, so the stale offset is not used.
  if (text != c.rows_of.lock()) rewind(c, text);
  int64_t n = c.total;
  int64_t want = json::int_member(request, "max_rows", 0);
  if (want <= 0) want = c.chunk_rows;
  // max_rows is capped before the addition, so a huge request cannot overflow the sum.
  int64_t end = c.position + std::min(want, kMaxChunk);
  int64_t last = std::min(end, n);
  // After a rewind onto a shorter text the position may lie past the end; first then equals last
  // and the chunk is empty.
  int64_t first = std::min(c.position, last);
  reply::Writer out;
  out.open_object().key("chunk").open_array();
  std::string_view el;
  std::size_t scan = c.scan_offset;
  for (int64_t r = first; r < last && next_element(*text, scan, el); ++r) out.raw(el);
  // The cursor moves only once the whole chunk, its tail included, fits.
  if (!out.over_cap()) {
    out.close_array().key("rows").integer(last - std::min(c.position, last));
    // With 10 rows, position 8 and 4 wanted, end is 12 and last 10: two rows, none remaining,
    // done.
    out.key("position").integer(last).key("remaining").integer(n - last).key("done").boolean(end >= n);
    out.close_object();
  }
  if (out.over_cap())
    return reply::error_envelope(
        "result_too_large",
        reply::too_large_message("the chunk", out.size(), "ask for fewer rows with max_rows"));
  std::string reply_text = out.take();
  // Copied after any rewind but before the advance, so the copy's offset and position agree with
  // each other.
  moved = c;
  c.scan_offset = scan;
  c.position = last;
  return reply_text;
}

std::string handle_stream_close(std::string_view request, CursorStore& cursors) {
  std::string id = json::string_member(request, "cursor");
  if (id.empty()) return reply::error_envelope("invalid_arguments", "stream_close requires a cursor.");
  int64_t ci = find_cursor_index(cursors, id);
  if (ci < 0) return cursor_not_found(id);
  reply::Writer out;
  // Counts the cursors left after this one, which is erased below.
  out.open_object().key("closed").boolean(true).key("count").integer(static_cast<int64_t>(cursors.cursors.size() - 1));
  std::string reply_text = out.close_object().take();
  cursors.cursors.erase(cursors.cursors.begin() + ci);
  return reply_text;
}

// Finds the cursor by id and puts the copy back, so the same rows are sent again. Does nothing
// when no cursor moved.
void restore_unsent_cursor(CursorStore& cursors, std::optional<StreamCursor>& moved) {
  if (!moved) return;
  const int64_t ci = find_cursor_index(cursors, moved->id);
  if (ci >= 0) cursors.cursors[static_cast<std::size_t>(ci)] = std::move(*moved);
  moved.reset();
}

}  // namespace vorn::worker
