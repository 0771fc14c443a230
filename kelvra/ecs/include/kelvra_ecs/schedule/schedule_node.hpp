#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/label/intern.hpp"
#include "kelvra_ecs/schedule/node_id.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/system/system.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/slot_map.hpp>

#include <cstddef>
#include <optional>
#include <vector>

// The stores in which a schedule graph keeps its systems and sets.
namespace kelvra_ecs {

class World;

// A system with the data access its parameters declared when it was
// initialised (empty before).
struct SystemWithAccess {
  BoxedSystem system;
  FilteredAccessSet access;

  explicit SystemWithAccess(BoxedSystem system) : system(std::move(system)) {}
};

// A run condition with its declared access.
struct ConditionWithAccess {
  BoxedCondition condition;
  FilteredAccessSet access;

  explicit ConditionWithAccess(BoxedCondition condition) : condition(std::move(condition)) {}
};

// The systems of a schedule graph. A system's slot is empty while the built
// schedule holds the system; its key and conditions list stay.
class Systems {
 public:
  // Stores the system and its conditions and queues both for initialisation.
  SystemKey insert(BoxedSystem system, std::vector<BoxedCondition> conditions);

  // Initialises every system and condition queued since the last call.
  void initialize(World& world);

  [[nodiscard]] bool contains(SystemKey key) const noexcept { return slots_.contains(key); }
  // The system in the slot, or null when the slot is empty or the key stale.
  [[nodiscard]] SystemWithAccess* get(SystemKey key) noexcept;
  [[nodiscard]] const SystemWithAccess* get(SystemKey key) const noexcept;
  // Like get, but a key naming nothing aborts.
  [[nodiscard]] SystemWithAccess& at(SystemKey key);
  [[nodiscard]] const SystemWithAccess& at(SystemKey key) const;
  // The slot itself, to move the system out or back.
  [[nodiscard]] std::optional<SystemWithAccess>* node(SystemKey key) noexcept { return slots_.get(key); }

  // The key's run conditions (an empty list for a key without any).
  [[nodiscard]] std::vector<ConditionWithAccess>& conditions(SystemKey key);
  [[nodiscard]] const std::vector<ConditionWithAccess>* conditions_of(SystemKey key) const noexcept {
    return condition_lists_.get(key);
  }

  [[nodiscard]] bool is_initialized() const noexcept { return uninitialized_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return slots_.size(); }

 private:
  platform::base::SlotMap<SystemKey, std::optional<SystemWithAccess>> slots_;
  platform::base::SecondaryMap<SystemKey, std::vector<ConditionWithAccess>> condition_lists_;
  std::vector<SystemKey> uninitialized_;
};

// A set whose conditions at [start, end) of its list still await
// initialisation.
struct UninitializedSet {
  SystemSetKey key;
  std::size_t start;
  std::size_t end;
};

// The sets of a schedule graph: one key per distinct interned set.
class SystemSets {
 public:
  // The set's key, creating its slot (with no conditions) when it is new.
  SystemSetKey get_key_or_insert(Interned<SystemSet> set);
  // The set's key; new conditions are appended to the set's list and queued.
  SystemSetKey insert(Interned<SystemSet> set, std::vector<BoxedCondition> conditions);

  // Initialises every set condition queued since the last call.
  void initialize(World& world);

  [[nodiscard]] bool contains(SystemSetKey key) const noexcept { return slots_.contains(key); }
  [[nodiscard]] std::optional<SystemSetKey> key_of(Interned<SystemSet> set) const noexcept;
  // The set under `key`; a key naming nothing aborts.
  [[nodiscard]] Interned<SystemSet> at(SystemSetKey key) const;
  [[nodiscard]] std::vector<ConditionWithAccess>& conditions(SystemSetKey key);
  [[nodiscard]] const std::vector<ConditionWithAccess>* conditions_of(SystemSetKey key) const noexcept {
    return condition_lists_.get(key);
  }
  [[nodiscard]] bool has_conditions(SystemSetKey key) const noexcept;

  [[nodiscard]] bool is_initialized() const noexcept { return uninitialized_.empty(); }

 private:
  platform::base::SlotMap<SystemSetKey, Interned<SystemSet>> slots_;
  platform::base::SecondaryMap<SystemSetKey, std::vector<ConditionWithAccess>> condition_lists_;
  platform::base::HashMap<Interned<SystemSet>, SystemSetKey> keys_;
  std::vector<UninitializedSet> uninitialized_;
};

}  // namespace kelvra_ecs
