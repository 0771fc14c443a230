#pragma once

// A CPU evaluation of the volumetric fog pass's fragment, step by step as the shader does it, for
// the software-driver tests: the ray from the hull to the box's far side or the scene's depth, the
// ambient term, the directional lights' marches through their cascades and the point and spot
// lights' marches, and the pass's blend over the colour behind. Shadow lookups are one comparison
// sample with bilinear filtering of the four comparisons, as the pass's hardware 2x2 filter takes
// them; the spot lights' shadow view is the one the CPU side builds for them.

#include "kelvra_pbr/volumetric_fog.hpp"

#include "../render/cpu_reference_support.hpp"

#include <kelvra_light/spot_light.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelvra_pbr::volumetric_fog::shader_reference {

using kelvra_pbr::render::cpu_reference::D3;
using kelvra_pbr::render::cpu_reference::D4;
using kelvra_pbr::render::cpu_reference::dot;
using kelvra_pbr::render::cpu_reference::inverse;
using kelvra_pbr::render::cpu_reference::length;
using kelvra_pbr::render::cpu_reference::M4;
using kelvra_pbr::render::cpu_reference::normalize;
using kelvra_pbr::render::cpu_reference::saturate;
using kelvra_pbr::render::cpu_reference::times;

inline D3 d3(const vecmath::Vec3& v) { return {v.x, v.y, v.z}; }
inline D3 xyz(const D4& v) { return {v[0], v[1], v[2]}; }
inline D4 d4(D3 v, double w) { return {v.x, v.y, v.z, w}; }
inline double dot4(const D4& a, const D4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
inline D4 d4(const vecmath::Vec4& v) { return {v.x, v.y, v.z, v.w}; }

inline M4 m4(const vecmath::Mat4& m) {
  M4 out{};
  const std::array<vecmath::Vec4, 4> columns{m.x_axis, m.y_axis, m.z_axis, m.w_axis};
  for (int c = 0; c < 4; ++c) out[c] = d4(columns[c]);
  return out;
}

// The view's matrices as the GPU receives them (rounded to 32 bits).
struct ViewMatrices {
  M4 world_from_view{};
  M4 view_from_world{};
  M4 clip_from_view{};
  M4 view_from_clip{};
  M4 world_from_clip{};
  M4 clip_from_world{};
  D3 world_position;

  ViewMatrices() = default;
  ViewMatrices(const M4& world_from_view_, const M4& clip_from_view_) {
    using kelvra_pbr::render::cpu_reference::f32;
    world_from_view = f32(world_from_view_);
    clip_from_view = f32(clip_from_view_);
    view_from_world = f32(inverse(world_from_view_));
    view_from_clip = f32(inverse(clip_from_view_));
    world_from_clip = f32(times(world_from_view_, inverse(clip_from_view_)));
    clip_from_world = f32(times(clip_from_view_, inverse(world_from_view_)));
    world_position = xyz(world_from_view[3]);
  }
};

struct Cascade {
  M4 clip_from_world{};
  double far_bound = 0.0;
};

struct DirectionalLight {
  bool volumetric = true;
  D3 color;
  // Unit.
  D3 direction_to_light;
  double shadow_depth_bias = 0.0;
  std::vector<Cascade> cascades;
  std::uint32_t depth_texture_base_index = 0;
};

// A point light, or a spot light when `spot`.
struct ClusteredLight {
  bool spot = false;
  bool volumetric = true;
  bool shadows = false;
  D3 position;
  D3 color;
  double inverse_range_squared = 0.0;
  double shadow_depth_bias = 0.0;
  // Spot lights: the unit direction it shines in, the cone's scale and offset over the cosine and
  // the tangent of its half angle.
  D3 direction;
  double cone_scale = 0.0;
  double cone_offset = 0.0;
  double tan_angle = 1.0;
};

struct Scene {
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  ViewMatrices view;
  double exposure = 1.0;
  std::uint32_t frame_count = 0;
  VolumetricFogUniform fog;
  // The hull's depth at every pixel: 1 for the plane drawn at the near plane; for the cube, the
  // depth of its front face per pixel, rows top to bottom (NaN where it does not cover the pixel).
  double hull_depth = 1.0;
  std::vector<double> hull_depths;
  // The scene's depth texture, rows top to bottom.
  std::vector<float> depth;
  std::vector<DirectionalLight> directional;
  // The cluster's lights: every point light, then every spot light; object ids in this order.
  std::vector<ClusteredLight> clustered;
  // The directional and spot shadow map array: `shadow_map_size` texels square per layer, layer by
  // layer, rows top to bottom.
  std::uint32_t shadow_map_size = 4;
  std::vector<float> shadow_texels;
  // The layer of spot light `id` is id + this.
  std::int32_t spot_light_shadowmap_offset = 0;
  // The depth every texel of each face of the point light cube maps holds, faces +x, -x, +y, -y,
  // +z, -z of the maps' own left-handed space (world z flipped).
  std::array<double, 6> point_shadow_faces{};
  // The density texture's red channel everywhere, when the pass samples one.
  bool density_texture = false;
  double density_texel = 1.0;
};

// The fragment's output and, for closed-form checks, the ray's length.
struct Fragment {
  D4 color{};
  double ray_length = 0.0;
};

inline D3 to_view(const Scene& s, D3 ndc) {
  const D4 h = times(s.view.view_from_clip, d4(ndc, 1.0));
  if (h[3] == 0.0)
    return {h[0] == 0.0 ? 0.0 : h[0] * std::numeric_limits<double>::infinity(),
            h[1] == 0.0 ? 0.0 : h[1] * std::numeric_limits<double>::infinity(),
            h[2] < 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()};
  return xyz(h) * (1.0 / h[3]);
}

inline D3 to_world(const Scene& s, D3 ndc) {
  const D4 h = times(s.view.world_from_clip, d4(ndc, 1.0));
  return xyz(h) * (1.0 / h[3]);
}

// The shader's per-pixel noise, in 32-bit arithmetic as the GPU does it.
inline double interleaved_gradient_noise(float x, float y, std::uint32_t frame) {
  const float shift = 5.588238F * static_cast<float>(frame % 64U);
  const float px = x + shift;
  const float py = y + shift;
  const float inner = 0.06711056F * px + 0.00583715F * py;
  const float f = inner - std::floor(inner);
  const float outer = 52.9829189F * f;
  return outer - std::floor(outer);
}

inline double henyey_greenstein(double g, double neg_LdotV) {
  const double denom = 1.0 + g * g - 2.0 * g * neg_LdotV;
  return (1.0 / (4.0 * kelvra_pbr::render::cpu_reference::PI)) * (1.0 - g * g) / (denom * std::sqrt(denom));
}

inline double distance_attenuation(double distance_square, double inverse_range_squared) {
  const double factor = distance_square * inverse_range_squared;
  const double window = saturate(1.0 - factor * factor);
  return window * window / std::max(distance_square, 0.0001);
}

// Whether a comparison at reference `depth` against a texel holding `stored` is lit (reversed depth).
inline double compare(double depth, double stored) { return depth >= stored ? 1.0 : 0.0; }

// A comparison sample of shadow map `layer` at `u`, `v`: the four comparisons around it weighted
// bilinearly, coordinates clamped to the edge.
inline double shadow_sample(const Scene& s, std::size_t layer, double u, double v, double depth) {
  const double size = s.shadow_map_size;
  const double x = u * size - 0.5;
  const double y = v * size - 0.5;
  const double x0 = std::floor(x);
  const double y0 = std::floor(y);
  const auto lit = [&](double tx, double ty) {
    const auto cx = static_cast<std::size_t>(std::clamp(tx, 0.0, size - 1.0));
    const auto cy = static_cast<std::size_t>(std::clamp(ty, 0.0, size - 1.0));
    return compare(depth, s.shadow_texels[(layer * s.shadow_map_size + cy) * s.shadow_map_size + cx]);
  };
  const double fx = x - x0;
  const double fy = y - y0;
  return (1 - fy) * ((1 - fx) * lit(x0, y0) + fx * lit(x0 + 1, y0)) +
         fy * ((1 - fx) * lit(x0, y0 + 1) + fx * lit(x0 + 1, y0 + 1));
}

// A spot light's shadow view rotation as the CPU side builds it: columns x, y and the back
// direction, for a light shining along `direction`.
inline std::array<D3, 3> spot_light_basis(D3 direction) {
  // The CPU side reads only the transform's z axis, the back direction.
  const vecmath::Vec3A back(static_cast<float>(-direction.x), static_cast<float>(-direction.y),
                            static_cast<float>(-direction.z));
  const kelvra_transform::GlobalTransform transform(vecmath::Affine3A(
      vecmath::Mat3A::from_cols(vecmath::Vec3A::X, vecmath::Vec3A::Y, back), vecmath::Vec3A::ZERO));
  const vecmath::Affine3A view = kelvra_light::spot_light::spot_light_world_from_view(transform);
  return {D3{view.matrix3.x_axis.x, view.matrix3.x_axis.y, view.matrix3.x_axis.z},
          D3{view.matrix3.y_axis.x, view.matrix3.y_axis.y, view.matrix3.y_axis.z},
          D3{view.matrix3.z_axis.x, view.matrix3.z_axis.y, view.matrix3.z_axis.z}};
}

// The shader's fragment at pixel (x, y), before blending.
inline Fragment fragment(const Scene& s, std::uint32_t x, std::uint32_t y) {
  const VolumetricFogUniform& fog = s.fog;
  const double absorption = fog.absorption;
  const double scattering = fog.scattering;
  const double extinction = absorption + scattering;
  const double density_factor = fog.density_factor;
  const double bounding_radius = fog.bounding_radius;
  const D3 fog_color = d3(fog.fog_color);
  const D3 light_tint = d3(fog.light_tint);
  const double light_intensity = fog.light_intensity;
  const std::uint32_t step_count = fog.step_count;

  // Pixel centres; NDC y points up.
  const double fx = x + 0.5;
  const double fy = y + 0.5;
  const auto ndc = [&](double depth) {
    return D3{fx / s.width * 2.0 - 1.0, 1.0 - fy / s.height * 2.0, depth};
  };

  const double hull_depth = s.hull_depths.empty() ? s.hull_depth : s.hull_depths[y * s.width + x];
  // 2. The scene's depth.
  const double view_end_depth_from_buffer = -to_view(s, ndc(s.depth[y * s.width + x])).z;
  // 3. The ray's start on the hull.
  const D3 view_start_pos = to_view(s, ndc(hull_depth));
  // 4. The ray's end at the first back face whose hit lies inside the two others.
  double end_depth_view = 0.0;
  for (int i = 0; i < 3; ++i) {
    const D4 plane = d4(fog.far_planes[i]);
    const D4 a = d4(fog.far_planes[(i + 1) % 3]);
    const D4 b = d4(fog.far_planes[(i + 2) % 3]);
    const double denominator = dot(xyz(plane), view_start_pos);
    // An all-zero plane: no hit.
    if (denominator == 0.0) continue;
    const double t = -plane[3] / denominator;
    if (t < 0.0) continue;
    const D3 hit = view_start_pos * t;
    if (dot4(d4(hit, 1.0), a) >= 0.0 && dot4(d4(hit, 1.0), b) >= 0.0) {
      end_depth_view = -hit.z;
      break;
    }
  }
  // 5. Opaque geometry ends the ray.
  end_depth_view = std::min(end_depth_view, view_end_depth_from_buffer);
  // 6. Length and step.
  const D4 start_h = times(s.view.view_from_clip, D4{0.0, 0.0, hull_depth, 1.0});
  const double start_depth_view = -(start_h[2] / start_h[3]);
  // Hidden by geometry before the hull, or leaving through no back face: nothing is added.
  if (end_depth_view <= start_depth_view) return {{0.0, 0.0, 0.0, 0.0}, 0.0};
  const double ray_length = end_depth_view - start_depth_view;
  const double step_size =
      step_count == 0 ? std::numeric_limits<double>::infinity() : ray_length / step_count;
  // 7. The ray through the pixel.
  const D3 rd_ndc{ndc(1.0).x, ndc(1.0).y, 1.0};
  const D3 rd_view = normalize(to_view(s, rd_ndc));
  D3 ro_world = xyz(times(s.view.world_from_view, d4(view_start_pos, 1.0)));
  const D3 rd_world = normalize(to_world(s, rd_ndc) - s.view.world_position);
  // 8. Jitter.
  ro_world = ro_world + rd_world * (interleaved_gradient_noise(static_cast<float>(fx), static_cast<float>(fy),
                                                               s.frame_count) *
                                    fog.jitter_strength);
  // 9. Ambient.
  D3 accumulated = d3(fog.ambient_color) * (std::exp(-ray_length * extinction) * fog.ambient_intensity);
  double background_alpha = 1.0;
  // 10. The ray in the box's texture coordinates.
  const M4 uvw_from_world = m4(fog.uvw_from_world);
  const D3 ro_uvw = xyz(times(uvw_from_world, d4(ro_world, 1.0)));
  const D3 rd_step_uvw = xyz(times(uvw_from_world, d4(rd_world * step_size, 0.0)));

  // 11. Directional lights.
  for (std::size_t li = 0; li < s.directional.size(); ++li) {
    const DirectionalLight& light = s.directional[li];
    if (!light.volumetric) break;
    const D3 depth_offset = light.direction_to_light * light.shadow_depth_bias;
    const double phase =
        henyey_greenstein(fog.scattering_asymmetry, dot(normalize(light.direction_to_light), rd_world));
    background_alpha = 1.0;
    for (std::uint32_t step = 0; step < step_count; ++step) {
      if (background_alpha < 0.001) break;
      const D3 p_world = ro_world + rd_world * (step * step_size);
      const D3 p_view = rd_view * (step * step_size);
      double density = density_factor;
      if (s.density_texture) {
        const D3 p_uvw = ro_uvw + rd_step_uvw * static_cast<double>(step);
        const bool inside = p_uvw.x >= 0.0 && p_uvw.y >= 0.0 && p_uvw.z >= 0.0 && p_uvw.x <= 1.0 &&
                            p_uvw.y <= 1.0 && p_uvw.z <= 1.0;
        density = inside ? density * s.density_texel : 0.0;
      }
      background_alpha *= std::exp(-step_size * density * extinction);

      std::size_t cascade = light.cascades.size();
      for (std::size_t c = 0; c < light.cascades.size(); ++c) {
        if (-p_view.z < light.cascades[c].far_bound) {
          cascade = c;
          break;
        }
      }
      double light_attenuation = 0.0;
      if (cascade < light.cascades.size()) {
        const D4 clip = times(light.cascades[cascade].clip_from_world, d4(p_world + depth_offset, 1.0));
        if (clip[3] > 0.0) {
          const D3 n = xyz(clip) * (1.0 / clip[3]);
          const bool inside =
              n.x >= -1.0 && n.y >= -1.0 && n.z >= 0.0 && n.x <= 1.0 && n.y <= 1.0 && n.z <= 1.0;
          if (inside) {
            light_attenuation = shadow_sample(s, light.depth_texture_base_index + cascade, n.x * 0.5 + 0.5,
                                              n.y * -0.5 + 0.5, n.z);
          }
        }
      }
      if (light_attenuation != 0.0) {
        const double fog_attenuation = std::exp(-density * bounding_radius * extinction);
        const D3 per_step =
            fog_color * light_tint *
            (fog_attenuation * scattering * density * step_size * light_intensity * s.exposure);
        accumulated = accumulated + light.color * per_step * (phase * light_attenuation * background_alpha);
      }
    }
  }

  // 12. The cluster's point and spot lights.
  for (std::size_t id = 0; id < s.clustered.size(); ++id) {
    const ClusteredLight& light = s.clustered[id];
    if (!light.volumetric) continue;
    background_alpha = 1.0;
    for (std::uint32_t step = 0; step < step_count; ++step) {
      if (background_alpha < 0.001) break;
      const D3 p_world = ro_world + rd_world * (step * step_size);
      const double density = density_factor;
      const D3 to_light = light.position - p_world;
      double attenuation = distance_attenuation(dot(to_light, to_light), light.inverse_range_squared);
      const D3 towards = normalize(to_light);
      if (!light.spot) {
        if (light.shadows) {
          // The cube face's reversed depth with a near plane of 0.1 at the biased position.
          const D3 ls = p_world + towards * light.shadow_depth_bias - light.position;
          const double major = std::max({std::abs(ls.x), std::abs(ls.y), std::abs(ls.z)});
          const D3 v{ls.x, ls.y, -ls.z};
          std::size_t face = 0;
          if (std::abs(v.y) > std::abs(v.x) && std::abs(v.y) >= std::abs(v.z)) {
            face = v.y >= 0.0 ? 2 : 3;
          } else if (std::abs(v.z) > std::abs(v.x) && std::abs(v.z) > std::abs(v.y)) {
            face = v.z >= 0.0 ? 4 : 5;
          } else {
            face = v.x >= 0.0 ? 0 : 1;
          }
          attenuation *= compare(0.1 / major, s.point_shadow_faces[face]);
        }
      } else {
        const double cone = saturate(dot(-light.direction, towards) * light.cone_scale + light.cone_offset);
        attenuation *= cone * cone;
        if (light.shadows) {
          // The biased position in the light's shadow view: its projection on the map, and the
          // reversed depth of a near plane at 0.1.
          const D3 offset = -to_light + towards * light.shadow_depth_bias;
          const std::array<D3, 3> basis = spot_light_basis(light.direction);
          const D3 in_view{dot(offset, basis[0]), dot(offset, basis[1]), dot(offset, basis[2])};
          const double scale = 1.0 / (light.tan_angle * -in_view.z);
          const auto layer =
              static_cast<std::size_t>(static_cast<std::int32_t>(id) + s.spot_light_shadowmap_offset);
          attenuation *= shadow_sample(s, layer, in_view.x * scale * 0.5 + 0.5,
                                       in_view.y * scale * -0.5 + 0.5, 0.1 / -in_view.z);
        }
      }
      background_alpha *= std::exp(-step_size * density * extinction);
      const double fog_attenuation = std::exp(-density * bounding_radius * extinction);
      const D3 per_step = fog_color * light_tint *
                          (fog_attenuation * scattering * density * step_size * light_intensity * s.exposure);
      accumulated = accumulated + light.color * per_step * (attenuation * background_alpha);
    }
  }

  // 13.
  return {{accumulated.x, accumulated.y, accumulated.z, 1.0 - background_alpha}, ray_length};
}

// The pass's blend: colour = source + destination × (1 - source alpha); the destination's alpha kept.
inline D4 blend(const D4& source, const D4& destination) {
  return {source[0] + destination[0] * (1.0 - source[3]), source[1] + destination[1] * (1.0 - source[3]),
          source[2] + destination[2] * (1.0 - source[3]), destination[3]};
}

}  // namespace kelvra_pbr::volumetric_fog::shader_reference
