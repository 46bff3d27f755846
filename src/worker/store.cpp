// Dataset store operations shared by the worker's handlers (query_execute
// also reads resident datasets and fills their table cache), and the binding
// of batch items' and pipeline nodes' references.
#include "worker/state.h"

#include <algorithm>

#include "core/guard.h"
#include "core/json_text.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/work_meter.h"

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

void drop_decoded(DatasetStore& store, std::size_t index) {
  ResidentDataset& e = store.entries[index];
  store.decoded_bytes -= e.decoded_bytes;
  e.decoded_bytes = 0;
  e.decoded.clear();
}

namespace {

// Room left under the resident limit.
int64_t free_bytes(const DatasetStore& store) {
  return kMaxResidentBytes - store.total_bytes - store.name_bytes - store.cache_bytes - store.decoded_bytes;
}

// Drops decoded values, the longest kept first, until bytes fit or none is left.
void drop_decoded_for(DatasetStore& store, int64_t bytes) {
  while (bytes > free_bytes(store)) {
    ResidentDataset* oldest = nullptr;
    std::size_t at = 0;
    for (ResidentDataset& e : store.entries)
      for (std::size_t k = 0; k < e.decoded.size(); ++k)
        if (!oldest || e.decoded[k].kept_at < oldest->decoded[at].kept_at) {
          oldest = &e;
          at = k;
        }
    if (!oldest) return;
    const int64_t b = oldest->decoded[at].bytes;
    oldest->decoded.erase(oldest->decoded.begin() + static_cast<std::ptrdiff_t>(at));
    oldest->decoded_bytes -= b;
    store.decoded_bytes -= b;
  }
}

}  // namespace

bool cache_dataset_table(DatasetStore& store, std::string_view handle, std::string key,
                         std::shared_ptr<const columnar::Batch> table, int64_t bytes) {
  int64_t i = find_dataset_index(store, handle);
  if (i < 0) return false;
  const auto at = static_cast<std::size_t>(i);
  drop_cached_table(store, at);
  if (bytes < 0 || bytes > kMaxResidentBytes - store.total_bytes - store.name_bytes - store.cache_bytes) return false;
  drop_decoded_for(store, bytes);
  ResidentDataset& e = store.entries[at];
  e.cache_key = std::move(key);
  e.cached_table = std::move(table);
  e.cache_bytes = bytes;
  store.cache_bytes += bytes;
  return true;
}

bool has_room(const DatasetStore& store, int64_t bytes, int64_t name_bytes) {
  return bytes >= 0 && name_bytes >= 0 && name_bytes <= kMaxResidentBytes - store.total_bytes - store.name_bytes &&
         bytes <= kMaxResidentBytes - store.total_bytes - store.name_bytes - name_bytes;
}

bool make_room(DatasetStore& store, int64_t bytes, int64_t name_bytes) {
  if (!has_room(store, bytes, name_bytes)) return false;
  bytes += name_bytes;
  drop_decoded_for(store, bytes);
  for (std::size_t i = 0; i < store.entries.size() && bytes > free_bytes(store); ++i) drop_cached_table(store, i);
  return true;
}

bool dataset_is_whole_value(DatasetStore& store, std::size_t index) {
  ResidentDataset& e = store.entries[index];
  if (e.whole_value == 0) {
    // With one byte more, a value left open runs past the text's end.
    std::string probe;
    probe.reserve(e.text->size() + 1);
    probe.append(*e.text).push_back(' ');
    e.whole_value = !e.text->empty() && json::skip_value(probe, 0) == e.text->size() ? 1 : 2;
  }
  return e.whole_value == 1;
}

