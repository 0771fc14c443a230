// The volumetric fog pass's shader on the software Vulkan driver against its CPU evaluation: a
// hull drawn over a known colour and depth with the pass's blend (the full-screen plane of a camera
// inside a turned fog volume, or the cube of a camera outside a smaller one), group 0 holding the
// test's view, lights, shadow maps and cluster tables, and group 1 the record at a dynamic offset,
// the depth texture (plain or 4x multisampled) and the density texture. The cluster tables are
// bound in their uniform form, as the other software-driver tests bind them.

#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"

#include "../render/cpu_reference_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/shader_library_sources.hpp"
#include "../render/shadows_shader_support.hpp"
#include "shader_fog_reference.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::volumetric_fog::shader_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace reference = shader_reference;
using kelvra_pbr::render::cpu_reference::D3;
using kelvra_pbr::render::cpu_reference::D4;
using kelvra_pbr::render::cpu_reference::Layout;
using kelvra_pbr::render::cpu_reference::M4;
using kelvra_pbr::render::cpu_reference::put;
using kelvra_pbr::render::cpu_reference::put_matrix;
using kelvra_pbr::render::cpu_reference::times;
using kelvra_pbr::render::gpu_compute::bytes_of;

constexpr std::uint32_t SIZE = 8;
constexpr double NEAR = 0.5;
// The record's place in its buffer: group 1's dynamic offset, a multiple of any device's alignment.
constexpr std::uint32_t RECORD_OFFSET = 256;
// The colour the pass draws over.
constexpr std::array<std::uint8_t, 4> BEHIND{150, 110, 70, 200};
// The shadow map layers, 4 texels square: 0, 2 and 4 empty (lit), 1 blocked, 3 blocked on its left
// half.
constexpr std::uint32_t MAP_SIZE = 4;
constexpr std::uint32_t MAP_LAYERS = 5;
constexpr std::int32_t HALF_BLOCKED_LAYER = 3;

std::vector<float> shadow_texels() {
  std::vector<float> texels;
  for (std::uint32_t layer = 0; layer < MAP_LAYERS; ++layer)
    for (std::uint32_t y = 0; y < MAP_SIZE; ++y)
      for (std::uint32_t x = 0; x < MAP_SIZE; ++x)
        texels.push_back(layer == 1 || (layer == 3 && x < MAP_SIZE / 2) ? 1.0F : 0.0F);
  return texels;
}
// The density texture's red channel.
constexpr std::uint8_t HALF_DENSITY = 128;

// ---- The scene ---------------------------------------------------------------------------------

M4 translation(D3 t) {
  M4 m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
  m[3] = {t.x, t.y, t.z, 1.0};
  return m;
}

M4 scale(D3 s) {
  M4 m{};
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  m[3][3] = 1.0;
  return m;
}

M4 rotation_x(double angle) {
  M4 m = scale({1, 1, 1});
  m[1] = {0.0, std::cos(angle), std::sin(angle), 0.0};
  m[2] = {0.0, -std::sin(angle), std::cos(angle), 0.0};
  return m;
}

M4 rotation_y(double angle) {
  M4 m = scale({1, 1, 1});
  m[0] = {std::cos(angle), 0.0, -std::sin(angle), 0.0};
  m[2] = {std::sin(angle), 0.0, std::cos(angle), 0.0};
  return m;
}

vecmath::Mat4 mat4(const M4& m) {
  const auto column = [&](int c) {
    return vecmath::Vec4(static_cast<float>(m[c][0]), static_cast<float>(m[c][1]),
                         static_cast<float>(m[c][2]), static_cast<float>(m[c][3]));
  };
  return vecmath::Mat4::from_cols(column(0), column(1), column(2), column(3));
}

