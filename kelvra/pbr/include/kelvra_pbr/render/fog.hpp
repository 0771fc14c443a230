#pragma once

// The render side of distance fog, module kelvra_pbr::render::fog.
//
// Every frame each camera's `DistanceFog` is copied onto its render twin (cameras only, visible or
// not; removing the component replaces the twin, which drops the copy), and `prepare_fog` writes
// one `GpuFog` per view into `FogMeta` and gives each view its `ViewFogUniformOffset`. `FogPlugin`
// (kelvra_pbr/renderer_plugins.hpp) wires both.

#include "kelvra_pbr/fog.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view.hpp>

#include <optional>
#include <tuple>

namespace kelvra_pbr::render::fog {

using FogViewQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const kelvra_pbr::fog::DistanceFog&>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>;

using FogGuardQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::sync_world::RenderEntity&,
                                 const kelvra_pbr::fog::DistanceFog&>,
                      kelvra_ecs::With<kelvra_camera::camera::Camera>>;

// Extraction system: a camera's fog with a NaN or infinite value is left out of the frame (its
// twin's copy goes, the extraction gives it none) with one warning "Distance fog of camera <entity>
// has a NaN or infinite value and is left out of the frame" when it is first left out; `named`
// keeps the cameras named, and a fog whole again leaves it.
void leave_out_non_finite_fog(kelvra_ecs::Commands commands, kelvra_render::Extract<FogGuardQuery> fogs,
                              kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named);

// Render system (`RenderSystems::PrepareResources`): one record per view in query order, zeros for
// a view without fog, and the view's offset queued as `ViewFogUniformOffset`. With no views (and
// no earlier buffer) nothing is written and no offset is queued.
void prepare_fog(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                 kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                 kelvra_ecs::ResMut<kelvra_pbr::fog::FogMeta> fog_meta, FogViewQuery views);

}  // namespace kelvra_pbr::render::fog

// A camera's fog reaches the render world as a copy of itself.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_pbr::fog::DistanceFog> {
  using Data = const kelvra_pbr::fog::DistanceFog&;
  using Filter = kelvra_ecs::With<kelvra_camera::camera::Camera>;
  using Out = kelvra_pbr::fog::DistanceFog;
  static std::optional<Out> extract_component(const Out& value) {
    if (!kelvra_pbr::fog::is_finite(value)) return std::nullopt;
    return value;
  }
};

}  // namespace kelvra_render::extract_component
