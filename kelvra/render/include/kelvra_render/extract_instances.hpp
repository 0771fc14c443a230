#pragma once

// Instance extraction: one compact value per main-world entity, copied every frame into a
// render-world map keyed by `MainEntity`, so that render systems look a value up by entity without
// extracting whole components onto render twins.
//
//   struct LightImages { UntypedAssetId diffuse, specular; };
//   template <> struct ExtractInstance<LightImages> {
//     using Data = const LightProbe&;
//     using Filter = std::tuple<>;
//     static std::optional<LightImages> extract(const LightProbe& probe) { ... }
//   };
//   app.add_plugins(ExtractInstancesPlugin<LightImages>());   // ExtractedInstances<LightImages>

#include <optional>
#include <tuple>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <platform/base/hash.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/sync_world.hpp"

namespace kelvra_render::extract_instances {

// How a value type EI is taken from a main-world entity. A specialisation gives
//   using Data = ...;    read-only query data of the main entity;
//   using Filter = ...;  its query filter (std::tuple<> for none);
//   static std::optional<EI> extract(kelvra_ecs::QueryDataTraits<Data>::Item item);
// where an empty result leaves the entity out of this frame's map.
template <class EI>
struct ExtractInstance;

template <class EI>
concept Extractable = requires {
  typename ExtractInstance<EI>::Data;
  typename ExtractInstance<EI>::Filter;
};

// Render-world resource: the values extracted this frame, by the main entity they came from.
template <class EI>
struct ExtractedInstances {
  sync_world::MainEntityHashMap<EI> instances;

  [[nodiscard]] const EI* get(sync_world::MainEntity entity) const {
    auto found = instances.find(entity);
    return found == instances.end() ? nullptr : &found->second;
  }
  [[nodiscard]] std::size_t size() const noexcept { return instances.size(); }
  [[nodiscard]] bool empty() const noexcept { return instances.empty(); }
};

namespace detail {

template <class EI>
using Item = typename kelvra_ecs::QueryDataTraits<typename ExtractInstance<EI>::Data>::Item;

template <class EI>
void insert_extracted(sync_world::MainEntityHashMap<EI>& map, kelvra_ecs::Entity entity, Item<EI> item) {
  if (std::optional<EI> value = ExtractInstance<EI>::extract(item))
    map.insert_or_assign(sync_world::MainEntity{entity}, std::move(*value));
}

}  // namespace detail

// Refills the map from every main entity with EI's query data, in query order.
template <Extractable EI>
void extract_all(
    kelvra_ecs::ResMut<ExtractedInstances<EI>> extracted,
    Extract<kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, typename ExtractInstance<EI>::Data>,
                              typename ExtractInstance<EI>::Filter>>
        query) {
  auto& map = extracted->instances;
  platform::base::clear_keeping_storage(map);
  query->for_each(
      [&](kelvra_ecs::Entity entity, detail::Item<EI> item) { detail::insert_extracted<EI>(map, entity, item); });
}

// As `extract_all`, for the entities visible in at least one view this frame only.
template <Extractable EI>
void extract_visible(
    kelvra_ecs::ResMut<ExtractedInstances<EI>> extracted,
    Extract<kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&,
                                         typename ExtractInstance<EI>::Data>,
                              typename ExtractInstance<EI>::Filter>>
        query) {
  auto& map = extracted->instances;
  platform::base::clear_keeping_storage(map);
  query->for_each([&](kelvra_ecs::Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
                      detail::Item<EI> item) {
    if (visibility.get()) detail::insert_extracted<EI>(map, entity, item);
  });
}

// Keeps an `ExtractedInstances<EI>` in the render world, refilled in the extraction schedule each
// frame (from visible entities only, with `only_visible`). Does nothing without a render sub-app.
template <Extractable EI>
struct ExtractInstancesPlugin : kelvra_app::PluginBase<ExtractInstancesPlugin<EI>> {
  bool only_visible = false;

  ExtractInstancesPlugin() = default;
  explicit ExtractInstancesPlugin(bool only_visible_) : only_visible(only_visible_) {}

  void build(kelvra_app::App& app) override {
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    render_app->insert_resource(ExtractedInstances<EI>{});
    if (only_visible) {
      render_app->add_systems(ExtractSchedule{}, kelvra_ecs::into_system<extract_visible<EI>>());
    } else {
      render_app->add_systems(ExtractSchedule{}, kelvra_ecs::into_system<extract_all<EI>>());
    }
  }
};

}  // namespace kelvra_render::extract_instances

namespace kelvra_render {
using extract_instances::ExtractedInstances;
using extract_instances::ExtractInstancesPlugin;
}  // namespace kelvra_render