vecmath::Vec3 vec3(D3 v) {
  return vecmath::Vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// The camera: at (1, 2, 3), turned 30 degrees about y, a 50-degree square view.
M4 world_from_view() { return times(translation({1.0, 2.0, 3.0}), rotation_y(0.52)); }
M4 clip_from_view() { return kelvra_pbr::render::cpu_reference::perspective(0.87, 1.0, NEAR); }

// The fog volume, turned and stretched: around the camera, or ahead of it and smaller.
M4 view_from_local(bool exterior) {
  if (exterior) {
    return times(times(translation({0.4, -0.3, -6.0}), times(rotation_y(0.5), rotation_x(0.3))),
                 scale({4, 3, 5}));
  }
  return times(times(translation({0.5, -0.3, -3.5}), times(rotation_y(0.44), rotation_x(0.26))),
               scale({9, 8, 10}));
}

// The volume's record: the cube's clip transform for a camera outside, else the near-plane
// matrix; the box's texture coordinates and its back faces, which point into the box.
VolumetricFogUniform record_of(bool exterior) {
  const M4 local = view_from_local(exterior);
  const M4 world_from_local = times(world_from_view(), local);
  const M4 local_from_world = kelvra_pbr::render::cpu_reference::inverse(world_from_local);
  VolumetricFogUniform fog;
  M4 near_plane{};
  near_plane[0][0] = NEAR;
  near_plane[1][1] = NEAR;
  near_plane[3] = {0.0, 0.0, NEAR, NEAR};
  fog.clip_from_local = mat4(exterior ? times(clip_from_view(), local) : near_plane);
  M4 uvw = local_from_world;
  for (int r = 0; r < 3; ++r) uvw[3][r] += 0.5;
  fog.uvw_from_world = mat4(uvw);

  std::size_t filled = 0;
  for (const D3 n : {D3{1, 0, 0}, D3{-1, 0, 0}, D3{0, 1, 0}, D3{0, -1, 0}, D3{0, 0, 1}, D3{0, 0, -1}}) {
    const D3 w =
        kelvra_pbr::render::cpu_reference::normalize(reference::xyz(times(local, reference::d4(n, 0.0))));
    if (w.z <= 0.0) continue;
    const D3 p = reference::xyz(times(local, reference::d4(n * -0.5, 1.0)));
    fog.far_planes.at(filled++) =
        vecmath::Vec4(static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z),
                      static_cast<float>(-kelvra_pbr::render::cpu_reference::dot(p, w)));
  }
  EXPECT_EQ(filled, 3U) << "a turned box shows three back faces";
  fog.bounding_radius = static_cast<float>(
      kelvra_pbr::render::cpu_reference::length(reference::xyz(times(local, D4{0.5, 0.5, 0.5, 0.0}))));

  fog.fog_color = vecmath::Vec3(1.0F, 0.9F, 0.8F);
  fog.light_tint = vecmath::Vec3(1.0F, 1.0F, 0.85F);
  fog.ambient_color = vecmath::Vec3(0.1F, 0.15F, 0.25F);
  fog.ambient_intensity = 0.8F;
  fog.step_count = 16;
  fog.absorption = 0.04F;
  fog.scattering = 0.1F;
  fog.density_factor = 1.0F;
  fog.density_texture_offset = vecmath::Vec3(0.25F, 0.0F, 0.0F);
  fog.scattering_asymmetry = 0.4F;
  fog.light_intensity = 1.5F;
  return fog;
}

// A cascade over world x and y in [-20, 20], depth 0.5 - z / 40.
M4 cascade_clip_from_world() {
  M4 m = scale({0.05, 0.05, -0.025});
  m[3] = {0.0, 0.0, 0.5, 1.0};
  return m;
}

enum class Directional : std::uint8_t {
  None,
  // A lit light without the volumetric bit.
  NotVolumetric,
  Lit,
  Shadowed,
  // Blocked in the first cascade (up to 4 units from the camera), lit in the second.
  NearShadowed,
  // Every cascade the light may have, the last ending 4 units from the camera; the last one's
  // layer is lit, so a step beyond it that took a cascade would be lit.
  AllCascadesNear,
};

struct Case {
  const char* name;
  Directional directional = Directional::Lit;
  float density_factor = 1.0F;
  bool density_texture = false;
  bool point_light = false;
  // The point light casts shadows, its cube map blocked on the face looking away from the camera.
  bool point_shadows = false;
  // A spot light with a shadow map blocked on its left half.
  bool spot_light = false;
  // The spot light shines level in world z (a direction z of exactly 0), from the camera's left.
  bool level_spot_light = false;
  bool multisampled = false;
  // A surface at view depth `surface_depth` over the left half (all of a multisampled target),
  // inside the box; else the cleared depth.
  bool surface = false;
  double surface_depth = 3.0;
  // The camera outside the volume: the cube hull.
  bool exterior = false;
  float jitter = 0.0F;
  std::uint32_t frame_count = 0;
};

