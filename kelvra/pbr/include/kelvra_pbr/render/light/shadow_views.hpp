#pragma once

// Shadow maps and shadow views, module kelvra_pbr::render::light. Every frame light preparation
// takes the two shadow-map textures from the texture cache (the point lights' cube faces, and the
// directional cascades followed by the spot lights) and gives each camera view one shadow view
// entity per point-light face, spot light and directional cascade it shadows. Point and spot maps
// are shared by all camera views and rendered for the first one only; cascades are per camera view.

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_pbr::render::light {

// The format of both shadow maps: reversed depth, cleared to 0 and compared greater-or-equal.
inline constexpr platform::gpu::TextureFormat SHADOW_FORMAT = platform::gpu::TextureFormat::Depth32Float;

// Render-world component of a shadow view: the single layer of a shadow map it renders into
// (cleared to 0 on the frame's first use) and the name of its render pass.
struct ShadowView {
  kelvra_render::texture::DepthAttachment depth_attachment;
  std::string pass_name;
};

// Render-world component of a shadow view: whose view it is.
struct LightEntity {
  struct Directional {
    kelvra_ecs::Entity light_entity;
    std::uint32_t cascade_index = 0;
    friend constexpr bool operator==(const Directional&, const Directional&) noexcept = default;
  };
  struct Point {
    kelvra_ecs::Entity light_entity;
    std::uint32_t face_index = 0;
    friend constexpr bool operator==(const Point&, const Point&) noexcept = default;
  };
  struct Spot {
    kelvra_ecs::Entity light_entity;
    friend constexpr bool operator==(const Spot&, const Spot&) noexcept = default;
  };

  std::variant<Directional, Point, Spot> value;

  friend bool operator==(const LightEntity&, const LightEntity&) = default;
};

// Render-world component of a prepared camera view: the frame's two shadow-map textures with the
// views the mesh view bind group binds (a depth cube array, a depth 2D array).
struct ViewShadowBindings {
  kelvra_render::render_resource::Texture point_light_shadow_map_texture;
  kelvra_render::render_resource::TextureView point_light_shadow_map_array_texture_view;
  kelvra_render::render_resource::Texture directional_light_shadow_map_texture;
  kelvra_render::render_resource::TextureView directional_light_shadow_map_array_texture_view;
};

// Render-world component of a prepared camera view: its shadow views of the frame in creation order
// (point-light faces, then spot lights, then directional cascades).
struct ViewLightEntities {
  std::vector<kelvra_ecs::Entity> shadow_views;
};

// "+x", "-x", "+y", "-y", "+z", "-z" for faces 0 to 5 (face 4 looks along -z), "invalid" past them.
[[nodiscard]] std::string_view face_index_to_name(std::uint32_t face_index) noexcept;

}  // namespace kelvra_pbr::render::light
