/*
 * Hands out runs of units from a fixed span and merges them again when they come back. The span is
 * cut into records linked in offset order, and the free ones are also listed in a set ordered by
 * size, so allocation takes the smallest run that fits and freeing reaches both neighbours through
 * the links. A handed-out range is named by its record's index and its offset, and both are
 * checked when it is freed. The books have no lock of their own, so callers on several threads
 * must take turns.
 */
#include "platform/base/range_allocator.hpp"

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/base/panic.hpp"

namespace platform::base {

namespace range_allocator_books {

// Marks a missing neighbour: prev of the first run and next of the last.
inline constexpr std::uint32_t NO_REGION = 0xFFFF'FFFFu;

// One run, used or free, linked to its neighbours in offset order.
struct Region {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t prev = NO_REGION;
  std::uint32_t next = NO_REGION;
  bool used = false;
  // False once the record sits in the spare list; its other fields are then leftovers and must not
  // be read as a run.
  bool live = false;
};

// A free run, ordered by size, then offset: the first key not below (n, 0) is the best fit.
struct FreeKey {
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  std::uint32_t region = 0;

  // The region index is left out of the order. Free runs do not overlap, so size and offset
  // already make each key unique.
  friend bool operator<(const FreeKey& a, const FreeKey& b) noexcept {
    return std::tie(a.size, a.offset) < std::tie(b.size, b.offset);
  }
};

}  // namespace range_allocator_books

// The live records tile the span from 0 to capacity without gaps, and two free runs are never
// neighbours, because free merges them at once. Each free run has exactly one key in free_runs,
// and free_units is the sum of their sizes.
struct RangeAllocator::Books {
  using Region = range_allocator_books::Region;
  using FreeKey = range_allocator_books::FreeKey;

  std::uint32_t capacity = 0;
  std::uint32_t max_regions = 1;
  std::uint32_t live = 0;
  std::uint32_t free_units = 0;
  // A record's index is the token callers hold, so records are never erased or reordered, only
  // marked dead and reused.
  std::vector<Region> records;
  std::vector<std::uint32_t> spare;  // dead records for reuse
  std::set<FreeKey> free_runs;

  // May grow the records and move them, so references into them must be taken again after this
  // call.
  std::uint32_t make_record(const Region& region) {
    ++live;
    if (!spare.empty()) {
      const std::uint32_t index = spare.back();
      spare.pop_back();
      records[index] = region;
      return index;
    }
    records.push_back(region);
    return static_cast<std::uint32_t>(records.size() - 1);
  }

  void drop_record(std::uint32_t index) {
    records[index].live = false;
    spare.push_back(index);
    --live;
  }

  // The key is rebuilt from the record, so this must run before the record's size or offset
  // changes; otherwise the old key would not be found and would stay behind.
  void unlist_free(std::uint32_t index) {
    const Region& region = records[index];
    free_runs.erase(FreeKey{region.size, region.offset, index});
  }

