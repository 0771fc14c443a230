#pragma once

// The key of a mesh pipeline variant and the per-view part of it, module kelvra_pbr::render::mesh.
//
// Every mesh render pipeline variant is named by one 64-bit `MeshPipelineKey`, the OR of three
// parts: the view's (multisampling, HDR, prepasses, tonemapping, projection, shadow filtering and
// the other per-camera features), the mesh's (topology and morph targets, the render mesh's key
// bits) and the material's and instance's (blend mode, discard, lightmaps, previous skin or morph
// data). `check_views_need_specialization` computes the view part once per frame for every view and
// keeps it, with the tick of the run in which it last changed, in `ViewKeyCache` and
// `ViewSpecializationTicks`, so that the material system can tell whether what it specialised for
// a view is stale without recomputing view keys per entity.

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/oit/settings.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <kelvra_render/view/view.hpp>

#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/ssao.hpp"

#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace kelvra_pbr::render::mesh {

// A 64-bit flag set with packed fields. Flags are single bits; a field's values are its constants
// (already shifted into place), read back with the field's mask. Bits 37 to 59 carry nothing.
struct MeshPipelineKey {
  using Bits = std::uint64_t;

  Bits bits = 0;

  // ---- Flags
  static constexpr Bits NONE = 0;
  static constexpr Bits HDR = Bits{1} << 0;
  static constexpr Bits TONEMAP_IN_SHADER = Bits{1} << 1;
  static constexpr Bits DEBAND_DITHER = Bits{1} << 2;
  static constexpr Bits DEPTH_PREPASS = Bits{1} << 3;
  static constexpr Bits NORMAL_PREPASS = Bits{1} << 4;
  static constexpr Bits DEFERRED_PREPASS = Bits{1} << 5;
  static constexpr Bits MOTION_VECTOR_PREPASS = Bits{1} << 6;
  static constexpr Bits MAY_DISCARD = Bits{1} << 7;
  static constexpr Bits ENVIRONMENT_MAP = Bits{1} << 8;
  static constexpr Bits SCREEN_SPACE_AMBIENT_OCCLUSION = Bits{1} << 9;
  static constexpr Bits UNCLIPPED_DEPTH_ORTHO = Bits{1} << 10;
  static constexpr Bits TEMPORAL_JITTER = Bits{1} << 11;
  static constexpr Bits READS_VIEW_TRANSMISSION_TEXTURE = Bits{1} << 12;
  static constexpr Bits LIGHTMAPPED = Bits{1} << 13;
  static constexpr Bits LIGHTMAP_BICUBIC_SAMPLING = Bits{1} << 14;
  static constexpr Bits IRRADIANCE_VOLUME = Bits{1} << 15;
  static constexpr Bits VISIBILITY_RANGE_DITHER = Bits{1} << 16;
  static constexpr Bits SCREEN_SPACE_REFLECTIONS = Bits{1} << 17;
  static constexpr Bits HAS_PREVIOUS_SKIN = Bits{1} << 18;
  static constexpr Bits HAS_PREVIOUS_MORPH = Bits{1} << 19;
  static constexpr Bits OIT_ENABLED = Bits{1} << 20;
  static constexpr Bits DISTANCE_FOG = Bits{1} << 21;
  static constexpr Bits MORPH_TARGETS = Bits{1} << 63;

  // ---- Multisampling: log2 of the sample count.
  static constexpr unsigned MSAA_SHIFT_BITS = 22;
  static constexpr Bits MSAA_MASK_BITS = 0b111;
  static constexpr Bits MSAA_RESERVED_BITS = MSAA_MASK_BITS << MSAA_SHIFT_BITS;

  // ---- Blend mode; 5 to 7 are never produced and specialise as opaque.
  static constexpr unsigned BLEND_SHIFT_BITS = 25;
  static constexpr Bits BLEND_MASK_BITS = 0b111;
  static constexpr Bits BLEND_RESERVED_BITS = BLEND_MASK_BITS << BLEND_SHIFT_BITS;
  static constexpr Bits BLEND_OPAQUE = Bits{0} << BLEND_SHIFT_BITS;
  static constexpr Bits BLEND_PREMULTIPLIED_ALPHA = Bits{1} << BLEND_SHIFT_BITS;
  static constexpr Bits BLEND_MULTIPLY = Bits{2} << BLEND_SHIFT_BITS;
  static constexpr Bits BLEND_ALPHA = Bits{3} << BLEND_SHIFT_BITS;
  static constexpr Bits BLEND_ALPHA_TO_COVERAGE = Bits{4} << BLEND_SHIFT_BITS;

