#pragma once

// The per-frame GPU work of environment-map generation, module kelvra_pbr::light_probe::generate.
//
// For every render entity with a `RenderEnvironmentMap` (kelvra_pbr/light_probe/generate.hpp):
// - `prepare_generated_environment_map_intermediate_textures` takes an intermediate half-float
//   cube texture of the source's size from the texture cache (`IntermediateTextures`);
// - `prepare_generated_environment_map_bind_groups` builds the uniforms, views and bind groups of
//   the five passes (`GeneratorBindGroups`);
// - `DownsamplingNode` copies the source's base level into the intermediate texture and builds its
//   mip chain (levels 1 to 12) in two dispatches; `FilteringNode` filters the intermediate texture
//   into every level of the specular map, one roughness per level, and into the diffuse map.
//
// The intermediate texture stops at level 12, the last the downsampling writes, so an 8192 source
// has 13 intermediate levels while its specular map has 14. The second downsampling dispatch has
// one workgroup per 64 x 64 block of level 6 (more than one only for 8192 sources).

#include "kelvra_pbr/light_probe/generate.hpp"

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/buffer_layout/vecmath_types.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_pbr {
struct Bluenoise;
}  // namespace kelvra_pbr
namespace kelvra_render::renderer {
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::light_probe::generate {

// The uniform of both downsampling passes (24 bytes): the levels below the base level that are
// written, min(L, 12), and (1 / W, 1 / W).
struct DownsamplingConstants {
  std::uint32_t mips = 0;
  vecmath::Vec2 inverse_input_size{};
  std::uint32_t trailing = 0;
  friend bool operator==(const DownsamplingConstants&, const DownsamplingConstants&) = default;
};

// The uniform of the radiance and irradiance passes (24 bytes).
struct FilteringConstants {
  float mip_level = 0.0F;
  std::uint32_t sample_count = 0;
  float roughness = 0.0F;
  // log2 of the blue-noise texture's width and height.
  vecmath::UVec2 noise_size_bits{};
  friend bool operator==(const FilteringConstants&, const FilteringConstants&) = default;
};

}  // namespace kelvra_pbr::light_probe::generate

template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::light_probe::generate::DownsamplingConstants>
    : Struct<&kelvra_pbr::light_probe::generate::DownsamplingConstants::mips,
             &kelvra_pbr::light_probe::generate::DownsamplingConstants::inverse_input_size,
             &kelvra_pbr::light_probe::generate::DownsamplingConstants::trailing> {};
template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::light_probe::generate::FilteringConstants>
    : Struct<&kelvra_pbr::light_probe::generate::FilteringConstants::mip_level,
             &kelvra_pbr::light_probe::generate::FilteringConstants::sample_count,
             &kelvra_pbr::light_probe::generate::FilteringConstants::roughness,
             &kelvra_pbr::light_probe::generate::FilteringConstants::noise_size_bits> {};

namespace kelvra_pbr::light_probe::generate {

// Samples per texel of the irradiance pass.
inline constexpr std::uint32_t IRRADIANCE_SAMPLE_COUNT = 1024;

// The constants of a `width` source: `mips` = min(L, 12).
[[nodiscard]] DownsamplingConstants downsampling_constants(std::uint32_t width) noexcept;
// The perceptual roughness of specular level `level` of `levels`: level / (levels - 1), 0 for a
// single level.
[[nodiscard]] float radiance_roughness(std::uint32_t level, std::uint32_t levels) noexcept;
// 32 x 2^floor(4 x roughness): 32 below 0.25, 64 below 0.5, 128 below 0.75, 256 below 1, 512 at 1.
[[nodiscard]] std::uint32_t radiance_sample_count(float roughness) noexcept;

// The intermediate texture of a `width` source: "intermediate_environment_map", width x width x 6,
// min(n, 13) levels, `Rgba16Float`, a copy destination bound as texture and storage.
[[nodiscard]] platform::gpu::TextureDescriptor intermediate_texture_descriptor(std::uint32_t width);

// Render world, on the entity of a `RenderEnvironmentMap`.
struct IntermediateTextures {
  kelvra_render::texture::texture_cache::CachedTexture environment_map;
};

struct GeneratorBindGroups {
  // The same group in both fields when the downsampling binds one combined group.
  kelvra_render::render_resource::BindGroup downsampling_first;
  kelvra_render::render_resource::BindGroup downsampling_second;
  // One per specular level, level 0 first.
  std::vector<kelvra_render::render_resource::BindGroup> radiance;
  kelvra_render::render_resource::BindGroup irradiance;
  kelvra_render::render_resource::BindGroup copy;
};

// A storage view of one level of a cube texture: "storage_view_mip_<level>", 2D array over all its
// layers, storage binding only.
[[nodiscard]] kelvra_render::render_resource::TextureView create_storage_view(
    const kelvra_render::render_resource::Texture& texture, std::uint32_t level);
// A new 1 x 1 x 6 "lightprobe_placeholder" texture's default view, for `GeneratorPlaceholder`; every
// call makes its own texture.
[[nodiscard]] kelvra_render::render_resource::TextureView create_placeholder_storage_view(
    const kelvra_render::renderer::RenderDevice& device);

// Render (PrepareResources): every `RenderEnvironmentMap` entity gets this frame's intermediate
// texture; two entities of one size get two textures.
void prepare_generated_environment_map_intermediate_textures(
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const RenderEnvironmentMap&>> maps,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Commands commands);

using GeneratorBindGroupQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const IntermediateTextures&, const RenderEnvironmentMap&>,
    kelvra_ecs::With<RenderEnvironmentMap>>;

// Render (PrepareBindGroups): every entity with its intermediate texture gets this frame's
// `GeneratorBindGroups`. While the blue-noise image is not prepared nothing is built (entities keep
// last frame's groups); a blue-noise image whose width or height is not a power of two stops the
// program.
void prepare_generated_environment_map_bind_groups(
    GeneratorBindGroupQuery maps, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
    kelvra_ecs::Res<GeneratorBindGroupLayouts> layouts, kelvra_ecs::Res<GeneratorSamplers> samplers,
    kelvra_ecs::Res<GeneratorPlaceholder> placeholder, kelvra_ecs::Res<DownsamplingConfig> config,
    kelvra_ecs::Res<PreparedImages> images,
    kelvra_ecs::Res<Bluenoise> bluenoise, kelvra_ecs::Commands commands);

// The labels of the two nodes in `Core3d`.
struct GeneratorNode : kelvra_ecs::RenderLabelEnumBase<GeneratorNode> {
  enum Variant : std::uint8_t { Downsampling, Filtering };
  static constexpr std::string_view NAMES[] = {"Downsampling", "Filtering"};
  using EnumLabelBase::EnumLabelBase;
};

// Records, for every entity with `GeneratorBindGroups` and a `RenderEnvironmentMap`, the passes
// "lightprobe_copy" (W/8 x W/8 x 6 workgroups), "lightprobe_downsampling_first_pass" (W/64 ...) and
// "lightprobe_downsampling_second_pass" (W/4096 ..., rounded up), each in a timing span of its
// name. Nothing at all while any of the three pipelines is not ready. Never fails.
class DownsamplingNode final : public kelvra_render::render_graph::NodeBase<DownsamplingNode> {
 public:
  // The query state is made over `world`; the node may only run against it.
  [[nodiscard]] static DownsamplingNode from_world(kelvra_ecs::World& world);
  DownsamplingNode(DownsamplingNode&&) noexcept;
  DownsamplingNode& operator=(DownsamplingNode&&) noexcept;
  ~DownsamplingNode() override;

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

  struct State;

 private:
  explicit DownsamplingNode(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// Records, for every such entity, the pass "lightprobe_radiance_map" (one dispatch of (s/8, s/8, 6)
// per specular level, s the level's width, rounded up) and the pass "lightprobe_irradiance_map"
// ((4, 4, 6)). Nothing at all while either pipeline is not ready. Never fails.
class FilteringNode final : public kelvra_render::render_graph::NodeBase<FilteringNode> {
 public:
  [[nodiscard]] static FilteringNode from_world(kelvra_ecs::World& world);
  FilteringNode(FilteringNode&&) noexcept;
  FilteringNode& operator=(FilteringNode&&) noexcept;
  ~FilteringNode() override;

  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  explicit FilteringNode(std::unique_ptr<DownsamplingNode::State> state) noexcept;
  std::unique_ptr<DownsamplingNode::State> state_;
};

}  // namespace kelvra_pbr::light_probe::generate
