#pragma once

// The file descriptors that the file readers may hold at once. Every open of an asset, a meta
// file or a folder listing first takes its turn from one process-wide budget, and gives it back
// once its descriptor is closed: so any number of loads can be asked for at once, and each is
// read in its turn instead of failing with the system's descriptor limit.
//
// The bound is taken from the process's soft limit of open files (RLIMIT_NOFILE), less a share
// left to the rest of the program (its sockets, windows, libraries and logs): a quarter of the
// limit, and at least half of it up to 64 descriptors; no more than 4,096 descriptors are used.
// It is read again each time a file reader is made. A few turns are kept for meta files, which
// a load opens while it holds its asset open: asset opens wait while those are all that is
// free, so a load that holds its asset always gets its meta file.
//
// Should an open still meet the system's limit (the rest of the program holds more than its
// share), it gives its turn back and waits for another open to end while any is held, and the
// bound for assets shrinks to what was open then; with nothing held the open fails, naming its
// path and the limit.

#include "kelvra_tasks/future.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelvra_asset::io::file {

// What an open is for.
enum class DescriptorUse : std::uint8_t {
  // An asset file or a folder listing.
  Asset,
  // A meta file, opened while the load holds its asset.
  Meta,
};

class DescriptorTurn;

// One turn of the budget, held while its descriptor is open; given back when dropped.
class DescriptorPermit {
 public:
  DescriptorPermit() noexcept = default;
  DescriptorPermit(DescriptorPermit&& other) noexcept : use_(other.use_), held_(other.held_) { other.held_ = false; }
  DescriptorPermit& operator=(DescriptorPermit&& other) noexcept;
  DescriptorPermit(const DescriptorPermit&) = delete;
  DescriptorPermit& operator=(const DescriptorPermit&) = delete;
  ~DescriptorPermit() { reset(); }

  [[nodiscard]] bool held() const noexcept { return held_; }
  [[nodiscard]] DescriptorUse use() const noexcept { return use_; }
  // Gives the turn back.
  void reset() noexcept;
  // Gives the turn back after the system refused an open for want of descriptors. When other
  // turns are held, the bound for assets shrinks to what is held, and the answer is the wait for
  // a new turn once one of them has ended (at the front of the queue: the open had its turn);
  // none when nothing else is held, so that no end is to come.
  [[nodiscard]] std::optional<DescriptorTurn> give_back_at_the_limit();

 private:
  friend class DescriptorTurn;
  explicit DescriptorPermit(DescriptorUse use) noexcept : use_(use), held_(true) {}
  DescriptorUse use_ = DescriptorUse::Asset;
  bool held_ = false;
};

namespace descriptor_detail {
struct Waiter;
}

// The wait for a turn: ready with a permit once one is free for its use, turns being handed out
// in the order they were asked for. Dropped while it waits, it leaves the queue (and a turn it
// was handed but did not take goes to the next one).
class DescriptorTurn {
 public:
  using Output = DescriptorPermit;
  explicit DescriptorTurn(DescriptorUse use) noexcept;
  DescriptorTurn(DescriptorTurn&& other) noexcept;
  DescriptorTurn& operator=(DescriptorTurn&& other) noexcept;
  DescriptorTurn(const DescriptorTurn&) = delete;
  DescriptorTurn& operator=(const DescriptorTurn&) = delete;
  ~DescriptorTurn();

  kelvra_tasks::Poll<DescriptorPermit> poll(kelvra_tasks::Context& cx);

 private:
  friend class DescriptorPermit;
  void leave() noexcept;
  DescriptorUse use_;
  // Set once the turn waits in the queue (or waits for an end as a retry).
  std::unique_ptr<descriptor_detail::Waiter> waiter_;
};

// The budget as it stands: its bound for all uses and for assets, the turns held now, the most
// held at once since `reset_descriptor_peak`, and the opens waiting for a turn.
struct DescriptorUsage {
  std::size_t bound = 0;
  std::size_t asset_bound = 0;
  std::size_t held = 0;
  std::size_t peak = 0;
  std::size_t waiting = 0;
};

[[nodiscard]] DescriptorUsage descriptor_usage();
void reset_descriptor_peak();
// Reads the soft limit of open files again and sets the bound from it.
void refresh_descriptor_bound();

}  // namespace kelvra_asset::io::file
