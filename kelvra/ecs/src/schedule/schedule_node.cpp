/*
 * Stores a schedule's systems and sets in slots, with their run conditions in lists under the same
 * keys. insert queues new work, and initialize goes through the queue and records the access that
 * each system or condition reports. A system's slot can exist and still be empty; get returns null
 * for that as well as for an unknown key, and at panics on both. Sets are also indexed by value,
 * so a set keeps one key however often it is named.
 */
#include "kelvra_ecs/schedule/schedule_node.hpp"

#include "missing_system.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cstddef>

namespace kelvra_ecs {

namespace {

std::vector<ConditionWithAccess> condition_records(std::vector<BoxedCondition> conditions) {
  std::vector<ConditionWithAccess> records;
  records.reserve(conditions.size());
  for (BoxedCondition& condition : conditions) records.emplace_back(std::move(condition));
  return records;
}

// Takes the first `done` entries off an initialisation queue when the loop
// over it ends, also by an exception. The entries are trivially copyable, so
// the erase cannot throw.
template <class T>
struct DropDone {
  std::vector<T>& queue;
  std::size_t done = 0;
  // done counts finished entries from the front, so with five queued and two done the last three
  // remain.
  ~DropDone() { queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(done)); }
};
template <class T>
DropDone(std::vector<T>&) -> DropDone<T>;

}  // namespace

void schedule_detail::panic_missing_system(SystemKey key) {
  platform::base::panic(fmt::format("System with key {} does not exist in the schedule", key.debug_string()));
}

SystemKey Systems::insert(BoxedSystem system, std::vector<BoxedCondition> conditions) {
  const SystemKey key = slots_.insert(std::optional<SystemWithAccess>(std::in_place, std::move(system)));
  // A list is stored even if there are no conditions, so a new system has an entry under its key
  // in both containers.
  condition_lists_.insert(key, condition_records(std::move(conditions)));
  uninitialized_.push_back(key);
  return key;
}

void Systems::initialize(World& world) {
  // A key leaves the queue once its system and conditions are initialised:
  // a failure leaves it, and every key after it, queued for the next call.
  DropDone drop{uninitialized_};
  // done rises after the body has finished, so an exception leaves the current key queued. If a
  // condition fails, its system is initialised again on the next call.
  for (; drop.done < uninitialized_.size(); ++drop.done) {
    const SystemKey key = uninitialized_[drop.done];
    std::optional<SystemWithAccess>* slot = slots_.get(key);
    // A key whose slot is gone or empty is passed over and leaves the queue as well.
    if (slot == nullptr || !slot->has_value()) continue;
    (*slot)->access = (*slot)->system->initialize(world);
    if (std::vector<ConditionWithAccess>* list = condition_lists_.get(key)) {
      for (ConditionWithAccess& condition : *list) condition.access = condition.condition->initialize(world);
    }
  }
}

SystemWithAccess* Systems::get(SystemKey key) noexcept {
  std::optional<SystemWithAccess>* slot = slots_.get(key);
  return slot == nullptr || !slot->has_value() ? nullptr : &**slot;
}

const SystemWithAccess* Systems::get(SystemKey key) const noexcept {
  const std::optional<SystemWithAccess>* slot = slots_.get(key);
  return slot == nullptr || !slot->has_value() ? nullptr : &**slot;
}

SystemWithAccess& Systems::at(SystemKey key) {
  SystemWithAccess* system = get(key);
  if (system == nullptr) schedule_detail::panic_missing_system(key);
  return *system;
}

const SystemWithAccess& Systems::at(SystemKey key) const {
  const SystemWithAccess* system = get(key);
  if (system == nullptr) schedule_detail::panic_missing_system(key);
  return *system;
}

// Returns a list for each key that has a slot, adding an empty one if needed. A key without a slot
// panics, so no list is created for a system that does not exist.
std::vector<ConditionWithAccess>& Systems::conditions(SystemKey key) {
  if (std::vector<ConditionWithAccess>* list = condition_lists_.get(key)) return *list;
  if (!slots_.contains(key)) schedule_detail::panic_missing_system(key);
  condition_lists_.insert(key, {});
  return *condition_lists_.get(key);
}

SystemSetKey SystemSets::get_key_or_insert(Interned<SystemSet> set) {
  if (auto it = keys_.find(set); it != keys_.end()) return it->second;
  const SystemSetKey key = slots_.insert(set);
  // The empty list is made together with the key; insert dereferences it without a check.
  condition_lists_.insert(key, {});
  keys_.emplace(set, key);
  return key;
}

SystemSetKey SystemSets::insert(Interned<SystemSet> set, std::vector<BoxedCondition> conditions) {
  const SystemSetKey key = get_key_or_insert(set);
  if (conditions.empty()) return key;
  std::vector<ConditionWithAccess>& list = *condition_lists_.get(key);
  const std::size_t start = list.size();
  for (BoxedCondition& condition : conditions) list.emplace_back(std::move(condition));
  // Records the half-open range of conditions just added. With two already in the list and three
  // new ones the range is 2 to 5, so conditions from earlier calls are not initialised again.
  uninitialized_.push_back(UninitializedSet{key, start, list.size()});
  return key;
}

void SystemSets::initialize(World& world) {
  // As for systems: a record leaves the queue once all its conditions are
  // initialised.
  DropDone drop{uninitialized_};
  for (; drop.done < uninitialized_.size(); ++drop.done) {
    const UninitializedSet record = uninitialized_[drop.done];
    std::vector<ConditionWithAccess>* list = condition_lists_.get(record.key);
    if (list == nullptr) continue;
    // The stored indices stay right as long as conditions are appended and not removed or
    // reordered while a record is queued. A failure part way repeats the whole range on the next
    // call.
    for (std::size_t i = record.start; i < record.end; ++i) {
      (*list)[i].access = (*list)[i].condition->initialize(world);
    }
  }
}

std::optional<SystemSetKey> SystemSets::key_of(Interned<SystemSet> set) const noexcept {
  if (auto it = keys_.find(set); it != keys_.end()) return it->second;
  return std::nullopt;
}

Interned<SystemSet> SystemSets::at(SystemSetKey key) const {
  const Interned<SystemSet>* set = slots_.get(key);
  if (set == nullptr) {
    platform::base::panic(fmt::format("System set with key {} does not exist in the schedule", key.debug_string()));
  }
  return *set;
}

std::vector<ConditionWithAccess>& SystemSets::conditions(SystemSetKey key) {
  std::vector<ConditionWithAccess>* list = condition_lists_.get(key);
  if (list == nullptr) {
    platform::base::panic(fmt::format("System set with key {} does not exist in the schedule", key.debug_string()));
  }
  return *list;
}

// An unknown key gives false here, while conditions panics on it.
bool SystemSets::has_conditions(SystemSetKey key) const noexcept {
  const std::vector<ConditionWithAccess>* list = condition_lists_.get(key);
  return list != nullptr && !list->empty();
}

}  // namespace kelvra_ecs
