// Module queue_ds: a binary min-heap priority queue of Int items keyed by
// Float64 priorities, and a fixed-capacity ring buffer of Float64 values that
// overwrites its oldest value when full. Both are records the caller keeps;
// a changing call answers the new record as mutated argument "0".
//
// Invariants (a record outside them is refused with the generic failure,
// before anything is read or written):
//   - PriorityQueue: priorities and items have the same length and
//     priorities[(i - 1) / 2] <= priorities[i] for every i > 0. Comparisons
//     are strict, so an entry never rises above or sinks below an equal one,
//     and on equal children the left one is taken.
//   - CircularBuffer with capacity >= 1: storage holds capacity slots,
//     0 <= head < capacity and 0 <= size <= capacity; the held values are
//     slots head, head + 1, ... (mod capacity), oldest first. A pop leaves its
//     slot's value. A buffer created with capacity <= 0 has no slots, head 0
//     and size 0: it reads as empty (full when the capacity is 0) and every
//     push into it is refused.
//   - Peek and pop of an empty container are refused with the generic
//     failure: a stand-in entry would pass for a real one (-999999.0 is a
//     priority or value like any other). pq_is_empty and cb_size tell first.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"

namespace vorn::lib::queue_ds {

struct PriorityQueue {
  std::vector<double> priorities;
  std::vector<int64_t> items;
};
VORN_RECORD(PriorityQueue, priorities, items)

struct PriorityQueueEntry {
  double priority = 0.0;
  int64_t item = 0;
};
VORN_RECORD(PriorityQueueEntry, priority, item)

struct CircularBuffer {
  std::vector<double> storage;
  int64_t capacity = 0;
  int64_t head = 0;
  int64_t size = 0;
};
VORN_RECORD(CircularBuffer, storage, capacity, head, size)

namespace {


std::string count_text(std::size_t n) { return num::format_int(static_cast<int64_t>(n)); }

void check_queue(const PriorityQueue& q) {
  const std::size_t n = q.priorities.size();
  if (q.items.size() != n) {
    fail("PriorityQueue priorities has " + count_text(n) + " values, items " + count_text(q.items.size()) +
         ": they must be as long");
  }
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t parent = (i - 1) / 2;
    if (!(q.priorities[parent] <= q.priorities[i])) {
      fail("PriorityQueue is not a min-heap: priorities[" + count_text(parent) + "] = " +
           num::format_float64(q.priorities[parent]) + " is above priorities[" + count_text(i) + "] = " +
           num::format_float64(q.priorities[i]));
    }
  }
}

void check_buffer(const CircularBuffer& b) {
  const std::string capacity = "capacity = " + num::format_int(b.capacity);
  if (b.capacity <= 0) {
    if (!b.storage.empty() || b.head != 0 || b.size != 0) {
      fail("CircularBuffer with " + capacity + " holds values: storage has " + count_text(b.storage.size()) +
           " slots, head = " + num::format_int(b.head) + ", size = " + num::format_int(b.size) + ", not 0, 0 and 0");
    }
    return;
  }
  if (b.storage.size() != static_cast<uint64_t>(b.capacity)) {
    fail("CircularBuffer storage has " + count_text(b.storage.size()) + " slots, not " + capacity);
  }
  if (b.head < 0 || b.head >= b.capacity) {
    fail("CircularBuffer head = " + num::format_int(b.head) + " is outside [0, " + capacity + ")");
  }
  if (b.size < 0 || b.size > b.capacity) {
    fail("CircularBuffer size = " + num::format_int(b.size) + " is outside [0, " + capacity + "]");
  }
}

void swap_entries(PriorityQueue& q, std::size_t i, std::size_t j) {
  std::swap(q.priorities[i], q.priorities[j]);
  std::swap(q.items[i], q.items[j]);
}

// (i + 1) mod capacity for 0 <= i < capacity.
int64_t next_slot(int64_t i, int64_t capacity) { return i + 1 == capacity ? 0 : i + 1; }

}  // namespace

