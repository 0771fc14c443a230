#include "kelvra_ecs/entity/entities.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <limits>

namespace kelvra_ecs {
namespace {

constexpr std::int64_t CURSOR_LIMIT = std::numeric_limits<std::int64_t>::max();

void check_row_exists(std::size_t len, std::uint32_t index) {
  if (index >= len) platform::base::panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

}  // namespace

Entity Entities::alloc() {
  if (!spare_rows_.empty()) {
    const EntityRow row = spare_rows_.back();
    spare_rows_.pop_back();
    reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);
    return Entity::from_row(row, records_[row.index()].generation);
  }
  // The row appended next must stay below the placeholder's row.
  if (records_.size() >= row_limit_) platform::base::panic("too many entities");
  const auto index = static_cast<std::uint32_t>(records_.size());
  records_.emplace_back();
  return Entity::from_index(index);
}

Entity Entities::reserve_entity() const {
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
  const std::uint32_t index = entity.index();
  check_row_exists(records_.size(), index);
  EntityMeta& meta = records_[index];
  if (meta.generation != entity.generation) return std::nullopt;

  meta.generation = meta.generation.after_versions(1);
  if (meta.generation == EntityGeneration::first()) {
    platform::log::warn("kelvra_ecs::entity", "Entity({}) generation wrapped on Entities::free, aliasing may occur",
                        index);
  }
  std::optional<EntityPlacement> placement = std::exchange(meta.placement, std::nullopt);
  spare_rows_.push_back(entity.row);
  reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);
  return placement;
}

void Entities::flush_with(PlaceFn place, Tick tick) {
  const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
  const std::size_t old_len = records_.size();
  std::size_t start = 0;
  if (cursor < 0) {
    records_.resize(old_len + static_cast<std::size_t>(-cursor));
  } else {
    start = static_cast<std::size_t>(cursor);
    if (start > spare_rows_.size()) {
      platform::base::panic(fmt::format("entity reserve cursor {} is past the {} spare rows", start, spare_rows_.size()));
    }
  }
  // Settle the allocator before any callback runs: a callback that panics
  // then leaves no row reserved twice and no record created twice.
  std::vector<EntityRow> reserved;
  if (start < spare_rows_.size()) {
    reserved.assign(spare_rows_.begin() + static_cast<std::ptrdiff_t>(start), spare_rows_.end());
    spare_rows_.resize(start);
  }
  reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);

  for (std::size_t index = old_len; index < records_.size(); ++index) {
    EntityMeta& meta = records_[index];
    place.call(place.context, Entity::from_index(static_cast<std::uint32_t>(index)), meta.placement);
    meta.spawned_or_despawned = tick;
  }
  for (const EntityRow row : reserved) {
    EntityMeta& meta = records_[row.index()];
    place.call(place.context, Entity::from_row(row, meta.generation), meta.placement);
    meta.spawned_or_despawned = tick;
  }
}

bool Entities::contains(Entity entity) const noexcept {
  if (entity.row.is_absent()) return false;
  const std::uint32_t index = entity.index();
  if (index < records_.size()) return records_[index].generation == entity.generation;
  const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
  return cursor <= 0 && static_cast<std::int64_t>(index) < static_cast<std::int64_t>(records_.size()) - cursor &&
         entity.generation == EntityGeneration::first();
}

void Entities::set(EntityRow row, std::optional<EntityPlacement> placement) {
  check_row_exists(records_.size(), row.index());
  records_[row.index()].placement = placement;
}

bool Entities::reserve_generations(std::uint32_t index, std::uint32_t count) {
  if (index >= records_.size()) return false;
  EntityMeta& meta = records_[index];
  if (meta.placement) return false;
  meta.generation = meta.generation.after_versions(count);
  return true;
}

void Entities::set_spawned_or_despawned(EntityRow row, Tick tick) {
  check_row_exists(records_.size(), row.index());
  records_[row.index()].spawned_or_despawned = tick;
}

void Entities::check_change_ticks(Tick present) noexcept {
  for (EntityMeta& meta : records_) meta.spawned_or_despawned.clamp_to_max_age(present);
}

void Entities::clear() noexcept {
  records_.clear();
  spare_rows_.clear();
  reserve_cursor_.store(0, std::memory_order_relaxed);
}

}  // namespace kelvra_ecs