reference::Scene scene_of(const Case& c) {
  reference::Scene s;
  s.width = SIZE;
  s.height = SIZE;
  s.view = reference::ViewMatrices(world_from_view(), clip_from_view());
  s.exposure = 0.5;
  s.frame_count = c.frame_count;
  s.fog = record_of(c.exterior);
  s.fog.density_factor = c.density_factor;
  s.fog.jitter_strength = c.jitter;
  s.hull_depth = 1.0;
  if (c.exterior) {
    // The cube's front face where the ray through the pixel's centre meets the box.
    const M4 local_from_view = kelvra_pbr::render::cpu_reference::inverse(view_from_local(true));
    for (std::uint32_t y = 0; y < SIZE; ++y) {
      for (std::uint32_t x = 0; x < SIZE; ++x) {
        const D3 ndc{(x + 0.5) / SIZE * 2.0 - 1.0, 1.0 - (y + 0.5) / SIZE * 2.0, 1.0};
        const D4 h =
            times(kelvra_pbr::render::cpu_reference::inverse(clip_from_view()), reference::d4(ndc, 1.0));
        const D3 direction = reference::xyz(h) * (1.0 / h[3]);
        const D3 o = reference::xyz(times(local_from_view, D4{0.0, 0.0, 0.0, 1.0}));
        const D3 d = reference::xyz(times(local_from_view, reference::d4(direction, 0.0)));
        double t_near = -1e30;
        double t_far = 1e30;
        for (const auto [oi, di] : {std::array<double, 2>{o.x, d.x}, {o.y, d.y}, {o.z, d.z}}) {
          const double a = (-0.5 - oi) / di;
          const double b = (0.5 - oi) / di;
          t_near = std::max(t_near, std::min(a, b));
          t_far = std::min(t_far, std::max(a, b));
        }
        double depth = std::nan("");
        if (t_near <= t_far && t_near > 0.0) {
          const D4 clip = times(clip_from_view(), reference::d4(direction * t_near, 1.0));
          depth = clip[2] / clip[3];
        }
        s.hull_depths.push_back(depth);
      }
    }
  }
  s.depth.assign(std::size_t{SIZE} * SIZE, 0.0F);
  if (c.surface) {
    for (std::uint32_t y = 0; y < SIZE; ++y)
      for (std::uint32_t x = 0; x < SIZE; ++x)
        if (c.multisampled || x < SIZE / 2)
          s.depth[y * SIZE + x] = static_cast<float>(NEAR / c.surface_depth);
  }
  if (c.directional != Directional::None) {
    reference::DirectionalLight light;
    light.volumetric = c.directional != Directional::NotVolumetric;
    light.color = {30.0, 26.0, 20.0};
    light.direction_to_light =
        kelvra_pbr::render::cpu_reference::f32(kelvra_pbr::render::cpu_reference::normalize({0.3, 1.0, 0.2}));
    light.shadow_depth_bias = 0.02;
    const M4 cascade = kelvra_pbr::render::cpu_reference::f32(cascade_clip_from_world());
    if (c.directional == Directional::AllCascadesNear) {
      for (std::uint32_t i = 1; i <= kelvra_pbr::render::mesh_view_types::MAX_CASCADES_PER_LIGHT; ++i)
        light.cascades.push_back({cascade, static_cast<double>(i)});
    } else {
      light.cascades.push_back({cascade, c.directional == Directional::NearShadowed ? 4.0 : 1000.0});
      if (c.directional == Directional::NearShadowed) light.cascades.push_back({cascade, 1000.0});
    }
    light.depth_texture_base_index =
        c.directional == Directional::Lit || c.directional == Directional::NotVolumetric ? 0 : 1;
    s.directional.push_back(light);
  }
  if (c.point_light) {
    reference::ClusteredLight light;
    light.position = s.view.world_position + D3{1.5, -1.0, -2.0};
    light.color = {6.0, 8.0, 10.0};
    light.inverse_range_squared = 1.0 / (20.0 * 20.0);
    light.shadows = c.point_shadows;
    light.shadow_depth_bias = 0.02;
    s.clustered.push_back(light);
    // Blocked on the face looking away from the camera: world -z, the maps' +z.
    s.point_shadow_faces[4] = 1.0;
  }
  if (c.spot_light) {
    reference::ClusteredLight light;
    light.spot = true;
    light.shadows = true;
    light.position = s.view.world_position + (c.level_spot_light ? D3{-6.0, 1.5, -4.3} : D3{-1.0, 1.0, 0.5});
    light.color = {12.0, 10.0, 8.0};
    light.inverse_range_squared = 1.0 / (30.0 * 30.0);
    light.shadow_depth_bias = 0.02;
    // Shining away from the camera and down, a cone of 50 degrees either side.
    light.direction = kelvra_pbr::render::cpu_reference::f32(kelvra_pbr::render::cpu_reference::normalize(
        c.level_spot_light ? D3{3.5, -1.5, 0.0}
                           : reference::xyz(times(world_from_view(), D4{0.3, -0.6, -1.0, 0.0}))));
    light.tan_angle = kelvra_pbr::render::cpu_reference::f32(std::tan(0.87));
    light.cone_scale = 4.0;
    light.cone_offset = -2.0;
    s.clustered.push_back(light);
    s.spot_light_shadowmap_offset = HALF_BLOCKED_LAYER - static_cast<std::int32_t>(s.clustered.size() - 1);
  }
  s.shadow_map_size = MAP_SIZE;
  s.shadow_texels = shadow_texels();
  s.density_texture = c.density_texture;
  s.density_texel = HALF_DENSITY / 255.0;
  return s;
}

// ---- The GPU side --------------------------------------------------------------------------------

