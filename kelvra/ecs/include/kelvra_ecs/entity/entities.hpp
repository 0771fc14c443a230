#pragma once

#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/index_check.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {

// Where a live entity's data is: its archetype and slot in that archetype's
// entity list, and its table and row in that table.
struct EntityPlacement {
  ArchetypeId archetype_id;
  ArchetypeSlot archetype_slot;
  TableId table_id;
  TableRow table_row;
  friend constexpr bool operator==(const EntityPlacement&, const EntityPlacement&) = default;
};

// What the allocator knows of one row.
struct EntityMeta {
  EntityGeneration generation;
  // Absent while the row is free, reserved or not yet placed.
  std::optional<EntityPlacement> placement;
  // The row's last spawn, despawn or flush.
  Tick spawned_or_despawned;
};

// Hands out entity ids, recycles freed rows with a bumped generation, lets any
// thread reserve ids without a lock, and keeps each row's placement.
//
// `spare_rows_` has two parts: positions below the cursor hold free rows,
// positions from the cursor to the end hold rows reserved through shared
// access and waiting for `flush`. A negative cursor means every spare row is
// reserved and, in addition, the -cursor rows just past the end of `records_`
// are reserved as brand-new rows. Outside a reservation phase the cursor
// equals the number of spare rows.
//
// Only `reserve_entity` and `contains` may run concurrently (shared access);
// everything else needs exclusive access.
class Entities {
 public:
  // One past the largest row index handed out: row 4,294,967,294 is the
  // placeholder's, and 4,294,967,295 cannot be stored.
  static constexpr std::uint32_t MAX_ROWS = 4'294'967'294u;

  Entities() = default;
  Entities(const Entities&) = delete;
  Entities& operator=(const Entities&) = delete;

  // A new live entity: the last freed row with its current generation, else a
  // brand-new row with generation 0. Requires a flushed allocator. Aborts with
  // "too many entities" when no row index is left.
  // The row index the next `alloc` hands out.
  [[nodiscard]] std::uint32_t next_alloc_index() const noexcept {
    return spare_rows_.empty() ? static_cast<std::uint32_t>(records_.size()) : spare_rows_.back().index();
  }
  // Makes room for the row the next `free` hands back, so that it cannot fail.
  void reserve_free() {
    if (spare_rows_.size() == spare_rows_.capacity()) [[unlikely]]
      grow_spare_rows();
  }
  // How many reserved ids the next `flush` turns into entities.
  [[nodiscard]] std::size_t pending_count() const noexcept {
    const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
    return cursor < 0 ? spare_rows_.size() + static_cast<std::size_t>(-cursor)
                      : spare_rows_.size() - std::min(spare_rows_.size(), static_cast<std::size_t>(cursor));
  }

