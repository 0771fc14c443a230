/*
 * Allocates entity rows, tracks their generations and placements, and lets ids be reserved through
 * a const call. `reserve_cursor_` encodes the reservations: when positive, it counts the spare
 * rows still unreserved, and those from that index on are taken; when negative, its magnitude
 * counts new rows promised past the end of `records_`. `flush_with` turns reservations into real
 * records and settles the cursor. `records_` and `spawn_ticks_` are indexed by row and keep equal
 * length.
 */
#include "kelvra_ecs/entity/entities.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kelvra_ecs {
namespace {

constexpr std::int64_t CURSOR_LIMIT = std::numeric_limits<std::int64_t>::max();

}  // namespace

Entity Entities::alloc_new_row() {
  // The row appended next must stay below the placeholder's row.
  if (records_.size() >= row_limit_) platform::base::panic("too many entities");
  // The row is taken from the length alone, so reservations of new rows must be flushed first;
  // otherwise the same row would be given out twice.
  const auto index = static_cast<std::uint32_t>(records_.size());
  push_row();
  return Entity::from_index(index);
}

Entity Entities::reserve_entity() const {
  // The old value picks the slot, so concurrent callers get different ones. With 3 spare rows and
  // cursor 3, the first call takes spare row 2; once the cursor is 0, calls get rows size, size +
  // 1 and so on.
  const std::int64_t n = reserve_cursor_.fetch_sub(1, std::memory_order_relaxed);
  if (n > 0) {
    const EntityRow row = spare_rows_[static_cast<std::size_t>(n - 1)];
    return Entity::from_row(row, records_[row.index()].generation);
  }
  // A brand-new row: the first one past the records, then the next, and so on.
  const std::int64_t raw = static_cast<std::int64_t>(records_.size()) - n;
  if (raw == CURSOR_LIMIT || raw >= static_cast<std::int64_t>(row_limit_)) {
    // Hand the slot back so a later flush does not create the refused row.
    reserve_cursor_.fetch_add(1, std::memory_order_relaxed);
    if (raw == CURSOR_LIMIT) platform::base::panic(fmt::format("number of entities can't exceed {}", CURSOR_LIMIT));
    platform::base::panic("too many entities");
  }
  return Entity::from_index(static_cast<std::uint32_t>(raw));
}

std::optional<std::optional<EntityPlacement>> Entities::free(Entity entity) {
  EntityPlacement placement;
  if (!free_into(entity, placement)) return std::nullopt;
  // The outer optional is empty when the entity could not be freed; an engaged outer with an empty
  // inner means it was freed but had no placement.
  return placement.archetype_slot.is_absent() ? std::nullopt : std::optional(placement);
}

void Entities::warn_generation_wrapped(std::uint32_t index) {
  platform::log::warn("kelvra_ecs::entity",
                      "Entity({}) generation wrapped on Entities::free, aliasing may occur", index);
}

void Entities::flush_with(PlaceFn place, Tick tick) {
  const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
  const std::size_t old_len = records_.size();
  std::size_t start = 0;
  std::size_t fresh = 0;
  // With 10 records, 3 spare rows and cursor -2, all 3 spare rows are reserved and rows 10 and 11
  // are created. With cursor 1, only spare rows 1 and 2 are reserved, and row 0 stays spare.
  if (cursor < 0) {
    fresh = static_cast<std::size_t>(-cursor);
  } else {
    start = static_cast<std::size_t>(cursor);
    if (start > spare_rows_.size()) {
      platform::base::panic(fmt::format("entity reserve cursor {} is past the {} spare rows", start, spare_rows_.size()));
    }
  }
  // Everything that allocates comes first, so that a failure leaves every
  // reservation waiting as it was.
  std::vector<EntityRow> reserved;
  if (start < spare_rows_.size())
    reserved.assign(spare_rows_.begin() + static_cast<std::ptrdiff_t>(start), spare_rows_.end());
  // Growing both lists here means the resizes below need no allocation.
  if (fresh != 0) grow_rows(fresh);
  // Settle the allocator before any callback runs: a callback that panics
  // then leaves no row reserved twice and no record created twice.
  records_.resize(old_len + fresh);
  spawn_ticks_.resize(records_.size());
  spare_rows_.resize(start);
  reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);

  const auto place_row = [&](std::size_t index, Entity entity) {
    std::optional<EntityPlacement> placement;
    place.call(place.context, entity, placement);
    // A callback that sets no placement leaves the row unplaced.
    records_[index].placement = placement ? *placement : EntityPlacement{};
    spawn_ticks_[index] = tick;
  };
  for (std::size_t index = old_len; index < records_.size(); ++index) {
    place_row(index, Entity::from_index(static_cast<std::uint32_t>(index)));
  }
  for (const EntityRow row : reserved) place_row(row.index(), Entity::from_row(row, records_[row.index()].generation));
}

bool Entities::contains(Entity entity) const noexcept {
  if (entity.row.is_absent()) return false;
  const std::uint32_t index = entity.index();
  // Placement is not consulted, so an id reserved from a spare row counts before its flush.
  if (index < records_.size()) return records_[index].generation == entity.generation;
  const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
  // A reserved new row has no record yet. With 10 records and cursor -2, indexes 10 and 11 are
  // accepted, and only in their first generation.
  return cursor <= 0 && static_cast<std::int64_t>(index) < static_cast<std::int64_t>(records_.size()) - cursor &&
         entity.generation == EntityGeneration::first();
}

void Entities::row_out_of_bounds(std::uint32_t index) const {
  platform::base::panic(fmt::format("index out of bounds: the len is {} but the index is {}", records_.size(), index));
}

void Entities::push_row() {
  records_.emplace_back();
  try {
    spawn_ticks_.emplace_back();
  } catch (...) {
    // Both lists grow, or neither.
    records_.pop_back();
    throw;
  }
}

void Entities::grow_rows(std::size_t additional) {
  const auto grow = [additional](auto& list) {
    if (list.capacity() - list.size() >= additional) return;
    // At least doubling keeps repeated small flushes from reallocating each time: a full list of 8
    // grows to 16 for one more row, and to 28 for twenty more.
    list.reserve(std::max(list.size() + additional, list.capacity() * 2));
  };
  grow(records_);
  grow(spawn_ticks_);
}

void Entities::grow_spare_rows() { spare_rows_.reserve(spare_rows_.capacity() == 0 ? 4 : spare_rows_.capacity() * 2); }

bool Entities::reserve_generations(std::uint32_t index, std::uint32_t count) {
  if (index >= records_.size()) return false;
  Record& record = records_[index];
  // A placed row is refused because changing its generation would invalidate the id of a living
  // entity. `SceneEntityMapper::finish` therefore frees its row before calling this, then skips as
  // many generations as it handed out.
  if (record.is_placed()) return false;
  record.generation = record.generation.after_versions(count);
  return true;
}

void Entities::check_change_ticks(Tick present) noexcept {
  for (Tick& tick : spawn_ticks_) tick.clamp_to_max_age(present);
}

void Entities::clear() noexcept {
  records_.clear();
  spawn_ticks_.clear();
  spare_rows_.clear();
  reserve_cursor_.store(0, std::memory_order_relaxed);
}

}  // namespace kelvra_ecs
