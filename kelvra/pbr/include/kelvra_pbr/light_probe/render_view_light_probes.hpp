#pragma once

// The light probes of one kind a view sees, module kelvra_pbr::light_probe.
//
// - `LightProbeComponent<C>`: what the render side needs of a probe kind C (environment maps,
//   irradiance volumes): the key of a probe's textures, the per-view data of the kind, and how both
//   are read off the component once its images are prepared GPU images.
// - `RenderLightProbe`: one probe as the shaders read it (64 bytes, see `LightProbesUniform`).
// - `RenderViewLightProbes<C>`: render-world component of a view, rebuilt every frame by
//   `gather_light_probes<C>` (kelvra_pbr/light_probe/light_probe.hpp): the view's probes of kind C,
//   nearest first, at most `MAX_VIEW_REFLECTION_PROBES`, and the distinct texture keys they use in
//   binding-slot order. It exists on a view only while it holds a key. It also names the main
//   entity of each record, so that a view's cluster lists can refer to its probes by their
//   positions in `probes`.

#include <kelvra_asset/id.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include <platform/base/hash.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvra_pbr::light_probe {

// The most probes of one kind a view keeps per frame; also the length of both probe arrays of a
// view's `LightProbesUniform` and of the probe texture binding arrays.
inline constexpr std::uint32_t MAX_VIEW_REFLECTION_PROBES = 8;

using PreparedImages = kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>;
using ImageId = kelvra_asset::AssetId<kelvra_image::Image>;

// The texture key of a reflection probe: its diffuse and specular cube maps. Two probes share a
// binding slot only when both images are the same.
struct EnvironmentMapIds {
  ImageId diffuse;
  ImageId specular;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    // Order matters: the diffuse id is hashed on its own first.
    return platform::base::hash_combine(platform::base::hash_u64(diffuse.fixed_hash()), specular.fixed_hash());
  }
  friend constexpr bool operator==(const EnvironmentMapIds&, const EnvironmentMapIds&) noexcept = default;
};

// A view's own environment map as the shaders read it; the default stands for "none".
struct ViewEnvironmentMapInfo {
  // Binding slot of the view's map, -1 without one.
  std::int32_t cubemap_index = -1;
  // The specular map's mip-level count minus 1.
  std::uint32_t smallest_specular_mip_level = 0;
  float intensity = 1.0F;
  bool affects_lightmapped_mesh_diffuse = true;

  friend constexpr bool operator==(const ViewEnvironmentMapInfo&, const ViewEnvironmentMapInfo&) noexcept = default;
};

// The per-view data of a kind that has none.
struct NoViewInfo {
  friend constexpr bool operator==(NoViewInfo, NoViewInfo) noexcept = default;
};

// One probe as the shaders read it.
struct RenderLightProbe {
  // Rows of the world-to-probe matrix: row i is row i of the inverse 3x3 matrix followed by
  // component i of the inverse translation.
  std::array<vecmath::Vec4, 3> light_from_world_transposed{};
  // Binding slot of the probe's textures in its view's list of the kind.
  std::int32_t cubemap_index = 0;
  float intensity = 0.0F;
  // 1 when the probe lights lightmapped meshes' diffuse term, else 0.
  std::uint32_t affects_lightmapped_mesh_diffuse = 0;

  friend bool operator==(const RenderLightProbe&, const RenderLightProbe&) = default;
};

template <class C>
struct RenderViewLightProbes;

// What the render side needs of the probe kind C. Specialised for `EnvironmentMapLight` and
// `IrradianceVolume`; each specialisation gives
//   using AssetKey = ...;   hashable, comparable, copyable key of one probe's textures;
//   using ViewInfo = ...;   per-view data of the kind, with a default;
//   static std::optional<AssetKey> id(const C&, const PreparedImages&);   none until every texture
//                                                                          is a prepared GPU image;
//   static float intensity(const C&);
//   static bool affects_lightmapped_mesh_diffuse(const C&);
//   static RenderViewLightProbes<C> create_render_view_light_probes(const C* view_component,
//                                                                   const PreparedImages&);
template <class C>
struct LightProbeComponent;

template <>
struct LightProbeComponent<kelvra_light::EnvironmentMapLight> {
  using AssetKey = EnvironmentMapIds;
  using ViewInfo = ViewEnvironmentMapInfo;

