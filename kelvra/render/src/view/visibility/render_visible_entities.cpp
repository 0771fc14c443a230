#include "kelvra_render/view/visibility/render_visible_entities.hpp"

namespace kelvra_render::view::visibility {

RenderVisibleEntities render_visible_entities_from(const kelvra_camera::visibility::VisibleEntities& visible,
                                                   const RenderEntityMapper& mapper) {
  RenderVisibleEntities out;
  out.entities.reserve(visible.entities.size());
  for (const auto& [class_id, main_entities] : visible.entities) {
    std::vector<VisibleEntityPair> pairs;
    pairs.reserve(main_entities.size());
    for (const kelvra_ecs::Entity main : main_entities) {
      auto twin = mapper.get_unchecked(main);
      const kelvra_ecs::Entity render = twin ? twin->get().entity : kelvra_ecs::PLACEHOLDER;
      pairs.emplace_back(render, sync_world::MainEntity{main});
    }
    out.entities.emplace(class_id, std::move(pairs));
  }
  return out;
}

}  // namespace kelvra_render::view::visibility
