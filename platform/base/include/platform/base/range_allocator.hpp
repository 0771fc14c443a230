#pragma once

// Hands out contiguous runs of integer units (slots, rows, bytes) from a fixed capacity and takes
// them back by handle. Nothing is allocated in the units themselves: the allocator only keeps the
// books, so it serves GPU buffers and other memory the CPU never touches.
//
// Placement is best fit: a request takes the smallest free run that holds it, the one at the lowest
// offset among runs of that size, and is carved from that run's front. Freed runs merge with free
// neighbours at once, so free space is never split into adjacent pieces. Requests are never
// rounded: a request of n units fits exactly when some free run has n units, so one request of n
// needs a capacity of n (`min_capacity`).
//
// The books are a table of region records, used and free runs together, bounded by `max_regions`:
// a request that would have to split a free run while every record is taken fails even when space
// is left (an exact fit needs no new record).

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::base {

// One run handed out: its first unit, and the token that frees it.
struct RangeAllocation {
  std::uint32_t offset = 0;
  std::uint32_t token = 0;

  friend constexpr bool operator==(const RangeAllocation&, const RangeAllocation&) = default;
};

class RangeAllocator {
 public:
  // The default bound on region records.
  static constexpr std::uint32_t DEFAULT_MAX_REGIONS = 131'072;

  // Units [0, capacity) free. `max_regions` of 0 counts as 1 (the one free run).
  explicit RangeAllocator(std::uint32_t capacity, std::uint32_t max_regions = DEFAULT_MAX_REGIONS);
  ~RangeAllocator();
  RangeAllocator(RangeAllocator&&) noexcept;
  RangeAllocator& operator=(RangeAllocator&&) noexcept;
  RangeAllocator(const RangeAllocator&) = delete;
  RangeAllocator& operator=(const RangeAllocator&) = delete;

  // The smallest capacity in which a single request of `units` succeeds: `units` itself.
  [[nodiscard]] static constexpr std::uint32_t min_capacity(std::uint32_t units) noexcept { return units; }

  // A run of `units` contiguous units, or none when no free run holds it, when it would need a
  // record and none is left, or when `units` is 0.
  [[nodiscard]] std::optional<RangeAllocation> allocate(std::uint32_t units);
  // Returns a run. Panics, changing nothing, when `allocation` names no run this allocator has
  // handed out and not yet taken back (a second free of the same run, a handle of another
  // allocator).
  void free(RangeAllocation allocation);

  [[nodiscard]] std::uint32_t capacity() const noexcept;
  [[nodiscard]] std::uint32_t max_regions() const noexcept;
  // Units not handed out.
  [[nodiscard]] std::uint32_t free_units() const noexcept;
  // Units of the largest free run (0 when everything is handed out).
  [[nodiscard]] std::uint32_t largest_free_run() const noexcept;
  // Region records in use: runs handed out plus free runs.
  [[nodiscard]] std::uint32_t regions() const noexcept;
  // Units of the run `allocation` names; none when it names no run handed out.
  [[nodiscard]] std::optional<std::uint32_t> allocation_size(RangeAllocation allocation) const noexcept;

 private:
  struct Books;
  std::unique_ptr<Books> books_;
};

}  // namespace platform::base
