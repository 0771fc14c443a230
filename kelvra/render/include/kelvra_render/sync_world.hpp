#pragma once

// Pairing of main-world entities with render-world twins.
//
// A main-world entity that carries `SyncToRenderWorld` gets exactly one twin in the render world at
// the next extraction step: the main entity holds a `RenderEntity` naming the twin, the twin a
// `MainEntity` naming the main entity. Observers of the marker and the removal hooks of the
// synchronised components (sync_component.hpp) only queue `EntityRecord`s on `PendingSyncEntity`;
// `entity_sync_system` creates, replaces and despawns twins from them, one record at a time in
// queue order. Render code spawns entities that live for one render frame with
// `TemporaryRenderEntity`; `despawn_temporary_render_entities` removes them at the end of the frame.
//
// `RenderEntity` and `MainEntity` are also read-only query data whose item is the entity they hold:
// `Query<RenderEntity>` hands out a plain `Entity`. `const RenderEntity&` stays the component
// reference.
//
// Their reflection is in sync_world_reflect.hpp.

#include "kelvra_render/main_entity.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/component/component_descriptor.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <platform/log/format.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra_render::sync_world {

// Log target of the pairing.
inline constexpr std::string_view LOG_TARGET = "kelvra_render::sync_world";

// The report of a `MarkerAdded` record whose entity already holds a `RenderEntity`.
inline constexpr std::string_view ALREADY_SYNCHRONIZED_MESSAGE =
    "Attempting to synchronize an entity that has already been synchronized!";

// Main world: the entity needs a render twin. Sparse-set stored, as it comes and goes with the
// components that require it; copied when the entity is cloned, so a clone gets a twin of its own.
struct SyncToRenderWorld {
  static constexpr kelvra_ecs::StorageType STORAGE_TYPE = kelvra_ecs::StorageType::SparseSet;

  friend constexpr bool operator==(SyncToRenderWorld, SyncToRenderWorld) noexcept = default;
};

// Main world: the entity's render twin. Never copied to a clone: a clone of a paired entity is an
// unpaired entity with the marker.
struct RenderEntity {
  kelvra_ecs::Entity entity;

  [[nodiscard]] constexpr kelvra_ecs::Entity id() const noexcept { return entity; }

  static constexpr kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::ComponentCloneBehavior::ignore();
  }

  friend constexpr bool operator==(RenderEntity, RenderEntity) noexcept = default;
};


// Render world: the entity lives for the current render frame only.
struct TemporaryRenderEntity {
  friend constexpr bool operator==(TemporaryRenderEntity, TemporaryRenderEntity) noexcept = default;
};

// One piece of pairing work queued during the main frame.
struct EntityRecord {
  enum class Kind : std::uint8_t {
    // `entity` is a main-world entity that gained `SyncToRenderWorld`.
    MarkerAdded,
    // `entity` is the twin a main-world entity named when it lost `SyncToRenderWorld`.
    MarkerRemoved,
    // `entity` is a main-world entity that lost a synchronised component.
    SyncedComponentRemoved,
  };

  Kind kind;
  kelvra_ecs::Entity entity;

  friend constexpr bool operator==(EntityRecord, EntityRecord) noexcept = default;
};

// Main-world resource: the records in the order they were queued. Emptied in place by every
// extraction step, so its storage is reused from frame to frame.
class PendingSyncEntity {
 public:
  void push(EntityRecord record) { records_.push_back(record); }
  [[nodiscard]] std::span<const EntityRecord> records() const noexcept { return records_; }
  [[nodiscard]] bool empty() const noexcept { return records_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return records_.capacity(); }

  // Hands the records queued so far to `handle(record)` in order, then takes them out of the list,
  // which keeps its storage; also when `handle` throws. Records `handle` queues stay.
  template <class F>
  void drain(F&& handle) {
    const std::size_t count = records_.size();
    try {
      for (std::size_t i = 0; i < count; ++i) handle(EntityRecord(records_[i]));
    } catch (...) {
      records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count));
      throw;
    }
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(count));
  }

 private:
  std::vector<EntityRecord> records_;
};

// Creates `PendingSyncEntity` in the main world (unless present) and adds the two observers of the
// marker: its addition queues `MarkerAdded` for the entity; its removal queues `MarkerRemoved` for
// the twin named by the entity's `RenderEntity`, when a query of it finds one. Adds no system.
struct SyncWorldPlugin : kelvra_app::PluginBase<SyncWorldPlugin> {
  void build(kelvra_app::App& app) override;
};