std::vector<kelvra_pbr::render::shader_testing::Library> fog_libraries() {
  std::vector<kelvra_pbr::render::shader_testing::Library> out =
      kelvra_pbr::render::shader_testing::pbr_libraries();
  out.push_back(
      {kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  return out;
}

std::optional<ir::Module> compose(const Case& c) {
  std::vector<std::string> defs{"SHADOW_FILTER_METHOD_HARDWARE_2X2"};
  if (c.multisampled) defs.emplace_back("MULTISAMPLED");
  if (c.density_texture) defs.emplace_back("DENSITY_TEXTURE");
  const std::vector<kelvra_pbr::render::shader_testing::Library> libraries = fog_libraries();
  return kelvra_pbr::render::shader_testing::compose_checked(
      libraries, volumetric_fog_shader_source(),
      kelvra_pbr::render::shader_testing::defs_of(defs, kelvra_pbr::render::shader_testing::UNIFORM_FORM),
      c.name, kelvra_pbr::render::shader_testing::library_defs());
}

std::vector<std::uint8_t> view_bytes(const Layout& layout, const reference::Scene& s) {
  std::vector<std::uint8_t> bytes(layout.size("View"));
  put_matrix(bytes, layout.at("View", "clip_from_world"), s.view.clip_from_world);
  put_matrix(bytes, layout.at("View", "unjittered_clip_from_world"), s.view.clip_from_world);
  put_matrix(bytes, layout.at("View", "world_from_clip"), s.view.world_from_clip);
  put_matrix(bytes, layout.at("View", "world_from_view"), s.view.world_from_view);
  put_matrix(bytes, layout.at("View", "view_from_world"), s.view.view_from_world);
  put_matrix(bytes, layout.at("View", "clip_from_view"), s.view.clip_from_view);
  put_matrix(bytes, layout.at("View", "view_from_clip"), s.view.view_from_clip);
  put(bytes, layout.at("View", "world_position"), vec3(s.view.world_position));
  put(bytes, layout.at("View", "exposure"), static_cast<float>(s.exposure));
  put(bytes, layout.at("View", "viewport"), std::array<float, 4>{0.0F, 0.0F, SIZE, SIZE});
  return bytes;
}

std::vector<std::uint8_t> lights_bytes(const Layout& layout, const reference::Scene& s) {
  std::vector<std::uint8_t> bytes(layout.size("Lights"));
  const std::uint32_t stride = layout.stride("Lights", "directional_lights");
  const std::uint32_t cascade_stride = layout.stride("DirectionalLight", "cascades");
  for (std::uint32_t l = 0; l < s.directional.size(); ++l) {
    const reference::DirectionalLight& light = s.directional[l];
    const std::uint32_t at = layout.at("Lights", "directional_lights") + l * stride;
    for (std::uint32_t c = 0; c < light.cascades.size(); ++c) {
      const std::uint32_t cascade = at + layout.at("DirectionalLight", "cascades") + c * cascade_stride;
      put_matrix(bytes, cascade + layout.at("DirectionalCascade", "clip_from_world"),
                 light.cascades[c].clip_from_world);
      put(bytes, cascade + layout.at("DirectionalCascade", "far_bound"),
          static_cast<float>(light.cascades[c].far_bound));
    }
    put(bytes, at + layout.at("DirectionalLight", "color"),
        kelvra_pbr::render::cpu_reference::vec4(light.color, 1.0));
    put(bytes, at + layout.at("DirectionalLight", "direction_to_light"), vec3(light.direction_to_light));
    put(bytes, at + layout.at("DirectionalLight", "flags"), std::uint32_t{light.volumetric ? 2U | 1U : 1U});
    put(bytes, at + layout.at("DirectionalLight", "shadow_depth_bias"),
        static_cast<float>(light.shadow_depth_bias));
    put(bytes, at + layout.at("DirectionalLight", "num_cascades"),
        static_cast<std::uint32_t>(light.cascades.size()));
    put(bytes, at + layout.at("DirectionalLight", "depth_texture_base_index"),
        light.depth_texture_base_index);
  }
  put(bytes, layout.at("Lights", "n_directional_lights"), static_cast<std::uint32_t>(s.directional.size()));
  // One cluster holds every clustered light.
  put(bytes, layout.at("Lights", "cluster_dimensions"), std::array<std::uint32_t, 4>{1, 1, 1, 1});
  put(bytes, layout.at("Lights", "spot_light_shadowmap_offset"), s.spot_light_shadowmap_offset);
  return bytes;
}

std::vector<std::uint8_t> objects_bytes(const Layout& layout, const reference::Scene& s) {
  const std::uint32_t size = layout.size("ClusterableObject");
  std::vector<std::uint8_t> bytes(layout.size("ClusterableObjects"));
  for (std::uint32_t i = 0; i < s.clustered.size(); ++i) {
    const reference::ClusteredLight& light = s.clustered[i];
    const std::uint32_t at = i * size;
    put(bytes, at + layout.at("ClusterableObject", "color_inverse_square_range"),
        kelvra_pbr::render::cpu_reference::vec4(light.color, light.inverse_range_squared));
    put(bytes, at + layout.at("ClusterableObject", "position_radius"),
        kelvra_pbr::render::cpu_reference::vec4(light.position, 0.1));
    std::uint32_t flags = light.volumetric ? 4U : 0U;
    if (light.shadows) flags |= 1U;
    if (!light.spot) {
      // The cube faces' projection with a near plane of 0.1: depth 0.1 / the major axis distance.
      put(bytes, at + layout.at("ClusterableObject", "light_custom_data"),
          kelvra_pbr::render::cpu_reference::vec4(0.0, -1.0, 0.1, 0.0));
    } else {
      if (light.direction.y < 0.0) flags |= 2U;
      put(bytes, at + layout.at("ClusterableObject", "light_custom_data"),
          kelvra_pbr::render::cpu_reference::vec4(light.direction.x, light.direction.z, light.cone_scale,
                                                  light.cone_offset));
      put(bytes, at + layout.at("ClusterableObject", "spot_light_tan_angle"),
          static_cast<float>(light.tan_angle));
    }
    put(bytes, at + layout.at("ClusterableObject", "flags"), flags);
    put(bytes, at + layout.at("ClusterableObject", "shadow_depth_bias"),
        static_cast<float>(light.shadow_depth_bias));
  }
  return bytes;
}

// The cluster's word: offset 0, then the point lights, then the spot lights.
std::vector<std::uint8_t> offsets_bytes(const Layout& layout, const reference::Scene& s) {
  std::vector<std::uint8_t> bytes(layout.size("ClusterOffsetsAndCounts"));
  const auto spots = static_cast<std::uint32_t>(std::count_if(
      s.clustered.begin(), s.clustered.end(), [](const reference::ClusteredLight& l) { return l.spot; }));
  const auto points = static_cast<std::uint32_t>(s.clustered.size()) - spots;
  put(bytes, 0, (points << 9U) | spots);
  return bytes;
}

// The index list names object i at position i.
std::vector<std::uint8_t> ids_bytes(const Layout& layout, const reference::Scene& s) {
  std::vector<std::uint8_t> bytes(layout.size("ClusterLightIndexLists"));
  for (std::uint32_t i = 0; i < s.clustered.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The plane hull: the square from -1 to 1 at z = 0, facing +z, counter-clockwise.
std::vector<float> plane_hull() { return {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0}; }

// The cube hull: the unit cube around the origin, every face counter-clockwise from outside.
std::vector<float> cube_hull() {
  std::vector<float> out;
  // Per face its normal n and tangents u, v with u x v = n.
  const std::array<std::array<D3, 3>, 6> faces{{{D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}},
                                                {D3{-1, 0, 0}, D3{0, 0, 1}, D3{0, 1, 0}},
                                                {D3{0, 1, 0}, D3{0, 0, 1}, D3{1, 0, 0}},
                                                {D3{0, -1, 0}, D3{1, 0, 0}, D3{0, 0, 1}},
                                                {D3{0, 0, 1}, D3{1, 0, 0}, D3{0, 1, 0}},
                                                {D3{0, 0, -1}, D3{0, 1, 0}, D3{1, 0, 0}}}};
  for (const auto& [n, u, v] : faces) {
    for (const auto [a, b] : {std::array<double, 2>{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}}) {
      const D3 p = (n + u * a + v * b) * 0.5;
      out.insert(out.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
  }
  return out;
}

struct FogGpu {
  gpu::Device device;
  gpu::Queue queue;

  [[nodiscard]] gpu::Buffer uniform(std::span<const std::uint8_t> bytes) const {
    return device.create_buffer_init({"test uniform", bytes, gpu::BufferUsages::UNIFORM});
  }

  [[nodiscard]] gpu::Texture texture(const gpu::TextureDescriptor& descriptor,
                                     std::span<const std::uint8_t> data) const {
    return device.create_texture_with_data(queue, descriptor, gpu::TextureDataOrder::LayerMajor, data);
  }

  // The scene's depth: uploaded, or for a multisampled texture cleared to its first texel.
  [[nodiscard]] gpu::Texture depth(const reference::Scene& s, bool multisampled) const {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "scene depth";
    descriptor.size = {SIZE, SIZE, 1};
    descriptor.format = gpu::TextureFormat::Depth32Float;
    if (!multisampled) {
      descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
      return texture(descriptor, bytes_of(s.depth));
    }
    descriptor.sample_count = 4;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
    const gpu::Texture made = device.create_texture(descriptor);
    gpu::RenderPassDescriptor pass;
    pass.label = "scene depth";
    pass.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
        made.create_view({}),
        gpu::Operations<float>{gpu::LoadOp<float>::clear(s.depth[0]), gpu::StoreOp::Store}, std::nullopt};
    const gpu::CommandEncoder encoder = device.create_command_encoder({"scene depth"});
    encoder.begin_render_pass(pass).end();
    queue.submit(encoder.finish());
    return made;
  }

  // Draws the hull with the fog shader over BEHIND and answers the target's texels.
  [[nodiscard]] std::vector<std::uint8_t> draw(const ir::Module& module, const Layout& layout,
                                               const reference::Scene& s, const Case& c) const {
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    const gpu::ShaderStages both = gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT;
    const auto entry = [&](std::uint32_t binding, gpu::BindingType type) {
      return gpu::BindGroupLayoutEntry{binding, both, type, std::nullopt};
    };
    const gpu::BindingType comparison =
        gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Comparison);

    // Group 0: the parts of the mesh view bind group the shader reads.
    const gpu::BindGroupLayout view_layout = device.create_bind_group_layout(
        {"view",
         {entry(0, gpu::BindingType::uniform_buffer()), entry(1, gpu::BindingType::uniform_buffer()),
          entry(2, gpu::BindingType::texture(gpu::TextureSampleType::Depth,
                                             gpu::TextureViewDimension::CubeArray)),
          entry(3, comparison),
          entry(5,
                gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2Array)),
          entry(6, comparison), entry(8, gpu::BindingType::uniform_buffer()),
          entry(9, gpu::BindingType::uniform_buffer()), entry(10, gpu::BindingType::uniform_buffer()),
          entry(11, gpu::BindingType::uniform_buffer())}});

    gpu::TextureDescriptor maps;
    maps.label = "shadow maps";
    maps.size = {MAP_SIZE, MAP_SIZE, MAP_LAYERS};
    maps.format = gpu::TextureFormat::Depth32Float;
    maps.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    const gpu::Texture map_texture = texture(maps, bytes_of(s.shadow_texels));
    gpu::TextureViewDescriptor map_view;
    map_view.dimension = gpu::TextureViewDimension::D2Array;
    gpu::TextureDescriptor cubes = maps;
    cubes.label = "point shadow maps";
    cubes.size = {1, 1, 6};
    std::vector<float> faces;
    for (const double depth : s.point_shadow_faces) faces.push_back(static_cast<float>(depth));
    const gpu::Texture cube_texture = texture(cubes, bytes_of(faces));
    gpu::TextureViewDescriptor cube_view;
    cube_view.dimension = gpu::TextureViewDimension::CubeArray;
    gpu::SamplerDescriptor compare;
    compare.mag_filter = gpu::FilterMode::Linear;
    compare.min_filter = gpu::FilterMode::Linear;
    // Reversed depth: lit where the reference is at least the stored depth.
    compare.compare = gpu::CompareFunction::GreaterEqual;
    const gpu::Sampler compare_sampler = device.create_sampler(compare);

    std::vector<std::uint8_t> globals(layout.size("Globals"));
    put(globals, layout.at("Globals", "frame_count"), s.frame_count);
    const gpu::Buffer view = uniform(view_bytes(layout, s));
    const gpu::Buffer lights = uniform(lights_bytes(layout, s));
    const gpu::Buffer objects = uniform(objects_bytes(layout, s));
    const gpu::Buffer ids = uniform(ids_bytes(layout, s));
    const gpu::Buffer offsets = uniform(offsets_bytes(layout, s));
    const gpu::Buffer globals_buffer = uniform(globals);
    const auto whole = [](const gpu::Buffer& buffer) { return gpu::BufferBinding{buffer, 0, std::nullopt}; };
    const gpu::BindGroup view_group = device.create_bind_group({"view",
                                                                view_layout,
                                                                {{0, whole(view)},
                                                                 {1, whole(lights)},
                                                                 {2, cube_texture.create_view(cube_view)},
                                                                 {3, compare_sampler},
                                                                 {5, map_texture.create_view(map_view)},
                                                                 {6, compare_sampler},
                                                                 {8, whole(objects)},
                                                                 {9, whole(ids)},
                                                                 {10, whole(offsets)},
                                                                 {11, whole(globals_buffer)}}});

    // Group 1: the record at its dynamic offset, the depth texture and the density texture.
    std::vector<gpu::BindGroupLayoutEntry> fog_entries{
        entry(0, gpu::BindingType::uniform_buffer(true, VOLUMETRIC_FOG_UNIFORM_SIZE)),
        entry(1, gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2,
                                           c.multisampled))};
    std::vector<std::uint8_t> record(RECORD_OFFSET + VOLUMETRIC_FOG_UNIFORM_SIZE);
    platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(
        s.fog, record.data() + RECORD_OFFSET);
    const gpu::Buffer record_buffer = uniform(record);
    const gpu::Texture depth_texture = depth(s, c.multisampled);
    std::vector<gpu::BindGroupEntry> fog_group_entries{
        {0, gpu::BufferBinding{record_buffer, 0, VOLUMETRIC_FOG_UNIFORM_SIZE}},
        {1, depth_texture.create_view({})}};
    std::optional<gpu::Texture> density;
    if (c.density_texture) {
      fog_entries.push_back(
          entry(2, gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3)));
      fog_entries.push_back(entry(3, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering)));
      gpu::TextureDescriptor descriptor;
      descriptor.label = "density";
      descriptor.size = {4, 4, 4};
      descriptor.dimension = gpu::TextureDimension::D3;
      descriptor.format = gpu::TextureFormat::Rgba8Unorm;
      descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
      std::vector<std::uint8_t> texels(64 * 4, 0);
      for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = HALF_DENSITY;
      density = texture(descriptor, texels);
      gpu::SamplerDescriptor linear;
      linear.mag_filter = gpu::FilterMode::Linear;
      linear.min_filter = gpu::FilterMode::Linear;
      fog_group_entries.push_back({2, density->create_view({})});
      fog_group_entries.push_back({3, device.create_sampler(linear)});
    }
    const gpu::BindGroupLayout fog_layout = device.create_bind_group_layout({"volumetric fog", fog_entries});
    const gpu::BindGroup fog_group =
        device.create_bind_group({"volumetric fog", fog_layout, fog_group_entries});

    // The pass's pipeline: the plane's positions, back faces culled, the fog's blend.
    const auto shader = device.create_shader_module(
        {c.name, gpu::ShaderSource::from_ir(std::make_shared<const ir::Module>(module))});
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = c.name;
    descriptor.layout = device.create_pipeline_layout({c.name, {view_layout, fog_layout}, {}});
    descriptor.vertex.module = shader;
    descriptor.vertex.buffers.push_back(
        gpu::VertexBufferLayout{12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}});
    descriptor.primitive.cull_mode = gpu::Face::Back;
    const gpu::BlendState blend{
        {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
        {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
    descriptor.fragment = gpu::FragmentState{
        shader,
        std::nullopt,
        {},
        {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::ALL}}};
    const gpu::RenderPipeline pipeline = device.create_render_pipeline(descriptor);

    const std::vector<float> hull = c.exterior ? cube_hull() : plane_hull();
    const gpu::Buffer vertices =
        device.create_buffer_init({"hull", bytes_of(hull), gpu::BufferUsages::VERTEX});

    gpu::TextureDescriptor target_descriptor;
    target_descriptor.label = "fog target";
    target_descriptor.size = {SIZE, SIZE, 1};
    target_descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    target_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
    const gpu::Texture target = device.create_texture(target_descriptor);
    gpu::RenderPassDescriptor pass_descriptor;
    pass_descriptor.label = "volumetric lighting pass";
    const gpu::Color behind{BEHIND[0] / 255.0, BEHIND[1] / 255.0, BEHIND[2] / 255.0, BEHIND[3] / 255.0};
    pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target.create_view({}), std::nullopt, {gpu::LoadOp<gpu::Color>::clear(behind), gpu::StoreOp::Store}});
    const gpu::CommandEncoder encoder = device.create_command_encoder({c.name});
    {
      gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
      pass.set_vertex_buffer(0, vertices);
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, view_group, {});
      const std::array<std::uint32_t, 1> offset{RECORD_OFFSET};
      pass.set_bind_group(1, fog_group, offset);
      pass.draw(0, static_cast<std::uint32_t>(hull.size() / 3));
      pass.end();
    }
    queue.submit(encoder.finish());
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) ADD_FAILURE() << c.name << ": " << error->message;
    }
    auto texels = platform::testing::read_texels(device, queue, target, 4);
    EXPECT_TRUE(texels.has_value()) << c.name;
    return texels.value_or(std::vector<std::uint8_t>(std::size_t{SIZE} * SIZE * 4));
  }
};