namespace {

// Decoded values are kept for these types only.
template <class T>
std::shared_ptr<void> make_value() {
  return std::make_shared<T>();
}

int64_t chunk_bytes(std::size_t n) { return static_cast<int64_t>(guard::heap_block_bytes(n)); }

template <class E>
int64_t buffer_bytes(const std::vector<E>& v) {
  return chunk_bytes(v.capacity() * sizeof(E));
}

template <class E>
int64_t list_bytes(const std::vector<E>& v) {
  return static_cast<int64_t>(sizeof(v)) + buffer_bytes(v);
}

// The outer vector's header and block (which holds the rows' headers) and
// each row's block.
template <class E>
int64_t matrix_bytes(const std::vector<std::vector<E>>& m) {
  int64_t b = list_bytes(m);
  for (const auto& row : m) b += buffer_bytes(row);
  return b;
}

// A fresh value of a kept type, or null.
std::shared_ptr<void> new_value(const codec::WireType& type) {
  if (&type == &codec::kFloat64List) return make_value<std::vector<double>>();
  if (&type == &codec::kInt64List) return make_value<std::vector<int64_t>>();
  if (&type == &codec::kFloat64Matrix) return make_value<std::vector<std::vector<double>>>();
  if (&type == &codec::kInt64Matrix) return make_value<std::vector<std::vector<int64_t>>>();
  return nullptr;
}

template <class T>
std::shared_ptr<void> moved(void* v) {
  return std::make_shared<T>(std::move(*static_cast<T*>(v)));
}

// The value moved into a fresh one of a kept type, or null.
std::shared_ptr<void> moved_value(const codec::WireType& type, void* v) {
  if (&type == &codec::kFloat64List) return moved<std::vector<double>>(v);
  if (&type == &codec::kInt64List) return moved<std::vector<int64_t>>(v);
  if (&type == &codec::kFloat64Matrix) return moved<std::vector<std::vector<double>>>(v);
  if (&type == &codec::kInt64Matrix) return moved<std::vector<std::vector<int64_t>>>(v);
  return nullptr;
}

int64_t value_bytes(const codec::WireType& type, const void* v) {
  if (&type == &codec::kFloat64List) return list_bytes(*static_cast<const std::vector<double>*>(v));
  if (&type == &codec::kInt64List) return list_bytes(*static_cast<const std::vector<int64_t>*>(v));
  if (&type == &codec::kFloat64Matrix) return matrix_bytes(*static_cast<const std::vector<std::vector<double>>*>(v));
  return matrix_bytes(*static_cast<const std::vector<std::vector<int64_t>>*>(v));
}

// Decoding a dataset is work of the call that first names it, paid before
// it begins, so that a call the budget cannot carry allocates nothing: a pass
// over the text, each element read and stored (one more than its commas at
// most) and, for a matrix, each row's block (one a ']' at most) and each
// string's quote, whose rows are read one by one. Measured on the pool
// against the yardstick (bench/nested_lists_bench pool), a number costs 18
// to 30 steps whatever its digits, a string read as one about 45, a row of
// numbers 50 to 90 more, a row of a string 165 to 260 in all.
uint64_t decoding_work(const codec::WireType& type, std::string_view text) {
  constexpr uint64_t kElement = guard::kFormula + 3 * guard::kFewOps;
  const auto commas = static_cast<uint64_t>(std::count(text.begin(), text.end(), ','));
  uint64_t steps = guard::saturating_sum(guard::saturating_product(text.size(), guard::kOp),
                                         guard::saturating_product(commas + 1, kElement));
  if (&type == &codec::kFloat64Matrix || &type == &codec::kInt64Matrix) {
    const auto rows = static_cast<uint64_t>(std::count(text.begin(), text.end(), ']'));
    const auto quotes = static_cast<uint64_t>(std::count(text.begin(), text.end(), '"'));
    steps = guard::saturating_sum(steps, guard::saturating_product(rows + quotes, guard::kElementary));
  }
  return guard::saturating_sum(steps, guard::kScattered);
}

}  // namespace

void CallValues::bind_dataset(std::size_t index, std::string_view handle, std::shared_ptr<const std::string> text) {
  bound_.push_back(Bound{index, std::string(handle), std::move(text), nullptr, nullptr});
}

void CallValues::bind_value(std::size_t index, const codec::WireType& type, std::shared_ptr<const void> value) {
  bound_.push_back(Bound{index, std::string(), nullptr, &type, std::move(value)});
}