  // ---- Tonemapping method: the `Tonemapping` variant index; meaningful only with TONEMAP_IN_SHADER.
  static constexpr unsigned TONEMAP_METHOD_SHIFT_BITS = 28;
  static constexpr Bits TONEMAP_METHOD_MASK_BITS = 0b111;
  static constexpr Bits TONEMAP_METHOD_RESERVED_BITS = TONEMAP_METHOD_MASK_BITS << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_NONE = Bits{0} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_REINHARD = Bits{1} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_REINHARD_LUMINANCE = Bits{2} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_ACES_FITTED = Bits{3} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_AGX = Bits{4} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM = Bits{5} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_TONY_MC_MAPFACE = Bits{6} << TONEMAP_METHOD_SHIFT_BITS;
  static constexpr Bits TONEMAP_METHOD_BLENDER_FILMIC = Bits{7} << TONEMAP_METHOD_SHIFT_BITS;

  // ---- Shadow filtering: the `ShadowFilteringMethod` variant index; 3 is never produced.
  static constexpr unsigned SHADOW_FILTER_METHOD_SHIFT_BITS = 31;
  static constexpr Bits SHADOW_FILTER_METHOD_MASK_BITS = 0b11;
  static constexpr Bits SHADOW_FILTER_METHOD_RESERVED_BITS = SHADOW_FILTER_METHOD_MASK_BITS
                                                             << SHADOW_FILTER_METHOD_SHIFT_BITS;
  static constexpr Bits SHADOW_FILTER_METHOD_HARDWARE_2X2 = Bits{0} << SHADOW_FILTER_METHOD_SHIFT_BITS;
  static constexpr Bits SHADOW_FILTER_METHOD_GAUSSIAN = Bits{1} << SHADOW_FILTER_METHOD_SHIFT_BITS;
  static constexpr Bits SHADOW_FILTER_METHOD_TEMPORAL = Bits{2} << SHADOW_FILTER_METHOD_SHIFT_BITS;

  // ---- Projection kind; 3 is never produced.
  static constexpr unsigned VIEW_PROJECTION_SHIFT_BITS = 33;
  static constexpr Bits VIEW_PROJECTION_MASK_BITS = 0b11;
  static constexpr Bits VIEW_PROJECTION_RESERVED_BITS = VIEW_PROJECTION_MASK_BITS << VIEW_PROJECTION_SHIFT_BITS;
  static constexpr Bits VIEW_PROJECTION_NONSTANDARD = Bits{0} << VIEW_PROJECTION_SHIFT_BITS;
  static constexpr Bits VIEW_PROJECTION_PERSPECTIVE = Bits{1} << VIEW_PROJECTION_SHIFT_BITS;
  static constexpr Bits VIEW_PROJECTION_ORTHOGRAPHIC = Bits{2} << VIEW_PROJECTION_SHIFT_BITS;

  // ---- Screen-space specular transmission quality: the variant index (4, 8, 16 or 32 blur taps).
  static constexpr unsigned SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS = 35;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_MASK_BITS = 0b11;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_RESERVED_BITS =
      SCREEN_SPACE_SPECULAR_TRANSMISSION_MASK_BITS << SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_LOW = Bits{0}
                                                                 << SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_MEDIUM = Bits{1}
                                                                    << SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_HIGH = Bits{2}
                                                                  << SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;
  static constexpr Bits SCREEN_SPACE_SPECULAR_TRANSMISSION_ULTRA = Bits{3}
                                                                   << SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS;

  // ---- Primitive topology in the GPU layer's order; 5 to 7 read back as a triangle list.
  static constexpr unsigned PRIMITIVE_TOPOLOGY_SHIFT_BITS = 60;
  static constexpr Bits PRIMITIVE_TOPOLOGY_MASK_BITS = 0b111;
  static constexpr Bits PRIMITIVE_TOPOLOGY_RESERVED_BITS = PRIMITIVE_TOPOLOGY_MASK_BITS
                                                           << PRIMITIVE_TOPOLOGY_SHIFT_BITS;

