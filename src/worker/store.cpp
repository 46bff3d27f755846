// Dataset store operations shared by the worker's handlers (query_execute
// also reads resident datasets and fills their table cache).
#include "worker/state.h"

#include "core/numtext.h"

namespace vorn::worker {

int64_t find_dataset_index(const DatasetStore& store, std::string_view handle) {
  if (handle.empty()) return -1;
  for (std::size_t i = 0; i < store.entries.size(); ++i)
    if (store.entries[i].handle == handle) return static_cast<int64_t>(i);
  return -1;
}

std::shared_ptr<const std::string> dataset_text(const DatasetStore& store, std::string_view handle) {
  int64_t i = find_dataset_index(store, handle);
  if (i < 0) return nullptr;
  return store.entries[static_cast<std::size_t>(i)].text;
}

void drop_cached_table(DatasetStore& store, std::size_t index) {
  ResidentDataset& e = store.entries[index];
  store.cache_bytes -= e.cache_bytes;
  e.cache_bytes = 0;
  e.cache_key.clear();
  e.cached_table.reset();
}

bool cache_dataset_table(DatasetStore& store, std::string_view handle, std::string key,
                         std::shared_ptr<const columnar::Batch> table, int64_t bytes) {
  int64_t i = find_dataset_index(store, handle);
  if (i < 0) return false;
  const auto at = static_cast<std::size_t>(i);
  drop_cached_table(store, at);
  if (bytes < 0 || bytes > kMaxResidentBytes - store.total_bytes - store.cache_bytes) return false;
  ResidentDataset& e = store.entries[at];
  e.cache_key = std::move(key);
  e.cached_table = std::move(table);
  e.cache_bytes = bytes;
  store.cache_bytes += bytes;
  return true;
}

bool make_room(DatasetStore& store, int64_t bytes) {
  if (bytes < 0 || bytes > kMaxResidentBytes - store.total_bytes) return false;
  for (std::size_t i = 0; i < store.entries.size() && bytes > kMaxResidentBytes - store.total_bytes - store.cache_bytes;
       ++i)
    drop_cached_table(store, i);
  return true;
}

// Exactly "@ds_<digits>": any other string starting with '@' (the byte form
// "@u8:<base64>", say) is an ordinary argument.
bool is_dataset_reference(std::string_view t) {
  if (t.size() < 7 || t.substr(0, 5) != "\"@ds_" || t.back() != '"') return false;
  for (std::size_t i = 5; i + 1 < t.size(); ++i)
    if (!num::is_digit(t[i])) return false;
  return true;
}

std::string_view reference_handle(std::string_view t) {
  if (t.size() < 4) return {};
  return t.substr(2, t.size() - 3);
}

}  // namespace vorn::worker
