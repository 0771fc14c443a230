#pragma once

#include "kelvra_ecs/storage/archetype.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/entity/entities.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"
#include "kelvra_ecs/storage/storages.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/world_error.hpp"
#include "kelvra_ecs/world/world_id.hpp"

#include <cstdint>
#include <platform/base/expected.hpp>
#include <optional>

// Unchecked, copyable views of a world and of one of its entities. Whoever
// makes or receives one promises that no two holders write the same data, or
// write what another reads, at the same time.
namespace kelvra_ecs {

class World;
class Observers;
class UnsafeEntityCell;

// A stored value with its tick cells and the ticks to judge them by.
struct ComponentFetch {
  void* value = nullptr;
  Tick* added = nullptr;
  Tick* changed = nullptr;
  Tick last_run;
  Tick this_run;

  // Marks the value changed at the this-run tick.
  void set_changed() const noexcept { *changed = this_run; }
  [[nodiscard]] ComponentTicks ticks() const noexcept { return ComponentTicks{*added, *changed}; }
};

// Why a by-id component lookup on an entity cell failed.
enum class ComponentByIdError : std::uint8_t {
  UnknownComponent,  // the id has no registration
  MissingOnEntity,   // the entity does not hold the component
};

class UnsafeWorldCell {
 public:
  explicit UnsafeWorldCell(World& world) noexcept : world_(&world) {}

  // The world itself; the caller guarantees the access it makes.
  [[nodiscard]] World& world_mut() const noexcept { return *world_; }
  [[nodiscard]] const World& world() const noexcept { return *world_; }

  [[nodiscard]] WorldId id() const noexcept;
  // The change tick (acquire load).
  [[nodiscard]] Tick change_tick() const noexcept;
  // Adds one to the change tick; returns the value before.
  Tick increment_change_tick() const noexcept;
  [[nodiscard]] Tick last_change_tick() const noexcept;

  [[nodiscard]] const Entities& entities() const noexcept;
  [[nodiscard]] const Components& components() const noexcept;
  [[nodiscard]] const Archetypes& archetypes() const noexcept;
  [[nodiscard]] const Storages& storages() const noexcept;
  [[nodiscard]] const Observers& observers() const noexcept;
  // A new id that becomes an entity at the next flush.
  [[nodiscard]] Entity reserve_entity() const;
  // The world's own command queue.
  [[nodiscard]] RawCommandQueue command_queue() const noexcept;

  // The value and tick cells of a resource; absent when it holds no value.
  [[nodiscard]] std::optional<ValueWithTicks> get_resource_by_id(ComponentId id) const noexcept;
  [[nodiscard]] std::optional<ValueWithTicks> get_non_send_resource_by_id(ComponentId id) const noexcept;

  // A cell for a live, placed entity; absent otherwise.
  [[nodiscard]] std::optional<UnsafeEntityCell> get_entity(Entity entity) const noexcept;

 private:
  World* world_;
};

class UnsafeEntityCell {
 public:
  UnsafeEntityCell(UnsafeWorldCell world, Entity entity, EntityPlacement location, Tick last_run,
                   Tick this_run) noexcept
      : world_(world), entity_(entity), location_(location), last_run_(last_run), this_run_(this_run) {}

  [[nodiscard]] UnsafeWorldCell world() const noexcept { return world_; }
  [[nodiscard]] Entity id() const noexcept { return entity_; }
  [[nodiscard]] EntityPlacement location() const noexcept { return location_; }
  [[nodiscard]] const Archetype& archetype() const noexcept;
  [[nodiscard]] Tick last_run() const noexcept { return last_run_; }
  [[nodiscard]] Tick this_run() const noexcept { return this_run_; }

  [[nodiscard]] bool contains_id(ComponentId id) const noexcept;
  // Looks the type up among registered, then queued components.
  [[nodiscard]] bool contains_type_id(TypeId type) const;

  // The value of a component; null when unregistered or missing.
  [[nodiscard]] void* get_by_id(ComponentId id) const noexcept;
  // By C++ type, registered components only.
  [[nodiscard]] void* get_by_type(TypeId type, StorageType storage) const noexcept;
  [[nodiscard]] std::optional<ComponentTicks> get_change_ticks_by_id(ComponentId id) const noexcept;
  [[nodiscard]] std::optional<ComponentFetch> get_fetch_by_type(TypeId type, StorageType storage) const noexcept;

  // The value with its tick cells. No immutability check.
  [[nodiscard]] platform::base::Expected<ComponentFetch, ComponentByIdError> get_mut_assume_mutable_by_id(
      ComponentId id) const noexcept;
  // As above, reporting any failure as MissingComponent carrying the id.
  [[nodiscard]] platform::base::Expected<ComponentFetch, EntityComponentError> fetch_mut_assume_mutable(
      ComponentId id) const noexcept;

 private:
  [[nodiscard]] std::optional<ComponentFetch> fetch(ComponentId id, StorageType storage) const noexcept;

  UnsafeWorldCell world_;
  Entity entity_;
  EntityPlacement location_;
  Tick last_run_;
  Tick this_run_;
};

}  // namespace kelvra_ecs
