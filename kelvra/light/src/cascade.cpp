/*
 * Works out the far bounds that split a camera's view into shadow cascades, fits one slice of the
 * view with an orthographic light projection, and writes both kinds of data as debug text. The
 * builder's checks run before its arithmetic, and the first that fails panics, so no half-valid
 * configuration is returned. The fitting keeps no state: it takes the slice's corners in camera
 * space and gives back the matrices and the size of a shadow-map texel.
 */
#include "kelvra_light/cascade.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace kelvra_light::cascade {

namespace {

// Ends in a panic, so build() gets past a check only when its condition held; the value at fault
// is appended to the message.
[[noreturn]] void invalid(const char* message, float shown) {
  platform::base::panic(std::string(message) + kelvra_reflect::float_text(shown));
}

}  // namespace

// Goes through the builder, so the default configuration passes the same checks as a custom one.
CascadeShadowConfig::CascadeShadowConfig() : CascadeShadowConfig(CascadeShadowConfigBuilder{}.build()) {}

CascadeShadowConfig CascadeShadowConfigBuilder::build() const {
  // Each check passes only when its condition holds, so NaN fails the check that tests it.
  if (!(num_cascades > 0)) {
    platform::base::panic("num_cascades must be positive, but was " + std::to_string(num_cascades));
  }
  if (!(minimum_distance >= 0.0F)) invalid("minimum_distance must be non-negative, but was ", minimum_distance);
  // A single cascade does not use first_cascade_far_bound, so the bound is tested from two
  // cascades upwards. Together with the check above this makes it positive, which the division
  // below needs.
  if (!(num_cascades == 1 || minimum_distance < first_cascade_far_bound)) {
    invalid("minimum_distance must be less than first_cascade_far_bound, but was ", minimum_distance);
  }
  if (!(maximum_distance > minimum_distance)) {
    invalid("maximum_distance must be greater than minimum_distance, but was ", maximum_distance);
  }
  if (!(overlap_proportion >= 0.0F && overlap_proportion < 1.0F)) {
    invalid("overlap_proportion must be in [0.0, 1.0) but was ", overlap_proportion);
  }

  std::vector<float> bounds;
  bounds.reserve(num_cascades);
  // With one cascade the exponent 1 / (num_cascades - 1) would divide by zero, so the sole bound
  // is set directly.
  if (num_cascades == 1) {
    bounds.push_back(maximum_distance);
  } else {
    // Each bound is its own power of the base, so rounding does not pile up along the series; the
    // last one is maximum_distance only up to that rounding.
    const float base = std::pow(maximum_distance / first_cascade_far_bound,
                                1.0F / static_cast<float>(num_cascades - 1));
    // The bounds form a geometric series: with 4 cascades, a first bound of 5 and a maximum of 40,
    // base is the cube root of 8, which is 2, and the bounds are 5, 10, 20 and 40.
    for (std::uint64_t i = 0; i < num_cascades; ++i) {
      bounds.push_back(first_cascade_far_bound * std::pow(base, static_cast<float>(i)));
    }
  }
  return CascadeShadowConfig(std::move(bounds), overlap_proportion, minimum_distance);
}

CascadeDebugResult CascadeShadowConfig::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("CascadeShadowConfig")
      .field("bounds", bounds)
      .field("overlap_proportion", overlap_proportion)
      .field("minimum_distance", minimum_distance)
      .finish();
}

namespace {

CascadeDebugResult write_matrix(kelvra_reflect::Formatter& f, const vecmath::Mat4& m) {
  const auto column = [](kelvra_reflect::Formatter& out, const vecmath::Vec4& c) {
    return out.debug_tuple("Vec4").field(c.x).field(c.y).field(c.z).field(c.w).finish();
  };
  return f.debug_struct("Mat4")
      .field_with("x_axis", [&](kelvra_reflect::Formatter& out) { return column(out, m.x_axis); })
      .field_with("y_axis", [&](kelvra_reflect::Formatter& out) { return column(out, m.y_axis); })
      .field_with("z_axis", [&](kelvra_reflect::Formatter& out) { return column(out, m.z_axis); })
      .field_with("w_axis", [&](kelvra_reflect::Formatter& out) { return column(out, m.w_axis); })
      .finish();
}

CascadeDebugResult write_cascade(kelvra_reflect::Formatter& f, const Cascade& c) {
  return f.debug_struct("Cascade")
      .field_with("world_from_cascade", [&](kelvra_reflect::Formatter& out) { return write_matrix(out, c.world_from_cascade); })
      .field_with("clip_from_cascade", [&](kelvra_reflect::Formatter& out) { return write_matrix(out, c.clip_from_cascade); })
      .field_with("clip_from_world", [&](kelvra_reflect::Formatter& out) { return write_matrix(out, c.clip_from_world); })
      .field("texel_size", c.texel_size)
      .finish();
}

}  // namespace

