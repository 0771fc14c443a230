#include "kelvra_ecs/observer/observer_component.hpp"

#include "world/allocator_error.hpp"

#include <platform/base/panic.hpp>
#include <platform/base/small_vector.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvra_ecs {

void Observer::on_add(DeferredWorld world, HookContext context) {
  if (const Observer* observer = world.get<Observer>(context.entity)) observer->register_hook(world, context);
}

void Observer::on_remove(DeferredWorld world, HookContext context) {
  Observer* observer = world.get_mut<Observer>(context.entity);
  if (observer == nullptr) return;
  const Entity entity = context.entity;
  world.queue_command([entity, descriptor = std::exchange(observer->descriptor, {})](World& w) mutable {
    w.unregister_observer(entity, std::move(descriptor));
  });
}

void ObservedBy::on_remove(DeferredWorld world, HookContext context) {
  ObservedBy* observed_by = world.get_mut<ObservedBy>(context.entity);
  if (observed_by == nullptr) {
    platform::base::panic(fmt::format("Entity {} lost an ObservedBy it does not hold", context.entity));
  }
  const std::vector<Entity> observers = std::exchange(observed_by->observers, {});
  for (const Entity observer_entity : observers) {
    Observer* observer = world.get_mut<Observer>(observer_entity);
    if (observer == nullptr) continue;
    observer->despawned_watched_entities += 1;
    if (observer->despawned_watched_entities == observer->descriptor.entities.size()) {
      world.commands().entity(observer_entity).despawn();
    }
  }
}

namespace observer_detail {

void report_failed_validation(DeferredWorld world, const Observer& observer, SystemParamValidationError error) {
  ErrorHandler handler = default_error_handler();
  if (observer.error_handler) {
    handler = *observer.error_handler;
  } else if (const DefaultErrorHandler* fallback = world.get_resource<DefaultErrorHandler>()) {
    handler = fallback->handler;
  }
  handler(KelvraError(std::move(error)), ErrorOrigin::Observer{observer.system->name()});
}

void complete_registration(World& world, Entity entity, EventKey key, std::vector<ComponentId> components) {
  Observer* observer = world.get_mut<Observer>(entity);
  // Removed again before its registration ran: nothing to register.
  if (observer == nullptr) return;
  observer->descriptor.events.push_back(key);
  observer->descriptor.components.insert(observer->descriptor.components.end(), components.begin(),
                                         components.end());
  // The system lives on the heap: initialising it may register components
  // and move the observer's storage, but not the system.
  SystemBase& system = *observer->system;
  system.initialize(world);
  world.register_observer(entity);
}

}  // namespace observer_detail

namespace {

// A prepared observer queues nothing from its add hook: its spawn enters it
// into the tables at its end.
void registered_by_the_spawn(DeferredWorld, HookContext) {}

// The component entries made for an observer about to be spawned; the
// empty ones go again when the spawn fails.
struct ObserverRoom {
  Observers& observers;
  platform::base::SmallVector<std::pair<EventKey, ComponentId>, 4> created;
  bool kept = false;

  ~ObserverRoom() {
    if (kept) return;
    for (const auto& [key, component] : created) {
      auto& entries = observers.get_observers_mut(key).component_observers;
      auto entry = entries.find(component);
      if (entry != entries.end() && entry->second.global_observers.empty() && entry->second.entity_observers.empty())
        entries.erase(entry);
    }
  }
};

// Room for one more entry; the tables grow by doubling, as inserts would
// grow them.
template <class Map>
void reserve_one_more(Map& map) {
  map.reserve(std::bit_ceil(map.size() + 1));
}

// Enters observer entity `observer` of given entities with `runner` into
// the tables of every event of `descriptor`, into the room made for it when
// its spawn was prepared (register_observer does the same for the others).
[[gnu::noinline]] void enter_into_tables(Observers& observers, Archetypes& archetypes,
                                         const ObserverDescriptor& descriptor, Entity observer,
                                         ObserverRunner runner) {
  for (const EventKey key : descriptor.events) {
    CachedObservers& table = observers.get_observers_mut(key);
    if (!descriptor.components.empty()) {
      for (const ComponentId component : descriptor.components) {
        // The entry was made ahead, unless what the spawn ran took it away.
        auto entry = table.component_observers.find(component);
        if (entry == table.component_observers.end())
          entry = table.component_observers.emplace(component, CachedComponentObservers{}).first;
        bool first = entry->second.global_observers.empty();
        for (const auto& [entity, observers_of_entity] : entry->second.entity_observers)
          first = first && observers_of_entity.empty();
        if (first && key.id.value < 5) {
          archetypes.update_flags(component, ArchetypeFlagBits::observer_bit(key.id.value), true);
        }
        if (descriptor.entities.empty()) {
          entry->second.global_observers.insert_or_assign(observer, runner);
        } else {
          for (const Entity watched : descriptor.entities) {
            entry->second.entity_observers[watched].insert_or_assign(observer, runner);
          }
        }
      }
    } else if (!descriptor.entities.empty()) {
      for (const Entity watched : descriptor.entities) {
        table.entity_observers[watched].insert_or_assign(observer, runner);
      }
    } else {
      table.global_observers.insert_or_assign(observer, runner);
    }
  }
}

}  // namespace

