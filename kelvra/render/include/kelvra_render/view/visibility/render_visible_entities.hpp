#pragma once

// What each view sees in the render world, module `kelvra_render::view::visibility`: the main
// world's culling leaves a `VisibleEntities` on every camera; camera extraction turns it into a
// `RenderVisibleEntities` on the camera's render-world entity, pairing each visible main-world
// entity with its render-world twin. Per-view render systems (queueing, specialisation, drawing)
// read the lists there. Reflection: kelvra_render/view/visibility/render_visible_entities_reflect.hpp.

#include <cstddef>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <platform/base/hash.hpp>

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/type_id.hpp>

#include "kelvra_render/sync_world.hpp"

namespace kelvra_render::view::visibility {

// One visible entity: its render-world entity (the placeholder entity when it has no twin) and the
// main-world entity it mirrors.
using VisibleEntityPair = std::pair<kelvra_ecs::Entity, sync_world::MainEntity>;

// Render world, on a camera's view entity: per visibility class (the identity of the type that
// names the class, `Mesh3d` for meshes), the entities of that class the view sees, in the order of
// the main world's list. The map holds exactly the classes of the camera's `VisibleEntities`; a
// class with an empty main-world list has an empty list here. Rebuilt from nothing every frame.
struct RenderVisibleEntities {
  // Keyed by the class identity's own bits, as the main world's map.
  using Map = platform::base::HashMap<kelvra_ecs::TypeId, std::vector<VisibleEntityPair>,
                                  kelvra_camera::visibility::TypeIdHash>;

  Map entities;

  // The pairs of a class; empty for a class the view does not list.
  [[nodiscard]] std::span<const VisibleEntityPair> get(kelvra_ecs::TypeId class_id) const noexcept {
    const auto it = entities.find(class_id);
    if (it == entities.end()) return {};
    return it->second;
  }
  // The pairs of the class `C`.
  template <class C>
  [[nodiscard]] std::span<const VisibleEntityPair> get() const noexcept {
    return get(kelvra_ecs::type_id<C>());
  }

  // The number of listed pairs over all classes.
  [[nodiscard]] std::size_t len() const noexcept {
    std::size_t n = 0;
    for (const auto& [class_id, list] : entities) n += list.size();
    return n;
  }

  friend bool operator==(const RenderVisibleEntities&, const RenderVisibleEntities&) = default;

  // Cloning an entity copies the whole map, every list included.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<RenderVisibleEntities>();
  }
};

// The main-to-render mapper that camera extraction reads through `Extract`: a main-world entity
// has a twin when it is alive and carries `RenderEntity`. It names the entity too, so that a whole
// list is looked up in one pass.
using RenderEntityMapper = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const sync_world::RenderEntity&>>;

// Builds a view's lists from the camera's `VisibleEntities`: the map with room for exactly its
// classes, each list with room for exactly its entities, filled in list order with (the twin the
// mapper finds, or the placeholder entity, the main entity). Allocates once per class.
[[nodiscard]] RenderVisibleEntities render_visible_entities_from(
    const kelvra_camera::visibility::VisibleEntities& visible, const RenderEntityMapper& mapper);

// The same into `out`, whose storage is reused: classes the camera does not list are dropped, every
// other list is refilled in place, so a view that sees as much as last frame allocates nothing.
void fill_render_visible_entities(const kelvra_camera::visibility::VisibleEntities& visible,
                                  const RenderEntityMapper& mapper, RenderVisibleEntities& out);

}  // namespace kelvra_render::view::visibility

namespace kelvra_render {
using view::visibility::RenderVisibleEntities;
}  // namespace kelvra_render
