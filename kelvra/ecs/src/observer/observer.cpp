/*
 * Finds the observers cached for an event: lifecycle events index a fixed array directly by id,
 * and other events go through a hash map.
 */
#include "kelvra_ecs/observer/observer.hpp"

#include "kelvra_ecs/storage/archetype.hpp"

namespace kelvra_ecs {

// Never creates an entry; null means that nothing is cached for the key.
const CachedObservers* Observers::try_get_observers(EventKey key) const noexcept {
  if (key.id.value < LIFECYCLE_EVENTS) return &lifecycle_[key.id.value];
  auto found = cache_.find(key);
  return found == cache_.end() ? nullptr : &found->second;
}

CachedObservers& Observers::get_observers_mut(EventKey key) {
  if (key.id.value < LIFECYCLE_EVENTS) return lifecycle_[key.id.value];
  // Inserts an empty entry when the key is new.
  return cache_[key];
}

// Only adds bits to `flags`; those already set stay.
void Observers::update_archetype_flags(ComponentId component, std::uint32_t& flags) const noexcept {
  for (std::size_t key = 0; key < LIFECYCLE_EVENTS; ++key) {
    if (lifecycle_[key].component_observers.contains(component))
      flags |= ArchetypeFlagBits::observer_bit(key);
  }
}

void Observers::clear() noexcept {
  for (CachedObservers& slot : lifecycle_) slot = CachedObservers{};
  cache_.clear();
}

}  // namespace kelvra_ecs
