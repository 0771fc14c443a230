#include "kelvra_light/directional_light.hpp"

#include <kelvra_camera/visibility/propagate.hpp>
#include <kelvra_ecs/component/component.hpp>

#include <kelvra_transform/transform.hpp>

#include <platform/base/hash.hpp>
#include <platform/log/log.hpp>
#include <platform/base/small_vector.hpp>

#include <bit>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_light::directional_light {

void DirectionalLight::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<cascade::Cascades>();
  registrar.require<kelvra_camera::primitives::CascadesFrusta>();
  registrar.require<cascade::CascadeShadowConfig>();
  registrar.require<kelvra_camera::visibility::CascadesVisibleEntities>();
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
  registrar.require<kelvra_camera::visibility::VisibilityClass>();
}

void DirectionalLightTexture::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<DirectionalLight>();
}

void SunDisk::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<DirectionalLight>();
}

void DirectionalLight::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_camera::visibility::add_visibility_class<cluster::ClusterVisibilityClass>(world, context);
}

void clear_directional_light_cascades(ClearCascadesQuery lights) {
  for (auto [light, cascades] : lights.iter()) {
    if (!light.shadows_enabled) continue;
    // Keeps the table's storage so that a steady scene reuses it frame after frame.
    platform::base::clear_keeping_storage(cascades->cascades.table());
  }
}

namespace {

struct View {
  kelvra_ecs::Entity entity;
  const kelvra_camera::projection::Projection* projection;
  const kelvra_camera::camera::Camera* camera;
  vecmath::Mat4 world_from_view;
  // Whether the cascades may follow the projection itself (`follows_projection`).
  bool usable;
};

// A projection the camera does not take (`Projection::is_usable`) mostly shows in the cascades'
// corners: a perspective one's come from its field of view and aspect ratio, which give a NaN or
// infinite matrix exactly when they give such corners, and its near and far distances do not
// enter them. An orthographic one's come from its area, so a NaN or infinite near or far distance
// (a matrix the camera does not take) leaves them finite: that is asked here, cheaply, once a view.
bool follows_projection(const kelvra_camera::projection::Projection& projection) {
  using kelvra_camera::projection::Projection;
  if (const auto* ortho = std::get_if<Projection::Orthographic>(&projection)) {
    return std::isfinite(ortho->field0.near) && std::isfinite(ortho->field0.far);
  }
  if (std::holds_alternative<Projection::Custom>(projection)) return projection.is_usable();
  return true;
}

bool finite(const kelvra_camera::projection::FrustumCorners& corners) noexcept {
  bool ok = true;
  for (const vecmath::Vec3A& corner : corners) ok &= corner.is_finite();
  return ok;
}

// The corners, in the order of `get_frustum_corners` (right bottom, right top, left top, left
// bottom; near, then far), of the view volume of `clip_from_view` at the view-space depths `z_near`
// and `z_far`: at each depth the points whose clip x and y over w are at +-1, two equations in x and y.
kelvra_camera::projection::FrustumCorners corners_of(const vecmath::Mat4& clip_from_view, float z_near,
                                                     float z_far) noexcept {
  const vecmath::Mat4& m = clip_from_view;
  // Rows 0, 1 and 3 of the matrix, element by column.
  const vecmath::Vec4 r0 = m.row(0);
  const vecmath::Vec4 r1 = m.row(1);
  const vecmath::Vec4 r3 = m.row(3);
  kelvra_camera::projection::FrustumCorners out{};
  constexpr float SIGNS[4][2] = {{1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}, {-1.0F, -1.0F}};
  for (std::size_t d = 0; d < 2; ++d) {
    const float z = d == 0 ? z_near : z_far;
    for (std::size_t k = 0; k < 4; ++k) {
      const float sx = SIGNS[k][0];
      const float sy = SIGNS[k][1];
      const float a11 = r0.x - sx * r3.x;
      const float a12 = r0.y - sx * r3.y;
      const float b1 = sx * (r3.z * z + r3.w) - (r0.z * z + r0.w);
      const float a21 = r1.x - sy * r3.x;
      const float a22 = r1.y - sy * r3.y;
      const float b2 = sy * (r3.z * z + r3.w) - (r1.z * z + r1.w);
      const float det = a11 * a22 - a12 * a21;
      out[d * 4 + k] = vecmath::Vec3A{(b1 * a22 - a12 * b2) / det, (a11 * b2 - a21 * b1) / det, z};
    }
  }
  return out;
}

}  // namespace