  // The offset is compared as well as the token, since a reused record may by now describe a run
  // that starts elsewhere.
  [[nodiscard]] const Region* handed_out(RangeAllocation allocation) const noexcept {
    if (allocation.token >= records.size()) return nullptr;
    const Region& region = records[allocation.token];
    if (!region.live || !region.used || region.offset != allocation.offset) return nullptr;
    return &region;
  }
};

RangeAllocator::RangeAllocator(std::uint32_t capacity, std::uint32_t max_regions)
    : books_(std::make_unique<Books>()) {
  books_->capacity = capacity;
  // The whole span is itself one record, so a limit of 0 is raised to 1.
  books_->max_regions = max_regions == 0 ? 1 : max_regions;
  books_->free_units = capacity;
  if (capacity > 0) {
    const std::uint32_t index = books_->make_record(Books::Region{
        0, capacity, range_allocator_books::NO_REGION, range_allocator_books::NO_REGION, false, true});
    books_->free_runs.insert(Books::FreeKey{capacity, 0, index});
  }
}

RangeAllocator::~RangeAllocator() = default;
RangeAllocator::RangeAllocator(RangeAllocator&&) noexcept = default;
RangeAllocator& RangeAllocator::operator=(RangeAllocator&&) noexcept = default;

std::optional<RangeAllocation> RangeAllocator::allocate(std::uint32_t units) {
  using range_allocator_books::NO_REGION;
  Books& books = *books_;
  if (units == 0) return std::nullopt;
  // With free runs of 4 units at 20, 6 at 0 and 6 at 30, a request for 5 finds the 6 at 0: the
  // smallest size that fits, then the lowest offset.
  const auto fit = books.free_runs.lower_bound(Books::FreeKey{units, 0, 0});
  if (fit == books.free_runs.end()) return std::nullopt;
  const std::uint32_t index = fit->region;

  // An exact fit adds no record, so it succeeds even when the region limit is reached.
  if (fit->size == units) {
    books.free_runs.erase(fit);
    books.records[index].used = true;
    books.free_units -= units;
    return RangeAllocation{books.records[index].offset, index};
  }
  // Tested before anything is changed, so a refusal leaves the books as they were.
  if (books.live >= books.max_regions) return std::nullopt;

  // Carve the front of the run; the rest stays free in a record of its own. The set's node is
  // reused for the rest, so a split allocates nothing once the tables have grown.
  auto node = books.free_runs.extract(fit);
  // A copy, because make_record below may move the records.
  const Books::Region whole = books.records[index];
  const std::uint32_t rest = books.make_record(
      Books::Region{whole.offset + units, whole.size - units, index, whole.next, false, true});
  Books::Region& used = books.records[index];
  // The run after the old one must now point back to the rest, not to the used front.
  if (used.next != NO_REGION) books.records[used.next].prev = rest;
  used.size = units;
  used.next = rest;
  used.used = true;
  node.value() = Books::FreeKey{whole.size - units, whole.offset + units, rest};
  books.free_runs.insert(std::move(node));
  books.free_units -= units;
  return RangeAllocation{used.offset, index};
}

void RangeAllocator::free(RangeAllocation allocation) {
  using range_allocator_books::NO_REGION;
  Books& books = *books_;
  if (books.handed_out(allocation) == nullptr)
    panic("RangeAllocator::free: the range at offset " + std::to_string(allocation.offset) + " (token " +
          std::to_string(allocation.token) + ") is not handed out");

  std::uint32_t index = allocation.token;
  books.free_units += books.records[index].size;
  books.records[index].used = false;

  // Merge with a free run before it: the earlier record takes this one's units.
  if (const std::uint32_t prev = books.records[index].prev; prev != NO_REGION && !books.records[prev].used) {
    // The earlier run's key goes before its size grows, while it can still be rebuilt.
    books.unlist_free(prev);
    Books::Region& merged = books.records[prev];
    const Books::Region& gone = books.records[index];
    merged.size += gone.size;
    merged.next = gone.next;
    if (gone.next != NO_REGION) books.records[gone.next].prev = prev;
    books.drop_record(index);
    index = prev;
  }
  // And with a free run after it.
  if (const std::uint32_t next = books.records[index].next; next != NO_REGION && !books.records[next].used) {
    // The run at index has no key at this point: either it was in use, or its key was removed in
    // the merge above.
    books.unlist_free(next);
    Books::Region& merged = books.records[index];
    const Books::Region& gone = books.records[next];
    merged.size += gone.size;
    merged.next = gone.next;
    if (gone.next != NO_REGION) books.records[gone.next].prev = index;
    books.drop_record(next);
  }
  const Books::Region& region = books.records[index];
  // Listed only now that its size is final. With 100 units cut into 10 free, 10 used and 80 free,
  // freeing the middle gives first a run of 20, then one of 100 in the first record.
  books.free_runs.insert(Books::FreeKey{region.size, region.offset, index});
}

std::uint32_t RangeAllocator::capacity() const noexcept { return books_->capacity; }
std::uint32_t RangeAllocator::max_regions() const noexcept { return books_->max_regions; }
std::uint32_t RangeAllocator::free_units() const noexcept { return books_->free_units; }
std::uint32_t RangeAllocator::regions() const noexcept { return books_->live; }

std::uint32_t RangeAllocator::largest_free_run() const noexcept {
  // The set is ordered by size first, so its last key holds the largest run.
  return books_->free_runs.empty() ? 0 : books_->free_runs.rbegin()->size;
}

std::optional<std::uint32_t> RangeAllocator::allocation_size(RangeAllocation allocation) const noexcept {
  const Books::Region* region = books_->handed_out(allocation);
  if (region == nullptr) return std::nullopt;
  return region->size;
}

}  // namespace platform::base