  [[nodiscard]] Entity alloc() {
    if (spare_rows_.empty()) return alloc_new_row();
    const EntityRow row = spare_rows_.back();
    spare_rows_.pop_back();
    reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);
    return Entity::from_row(row, records_[row.index()].generation);
  }

  // An id that becomes a real entity at the next `flush`. Lock-free; callable
  // from any thread through shared access.
  [[nodiscard]] Entity reserve_entity() const;

  // Frees a live entity. The outer value is absent for a stale id (nothing
  // changes); otherwise it holds the placement the row had. Requires a flushed
  // allocator; aborts for a row that was never allocated.
  std::optional<std::optional<EntityPlacement>> free(Entity entity);
  // `free` with plain values, for despawning: false for a stale id (nothing
  // changes); otherwise `placement` receives the row's placement, whose slot
  // is absent when the row was not placed.
  bool free_into(Entity entity, EntityPlacement& placement) {
    const std::uint32_t index = entity.index();
    if (!is_index_of(records_, index)) [[unlikely]]
      row_out_of_bounds(index);
    Record& record = records_[index];
    if (record.generation != entity.generation) return false;
    // The one allocation first: a failure frees nothing.
    spare_rows_.push_back(entity.row);
    record.generation = record.generation.after_versions(1);
    if (record.generation == EntityGeneration::first()) [[unlikely]]
      warn_generation_wrapped(index);
    placement = record.placement;
    record.placement = EntityPlacement{};
    reserve_cursor_.store(static_cast<std::int64_t>(spare_rows_.size()), std::memory_order_relaxed);
    return true;
  }

  // Turns every reserved id into a real entity: `place(entity, placement)` is
  // called for each, with that row's placement slot to fill, and `tick` is
  // recorded as the row's spawn tick.
  template <class F>
    requires std::is_invocable_v<F&, Entity, std::optional<EntityPlacement>&>
  void flush(F&& place, Tick tick) {
    flush_with(
        PlaceFn{&place,
                [](void* context, Entity entity, std::optional<EntityPlacement>& placement) {
                  (*static_cast<std::remove_reference_t<F>*>(context))(entity, placement);
                }},
        tick);
  }

  // True for a live, free-but-bumped or reserved id of this allocator.
  [[nodiscard]] bool contains(Entity entity) const noexcept;

  // The placement of a live entity; absent for a stale id, a missing row or a
  // row that has not been placed.
  // The same as `get`, without copying the placement out: for hot lookups.
  [[nodiscard]] const EntityPlacement* get_placement(Entity entity) const noexcept {
    const std::uint32_t index = entity.index();
    if (!is_index_of(records_, index)) return nullptr;
    const Record& record = records_[index];
    if (record.generation != entity.generation || !record.is_placed()) return nullptr;
    return &record.placement;
  }
  [[nodiscard]] std::optional<EntityPlacement> get(Entity entity) const noexcept {
    const EntityPlacement* placement = get_placement(entity);
    return placement != nullptr ? std::optional(*placement) : std::nullopt;
  }

  // Records where row `row` now lives. The row must exist.
  void set(EntityRow row, std::optional<EntityPlacement> placement) {
    set(row, placement ? *placement : EntityPlacement{});
  }
  void set(EntityRow row, const EntityPlacement& placement) {
    if (!is_index_of(records_, row.index())) [[unlikely]]
      row_out_of_bounds(row.index());
    records_[row.index()].placement = placement;
  }
  // The placement of a row that exists and is placed, for the storage moves
  // that fix up the entity which took over a vacated slot or row.
  [[nodiscard]] EntityPlacement& placement_mut(EntityRow row) noexcept {
    assert(row.index() < records_.size() && records_[row.index()].is_placed());
    return records_[row.index()].placement;
  }

  // Advances the generation of an existing, unplaced row by `count`; false when
  // the row is missing or placed.
  bool reserve_generations(std::uint32_t index, std::uint32_t count);

  // What is known of the row, when it exists.
  [[nodiscard]] std::optional<EntityMeta> meta(std::uint32_t index) const noexcept {
    if (index >= records_.size()) return std::nullopt;
    const Record& record = records_[index];
    return EntityMeta{record.generation,
                      record.is_placed() ? std::optional(record.placement) : std::nullopt,
                      spawn_ticks_[index]};
  }
  // Records the tick of the row's spawn or despawn. The row must exist.
  void set_spawned_or_despawned(EntityRow row, Tick tick) {
    if (!is_index_of(records_, row.index())) [[unlikely]]
      row_out_of_bounds(row.index());
    spawn_ticks_[row.index()] = tick;
  }

  // Clamps every row's spawn/despawn tick to MAX_TICK_AGE behind `present`.
  void check_change_ticks(Tick present) noexcept;

  // Forgets every row: the next allocation is row 0 with generation 0 again.
  void clear() noexcept;

  // True while reservations wait for `flush`.
  [[nodiscard]] bool needs_flush() const noexcept {
    return reserve_cursor_.load(std::memory_order_relaxed) != static_cast<std::int64_t>(spare_rows_.size());
  }
  // Number of live entities (flushed allocator).
  [[nodiscard]] std::size_t len() const noexcept { return records_.size() - spare_rows_.size(); }
  [[nodiscard]] bool is_empty() const noexcept { return len() == 0; }
  // Number of rows ever allocated.
  [[nodiscard]] std::size_t total_count() const noexcept { return records_.size(); }
  // Number of rows including brand-new reserved ones not yet flushed.
  [[nodiscard]] std::size_t total_prospective_count() const noexcept {
    const std::int64_t cursor = reserve_cursor_.load(std::memory_order_relaxed);
    return records_.size() + static_cast<std::size_t>(cursor < 0 ? -cursor : 0);
  }

 private:
  friend struct EntitiesTestAccess;

  struct PlaceFn {
    void* context;
    void (*call)(void* context, Entity entity, std::optional<EntityPlacement>& placement);
  };
  void flush_with(PlaceFn place, Tick tick);
  [[noreturn]] void row_out_of_bounds(std::uint32_t index) const;
  static void warn_generation_wrapped(std::uint32_t index);

  // The hot part of a row, read by every lookup: 20 bytes. A row is placed
  // when its archetype slot is present (a placed row never has the absent
  // slot, whose index no archetype reaches).
  struct Record {
    EntityGeneration generation;
    EntityPlacement placement;
    [[nodiscard]] bool is_placed() const noexcept { return !placement.archetype_slot.is_absent(); }
  };
  // Grows to a new row's record and spawn tick.
  void push_row();
  // Room for `additional` more records and spawn ticks.
  [[gnu::noinline]] void grow_rows(std::size_t additional);
  [[gnu::noinline]] void grow_spare_rows();
  // `alloc` without a free row.
  Entity alloc_new_row();

  std::vector<Record> records_;
  // The spawn or despawn tick of each row, beside the records: only change
  // detection of spawns reads it.
  std::vector<Tick> spawn_ticks_;
  std::vector<EntityRow> spare_rows_;
  mutable std::atomic<std::int64_t> reserve_cursor_{0};
  // Rows the allocator may ever create; lowered only by tests of the limit.
  std::uint32_t row_limit_ = MAX_ROWS;
};

}  // namespace kelvra_ecs