namespace observer_detail {

// ---------------------------------------------------------------- observers of given entities

// The maps of watched entities made for an observer about to be spawned,
// in a component's entry or in the table itself when it names no
// component; the ones still empty go again when the spawn fails (the
// component entries are the spawn's own room).
struct WatchingRoom {
  Observers& observers;
  struct EntityMap {
    EventKey key;
    std::optional<ComponentId> component;
    Entity entity;
  };
  std::vector<EntityMap> created_entity_maps;
  bool kept = false;

  ~WatchingRoom() {
    if (kept) return;
    for (const EntityMap& made : created_entity_maps) {
      CachedObservers& table = observers.get_observers_mut(made.key);
      EntityHashMap<ObserverMap>* maps = &table.entity_observers;
      if (made.component) {
        auto entry = table.component_observers.find(*made.component);
        if (entry == table.component_observers.end()) continue;
        maps = &entry->second.entity_observers;
      }
      auto map = maps->find(made.entity);
      if (map != maps->end() && map->second.empty()) maps->erase(map);
    }
  }
};

// Room under each watched entity of `maps` for one more observer.
void reserve_watched(WatchingRoom& room, EntityHashMap<ObserverMap>& maps, std::span<const Entity> watched,
                     EventKey key, std::optional<ComponentId> component) {
  maps.reserve(std::bit_ceil(maps.size() + watched.size()));
  for (const Entity entity : watched) {
    auto [map, created] = maps.try_emplace(entity);
    if (created) room.created_entity_maps.push_back({key, component, entity});
    reserve_one_more(map->second);
  }
}

}  // namespace observer_detail

using observer_detail::WatchingRoom;

// An observer of given entities: the room its registration takes is made
// before the spawn, in the observer tables under each watched entity and in
// the ObservedBy lists the entities hold; for an entity without one, a list
// is built and the room its insert takes is made (the target row, archetype
// entry and sparse-set value). Once the observer is spawned, the lists go
// in and it enters the tables and the lists without allocating. Should a
// hook or observer that ran have used that room, a failure there ends the
// program: the observer, spawned, cannot be taken back.
struct World::WatchingObserverRoom {
  WatchingRoom room;
  std::vector<std::pair<Entity, ObservedBy>> fresh_lists;
};

// Called once the component entries exist (spawn_prepared_observer makes
// them for every observer).
std::unique_ptr<World::WatchingObserverRoom> World::make_watching_observer_room(const ObserverDescriptor& descriptor) {
  auto made = std::make_unique<WatchingObserverRoom>(WatchingObserverRoom{WatchingRoom{observers_, {}}, {}});
  WatchingRoom& room = made->room;
  const std::span<const Entity> watched = descriptor.entities;
  room.created_entity_maps.reserve(descriptor.events.size() * std::max<std::size_t>(descriptor.components.size(), 1) *
                                   watched.size());
  for (const EventKey event : descriptor.events) {
    CachedObservers& table = observers_.get_observers_mut(event);
    if (descriptor.components.empty()) {
      reserve_watched(room, table.entity_observers, watched, event, std::nullopt);
      continue;
    }
    for (const ComponentId component : descriptor.components) {
      const auto entry = table.component_observers.find(component);
      if (entry != table.component_observers.end())
        reserve_watched(room, entry->second.entity_observers, watched, event, component);
    }
  }

  std::vector<std::pair<Entity, ObservedBy>>& fresh_lists = made->fresh_lists;
  fresh_lists.reserve(watched.size());
  std::optional<BundleId> observed_by_bundle;
  for (const Entity entity : watched) {
    EntityWorldMut target = entity_mut(entity);
    const auto times = static_cast<std::size_t>(std::count(watched.begin(), watched.end(), entity));
    if (ObservedBy* list = target.get_mut<ObservedBy>()) {
      list->observers.reserve(list->observers.size() + times);
      continue;
    }
    if (std::any_of(fresh_lists.begin(), fresh_lists.end(), [&](const auto& made) { return made.first == entity; }))
      continue;
    if (!observed_by_bundle) observed_by_bundle = register_bundle_info(BundleType::of<ObservedBy>());
    ObservedBy list;
    list.observers.reserve(times);
    fresh_lists.emplace_back(entity, std::move(list));
    BundleInserter(*this, target.location().archetype_id, *observed_by_bundle, change_tick()).make_room(entity);
  }
  return made;
}