std::optional<FogGpu> software_gpu() {
  auto made = platform::testing::vulkan_device();
  if (!made) return std::nullopt;
  return FogGpu{std::move(made->first), std::move(made->second)};
}

// The expected texel: the fragment blended over BEHIND, as 8-bit unorm.
std::array<int, 4> expected_texel(const reference::Scene& s, std::uint32_t x, std::uint32_t y) {
  if (!s.hull_depths.empty() && std::isnan(s.hull_depths[y * SIZE + x])) {
    return {BEHIND[0], BEHIND[1], BEHIND[2], BEHIND[3]};
  }
  const D4 behind{BEHIND[0] / 255.0, BEHIND[1] / 255.0, BEHIND[2] / 255.0, BEHIND[3] / 255.0};
  const D4 out = reference::blend(reference::fragment(s, x, y).color, behind);
  std::array<int, 4> texel{};
  for (int i = 0; i < 4; ++i) texel[i] = static_cast<int>(std::lround(std::clamp(out[i], 0.0, 1.0) * 255.0));
  return texel;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      // Ambient only, alpha 0: no light marches, or one through fog of no density.
      {.name = "no_volumetric_light", .directional = Directional::NotVolumetric},
      {.name = "no_directional_light", .directional = Directional::None},
      {.name = "volumetric_light_in_no_density", .density_factor = 0.0F},
      // In-scattering where the shadow map sees the ray, none where it is blocked; the cascade by
      // distance from the camera.
      {.name = "lit"},
      {.name = "shadowed", .directional = Directional::Shadowed},
      {.name = "blocked_near_lit_far", .directional = Directional::NearShadowed},
      // Beyond the last of all the light's cascades no shadow map sees the ray: unlit.
      {.name = "beyond_every_cascade", .directional = Directional::AllCascadesNear},
      // The density texture scales the directional march only; the point light's march sets alpha.
      {.name = "half_density_texture", .density_texture = true},
      {.name = "half_density_texture_with_point_light", .density_texture = true, .point_light = true},
      // The jitter moves every step's position by the pixel's and frame's noise.
      {.name = "point_light_jittered", .point_light = true, .jitter = 1.0F, .frame_count = 7},
      {.name = "point_light_shadowed_beyond",
       .directional = Directional::None,
       .point_light = true,
       .point_shadows = true},
      // The spot light's shadow map is looked up in the shadow view the CPU side builds.
      {.name = "spot_light_half_shadowed", .directional = Directional::None, .spot_light = true},
      // A back direction of z -0 takes the basis of negative z, as the CPU side's copied sign does.
      {.name = "level_spot_light_half_shadowed",
       .directional = Directional::None,
       .spot_light = true,
       .level_spot_light = true},
      // An opaque surface before the box's far side ends the ray.
      {.name = "surface_on_the_left", .surface = true},
      {.name = "multisampled_surface", .multisampled = true, .surface = true},
      {.name = "multisampled_cleared", .multisampled = true},
      // From outside: the cube's front faces start the ray; pixels beside it keep their colour.
      {.name = "outside_the_box", .exterior = true},
      {.name = "outside_the_box_with_a_surface", .surface = true, .surface_depth = 6.5, .exterior = true},
      // A wall before the box hides it: the colour behind stays as it is.
      {.name = "outside_the_box_behind_a_surface", .surface = true, .surface_depth = 2.0, .exterior = true},
  };
  return all;
}