// Creates an empty priority queue: a min-heap of Int items keyed by Float64
// priorities, kept by the caller and passed back to the other pq_ calls.
// Returns: a PriorityQueue record with empty `priorities` and `items`
// (parallel lists, heap order: root at 0, children of i at 2i+1 and 2i+2).
PriorityQueue pq_create() { return {}; }

// Number of entries in the queue.
// A queue whose lists differ in length or whose priorities are not a
// min-heap is refused with the generic failure.
// Returns: the length of `priorities`.
int64_t pq_size(const PriorityQueue& q) {
  check_queue(q);
  return static_cast<int64_t>(q.priorities.size());
}

// Tests whether the queue holds no entry.
// A queue whose lists differ in length or whose priorities are not a
// min-heap is refused with the generic failure.
// Returns: true when the queue is empty.
bool pq_is_empty(const PriorityQueue& q) {
  check_queue(q);
  return q.priorities.empty();
}

// Adds item with the given priority and sifts it up; it never rises above
// an equal priority, so equal priorities leave in no guaranteed order.
// A queue whose lists differ in length or whose priorities are not a
// min-heap is refused with the generic failure.
// Returns: nothing (null); the grown queue comes back in the reply's `mutated_args`.
void pq_push(PriorityQueue& q, double priority, int64_t item) {
  check_queue(q);
  guard::check_allocation(q.priorities.size() + 1, sizeof(double));
  q.priorities.push_back(priority);
  q.items.push_back(item);
  std::size_t i = q.priorities.size() - 1;
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!(q.priorities[parent] > q.priorities[i])) break;
    swap_entries(q, i, parent);
    i = parent;
  }
}

// Reads the entry with the smallest priority without removing it. An empty
// queue has none and is refused (the generic failure).
// A queue whose lists differ in length or whose priorities are not a
// min-heap is refused with the generic failure.
// Returns: a PriorityQueueEntry record {priority, item} of the root.
PriorityQueueEntry pq_peek(const PriorityQueue& q) {
  check_queue(q);
  if (q.priorities.empty()) fail("the queue is empty: priorities has 0 values");
  return {q.priorities[0], q.items[0]};
}

// Removes the entry with the smallest priority and restores the heap. An
// empty queue has none and is refused (the generic failure).
// A queue whose lists differ in length or whose priorities are not a
// min-heap is refused with the generic failure.
// Returns: the removed PriorityQueueEntry {priority, item}; the shortened
// queue comes back in the reply's `mutated_args`.
PriorityQueueEntry pq_pop(PriorityQueue& q) {
  check_queue(q);
  const std::size_t n = q.priorities.size();
  if (n == 0) fail("the queue is empty: priorities has 0 values");
  const PriorityQueueEntry top{q.priorities[0], q.items[0]};
  q.priorities[0] = q.priorities[n - 1];
  q.items[0] = q.items[n - 1];
  q.priorities.pop_back();
  q.items.pop_back();
  const std::size_t m = n - 1;
  std::size_t i = 0;
  while (true) {
    const std::size_t l = 2 * i + 1;
    const std::size_t r = 2 * i + 2;
    std::size_t c = i;
    if (l < m && q.priorities[c] > q.priorities[l]) c = l;
    if (r < m && q.priorities[c] > q.priorities[r]) c = r;
    if (c == i) break;
    swap_entries(q, i, c);
    i = c;
  }
  return top;
}

// Creates an empty ring buffer of Float64 values holding at most capacity of
// them; a push into a full buffer overwrites the oldest value. A capacity
// of 0 gives a buffer with no slots, into which every push is refused; a
// negative capacity is refused with the generic failure.
// Returns: a CircularBuffer record {storage: capacity zeros (none when
// capacity is 0), capacity as given, head 0 (slot of the oldest value),
// size 0 (values held)}.
//
// Storage of c zeros; the capacity is kept as given.
CircularBuffer cb_create(int64_t capacity) {
  argument_checks::require_count("capacity", capacity);
  CircularBuffer b;
  b.capacity = capacity;
  if (capacity > 0) {
    guard::check_allocation(static_cast<uint64_t>(capacity), sizeof(double));
    // The zeros, the capacity, and a head and size of 0.
    const uint64_t fields = guard::least_list_text(static_cast<uint64_t>(capacity), guard::kLeastFloatText) +
                            num::int_text_bytes(capacity) + 2;
    guard::check_result_text(guard::least_record_text(14, 4, fields));
    b.storage.assign(static_cast<std::size_t>(capacity), 0.0);
  }
  return b;
}

