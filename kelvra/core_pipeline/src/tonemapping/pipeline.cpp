/*
 * Builds what the tonemapping node draws with: the bind group layout, the sampler, and one render
 * pipeline per combination of dither, method and grading flags. At start-up
 * init_tonemapping_pipeline stores the shared parts as a resource. In the Prepare set,
 * prepare_view_tonemapping_pipelines turns each view's settings into a key, specializes a pipeline
 * for it and leaves the id on the view entity for the node. The key reaches the shader only as
 * definitions, so a setting without a definition here has no effect on the compiled code.
 */
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/descriptors.hpp>

#include "../view_uniform_size.hpp"

namespace kelvra_core_pipeline::tonemapping {

namespace pipeline_detail {

// Together with FILE_NAME this forms the embedded asset path, so both must equal what
// TonemappingPlugin::build passes to embed_shader, or the load looks for a different path.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::tonemapping";
constexpr std::string_view FILE_NAME = "tonemapping.wgsl";
constexpr const char* LAYOUT_LABEL = "tonemapping_hdr_texture_bind_group_layout";
constexpr const char* PIPELINE_LABEL = "tonemapping pipeline";
using view_uniform_size::VIEW_UNIFORM_SIZE;
// These two numbers go into the layout and the shader definitions, but the node writes 3 and 4 as
// literals in its bind group. Change them together.
constexpr std::uint32_t LUT_TEXTURE_BINDING = 3;
constexpr std::uint32_t LUT_SAMPLER_BINDING = 4;

// Indexed by the variant index of Tonemapping, so the order must follow the enum: index 4 is AgX
// and gives TONEMAP_METHOD_AGX. The array size catches an excess entry, but not a swapped pair.
constexpr std::array<std::string_view, Tonemapping::VARIANT_COUNT> METHOD_DEFS{
    "TONEMAP_METHOD_NONE",
    "TONEMAP_METHOD_REINHARD",
    "TONEMAP_METHOD_REINHARD_LUMINANCE",
    "TONEMAP_METHOD_ACES_FITTED",
    "TONEMAP_METHOD_AGX",
    "TONEMAP_METHOD_SOMEWHAT_BORING_DISPLAY_TRANSFORM",
    "TONEMAP_METHOD_TONY_MC_MAPFACE",
    "TONEMAP_METHOD_BLENDER_FILMIC",
};

// True when the section leaves colours unchanged: the four factors at 1 and the lift at 0.
bool is_identity(const kelvra_render::view::ColorGradingSection& section) noexcept {
  // Written as inequalities so that a NaN counts as a change.
  return !(section.saturation != 1.0F || section.contrast != 1.0F || section.gamma != 1.0F || section.gain != 1.0F ||
           section.lift != 0.0F);
}

}  // namespace pipeline_detail

namespace pd = pipeline_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Yields three to seven definitions: two binding numbers, up to four switches, and exactly one
// method name. With dithering on, a hue change and AgX there are five.
std::vector<kelvra_shader::ShaderDefVal> shader_defs(TonemappingPipelineKey key) {
  using kelvra_shader::ShaderDefVal;
  std::vector<ShaderDefVal> defs;
  defs.reserve(8);
  defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_TEXTURE_BINDING_INDEX", pd::LUT_TEXTURE_BINDING));
  defs.push_back(ShaderDefVal::UInt("TONEMAPPING_LUT_SAMPLER_BINDING_INDEX", pd::LUT_SAMPLER_BINDING));
  if (key.deband_dither == DebandDither::Enabled) defs.emplace_back("DEBAND_DITHER");
  if (key.grading_flags.contains(TonemappingGradingFlags::HUE_ROTATE)) defs.emplace_back("HUE_ROTATE");
  if (key.grading_flags.contains(TonemappingGradingFlags::WHITE_BALANCE)) defs.emplace_back("WHITE_BALANCE");
  if (key.grading_flags.contains(TonemappingGradingFlags::SECTIONAL_COLOR_GRADING)) {
    defs.emplace_back("SECTIONAL_COLOR_GRADING");
  }
  // An index outside the variants would read past METHOD_DEFS, so it falls back to entry 0, the
  // NONE definition.
  const std::uint8_t method = key.method.index() < Tonemapping::VARIANT_COUNT ? key.method.index() : 0;
  defs.emplace_back(std::string(pd::METHOD_DEFS[method]));
  return defs;
}

// Reduces the grading values to three bits, so views that differ only in amounts share a pipeline:
// a hue of 0.1 and one of 0.5 both give HUE_ROTATE. The amounts themselves are not part of the
// key.
TonemappingGradingFlags grading_flags_of(const kelvra_render::view::ColorGrading& grading) noexcept {
  TonemappingGradingFlags flags;
  if (grading.global.hue != 0.0F) flags.bits |= TonemappingGradingFlags::HUE_ROTATE;
  if (grading.global.temperature != 0.0F || grading.global.tint != 0.0F) {
    flags.bits |= TonemappingGradingFlags::WHITE_BALANCE;
  }
  // One changed section is enough: a shadows saturation of 1.1 sets the flag even if midtones and
  // highlights are neutral.
  if (!pd::is_identity(grading.shadows) || !pd::is_identity(grading.midtones) || !pd::is_identity(grading.highlights)) {
    flags.bits |= TonemappingGradingFlags::SECTIONAL_COLOR_GRADING;
  }
  return flags;
}

// The group the node fills on its side, visible to the fragment stage only. Entry 0 has a dynamic
// offset, which is why the node passes one offset when it binds the group. The source texture is
// declared unfilterable and so needs the non-filtering sampler at 2, while the 3D table is sampled
// with filtering.
std::vector<gpu::BindGroupLayoutEntry> tonemapping_bind_group_layout_entries() {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  std::vector<gpu::BindGroupLayoutEntry> entries{
      {0, FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::VIEW_UNIFORM_SIZE), std::nullopt},
      {1, FRAGMENT,
       gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2, false),
       std::nullopt},
      {2, FRAGMENT, gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering), std::nullopt},
  };
  // The lookup image and its sampler, at the numbers the shader is given as definitions.
  entries.push_back({pd::LUT_TEXTURE_BINDING, FRAGMENT,
                     gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D3, false),
                     std::nullopt});
  entries.push_back({pd::LUT_SAMPLER_BINDING, FRAGMENT,
                     gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
  return entries;
}

// Only shader_defs() depends on the key; the remaining state is the same for each pipeline, which
// lets one bind group layout serve them all.
rr::RenderPipelineDescriptor TonemappingPipeline::specialize(TonemappingPipelineKey key) const {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = pd::PIPELINE_LABEL;
  descriptor.layout = {hdr_texture_layout};
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  descriptor.primitive = gpu::PrimitiveState{};
  descriptor.multisample = gpu::MultisampleState{};
  rr::FragmentState fragment;
  fragment.shader = fragment_shader;
  fragment.shader_defs = shader_defs(key);
  // The node skips views whose main texture has another format, so a change here must be made in
  // its check as well. Without a blend state the output replaces the target's contents.
  fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba16Float, std::nullopt, gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

TonemappingPipeline TonemappingPipeline::create(const kelvra_render::renderer::RenderDevice& device,
                                                FullscreenShader fullscreen_shader,
                                                kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader) {
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = pd::LAYOUT_LABEL;
  layout.entries = tonemapping_bind_group_layout_entries();
  // The initializers are positional and must keep the order of the members. The sampler has to
  // stay non-filtering to fit entry 2 of the layout.
  return TonemappingPipeline{
      rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout)),
      or_panic(device.create_sampler(gpu::SamplerDescriptor{})),
      std::move(fullscreen_shader),
      std::move(fragment_shader),
  };
}

