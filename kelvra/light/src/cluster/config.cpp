/*
 * Turns a cluster configuration, held as a variant, into cluster counts along x, y and z for a
 * given screen size, and formats configurations for debug output. The variant's index picks the
 * path: fixed answers, the stored XYZ dimensions, or a split of a total budget that depends on the
 * screen. The depth and resizing accessors read the active alternative's own settings and fall
 * back to constants where it has none.
 */
#include "kelvra_light/cluster/config.hpp"

#include <kelvra_math/aspect_ratio.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>

#include <platform/base/panic.hpp>
#include <platform/base/saturating.hpp>
#include <platform/log/log.hpp>

#include <cmath>
#include <string>

namespace kelvra_light::cluster {

namespace {

// Truncation toward zero, saturating: NaN and negative values give 0, values at or above 2^32 give
// the largest u32.
std::uint32_t to_u32(float value) noexcept { return platform::base::saturating_float_to_int<std::uint32_t>(value); }

// Solves x * y = per_layer with x / y = ratio, giving y = sqrt(per_layer / ratio). With total
// 4096, 24 slices and a 1920x1080 screen, per_layer is about 170.7, y 9.8 and x 17.4, so the
// result is {17, 9, 24}: 3672 clusters, as truncation stays under the budget.
vecmath::UVec3 fixed_z_dimensions(const ClusterConfig::FixedZ& config, vecmath::UVec2 screen_size) {
  auto aspect = kelvra_math::AspectRatio::from_pixel_dimensions(screen_size.x, screen_size.y);
  if (!aspect) {
    platform::base::panic(
        "Failed to calculate aspect ratio for Cluster: screen dimensions must be positive, non-zero "
        "values: " +
        std::string(kelvra_math::debug_text(aspect.error())));
  }
  const float ratio = aspect->value();
  std::uint32_t z_slices = config.z_slices;
  // Capping the slices at the total keeps at least one cluster per layer for any non-zero total.
  if (config.total < config.z_slices) {
    platform::log::warn(CLUSTER_LOG_TARGET, "ClusterConfig has more z-slices than total clusters!");
    z_slices = config.total;
  }
  const float per_layer = static_cast<float>(config.total) / static_cast<float>(z_slices);
  const float y_f = std::sqrt(per_layer / ratio);
  const float x_f = ratio * y_f;
  std::uint32_t x = to_u32(x_f);
  std::uint32_t y = to_u32(y_f);
  // On a very narrow screen x truncates to 0, which would leave no clusters, so one column takes
  // the whole layer: per_layer 170.7 at ratio 0.005 gives x 0.92, y 184.8, and becomes 1 by 170.
  if (x == 0) {
    x = 1;
    y = to_u32(per_layer);
  }
  // The mirror case for very wide screens: one row takes the layer's budget.
  if (y == 0) {
    x = to_u32(per_layer);
    y = 1;
  }
  return {x, y, z_slices};
}

}  // namespace

vecmath::UVec3 ClusterConfig::dimensions_for_screen_size(vecmath::UVec2 screen_size) const {
  // These numbers follow the order of the variant's alternatives, so reordering them means
  // changing the cases too.
  switch (index()) {
    case 0:
      return {0, 0, 0};
    case 1:
      return {1, 1, 1};
    case 2:
      return std::get<XYZ>(*this).dimensions;
    default:
      return fixed_z_dimensions(std::get<FixedZ>(*this), screen_size);
  }
}

float ClusterConfig::first_slice_depth() const noexcept {
  if (const auto* xyz = std::get_if<XYZ>(this)) return xyz->z_config.first_slice_depth;
  if (const auto* fixed = std::get_if<FixedZ>(this)) return fixed->z_config.first_slice_depth;
  return 0.0F;
}

ClusterFarZMode ClusterConfig::far_z_mode() const noexcept {
  if (const auto* xyz = std::get_if<XYZ>(this)) return xyz->z_config.far_z_mode;
  if (const auto* fixed = std::get_if<FixedZ>(this)) return fixed->z_config.far_z_mode;
  return ClusterFarZMode::MaxClusterableObjectRange{};
}

bool ClusterConfig::dynamic_resizing() const noexcept {
  if (const auto* xyz = std::get_if<XYZ>(this)) return xyz->dynamic_resizing;
  if (const auto* fixed = std::get_if<FixedZ>(this)) return fixed->dynamic_resizing;
  return false;
}

kelvra_reflect::FmtResult ClusterFarZMode::debug(kelvra_reflect::Formatter& f) const {
  if (const auto* constant = std::get_if<Constant>(this)) {
    return f.debug_tuple("Constant").field(constant->field0).finish();
  }
  return f.write_str("MaxClusterableObjectRange");
}

kelvra_reflect::FmtResult ClusterZConfig::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("ClusterZConfig")
      .field("first_slice_depth", first_slice_depth)
      .field("far_z_mode", far_z_mode)
      .finish();
}

kelvra_reflect::FmtResult ClusterConfig::debug(kelvra_reflect::Formatter& f) const {
  if (const auto* xyz = std::get_if<XYZ>(this)) {
    return f.debug_struct("XYZ")
        .field_with("dimensions",
                    [&](kelvra_reflect::Formatter& inner) {
                      return kelvra_reflect::as_partial_reflect(xyz->dimensions).debug(inner);
                    })
        .field("z_config", xyz->z_config)
        .field("dynamic_resizing", xyz->dynamic_resizing)
        .finish();
  }
  if (const auto* fixed = std::get_if<FixedZ>(this)) {
    return f.debug_struct("FixedZ")
        .field("total", fixed->total)
        .field("z_slices", fixed->z_slices)
        .field("z_config", fixed->z_config)
        .field("dynamic_resizing", fixed->dynamic_resizing)
        .finish();
  }
  // Reached only by alternatives other than XYZ and FixedZ, which print as a bare name.
  return f.write_str(variant_name());
}

}  // namespace kelvra_light::cluster
