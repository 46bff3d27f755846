// Dataset store operations shared by the worker's handlers (query_execute
// also reads resident datasets and fills their table cache).
#include "worker/state.h"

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

void cache_dataset_table(DatasetStore& store, std::string_view handle, std::string key,
                         std::shared_ptr<const columnar::Batch> table) {
  int64_t i = find_dataset_index(store, handle);
  if (i < 0) return;
  auto& e = store.entries[static_cast<std::size_t>(i)];
  e.cache_key = std::move(key);
  e.cached_table = std::move(table);
}

bool is_dataset_reference(std::string_view t) {
  return t.size() >= 4 && t.front() == '"' && t.back() == '"' && t[1] == '@';
}

std::string_view reference_handle(std::string_view t) {
  if (t.size() < 4) return {};
  return t.substr(2, t.size() - 3);
}

}  // namespace vorn::worker