// Runs in RenderStartup. The shader is requested by path here, and the insertion goes through
// commands, so the resource appears when those are applied.
void init_tonemapping_pipeline(kelvra_ecs::Commands commands,
                               kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                               kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                               kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  commands.insert_resource(TonemappingPipeline::create(
      *render_device, *fullscreen_shader,
      asset_server->load<kelvra_shader::Shader>(
          kelvra_asset::io::embedded::embedded_asset_path(pd::NAMESPACE, pd::FILE_NAME))));
}

void prepare_view_tonemapping_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<rr::SpecializedRenderPipelines<TonemappingPipeline>> pipelines,
    kelvra_ecs::Res<TonemappingPipeline> tonemapping_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 kelvra_ecs::Option<const Tonemapping&>, kelvra_ecs::Option<const DebandDither&>>,
                      kelvra_ecs::With<kelvra_render::view::ViewTarget>>
        views) {
  // A view without the settings gets the key for Disabled and None. It still receives a pipeline
  // id, although the node returns before drawing when the method is None.
  for (auto [entity, view, tonemapping, dither] : views.iter()) {
    const TonemappingPipelineKey key{
        dither ? *dither : DebandDither(DebandDither::Disabled),
        tonemapping ? *tonemapping : Tonemapping(Tonemapping::None),
        grading_flags_of(view.color_grading),
    };
    const rr::CachedRenderPipelineId id = pipelines->specialize(*pipeline_cache, *tonemapping_pipeline, key);
    commands.entity(entity).insert(ViewTonemappingPipeline{id});
  }
}

}  // namespace kelvra_core_pipeline::tonemapping