  [[nodiscard]] static std::optional<AssetKey> id(const kelvra_light::EnvironmentMapLight& light,
                                                  const PreparedImages& images);
  [[nodiscard]] static float intensity(const kelvra_light::EnvironmentMapLight& light) noexcept {
    return light.intensity;
  }
  [[nodiscard]] static bool affects_lightmapped_mesh_diffuse(const kelvra_light::EnvironmentMapLight& light) noexcept {
    return light.affects_lightmapped_mesh_diffuse;
  }
  // Empty, but for a camera map whose two images are prepared: that map takes slot 0 and fills
  // the view info.
  [[nodiscard]] static RenderViewLightProbes<kelvra_light::EnvironmentMapLight> create_render_view_light_probes(
      const kelvra_light::EnvironmentMapLight* view_component, const PreparedImages& images);
};

template <>
struct LightProbeComponent<kelvra_light::IrradianceVolume> {
  using AssetKey = ImageId;
  using ViewInfo = NoViewInfo;

  [[nodiscard]] static std::optional<AssetKey> id(const kelvra_light::IrradianceVolume& volume,
                                                  const PreparedImages& images);
  [[nodiscard]] static float intensity(const kelvra_light::IrradianceVolume& volume) noexcept {
    return volume.intensity;
  }
  [[nodiscard]] static bool affects_lightmapped_mesh_diffuse(const kelvra_light::IrradianceVolume& volume) noexcept {
    return volume.affects_lightmapped_meshes;
  }
  // Always empty: a camera's own volume lights nothing.
  [[nodiscard]] static RenderViewLightProbes<kelvra_light::IrradianceVolume> create_render_view_light_probes(
      const kelvra_light::IrradianceVolume* view_component, const PreparedImages& images);
};

// One gathered probe of kind C.
template <class C>
struct LightProbeInfo {
  kelvra_render::sync_world::MainEntity main_entity{};
  vecmath::Affine3A world_transform = vecmath::Affine3A::IDENTITY;
  // The three rows of the inverse of `world_transform`, each with its inverse translation term.
  std::array<vecmath::Vec4, 3> light_from_world{};
  float intensity = 0.0F;
  bool affects_lightmapped_mesh_diffuse = true;
  typename LightProbeComponent<C>::AssetKey asset_key{};
};

// The three rows of the world-to-probe matrix of `world_transform` (its inverse).
[[nodiscard]] std::array<vecmath::Vec4, 3> light_from_world_rows(const vecmath::Affine3A& world_transform) noexcept;

// The probe of kind C with transform `world_transform` and component `component`; none while one
// of its textures is not a prepared GPU image.
template <class C>
[[nodiscard]] std::optional<LightProbeInfo<C>> light_probe_info(kelvra_render::sync_world::MainEntity entity,
                                                                const vecmath::Affine3A& world_transform,
                                                                const C& component, const PreparedImages& images) {
  using Traits = LightProbeComponent<C>;
  std::optional<typename Traits::AssetKey> key = Traits::id(component, images);
  if (!key) return std::nullopt;
  return LightProbeInfo<C>{entity, world_transform, light_from_world_rows(world_transform),
                           Traits::intensity(component), Traits::affects_lightmapped_mesh_diffuse(component), *key};
}

// Render-world component of a view: its probes of kind C and the textures they bind.
template <class C>
struct RenderViewLightProbes {
  using AssetKey = typename LightProbeComponent<C>::AssetKey;
  using ViewInfo = typename LightProbeComponent<C>::ViewInfo;

  // The keys in binding-slot order: slot i of the kind's binding array shows entry i.
  std::vector<AssetKey> binding_textures;
  // The inverse of `binding_textures`.
  platform::base::HashMap<AssetKey, std::uint32_t> binding_slots;
  // Nearest probe first, at most `MAX_VIEW_REFLECTION_PROBES`.
  std::vector<RenderLightProbe> probes;
  ViewInfo view_info{};
  // The main entity of each record of `probes`, in the same order.
  std::vector<kelvra_render::sync_world::MainEntity> probe_entities;

  // The slot of `key`; a new key is appended and gets the next slot.
  std::uint32_t get_or_insert_cubemap(const AssetKey& key) {
    const auto next = static_cast<std::uint32_t>(binding_textures.size());
    const auto [it, inserted] = binding_slots.try_emplace(key, next);
    if (inserted) binding_textures.push_back(key);
    return it->second;
  }
  [[nodiscard]] bool is_empty() const noexcept { return binding_textures.empty(); }

  // The position in `probes` of the record of probe `entity`; none when the view left it out.
  [[nodiscard]] std::optional<std::uint32_t> probe_index(kelvra_render::sync_world::MainEntity entity) const noexcept {
    for (std::size_t i = 0; i < probe_entities.size(); ++i) {
      if (probe_entities[i] == entity) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  }
};

}  // namespace kelvra_pbr::light_probe
