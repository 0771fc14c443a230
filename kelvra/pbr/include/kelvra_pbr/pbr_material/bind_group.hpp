#pragma once

// The standard material as a bind-group source, module kelvra_pbr::pbr_material: the render-world
// parameters its `unprepared_bind_group` reads, and the numbers of its two layouts.
//
// Per-material layout, 13 entries: binding 0 the 192-byte uniform (vertex, fragment and compute
// stages), then per texture a 2D filterable float texture and a filtering sampler (vertex and
// fragment stages): base colour 1 and 2, emissive 3 and 4, metallic-roughness 5 and 6, occlusion 7
// and 8, normal map 9 and 10, depth map 11 and 12.
//
// Bindless layout: the shared bindless entries for an index table of 31 u32 at binding 0, with
// arrays as long as the default slab limit, and binding 10, a read-only storage buffer of
// 192-byte uniforms. Bindless index n is binding n of the per-material layout; the index-table
// rows end at 31 because entries 13 to 30 belong to textures this material does not have.

#include <cstdint>
#include <utility>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/pbr_material/uniform.hpp"

namespace kelvra_pbr::pbr_material {

namespace standard_material_bindings {
inline constexpr std::uint32_t UNIFORM = 0;
inline constexpr std::uint32_t BASE_COLOR_TEXTURE = 1;
inline constexpr std::uint32_t EMISSIVE_TEXTURE = 3;
inline constexpr std::uint32_t METALLIC_ROUGHNESS_TEXTURE = 5;
inline constexpr std::uint32_t OCCLUSION_TEXTURE = 7;
inline constexpr std::uint32_t NORMAL_MAP_TEXTURE = 9;
inline constexpr std::uint32_t DEPTH_MAP = 11;
// Entries of the per-material layout, and resources of one material.
inline constexpr std::uint32_t COUNT = 13;
// Bindless: the uniform array's binding, and the length of an index-table row.
inline constexpr std::uint32_t BINDLESS_UNIFORM_ARRAY = 10;
inline constexpr std::uint32_t BINDLESS_INDEX_TABLE_LENGTH = 31;
// Bindless: the fewest samplers per shader stage a device must allow.
inline constexpr std::uint32_t BINDLESS_MIN_SAMPLERS_PER_STAGE = 768;
}  // namespace standard_material_bindings

// System parameter: the prepared images, whose views and samplers the textures bind, and the
// fallback image set, whose 2D image stands in for an absent texture.
class StandardMaterialBindGroupParam {
 public:
  using Params = kelvra_render::render_asset::StaticParams<kelvra_ecs::Res<PreparedImages>,
                                                           kelvra_ecs::Res<kelvra_render::texture::FallbackImage>>;

  explicit StandardMaterialBindGroupParam(Params params) noexcept : params_(std::move(params)) {}

  [[nodiscard]] const PreparedImages& images() noexcept { return *params_.get<0>(); }
  [[nodiscard]] const kelvra_render::texture::FallbackImage& fallback_image() noexcept { return *params_.get<1>(); }

 private:
  Params params_;
};

}  // namespace kelvra_pbr::pbr_material

template <>
struct kelvra_ecs::SystemParamTraits<kelvra_pbr::pbr_material::StandardMaterialBindGroupParam>
    : SystemParamTraits<kelvra_pbr::pbr_material::StandardMaterialBindGroupParam::Params> {
  using Group = SystemParamTraits<kelvra_pbr::pbr_material::StandardMaterialBindGroupParam::Params>;
  [[nodiscard]] static kelvra_pbr::pbr_material::StandardMaterialBindGroupParam get_param(State& state,
                                                                                          const SystemMetadata& meta,
                                                                                          UnsafeWorldCell world,
                                                                                          Tick this_run) {
    return kelvra_pbr::pbr_material::StandardMaterialBindGroupParam(Group::get_param(state, meta, world, this_run));
  }
};

static_assert(kelvra_render::render_resource::AsBindGroup<kelvra_pbr::pbr_material::StandardMaterial>);
