#pragma once

// Which shadow view entities belong to a light, per camera view, module kelvra_pbr::render::light.
// A light's render entity gets an empty `LightViewEntities` when it first receives an extracted
// light record, and loses it (despawning every shadow view listed) when the record goes or the
// light's entity is despawned. Light preparation fills and prunes the lists every frame.

#include "kelvra_pbr/render/light/extracted.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <tuple>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_pbr::render::light {

// Render-world component of a light: per camera view entity, that view's shadow view entities of
// the light (six for a point light in face order, one for a spot light, one per cascade for a
// directional light). Default empty.
struct LightViewEntities {
  kelvra_ecs::EntityHashMap<std::vector<kelvra_ecs::Entity>> entities;
};

// Queues one command that despawns each entity of `entities` still alive, warning for each that is
// not; an empty list queues nothing.
void despawn_entities(kelvra_ecs::Commands& commands, std::vector<kelvra_ecs::Entity> entities);

// Observer: a light that receives its first extracted record gets an empty `LightViewEntities`.
// Replacing the record every frame adds nothing, so the lists survive from frame to frame.
void add_light_view_entities(
    kelvra_ecs::On<kelvra_ecs::Add, std::tuple<ExtractedDirectionalLight, ExtractedPointLight>> added,
    kelvra_ecs::Commands commands);

// Observer: a light losing `LightViewEntities` (removed or despawned) despawns every shadow view
// entity still listed, for all camera views.
void remove_light_view_entities(kelvra_ecs::On<kelvra_ecs::Remove, LightViewEntities> removed,
                                kelvra_ecs::Query<const LightViewEntities&> lights, kelvra_ecs::Commands commands);

// Observer: a light losing its extracted record loses `LightViewEntities` too; a light already
// gone is passed over without a report.
void extracted_light_removed(
    kelvra_ecs::On<kelvra_ecs::Remove, std::tuple<ExtractedDirectionalLight, ExtractedPointLight>> removed,
    kelvra_ecs::Commands commands);

// Adds the three observers to `world`, in the order above.
void add_light_view_entity_observers(kelvra_ecs::World& world);

}  // namespace kelvra_pbr::render::light