CascadeDebugResult Cascades::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("Cascades")
      .field_with("cascades",
                  [&](kelvra_reflect::Formatter& out) {
                    // The text nests as a tuple holding a map from entity to a list of cascades;
                    // the key is the entity's fmt form.
                    return out.debug_tuple("EntityHashMap")
                        .field_with([&](kelvra_reflect::Formatter& inner) {
                          kelvra_reflect::DebugMap map = inner.debug_map();
                          for (const auto& entry : cascades) {
                            map.entry_with(
                                [&](kelvra_reflect::Formatter& key) { return key.write_str(fmt::format("{}", entry.first)); },
                                [&](kelvra_reflect::Formatter& value) {
                                  kelvra_reflect::DebugList list = value.debug_list();
                                  for (const Cascade& c : entry.second) {
                                    list.entry_with([&](kelvra_reflect::Formatter& item) { return write_cascade(item, c); });
                                  }
                                  return list.finish();
                                });
                          }
                          return map.finish();
                        })
                        .finish();
                  })
      .finish();
}

// Fits a box around the slice in light space, where depth runs along -z. light_rotation must be a
// pure rotation, because its transpose serves as its inverse, and shadow_map_size must not be 0.
Cascade calculate_cascade(const kelvra_camera::projection::FrustumCorners& corners, const vecmath::Mat4& light_rotation,
                          const vecmath::Mat4& light_from_camera, float shadow_map_size) noexcept {
  constexpr float LARGEST = 3.4028235e38F;
  // The box starts inside out, so the first corner becomes both its minimum and its maximum.
  vecmath::Vec3 lo(LARGEST, LARGEST, LARGEST);
  vecmath::Vec3 hi(-LARGEST, -LARGEST, -LARGEST);
  for (const vecmath::Vec3A& corner : corners) {
    const vecmath::Vec4 p = light_from_camera * vecmath::Vec4(corner.x, corner.y, corner.z, 1.0F);
    const vecmath::Vec3 q(p.x, p.y, p.z);
    lo = lo.min(q);
    hi = hi.max(q);
  }

  // The longer of the near-to-far and the far-face diagonal, both through the far top-left corner:
  // the slice's shape alone decides it, so turning the camera never changes the width.
  const vecmath::Vec3 c0(corners[0].x, corners[0].y, corners[0].z);
  const vecmath::Vec3 c4(corners[4].x, corners[4].y, corners[4].z);
  const vecmath::Vec3 c6(corners[6].x, corners[6].y, corners[6].z);
  // Squared lengths are compared, so one root is enough. Rounding up to a whole unit keeps the
  // width at or above the diagonal: 17.3 becomes 18.
  const float diameter =
      std::ceil(std::sqrt(std::max(c0.distance_squared(c6), c4.distance_squared(c6))));
  const float texel_size = diameter / shadow_map_size;

  // Snapping the centre to the texel grid keeps shadow edges still while the camera moves.
  const float x0 = texel_size * std::floor((0.5F * (lo.x + hi.x)) / texel_size);
  // A diameter of 64 on a map of 2048 gives texels of 0.03125, so centres at 1.0 and 1.02 both
  // snap to 1.0.
  const float y0 = texel_size * std::floor((0.5F * (lo.y + hi.y)) / texel_size);
  // The largest z is the side nearest the light, so the cascade's origin lies on its near plane.
  const float z0 = hi.z;

  Cascade out;
  out.world_from_cascade = vecmath::Mat4::from_cols(light_rotation.x_axis, light_rotation.y_axis,
                                                    light_rotation.z_axis,
                                                    light_rotation * vecmath::Vec4(x0, y0, z0, 1.0F));
  // Half the diameter to either side maps to plus or minus 1. Depth is reversed: z = 0 on the near
  // plane gives 1, and in a box 50 deep z = -50 gives 0.
  out.clip_from_cascade =
      vecmath::Mat4::from_cols(vecmath::Vec4(2.0F / diameter, 0.0F, 0.0F, 0.0F),
                               vecmath::Vec4(0.0F, 2.0F / diameter, 0.0F, 0.0F),
                               vecmath::Vec4(0.0F, 0.0F, 1.0F / (hi.z - lo.z), 0.0F), vecmath::Vec4(0.0F, 0.0F, 1.0F, 1.0F));
  const vecmath::Vec4 r0 = light_rotation.row(0);
  const vecmath::Vec4 r1 = light_rotation.row(1);
  const vecmath::Vec4 r2 = light_rotation.row(2);
  // The rotation's rows become columns, which inverts it, and the translation applies after the
  // rotation. Building the inverse this way avoids the rounding of a general matrix inversion.
  const vecmath::Mat4 cascade_from_world = vecmath::Mat4::from_cols(
      vecmath::Vec4(r0.x, r0.y, r0.z, 0.0F), vecmath::Vec4(r1.x, r1.y, r1.z, 0.0F),
      vecmath::Vec4(r2.x, r2.y, r2.z, 0.0F), vecmath::Vec4(-x0, -y0, -z0, 1.0F));
  out.clip_from_world = out.clip_from_cascade * cascade_from_world;
  out.texel_size = texel_size;
  return out;
}

}  // namespace kelvra_light::cascade
