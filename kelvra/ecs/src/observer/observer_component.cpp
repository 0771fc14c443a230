#include "kelvra_ecs/observer/observer_component.hpp"

#include "world/allocator_error.hpp"

#include <platform/base/panic.hpp>
#include <platform/base/small_vector.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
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

// The entries made in the observer tables for an observer about to be
// spawned; the ones still empty go again when the spawn fails.
struct ObserverRoom {
  Observers& observers;
  // Component entries, and maps of watched entities (in a component's entry,
  // or in the table itself when the observer names no component).
  platform::base::SmallVector<std::pair<EventKey, ComponentId>, 4> created;
  struct EntityMap {
    EventKey key;
    std::optional<ComponentId> component;
    Entity entity;
  };
  platform::base::SmallVector<EntityMap, 4> created_entity_maps;
  bool kept = false;

  ~ObserverRoom() {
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

// Room under each watched entity of `maps` for one more observer.
void reserve_watched(ObserverRoom& room, EntityHashMap<ObserverMap>& maps, std::span<const Entity> watched,
                     EventKey key, std::optional<ComponentId> component) {
  maps.reserve(std::bit_ceil(maps.size() + watched.size()));
  for (const Entity entity : watched) {
    auto [map, created] = maps.try_emplace(entity);
    if (created) room.created_entity_maps.push_back({key, component, entity});
    reserve_one_more(map->second);
  }
}

}  // namespace

EntityWorldMut World::spawn_prepared_observer(Observer observer, EventKey key, std::vector<ComponentId> components) {
  // What is queued goes first, as in any spawn.
  flush();
  ObserverDescriptor& descriptor = observer.descriptor;
  descriptor.events.push_back(key);
  descriptor.components.insert(descriptor.components.end(), components.begin(), components.end());
  observer.system->initialize(*this);
  const std::span<const Entity> watched = descriptor.entities;

  ObserverRoom room{observers_, {}, {}};
  room.created.reserve(descriptor.events.size() * descriptor.components.size());
  room.created_entity_maps.reserve(descriptor.events.size() * std::max<std::size_t>(descriptor.components.size(), 1) *
                                   watched.size());
  for (const EventKey event : descriptor.events) {
    CachedObservers& table = observers_.get_observers_mut(event);
    if (descriptor.components.empty()) {
      if (watched.empty()) {
        reserve_one_more(table.global_observers);
      } else {
        reserve_watched(room, table.entity_observers, watched, event, std::nullopt);
      }
      continue;
    }
    table.component_observers.reserve(std::bit_ceil(table.component_observers.size() + descriptor.components.size()));
    for (const ComponentId component : descriptor.components) {
      auto [entry, created] = table.component_observers.try_emplace(component);
      if (created) room.created.emplace_back(event, component);
      if (watched.empty()) {
        reserve_one_more(entry->second.global_observers);
      } else {
        reserve_watched(room, entry->second.entity_observers, watched, event, component);
      }
    }
  }

  // The watched entities: room in the ObservedBy lists they hold, and for
  // those without one, a list with its room and the room its insert takes.
  std::vector<std::pair<Entity, ObservedBy>> fresh_lists;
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
    fresh_lists.reserve(watched.size());
    ObservedBy list;
    list.observers.reserve(times);
    fresh_lists.emplace_back(entity, std::move(list));
    BundleInserter(*this, target.location().archetype_id, *observed_by_bundle, change_tick()).make_room(entity);
  }

  observer.register_hook = &registered_by_the_spawn;
  EntityWorldMut spawned = spawn(std::move(observer));
  room.kept = true;
  // It observes from the end of the spawn, as when its registration is
  // queued; what the spawn applied may have despawned it. The room is made,
  // so nothing below allocates unless a hook or observer that ran took it:
  // then the observer, spawned, cannot be taken back.
  if (spawned.is_despawned() || spawned.get<Observer>() == nullptr) return spawned;
  const Entity observer_entity = spawned.id();
  detail::or_end_program_on_bad_alloc([&] {
    for (auto& [entity, list] : fresh_lists) {
      EntityWorldMut target = entity_mut(entity);
      if (!target.contains<ObservedBy>()) target.insert(std::move(list));
    }
    register_observer(observer_entity);
  });
  // The inserts may have moved the observer within a shared archetype.
  spawned.update_location();
  return spawned;
}

void World::register_observer(Entity observer_entity) {
  const EntityWorldMut observer_ref = entity_mut(observer_entity);
  const Observer* observer = observer_ref.get<Observer>();
  if (observer == nullptr) {
    platform::base::panic(fmt::format("Entity {} is not an observer: it holds no Observer", observer_entity));
  }
  const ObserverRunner runner = observer->runner;
  // Inserting ObservedBy into a watched entity moves storages: the entities
  // are then entered from a copy. An observer whose watched entities all
  // hold their list already is entered from its own descriptor, into the
  // room made for it, without allocating.
  std::optional<ObserverDescriptor> copy;
  for (const Entity watched : observer->descriptor.entities) {
    if (!entity_mut(watched).contains<ObservedBy>()) {
      copy.emplace(observer->descriptor);
      break;
    }
  }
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