void build_directional_light_cascades(kelvra_ecs::Res<DirectionalLightShadowMap> shadow_map, CascadeViewsQuery views,
                                      CascadeLightsQuery lights) {
  // Gathered once per run, not once per light; a few cameras stay off the heap.
  platform::base::SmallVector<View, 8> active;
  for (auto [entity, transform, projection, camera] : views.iter()) {
    if (camera.is_active) {
      active.push_back(View{entity, &projection, &camera, transform.affine().to_mat4(), follows_projection(projection)});
    }
  }
  const float map_size = static_cast<float>(shadow_map->size);

  for (auto [transform, light, config, cascades] : lights.iter()) {
    if (!light.shadows_enabled) continue;
    // Only the rotation of the light counts: neither its position nor a positive scale moves the
    // cascades.
    const auto [scale, rotation, translation] = transform.affine().to_scale_rotation_translation();
    (void)scale;
    (void)translation;
    const vecmath::Mat4 light_rotation = vecmath::Mat4::from_quat(rotation);
    if (active.empty()) continue;
    const vecmath::Mat4 light_from_world = light_rotation.transpose();

    for (const View& view : active) {
      const vecmath::Mat4 light_from_camera = light_from_world * view.world_from_view;
      const float overlap_factor = 1.0F - config.overlap_proportion;
      cascade::CascadeList list;
      list.reserve(config.bounds.size());
      // A projection that is not usable (a NaN or infinite value) is not taken by the camera, which
      // keeps the matrix it had (the render camera's update names it): its cascades follow that
      // matrix.
      for (std::size_t i = 0; i < config.bounds.size(); ++i) {
        const float near = i == 0 ? config.minimum_distance : config.bounds[i - 1] * overlap_factor;
        const float far = config.bounds[i];
        kelvra_camera::projection::FrustumCorners corners = view.projection->get_frustum_corners(-near, -far);
        if (!view.usable || !finite(corners)) [[unlikely]] {
          corners = corners_of(view.camera->computed.clip_from_view, -near, -far);
        }
        list.push_back(cascade::calculate_cascade(corners, light_rotation, light_from_camera, map_size));
      }
      cascades->cascades.insert_or_assign(view.entity, std::move(list));
    }
  }
}

kelvra_camera::primitives::Frustum cascade_frustum(const cascade::Cascade& cascade) noexcept {
  kelvra_camera::primitives::Frustum frustum =
      kelvra_camera::primitives::Frustum::from_clip_from_world_no_far(cascade.clip_from_world);
  // The depth row, normalised: inside where depth >= 0, the face farthest from the light.
  const vecmath::Vec4 depth = cascade.clip_from_world.row(2);
  frustum.half_spaces[5] = kelvra_camera::primitives::HalfSpace::make(depth);
  return frustum;
}

void update_directional_light_frusta(CascadeFrustaQuery lights) {
  for (auto [cascades, light, visibility, frusta] : lights.iter()) {
    if (!light.shadows_enabled || !visibility.get()) continue;
    kelvra_ecs::EntityHashMap<std::vector<kelvra_camera::primitives::Frustum>> map;
    map.reserve(cascades.cascades.size());
    for (const auto& [view, list] : cascades.cascades) {
      std::vector<kelvra_camera::primitives::Frustum> per_cascade;
      per_cascade.reserve(list.size());
      for (const cascade::Cascade& c : list) per_cascade.push_back(cascade_frustum(c));
      map.emplace(view, std::move(per_cascade));
    }
    frusta->frusta = std::move(map);
  }
}

void validate_shadow_map_size(kelvra_ecs::ResMut<DirectionalLightShadowMap> shadow_map) {
  if (!shadow_map.is_changed()) return;
  const std::size_t size = shadow_map.get().size;
  if (std::has_single_bit(size)) return;
  // No power of two of 64 bits lies past 2^63: those sizes take the largest one.
  constexpr std::size_t LARGEST = std::size_t{1} << 63;
  const std::size_t corrected = size > LARGEST ? LARGEST : std::bit_ceil(size);
  platform::log::warn(DIRECTIONAL_LIGHT_LOG_TARGET,
                      "Non-power-of-two DirectionalLightShadowMap sizes are not supported, correcting {} to {}", size,
                      corrected);
  shadow_map->size = corrected;
}

}  // namespace kelvra_light::directional_light