void World::enter_watching_observer(WatchingObserverRoom& made, EntityWorldMut& spawned) {
  made.room.kept = true;
  if (spawned.is_despawned() || spawned.get<Observer>() == nullptr) return;
  const Entity observer_entity = spawned.id();
  detail::or_end_program_on_bad_alloc([&] {
    for (auto& [entity, list] : made.fresh_lists) {
      EntityWorldMut target = entity_mut(entity);
      if (!target.contains<ObservedBy>()) target.insert(std::move(list));
    }
    // Every watched entity holds its list now, with room: the observer is
    // entered from its own descriptor. A list that what the inserts ran
    // took away again is inserted anew, which may move storages: the
    // observer is looked up again for each entity.
    for (std::size_t i = 0;; ++i) {
      const Observer* entered = get<Observer>(observer_entity);
      if (entered == nullptr) return;
      if (i == entered->descriptor.entities.size()) {
        enter_into_tables(observers_, archetypes_, entered->descriptor, observer_entity, entered->runner);
        return;
      }
      const Entity watched = entered->descriptor.entities[i];
      if (ObservedBy* list = get_mut<ObservedBy>(watched)) {
        list->observers.push_back(observer_entity);
      } else {
        entity_mut(watched).insert(ObservedBy{{observer_entity}});
      }
    }
  });
  // The inserts may have moved the observer within a shared archetype.
  spawned.update_location();
}

