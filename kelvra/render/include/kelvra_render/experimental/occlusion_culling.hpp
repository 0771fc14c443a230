#pragma once

// Two-phase GPU occlusion culling, module `kelvra_render::experimental::occlusion_culling`: the
// switch by which a view asks for it, the records of views that stand in for a depth texture, and
// the plugin that makes the shared shader types of mesh preprocessing importable.
//
// - `OcclusionCulling`: camera marker. The view plugin copies it onto the camera's render twin
//   every frame and drops the copy when the marker goes; the pipelines that draw the view test for
//   it. Reflected (kelvra_render/experimental/occlusion_culling_reflect.hpp) and registered at
//   start-up, so it can be inserted by type name.
// - `OcclusionCullingSubview`: on a view without a depth texture of its own (a shadow map's), the
//   depth texture its depth pyramid is built from, and that texture's size.
// - `OcclusionCullingSubviewEntities`: the subviews that belong to a view.
// - `OcclusionCullingPlugin`: embeds "mesh_preprocess_types.wgsl" (import path
//   `kelvra_pbr::mesh_preprocess_types`) at
//   kelvra_render/experimental/occlusion_culling/mesh_preprocess_types.wgsl and keeps it loaded.
//   Without the asset plugin's embedded registry the build stops with the world's missing-resource
//   message.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>

#include "kelvra_render/render_resource/texture.hpp"

namespace kelvra_render::experimental::occlusion_culling {

struct OcclusionCulling {
  friend constexpr bool operator==(OcclusionCulling, OcclusionCulling) noexcept = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<OcclusionCulling>();
  }
};

struct OcclusionCullingSubview {
  // The depth texture the view's depth pyramid is built from; copies share the view.
  render_resource::TextureView depth_view;
  std::uint32_t depth_size = 0;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<OcclusionCullingSubview>();
  }
};

struct OcclusionCullingSubviewEntities {
  std::vector<kelvra_ecs::Entity> field0;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<OcclusionCullingSubviewEntities>();
  }
};

struct OcclusionCullingPlugin : kelvra_app::PluginBase<OcclusionCullingPlugin> {
  void build(kelvra_app::App& app) override;
};

// The text of "mesh_preprocess_types.wgsl"; static data.
[[nodiscard]] std::string_view mesh_preprocess_types_shader_source() noexcept;

}  // namespace kelvra_render::experimental::occlusion_culling

// The marker reaches the render world as a copy of itself. Written out here, rather than through
// `CopyExtractComponent`, so that this header stays free of the extraction machinery.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<experimental::occlusion_culling::OcclusionCulling> {
  using Data = const experimental::occlusion_culling::OcclusionCulling&;
  using Filter = std::tuple<>;
  using Out = experimental::occlusion_culling::OcclusionCulling;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

}  // namespace kelvra_render::extract_component
