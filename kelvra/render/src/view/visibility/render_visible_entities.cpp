/*
 * Rebuilds, per class, the pairs of render entity and main entity for the visible main entities,
 * into a map that can be kept and filled again. `fill_render_visible_entities` drops stale classes
 * and then has `fill_pairs` rewrite each remaining list, while `render_visible_entities_from` does
 * the same into a fresh map.
 */
#include "kelvra_render/view/visibility/render_visible_entities.hpp"

namespace kelvra_render::view::visibility {

namespace render_visible_entities {

void fill_pairs(std::span<const kelvra_ecs::Entity> main_entities, const RenderEntityMapper& mapper,
                std::vector<VisibleEntityPair>& pairs) {
  pairs.clear();
  pairs.reserve(main_entities.size());
  // The lookup visits the entities with a twin in list order and skips the others: the skipped
  // ones before each visited entity get the placeholder.
  std::size_t next = 0;
  // For the list A, B, C, D where only B and D have twins b and d, the visit of B first pads A and
  // the visit of D pads C: (placeholder, A), (b, B), (placeholder, C), (d, D). Length and order
  // match the input.
  mapper.for_each_many(main_entities, [&](kelvra_ecs::Entity main, const sync_world::RenderEntity& twin) {
    while (main_entities[next] != main) {
      pairs.emplace_back(kelvra_ecs::PLACEHOLDER, sync_world::MainEntity{main_entities[next++]});
    }
    pairs.emplace_back(twin.entity, sync_world::MainEntity{main});
    ++next;
  });
  // Entities after the last visited one have no visit to pad them; with no twins at all, the whole
  // list is padded here.
  for (; next < main_entities.size(); ++next) {
    pairs.emplace_back(kelvra_ecs::PLACEHOLDER, sync_world::MainEntity{main_entities[next]});
  }
}

}  // namespace render_visible_entities

RenderVisibleEntities render_visible_entities_from(const kelvra_camera::visibility::VisibleEntities& visible,
                                                   const RenderEntityMapper& mapper) {
  RenderVisibleEntities out;
  fill_render_visible_entities(visible, mapper, out);
  return out;
}

void fill_render_visible_entities(const kelvra_camera::visibility::VisibleEntities& visible,
                                  const RenderEntityMapper& mapper, RenderVisibleEntities& out) {
  // The loop below touches only classes present in `visible`, so a class that left it would
  // otherwise keep the pairs of an earlier fill.
  platform::base::erase_if(out.entities, [&](const auto& entry) { return !visible.entities.contains(entry.first); });
  out.entities.reserve(visible.entities.size());
  for (const auto& [class_id, main_entities] : visible.entities) {
    render_visible_entities::fill_pairs(main_entities, mapper, out.entities[class_id]);
  }
}

}  // namespace kelvra_render::view::visibility