  constexpr MeshPipelineKey() noexcept = default;
  constexpr explicit MeshPipelineKey(Bits value) noexcept : bits(value) {}

  // True when every bit of `flags` is set.
  [[nodiscard]] constexpr bool contains(Bits flags) const noexcept { return (bits & flags) == flags; }
  // True when any bit of `flags` is set.
  [[nodiscard]] constexpr bool intersects(Bits flags) const noexcept { return (bits & flags) != 0; }

  // The raw value of each packed field, shifted down.
  [[nodiscard]] constexpr std::uint32_t msaa_field() const noexcept {
    return static_cast<std::uint32_t>((bits >> MSAA_SHIFT_BITS) & MSAA_MASK_BITS);
  }
  [[nodiscard]] constexpr std::uint32_t tonemap_method_field() const noexcept {
    return static_cast<std::uint32_t>((bits >> TONEMAP_METHOD_SHIFT_BITS) & TONEMAP_METHOD_MASK_BITS);
  }
  [[nodiscard]] constexpr std::uint32_t shadow_filter_method_field() const noexcept {
    return static_cast<std::uint32_t>((bits >> SHADOW_FILTER_METHOD_SHIFT_BITS) & SHADOW_FILTER_METHOD_MASK_BITS);
  }
  [[nodiscard]] constexpr std::uint32_t view_projection_field() const noexcept {
    return static_cast<std::uint32_t>((bits >> VIEW_PROJECTION_SHIFT_BITS) & VIEW_PROJECTION_MASK_BITS);
  }
  [[nodiscard]] constexpr std::uint32_t screen_space_specular_transmission_field() const noexcept {
    return static_cast<std::uint32_t>((bits >> SCREEN_SPACE_SPECULAR_TRANSMISSION_SHIFT_BITS) &
                                      SCREEN_SPACE_SPECULAR_TRANSMISSION_MASK_BITS);
  }
  // The blend constant of the key (one of the BLEND_* values, or an unproduced 5 to 7 in place).
  [[nodiscard]] constexpr Bits blend() const noexcept { return bits & BLEND_RESERVED_BITS; }

  // ---- Conversions
  // Sample count 1, 2, 4 or 8 to the MSAA field.
  [[nodiscard]] static constexpr MeshPipelineKey from_msaa_samples(std::uint32_t samples) noexcept {
    return MeshPipelineKey((Bits{static_cast<unsigned>(std::countr_zero(samples))} & MSAA_MASK_BITS)
                           << MSAA_SHIFT_BITS);
  }
  [[nodiscard]] constexpr std::uint32_t msaa_samples() const noexcept { return std::uint32_t{1} << msaa_field(); }
  [[nodiscard]] static constexpr MeshPipelineKey from_hdr(bool hdr) noexcept {
    return MeshPipelineKey(hdr ? HDR : NONE);
  }
  [[nodiscard]] static constexpr MeshPipelineKey from_primitive_topology(
      platform::gpu::PrimitiveTopology topology) noexcept {
    return MeshPipelineKey((static_cast<Bits>(topology) & PRIMITIVE_TOPOLOGY_MASK_BITS)
                           << PRIMITIVE_TOPOLOGY_SHIFT_BITS);
  }
  [[nodiscard]] constexpr platform::gpu::PrimitiveTopology primitive_topology() const noexcept {
    const Bits value = (bits >> PRIMITIVE_TOPOLOGY_SHIFT_BITS) & PRIMITIVE_TOPOLOGY_MASK_BITS;
    return value <= static_cast<Bits>(platform::gpu::PrimitiveTopology::TriangleStrip)
               ? static_cast<platform::gpu::PrimitiveTopology>(value)
               : platform::gpu::PrimitiveTopology::TriangleList;
  }