void CallValues::release(std::string_view handle) {
  std::erase_if(held_, [&](const Held& h) { return h.handle == handle; });
}

const CallValues::Bound* CallValues::find(std::size_t i) const {
  for (const Bound& b : bound_)
    if (b.index == i) return &b;
  return nullptr;
}

std::string_view CallValues::token(std::size_t i) const {
  const Bound* b = find(i);
  return b && b->text ? std::string_view(*b->text) : std::string_view();
}

const void* CallValues::dataset_value(const Bound& b, const codec::WireType& type) {
  for (const Held& h : held_)
    if (h.text == b.text && h.type == &type) return h.value.get();
  const int64_t at = find_dataset_index(store_, b.handle);
  if (at < 0) return nullptr;
  ResidentDataset& e = store_.entries[static_cast<std::size_t>(at)];
  if (e.text != b.text) return nullptr;
  std::shared_ptr<const void> value;
  for (const ResidentDataset::Decoded& d : e.decoded)
    if (d.type == &type) value = d.value;
  if (!value) {
    std::shared_ptr<void> fresh = new_value(type);
    if (!fresh) return nullptr;
    guard::charge(decoding_work(type, *b.text));
    type.decode(*b.text, fresh.get());
    // Paid before it ran: the backstop looks once it is done.
    guard::check_cpu_backstop_now();
    ++store_.decodes;
    const int64_t bytes = value_bytes(type, fresh.get());
    // Kept only where the room the texts, names and tables leave holds it;
    // older kept values give way to it.
    if (bytes <= kMaxResidentBytes - store_.total_bytes - store_.name_bytes - store_.cache_bytes) {
      drop_decoded_for(store_, bytes);
      e.decoded.push_back({&type, fresh, bytes, store_.next_kept++});
      e.decoded_bytes += bytes;
      store_.decoded_bytes += bytes;
    }
    value = std::move(fresh);
  }
  // Held for the rest of the request whether the store keeps it or not.
  held_.push_back(Held{b.handle, b.text, &type, value});
  return value.get();
}

bool CallValues::has(std::size_t i) const { return find(i) != nullptr; }

const void* CallValues::share(std::size_t i, const codec::WireType& type) {
  const Bound* b = find(i);
  if (!b) return nullptr;
  if (b->type) return b->type == &type ? b->value.get() : nullptr;
  return dataset_value(*b, type);
}

bool CallValues::fill(std::size_t i, const codec::WireType& type, void* value) {
  const Bound* b = find(i);
  if (!b) return false;
  if (b->type) {
    if (b->type == &type) {
      type.assign(value, b->value.get());
      return true;
    }
    // An Int's text read as a Float64 is the nearest double, as converting it is.
    if (b->type == &codec::kInt64List && &type == &codec::kFloat64List) {
      const auto& x = *static_cast<const std::vector<int64_t>*>(b->value.get());
      static_cast<std::vector<double>*>(value)->assign(x.begin(), x.end());
      return true;
    }
    if (b->type == &codec::kInt64Matrix && &type == &codec::kFloat64Matrix) {
      const auto& m = *static_cast<const std::vector<std::vector<int64_t>>*>(b->value.get());
      auto& out = *static_cast<std::vector<std::vector<double>>*>(value);
      out.resize(m.size());
      for (std::size_t r = 0; r < m.size(); ++r) out[r].assign(m[r].begin(), m[r].end());
      return true;
    }
    return false;
  }
  const void* shared = dataset_value(*b, type);
  if (!shared) return false;
  type.assign(value, shared);
  return true;
}

