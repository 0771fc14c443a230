#pragma once

// Component extraction: per-entity settings of main-world entities copied, once per frame, onto
// their render twins; and per-entity uniforms laid out in one dynamic uniform buffer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/uniform_buffer.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/sync_component.hpp"
#include "kelvra_render/sync_world.hpp"

namespace kelvra_render::extract_component {

// How a main-world component type C reaches the render world. A specialisation gives
//   using Data = ...;    read-only query data of the main entity;
//   using Filter = ...;  its query filter (std::tuple<> for none);
//   using Out = ...;     the component or bundle inserted on the render twin;
//   static std::optional<Out> extract_component(kelvra_ecs::QueryDataTraits<Data>::Item item);
// `CopyExtractComponent<C>` is the usual one: C copied as itself.
template <class C>
struct ExtractComponent;

template <class C>
struct CopyExtractComponent {
  using Data = const C&;
  using Filter = std::tuple<>;
  using Out = C;
  static std::optional<C> extract_component(const C& value) { return value; }
};

template <class C>
concept Extractable = requires {
  typename ExtractComponent<C>::Data;
  typename ExtractComponent<C>::Filter;
  typename ExtractComponent<C>::Out;
};

namespace detail {

template <class C>
using Item = typename kelvra_ecs::QueryDataTraits<typename ExtractComponent<C>::Data>::Item;

// Turns the items into (render twin, output) pairs and queues them as one batch insert, in
// replace mode, whose failures are logged as warnings.
template <class C, class Items>
void queue_batch(kelvra_ecs::Commands& commands, std::size_t& previous_count, Items&& items) {
  using Out = typename ExtractComponent<C>::Out;
  std::vector<std::pair<kelvra_ecs::Entity, Out>> batch;
  batch.reserve(previous_count);
  items([&](kelvra_ecs::Entity render_entity, Item<C> item) {
    if (std::optional<Out> out = ExtractComponent<C>::extract_component(item))
      batch.emplace_back(render_entity, std::move(*out));
  });
  previous_count = batch.size();
  commands.queue_handled(
      kelvra_ecs::command::insert_batch<Out>(std::move(batch), kelvra_ecs::InsertPolicy::ReplaceExisting),
      &kelvra_ecs::error::handler::warn);
}

}  // namespace detail

// Copies the output of every paired main entity that has C onto its render twin.
template <Extractable C>
void extract_components(
    kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_count,
    Extract<kelvra_ecs::Query<std::tuple<sync_world::RenderEntity, typename ExtractComponent<C>::Data>,
                              typename ExtractComponent<C>::Filter>>
        query) {
  detail::queue_batch<C>(commands, previous_count.get(), [&](auto&& add) {
    query->for_each(
        [&](kelvra_ecs::Entity render_entity, detail::Item<C> item) { add(render_entity, item); });
  });
}

// As `extract_components`, for the entities visible in at least one view this frame only; the
// twins of the others keep what they have.
template <Extractable C>
void extract_visible_components(
    kelvra_ecs::Commands commands, kelvra_ecs::Local<std::size_t> previous_count,
    Extract<kelvra_ecs::Query<
        std::tuple<sync_world::RenderEntity, const kelvra_camera::visibility::ViewVisibility&,
                   typename ExtractComponent<C>::Data>,
        typename ExtractComponent<C>::Filter>>
        query) {
  detail::queue_batch<C>(commands, previous_count.get(), [&](auto&& add) {
    query->for_each([&](kelvra_ecs::Entity render_entity,
                        const kelvra_camera::visibility::ViewVisibility& visibility, detail::Item<C> item) {
      if (visibility.get()) add(render_entity, item);
    });
  });
}

// Mirrors C in the render world: every entity with C gets a render twin, and the twin receives C's
// output each frame (of visible entities only, with `visible_only`).
template <Extractable C>
struct ExtractComponentPlugin : kelvra_app::PluginBase<ExtractComponentPlugin<C>> {
  bool visible_only = false;

  ExtractComponentPlugin() = default;
  explicit ExtractComponentPlugin(bool visible_only_) : visible_only(visible_only_) {}

  void build(kelvra_app::App& app) override {
    app.add_plugins(sync_component::SyncComponentPlugin<C>());
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    if (visible_only) {
      render_app->add_systems(ExtractSchedule{}, kelvra_ecs::into_system<extract_visible_components<C>>());
    } else {
      render_app->add_systems(ExtractSchedule{}, kelvra_ecs::into_system<extract_components<C>>());
    }
  }
};

// Render-world resource: the uniforms of every render entity with C, one dynamic-offset slot each.
template <platform::buffer_layout::HostShareable C>
struct ComponentUniforms {
  render_resource::DynamicUniformBuffer<C> uniforms;

  // The buffer through a window of one value; none before the buffer is made.
  [[nodiscard]] std::optional<platform::gpu::BindingResource> binding() const { return uniforms.binding(); }
};

// Render-world component: where the entity's C lies in `ComponentUniforms<C>`, as a byte offset.
template <class C>
struct DynamicUniformIndex {
  std::uint32_t index = 0;

  [[nodiscard]] std::uint32_t get() const noexcept { return index; }
  friend bool operator==(const DynamicUniformIndex&, const DynamicUniformIndex&) = default;
};

// Writes every render entity's C into the uniform buffer, in query order, and gives each entity
// its offset.
template <platform::buffer_layout::HostShareable C>
void prepare_uniform_components(kelvra_ecs::Commands commands, kelvra_ecs::Res<renderer::RenderDevice> device,
                                kelvra_ecs::Res<renderer::RenderQueue> queue,
                                kelvra_ecs::ResMut<ComponentUniforms<C>> component_uniforms,
                                kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const C&>> components) {
  std::size_t count = 0;
  components.for_each([&](kelvra_ecs::Entity, const C&) { ++count; });
  auto writer = component_uniforms->uniforms.get_writer(count, *device, *queue);
  if (!writer) return;
  std::vector<std::pair<kelvra_ecs::Entity, DynamicUniformIndex<C>>> batch;
  batch.reserve(count);
  components.for_each([&](kelvra_ecs::Entity entity, const C& value) {
    batch.emplace_back(entity, DynamicUniformIndex<C>{writer->write(value)});
  });
  commands.queue_handled(kelvra_ecs::command::insert_batch<DynamicUniformIndex<C>>(
                             std::move(batch), kelvra_ecs::InsertPolicy::ReplaceExisting),
                         &kelvra_ecs::error::handler::warn);
}

// Keeps the uniforms of C's render entities in a `ComponentUniforms<C>`, refilled in
// `PrepareResources` each frame.
template <platform::buffer_layout::HostShareable C>
struct UniformComponentPlugin : kelvra_app::PluginBase<UniformComponentPlugin<C>> {
  void build(kelvra_app::App& app) override {
    kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
    if (render_app == nullptr) return;
    render_app->insert_resource(ComponentUniforms<C>{});
    render_app->add_systems(Render{},
                            kelvra_ecs::into_configs(kelvra_ecs::into_system<prepare_uniform_components<C>>())
                                .in_set(RenderSystems(RenderSystems::PrepareResources)));
  }
};

}  // namespace kelvra_render::extract_component

namespace kelvra_render {
using extract_component::ExtractComponentPlugin;
using extract_component::UniformComponentPlugin;
}  // namespace kelvra_render
