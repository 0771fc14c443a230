/*
 * Ties the life of shadow view entities to the light that owns them. Adding an extracted light
 * gives it an empty `LightViewEntities`; removing the extracted light removes that component, and
 * its removal in turn sets off the observer that despawns the shadow views it lists. All three
 * observers have to be registered for this chain to hold.
 */
#include "kelvra_pbr/render/light/light_view_entities.hpp"

#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <utility>

namespace kelvra_pbr::render::light {

void despawn_entities(kelvra_ecs::Commands& commands, std::vector<kelvra_ecs::Entity> entities) {
  if (entities.empty()) return;
  // The command owns the list, because it runs after this function has returned.
  commands.queue([entities = std::move(entities)](kelvra_ecs::World& world) {
    // `despawn` flushes first and warns for an entity that is gone; the rest still go.
    for (const kelvra_ecs::Entity entity : entities) (void)world.despawn(entity);
  });
}

void add_light_view_entities(
    kelvra_ecs::On<kelvra_ecs::Add, std::tuple<ExtractedDirectionalLight, ExtractedPointLight>> added,
    kelvra_ecs::Commands commands) {
  if (!commands.entities().contains(added.entity())) return;
  commands.entity(added.entity()).insert(LightViewEntities{});
}

void remove_light_view_entities(kelvra_ecs::On<kelvra_ecs::Remove, LightViewEntities> removed,
                                kelvra_ecs::Query<const LightViewEntities&> lights, kelvra_ecs::Commands commands) {
  // The lists are read from the component itself, so this depends on the observer running while it
  // is still on the entity; if the query finds nothing, no shadow view is despawned.
  const auto light = lights.get(removed.entity());
  if (!light) return;
  for (const auto& [view, shadow_views] : light->get().entities) {
    for (const kelvra_ecs::Entity shadow_view : shadow_views) {
      if (commands.entities().contains(shadow_view)) commands.entity(shadow_view).despawn();
    }
  }
}

void extracted_light_removed(
    kelvra_ecs::On<kelvra_ecs::Remove, std::tuple<ExtractedDirectionalLight, ExtractedPointLight>> removed,
    kelvra_ecs::Commands commands) {
  if (!commands.entities().contains(removed.entity())) return;
  commands.entity(removed.entity()).try_remove<LightViewEntities>();
}

void add_light_view_entity_observers(kelvra_ecs::World& world) {
  world.add_observer(kelvra_ecs::into_system<&add_light_view_entities>());
  world.add_observer(kelvra_ecs::into_system<&remove_light_view_entities>());
  world.add_observer(kelvra_ecs::into_system<&extracted_light_removed>());
}

}  // namespace kelvra_pbr::render::light