// Number of values the buffer holds.
// A buffer outside its invariants (storage of capacity slots, 0 <= head <
// capacity, 0 <= size <= capacity) is refused with the generic failure.
// Returns: the record's `size`.
int64_t cb_size(const CircularBuffer& b) {
  check_buffer(b);
  return b.size;
}

// Tests whether the buffer holds capacity values, so the next push
// overwrites the oldest. A buffer of capacity 0 is full; one created with a
// negative capacity is not.
// A buffer outside its invariants (storage of capacity slots, 0 <= head <
// capacity, 0 <= size <= capacity) is refused with the generic failure.
// Returns: true when size equals capacity.
bool cb_is_full(const CircularBuffer& b) {
  check_buffer(b);
  return b.size == b.capacity;
}

// Appends value after the newest one; when the buffer is full it overwrites
// the oldest value instead, which drops it. A buffer with no slots
// (capacity <= 0) is refused with the generic failure, as is one outside
// its invariants.
// Returns: nothing (null); the changed buffer comes back in the reply's `mutated_args`.
void cb_push(CircularBuffer& b, double value) {
  check_buffer(b);
  if (b.capacity <= 0) fail("CircularBuffer has no slots: capacity = " + num::format_int(b.capacity));
  if (b.size == b.capacity) {
    b.storage[static_cast<std::size_t>(b.head)] = value;
    b.head = next_slot(b.head, b.capacity);
    return;
  }
  int64_t slot = b.head + b.size;  // below 2 * capacity
  if (slot >= b.capacity) slot -= b.capacity;
  b.storage[static_cast<std::size_t>(slot)] = value;
  b.size += 1;
}

// Removes the oldest value (first in, first out). An empty buffer has none
// and is refused (the generic failure).
// A buffer outside its invariants (storage of capacity slots, 0 <= head <
// capacity, 0 <= size <= capacity) is refused with the generic failure.
// Returns: the removed value; the changed buffer comes back in the reply's `mutated_args`.
double cb_pop(CircularBuffer& b) {
  check_buffer(b);
  if (b.size == 0) fail("the buffer is empty: size = 0");
  const double v = b.storage[static_cast<std::size_t>(b.head)];
  b.head = next_slot(b.head, b.capacity);
  b.size -= 1;
  return v;
}

// Reads the oldest value without removing it. An empty buffer has none and
// is refused (the generic failure).
// A buffer outside its invariants (storage of capacity slots, 0 <= head <
// capacity, 0 <= size <= capacity) is refused with the generic failure.
// Returns: the oldest value held.
double cb_peek(const CircularBuffer& b) {
  check_buffer(b);
  if (b.size == 0) fail("the buffer is empty: size = 0");
  return b.storage[static_cast<std::size_t>(b.head)];
}

const Module& module() {
  static const Module m{"queue_ds", {
      fn("pq_create", &pq_create),
      fn("pq_size", &pq_size),
      fn("pq_is_empty", &pq_is_empty),
      fn("pq_push", &pq_push),
      fn("pq_peek", &pq_peek),
      fn("pq_pop", &pq_pop),
      fn("cb_create", &cb_create),
      fn("cb_size", &cb_size),
      fn("cb_is_full", &cb_is_full),
      fn("cb_push", &cb_push),
      fn("cb_pop", &cb_pop),
      fn("cb_peek", &cb_peek),
  }};
  return m;
}

}  // namespace vorn::lib::queue_ds