void KeptResult::take(const codec::WireType& type, void* value) {
  std::shared_ptr<void> kept = moved_value(type, value);
  if (!kept) return;
  this->type = &type;
  bytes = value_bytes(type, kept.get());
  this->value = std::move(kept);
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

bool is_node_reference(std::string_view t) {
  if (t.size() < 4 || t.front() != '"' || t.back() != '"' || t[1] != '$') return false;
  for (std::size_t i = 2; i + 1 < t.size(); ++i)
    if (!num::is_digit(t[i])) return false;
  return true;
}

std::optional<uint64_t> node_reference_index(std::string_view t) {
  num::UnsignedRead r = num::parse_uint64(t.substr(2, t.size() - 3));
  if (r.overflow) return std::nullopt;
  return r.value;
}

namespace {

// One argument as bound: the text standing for it, and whether that text is
// pasted into the call's argument array.
struct ArgumentText {
  std::string_view text;
  bool pasted = false;
};

// Sets call.args to one argument per text and returns true, unless a text
// is pasted: then the arguments are the elements of the array those texts
// form joined by commas, built in buffer and read as the router reads a
// call's array, and the answer is false.
bool set_call_args(const std::vector<ArgumentText>& texts, std::string& buffer, lib::Call& call) {
  bool pasted = false;
  for (const ArgumentText& a : texts) pasted = pasted || a.pasted;
  call.args.clear();
  if (!pasted) {
    call.args.reserve(texts.size());
    for (const ArgumentText& a : texts) call.args.push_back(a.text);
    return true;
  }
  std::size_t bytes = 3;
  for (const ArgumentText& a : texts) bytes += a.text.size() + 1;
  buffer.clear();
  buffer.reserve(bytes);
  buffer.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) buffer.push_back(',');
    buffer.append(texts[i].text);
  }
  buffer.push_back(']');
  call.args = json::split_array(buffer);
  return false;
}

}  // namespace

bool bind_call_references(std::string_view args, const std::vector<std::string_view>& elements,
                          DatasetStore& datasets, const BindRules& rules, std::string& buffer, lib::Call& call,
                          CallValues& values, std::string& why) {
  const bool joined = rules.size == BoundSize::kJoinedTexts;
  // Each referenced dataset text, looked up once; null for any other argument.
  std::vector<std::shared_ptr<const std::string>> texts(elements.size());
  std::vector<ArgumentText> bound(elements.size());
  uint64_t bytes = joined ? 2 : args.size();
  bool found = true, any = false;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const std::string_view el = elements[k];
    bound[k].text = el;
    if (rules.results && is_node_reference(el)) {
      bound[k].text = (*rules.results)[*node_reference_index(el)];
    } else if (is_dataset_reference(el)) {
      const int64_t at = find_dataset_index(datasets, reference_handle(el));
      if (at < 0) {
        if (found)
          why = "argument " + std::to_string(k) + " names dataset " + reply::quoted_text(reference_handle(el)) +
                ", which is not open";
        found = false;
        continue;
      }
      if (!datasets.entries[static_cast<std::size_t>(at)].text) {
        if (found)
          why = "argument " + std::to_string(k) + " names dataset " + reply::quoted_text(reference_handle(el)) +
                ", a table read from files, which only queries read";
        found = false;
        continue;
      }
      texts[k] = datasets.entries[static_cast<std::size_t>(at)].text;
      bound[k] = {*texts[k], !dataset_is_whole_value(datasets, static_cast<std::size_t>(at))};
      any = true;
      if (!joined) bytes += texts[k]->size();
    }
    if (joined) bytes += bound[k].text.size() + 1;
  }
  if (!found) return false;
  if (!joined && !any) {
    call.args = elements;
    return true;
  }
  if (bytes > guard::kMaxAllocationBytes) {
    why = "the arguments with their datasets would hold " + std::to_string(bytes) +
          " bytes, more than one allocation may (" + std::to_string(guard::kMaxAllocationBytes) + ")";
    return false;
  }
  if (set_call_args(bound, buffer, call)) {
    for (std::size_t k = 0; k < elements.size(); ++k) {
      if (texts[k]) {
        values.bind_dataset(k, reference_handle(elements[k]), texts[k]);
      } else if (rules.results && is_node_reference(elements[k])) {
        const KeptResult& r = (*rules.kept)[*node_reference_index(elements[k])];
        if (r.value) values.bind_value(k, *r.type, r.value);
      }
    }
  }
  if (!values.empty()) call.values = &values;
  return true;
}

}  // namespace vorn::worker