// The reference itself gives the closed forms of the plainest cases.
TEST(VolumetricFogShaderReference, AmbientOnlyCasesAreTheTransmittedAmbientWithoutAlpha) {
  for (const char* name : {"no_volumetric_light", "no_directional_light", "volumetric_light_in_no_density"}) {
    SCOPED_TRACE(name);
    const Case& c = *std::find_if(cases().begin(), cases().end(),
                                  [&](const Case& k) { return std::string(k.name) == name; });
    const reference::Scene s = scene_of(c);
    for (const auto [x, y] : {std::array<std::uint32_t, 2>{0, 0}, {5, 3}, {7, 7}}) {
      const reference::Fragment f = reference::fragment(s, x, y);
      const double extinction = double{s.fog.absorption} + s.fog.scattering;
      const double ambient = std::exp(-f.ray_length * extinction) * s.fog.ambient_intensity;
      EXPECT_NEAR(f.color[0], ambient * s.fog.ambient_color.x, 1e-9);
      EXPECT_NEAR(f.color[2], ambient * s.fog.ambient_color.z, 1e-9);
      EXPECT_EQ(f.color[3], 0.0);
      EXPECT_GT(f.ray_length, 3.0) << "the ray crosses the box to its far side";
    }
  }
}

// The surface shortens the rays it stands in; the cube covers only part of the target.
TEST(VolumetricFogShaderReference, SurfaceAndCubeCasesShowWhatTheyAreNamedFor) {
  const auto find = [](const char* name) {
    return scene_of(*std::find_if(cases().begin(), cases().end(),
                                  [&](const Case& k) { return std::string(k.name) == name; }));
  };
  const reference::Scene surface = find("surface_on_the_left");
  EXPECT_LT(reference::fragment(surface, 1, 4).ray_length + 1.0,
            reference::fragment(surface, 6, 4).ray_length);
  for (const char* name : {"outside_the_box", "outside_the_box_with_a_surface"}) {
    const reference::Scene s = find(name);
    const auto uncovered =
        std::count_if(s.hull_depths.begin(), s.hull_depths.end(), [](double d) { return std::isnan(d); });
    EXPECT_GT(uncovered, 0) << name;
    EXPECT_LT(uncovered, 40) << name;
  }
  const reference::Scene outside_surface = find("outside_the_box_with_a_surface");
  EXPECT_LT(reference::fragment(outside_surface, 2, 4).ray_length + 0.5,
            reference::fragment(outside_surface, 5, 4).ray_length);
  const reference::Scene hidden = find("outside_the_box_behind_a_surface");
  for (std::uint32_t x = 0; x < SIZE / 2; ++x) {
    if (std::isnan(hidden.hull_depths[4 * SIZE + x])) continue;
    EXPECT_EQ(reference::fragment(hidden, x, 4).color, (D4{0.0, 0.0, 0.0, 0.0})) << x;
  }
  int seen = 0;
  for (std::uint32_t x = SIZE / 2; x < SIZE; ++x)
    if (!std::isnan(hidden.hull_depths[4 * SIZE + x]) && reference::fragment(hidden, x, 4).ray_length > 0.5)
      ++seen;
  EXPECT_GT(seen, 0) << "the right half still sees the box";
}

TEST(VolumetricFogShaderGpu, AgreesWithTheCpuEvaluationOverKnownColourAndDepth) {
  const auto g = software_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto module = compose(c);
    ASSERT_TRUE(module.has_value());
    const Layout layout{&*module};
    const reference::Scene s = scene_of(c);
    const std::vector<std::uint8_t> texels = g->draw(*module, layout, s, c);
    for (std::uint32_t y = 0; y < SIZE; ++y) {
      for (std::uint32_t x = 0; x < SIZE; ++x) {
        const std::array<int, 4> want = expected_texel(s, x, y);
        for (int i = 0; i < 4; ++i) {
          const int got = texels[(std::size_t{y} * SIZE + x) * 4 + static_cast<std::size_t>(i)];
          EXPECT_LE(std::abs(got - want[static_cast<std::size_t>(i)]), 2)
              << "texel " << x << ", " << y << " channel " << i << ": " << got << " for "
              << want[static_cast<std::size_t>(i)];
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog::shader_gpu_test