// Works off the main world's `PendingSyncEntity` at the start of an extraction step: the list is
// taken out of the main world for the duration (a missing list stops the program) and each record
// handled in queue order:
// - `MarkerAdded` E: skipped when E is gone. Otherwise spawns a twin holding only `MainEntity` in
//   the render world and inserts `RenderEntity` into E (hooks, observers, then a flush of the main
//   world). When E already holds `RenderEntity` whose twin still exists and names E (the marker
//   was put back, or added again, before this step), the pairing is kept without a word; a stale
//   link is reported at error level and E gets a new twin.
// - `MarkerRemoved` T: despawns T in the render world when it exists. The main entity T mirrored,
//   when it still lives and its `RenderEntity` still names T, loses that link, so that no
//   extraction writes into the despawned twin; without the marker, when extraction had put
//   anything on T, it is left out of the frame with the warning "Entity <entity> has no
//   SyncToRenderWorld and is left out of the frame" (a twin holding only `MainEntity` carried
//   nothing, and nothing is said), and the marker put back pairs it anew.
// - `SyncedComponentRemoved` E: when E exists and names an existing twin T, despawns T, spawns a
//   fresh twin and writes its id into E's `RenderEntity` in place, marked changed at the main
//   world's change tick, with no hook or observer. Skipped otherwise.
// Skipped records say nothing.
void entity_sync_system(kelvra_ecs::World& main, kelvra_ecs::World& render);

// The cached query of `despawn_temporary_render_entities`: built from the world of the system's
// first run; a run on another world stops the program with the mismatched-world message.
class TemporaryRenderEntityQuery {
 public:
  TemporaryRenderEntityQuery() noexcept;
  ~TemporaryRenderEntityQuery();
  TemporaryRenderEntityQuery(TemporaryRenderEntityQuery&&) noexcept;
  TemporaryRenderEntityQuery& operator=(TemporaryRenderEntityQuery&&) noexcept;

  // Appends the id of every entity holding `TemporaryRenderEntity` (the default query filters
  // apply) to `out`.
  void collect(kelvra_ecs::World& world, std::vector<kelvra_ecs::Entity>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Exclusive render-world system, in `RenderSystems::PostCleanup`: despawns every entity holding
// `TemporaryRenderEntity`, highest index first, so that the next frame's spawns get the same
// indices again, lowest first. One already gone gets the world's despawn warning; the rest are
// still despawned. `entities` is emptied in place.
void despawn_temporary_render_entities(kelvra_ecs::World& world,
                                       kelvra_ecs::Local<TemporaryRenderEntityQuery> query,
                                       kelvra_ecs::Local<std::vector<kelvra_ecs::Entity>> entities);

}  // namespace kelvra_render::sync_world

// `RenderEntity` and `MainEntity` as query data: a shared read of the component whose item is the
// entity it holds. A query that also writes the component stops with the shared-access conflict.
template <>
struct kelvra_ecs::QueryDataTraits<kelvra_render::sync_world::RenderEntity>
    : QueryDataTraits<const kelvra_render::sync_world::RenderEntity&> {
  using Base = QueryDataTraits<const kelvra_render::sync_world::RenderEntity&>;
  using Item = Entity;
  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    return Base::fetch(fetch, entity, row).entity;
  }
};

template <>
struct kelvra_ecs::QueryDataTraits<kelvra_render::sync_world::MainEntity>
    : QueryDataTraits<const kelvra_render::sync_world::MainEntity&> {
  using Base = QueryDataTraits<const kelvra_render::sync_world::MainEntity&>;
  using Item = Entity;
  static Item fetch(const Fetch& fetch, Entity entity, std::size_t row) noexcept {
    return Base::fetch(fetch, entity, row).entity;
  }
};


// "RenderEntity(5v1)".
template <>
struct fmt::formatter<kelvra_render::sync_world::RenderEntity> : fmt::formatter<std::string_view> {
  auto format(kelvra_render::sync_world::RenderEntity render, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "RenderEntity({})", render.entity);
  }
};
// "MarkerAdded(5v1)", "MarkerRemoved(3v0)", "SyncedComponentRemoved(5v1)".
template <>
struct fmt::formatter<kelvra_render::sync_world::EntityRecord> : fmt::formatter<std::string_view> {
  auto format(kelvra_render::sync_world::EntityRecord record, fmt::format_context& ctx) const {
    using Kind = kelvra_render::sync_world::EntityRecord::Kind;
    const char* kind = record.kind == Kind::MarkerAdded     ? "MarkerAdded"
                       : record.kind == Kind::MarkerRemoved ? "MarkerRemoved"
                                                            : "SyncedComponentRemoved";
    return fmt::format_to(ctx.out(), "{}({})", kind, record.entity);
  }
};