namespace {

// Whether `descriptor` has observer entries for event `key`, in the map of
// `component` (none: the table's own maps) and under `watched` (none: the
// global map).
bool enters(const ObserverDescriptor& descriptor, EventKey key, std::optional<ComponentId> component,
            std::optional<Entity> watched) {
  const auto holds = [](const auto& list, const auto& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  return holds(descriptor.events, key) &&
         (component ? holds(descriptor.components, *component) : descriptor.components.empty()) &&
         (watched ? holds(descriptor.entities, *watched) : descriptor.entities.empty());
}

// Takes observer entity `observer` out of what `replaced` registered, except
// where `successor` (the descriptor of the Observer put over it) enters in
// its place, replacing the runner. Maps and entries left empty stay, with
// the archetype flags (a flag only ever promises too much): the successor
// enters into the room made for it without allocating. Frees nothing,
// allocates nothing; the watched entities' ObservedBy lists lose one
// mention of the observer each.
void leave_replaced(World& world, Observers& observers, Entity observer, const ObserverDescriptor& replaced,
                    const ObserverDescriptor& successor) {
  const auto leave = [&](ObserverMap& map, std::optional<ComponentId> component, std::optional<Entity> watched,
                         EventKey key) {
    if (!enters(successor, key, component, watched)) map.erase(observer);
  };
  for (const EventKey key : replaced.events) {
    CachedObservers& table = observers.get_observers_mut(key);
    const auto leave_maps = [&](EntityHashMap<ObserverMap>& maps, ObserverMap& global,
                                std::optional<ComponentId> component) {
      if (replaced.entities.empty()) {
        leave(global, component, std::nullopt, key);
        return;
      }
      for (const Entity watched : replaced.entities) {
        if (auto found = maps.find(watched); found != maps.end()) leave(found->second, component, watched, key);
      }
    };
    if (replaced.components.empty()) {
      leave_maps(table.entity_observers, table.global_observers, std::nullopt);
      continue;
    }
    for (const ComponentId component : replaced.components) {
      auto entry = table.component_observers.find(component);
      if (entry == table.component_observers.end()) continue;
      leave_maps(entry->second.entity_observers, entry->second.global_observers, component);
    }
  }
  for (const Entity watched : replaced.entities) {
    ObservedBy* list = world.get_mut<ObservedBy>(watched);
    if (list == nullptr) continue;
    auto mention = std::find(list->observers.begin(), list->observers.end(), observer);
    if (mention != list->observers.end()) list->observers.erase(mention);
  }
}

}  // namespace

EntityWorldMut World::arrive_observer(Observer& observer, EventKey key, std::vector<ComponentId> components,
                                      ObserverArrival arrival, const ObserverDescriptor* replaced) {
  ObserverDescriptor& descriptor = observer.descriptor;
  descriptor.events.push_back(key);
  descriptor.components.insert(descriptor.components.end(), components.begin(), components.end());
  observer.system->initialize(*this);
  ObserverRoom room{observers_, {}};
  room.created.reserve(descriptor.events.size() * descriptor.components.size());
  for (const EventKey event : descriptor.events) {
    CachedObservers& table = observers_.get_observers_mut(event);
    if (descriptor.components.empty()) {
      reserve_one_more(table.global_observers);
      continue;
    }
    table.component_observers.reserve(std::bit_ceil(table.component_observers.size() + descriptor.components.size()));
    for (const ComponentId component : descriptor.components) {
      auto [entry, created] = table.component_observers.try_emplace(component);
      if (created) room.created.emplace_back(event, component);
      reserve_one_more(entry->second.global_observers);
    }
  }
  // Gone before the room above when the arrival fails.
  std::unique_ptr<WatchingObserverRoom> watching;
  if (!descriptor.entities.empty()) [[unlikely]]
    watching = make_watching_observer_room(descriptor);
  observer.register_hook = &registered_by_the_spawn;
  // The values are handed over here: `observer` is left moved from.
  EntityWorldMut arrived = arrival.arrive(arrival.context);
  room.kept = true;
  // It observes from the end of the arrival, as when its registration is
  // queued; what a spawn applied may have despawned it.
  const Observer* entered = arrived.is_despawned() ? nullptr : arrived.get<Observer>();
  if (entered != nullptr && replaced != nullptr) {
    leave_replaced(*this, observers_, arrived.id(), *replaced, entered->descriptor);
  }
  if (watching) [[unlikely]] {
    enter_watching_observer(*watching, arrived);
  } else if (entered != nullptr) {
    // Into the room made for it; should what the arrival ran have used it,
    // a failure here ends the program: the arrival cannot be taken back.
    detail::or_end_program_on_bad_alloc([&] { register_observer(arrived.id()); });
  }
  return arrived;
}

EntityWorldMut World::spawn_prepared_observer(Observer observer, EventKey key, std::vector<ComponentId> components) {
  // What is queued goes first, as in any spawn.
  flush();
  auto spawn = [&] { return spawn_values(observer); };
  return arrive_observer(observer, key, std::move(components), ObserverArrival::of(spawn));
}

EntityWorldMut World::spawn_observer(Observer&& observer) {
  if (observer.prepare_hook == nullptr) return spawn_values(observer);
  std::vector<ComponentId> components;
  const EventKey key = observer.prepare_hook(*this, components);
  return spawn_prepared_observer(std::move(observer), key, std::move(components));
}

EntityWorldMut World::spawn_with_observer(Observer& observer, ObserverArrival arrival) {
  if (observer.prepare_hook == nullptr) return arrival.arrive(arrival.context);
  flush();
  std::vector<ComponentId> components;
  const EventKey key = observer.prepare_hook(*this, components);
  return arrive_observer(observer, key, std::move(components), arrival);
}

void EntityWorldMut::insert_observer_erased(Observer& observer, const BundleType& type, BundleValues values,
                                            InsertPolicy policy, RelationshipHookMode mode, bool flush) {
  const Observer* held = get<Observer>();
  // An Observer kept over this one, or one without a preparation, goes in
  // as any component.
  if ((held != nullptr && policy == InsertPolicy::KeepExisting) || observer.prepare_hook == nullptr) {
    insert_erased(type, values, policy, mode, flush);
    return;
  }
  World& w = world();
  // The descriptor of the Observer this one replaces, copied before anything changes.
  std::optional<ObserverDescriptor> replaced;
  if (held != nullptr) replaced.emplace(held->descriptor);
  std::vector<ComponentId> components;
  const EventKey key = observer.prepare_hook(w, components);
  // The room the insert takes, its sparse-set values among it, as a spawn
  // makes it: the insert then fails only before it changes anything.
  BundleInserter(w, location().archetype_id, w.register_bundle_info(type), w.change_tick()).make_room(entity_);
  auto insert = [&] {
    insert_erased(type, values, policy, mode, /*flush=*/false);
    return *this;
  };
  (void)w.arrive_observer(observer, key, std::move(components), World::ObserverArrival::of(insert),
                          replaced ? &*replaced : nullptr);
  if (flush) {
    UpdateLocationOnExit update(*this);
    w.flush();
  } else {
    update_location();
  }
}

void World::register_observer(Entity observer_entity) {
  const EntityWorldMut observer_ref = entity_mut(observer_entity);
  const Observer* observer = observer_ref.get<Observer>();
  if (observer == nullptr) {
    platform::base::panic(fmt::format("Entity {} is not an observer: it holds no Observer", observer_entity));
  }
  const ObserverRunner runner = observer->runner;
  // Entering the watched entities moves storages: they work on a copy. An
  // observer of no entity is entered from its own descriptor, into the room
  // made for it, without allocating.
  std::optional<ObserverDescriptor> copy;
  if (!observer->descriptor.entities.empty()) copy.emplace(observer->descriptor);
  const ObserverDescriptor& descriptor = copy ? *copy : observer->descriptor;

  for (const Entity watched : descriptor.entities) {
    EntityWorldMut target = entity_mut(watched);
    if (!target.contains<ObservedBy>()) target.insert(ObservedBy{});
    target.get_mut<ObservedBy>()->observers.push_back(observer_entity);
  }

  for (const EventKey key : descriptor.events) {
    CachedObservers& table = observers_.get_observers_mut(key);
    if (!descriptor.components.empty()) {
      for (const ComponentId component : descriptor.components) {
        auto [entry, created] = table.component_observers.try_emplace(component);
        // An entry made ahead for an observer about to be spawned is empty.
        const bool first = created || (entry->second.global_observers.empty() && entry->second.entity_observers.empty());
        if (first && key.id.value < 5) {
          archetypes_.update_flags(component, ArchetypeFlagBits::observer_bit(key.id.value), true);
        }
        if (descriptor.entities.empty()) {
          entry->second.global_observers.insert_or_assign(observer_entity, runner);
        } else {
          for (const Entity watched : descriptor.entities) {
            entry->second.entity_observers[watched].insert_or_assign(observer_entity, runner);
          }
        }
      }
    } else if (!descriptor.entities.empty()) {
      for (const Entity watched : descriptor.entities) {
        table.entity_observers[watched].insert_or_assign(observer_entity, runner);
      }
    } else {
      table.global_observers.insert_or_assign(observer_entity, runner);
    }
  }
}

namespace {

void remove_from_entity_maps(EntityHashMap<ObserverMap>& maps, std::span<const Entity> watched, Entity observer) {
  for (const Entity entity : watched) {
    auto found = maps.find(entity);
    if (found == maps.end()) continue;
    found->second.erase(observer);
    if (found->second.empty()) maps.erase(found);
  }
}

}  // namespace

void World::unregister_observer(Entity observer_entity, ObserverDescriptor descriptor) {
  for (const EventKey key : descriptor.events) {
    CachedObservers& table = observers_.get_observers_mut(key);
    if (!descriptor.components.empty()) {
      for (const ComponentId component : descriptor.components) {
        auto entry = table.component_observers.find(component);
        if (entry == table.component_observers.end()) continue;
        if (!descriptor.entities.empty()) {
          remove_from_entity_maps(entry->second.entity_observers, descriptor.entities, observer_entity);
        } else {
          entry->second.global_observers.erase(observer_entity);
        }
        if (!entry->second.global_observers.empty() || !entry->second.entity_observers.empty()) continue;
        table.component_observers.erase(entry);
        if (key.id.value >= 5) continue;
        // Clear the flag of each archetype with the component unless another
        // of its components is still observed for this event.
        const auto index = archetypes_.component_index().find(component);
        if (index == archetypes_.component_index().end()) continue;
        for (const auto& [archetype_id, record] : index->second) {
          Archetype& archetype = archetypes_[archetype_id];
          bool still_observed = false;
          for (const ComponentId other : archetype.components()) {
            if (table.component_observers.contains(other)) {
              still_observed = true;
              break;
            }
          }
          if (!still_observed) archetype.set_flags(ArchetypeFlagBits::observer_bit(key.id.value), false);
        }
      }
    } else if (!descriptor.entities.empty()) {
      remove_from_entity_maps(table.entity_observers, descriptor.entities, observer_entity);
    } else {
      table.global_observers.erase(observer_entity);
    }
  }
}

namespace on_detail {
void panic_outside_observer() {
  platform::base::panic("An On parameter was fetched outside an observer run: observer systems run only when their "
                        "event is triggered");
}
}  // namespace on_detail

}  // namespace kelvra_ecs