  // ---- Set operations
  friend constexpr MeshPipelineKey operator|(MeshPipelineKey a, MeshPipelineKey b) noexcept {
    return MeshPipelineKey(a.bits | b.bits);
  }
  friend constexpr MeshPipelineKey operator|(MeshPipelineKey a, Bits b) noexcept { return MeshPipelineKey(a.bits | b); }
  friend constexpr MeshPipelineKey operator&(MeshPipelineKey a, MeshPipelineKey b) noexcept {
    return MeshPipelineKey(a.bits & b.bits);
  }
  friend constexpr MeshPipelineKey operator&(MeshPipelineKey a, Bits b) noexcept { return MeshPipelineKey(a.bits & b); }
  constexpr MeshPipelineKey& operator|=(MeshPipelineKey other) noexcept {
    bits |= other.bits;
    return *this;
  }
  constexpr MeshPipelineKey& operator|=(Bits other) noexcept {
    bits |= other;
    return *this;
  }

  friend constexpr bool operator==(MeshPipelineKey, MeshPipelineKey) noexcept = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(bits); }
  template <class H>
  friend H AbslHashValue(H h, MeshPipelineKey key) {
    return H::combine(std::move(h), key.bits);
  }
};

// Render-world resource: every view's current key (its view part only), by the view's retained
// identity. Only `check_views_need_specialization` writes it.
struct ViewKeyCache {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, MeshPipelineKey> keys;

  // The stored key of `view`; null when the view was not seen in the last run.
  [[nodiscard]] const MeshPipelineKey* get(const kelvra_render::RetainedViewEntity& view) const {
    const auto it = keys.find(view);
    return it == keys.end() ? nullptr : &it->second;
  }
  [[nodiscard]] std::size_t size() const noexcept { return keys.size(); }
};

// Render-world resource: for every view, the tick of the run in which its key was last stored.
struct ViewSpecializationTicks {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, kelvra_ecs::Tick> ticks;

  // The tick of `view`'s last key change; null when the view was not seen in the last run.
  [[nodiscard]] const kelvra_ecs::Tick* get(const kelvra_render::RetainedViewEntity& view) const {
    const auto it = ticks.find(view);
    return it == ticks.end() ? nullptr : &it->second;
  }
  [[nodiscard]] std::size_t size() const noexcept { return ticks.size(); }
};

// What a view's key is made of, in the order the query reads it.
using ViewKeyQuery = kelvra_ecs::Query<std::tuple<
    const kelvra_render::view::ExtractedView&, const kelvra_render::view::Msaa&,
    kelvra_ecs::Option<const kelvra_core_pipeline::tonemapping::Tonemapping&>,
    kelvra_ecs::Option<const kelvra_core_pipeline::tonemapping::DebandDither&>,
    kelvra_ecs::Option<const kelvra_light::ShadowFilteringMethod&>,
    kelvra_ecs::Has<kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::DepthPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::DeferredPrepass>,
    kelvra_ecs::Option<const kelvra_camera::Camera3d&>, kelvra_ecs::Has<kelvra_render::camera::TemporalJitter>,
    kelvra_ecs::Option<const kelvra_camera::projection::Projection&>, kelvra_ecs::Has<kelvra_pbr::fog::DistanceFog>,
    kelvra_ecs::Has<kelvra_pbr::light_probe::RenderViewLightProbes<kelvra_light::EnvironmentMapLight>>,
    kelvra_ecs::Has<kelvra_pbr::light_probe::RenderViewLightProbes<kelvra_light::IrradianceVolume>>,
    kelvra_ecs::Has<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings>>>;

// The view part of the key of one view: multisampling, HDR, the prepasses and view features present,
// the projection kind (non-standard without a projection), the shadow filter (Gaussian without a
// method), in-shader tonemapping and deband dithering (never for an HDR view), and the transmission
// quality (low without a 3D camera).
[[nodiscard]] MeshPipelineKey view_key(ViewKeyQuery::Item view);

// For every view: computes its key and, when it differs from the cached one (or the view is new),
// stores the key and this run's tick. Entries of views not visited in this run are dropped from
// both maps, so cameras that come and go do not grow them.
void check_views_need_specialization(kelvra_ecs::ResMut<ViewKeyCache> view_key_cache,
                                     kelvra_ecs::ResMut<ViewSpecializationTicks> view_specialization_ticks,
                                     ViewKeyQuery views, kelvra_ecs::SystemChangeTick ticks);

}  // namespace kelvra_pbr::render::mesh
