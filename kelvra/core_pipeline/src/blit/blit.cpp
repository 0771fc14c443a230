/*
 * Draws one texture over a render target with a fullscreen vertex shader and one fragment shader,
 * through pipelines made on demand. `BlitPlugin::build` embeds the shader text and schedules
 * `init_blit_pipeline`, which stores one shared `BlitPipeline` at render startup. From then on
 * `specialize` turns a key of format, blend state and sample count into a pipeline description,
 * and `fixed_hash` gives that key its hash.
 */
#include "kelvra_core_pipeline/blit.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <platform/base/hash.hpp>

namespace kelvra_core_pipeline::blit {

namespace blit_detail {

// Both the embedding in `build` and the load in `init_blit_pipeline` use this pair; if they
// differed, the load would ask for a path that was not embedded.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::blit";
constexpr std::string_view FILE_NAME = "blit.wgsl";
constexpr const char* LAYOUT_LABEL = "blit_bind_group_layout";
constexpr const char* PIPELINE_LABEL = "blit pipeline";

// Gives each enum value its own bits: source factor from bit 0, destination factor from bit 8,
// operation from bit 16. Values 1, 4 and 2 pack to 1 + 1024 + 131072 = 132097. The fields stay
// apart only while both factors are below 256.
std::uint64_t blend_component_word(const platform::gpu::BlendComponent& component) noexcept {
  return static_cast<std::uint64_t>(component.src_factor) | (static_cast<std::uint64_t>(component.dst_factor) << 8U) |
         (static_cast<std::uint64_t>(component.operation) << 16U);
}

}  // namespace blit_detail

namespace bd = blit_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// A field added to the key that changes the pipeline belongs here and in `specialize`.
std::uint64_t BlitPipelineKey::fixed_hash() const noexcept {
  std::uint64_t hash = platform::base::hash_combine(platform::base::hash_combine(0, static_cast<std::uint64_t>(texture_format)),
                                                    blend_state.has_value() ? 1U : 0U);
  // A key without blending mixes in three words (format, 0, samples), one with blending five
  // (format, 1, colour, alpha, samples).
  if (blend_state) {
    hash = platform::base::hash_combine(hash, bd::blend_component_word(blend_state->color));
    hash = platform::base::hash_combine(hash, bd::blend_component_word(blend_state->alpha));
  }
  return platform::base::hash_combine(hash, samples);
}

// An unfilterable texture may only be sampled through a non-filtering sampler, so the two entries
// have to change together. Their binding numbers must match those in the shader.
std::vector<gpu::BindGroupLayoutEntry> blit_bind_group_layout_entries() {
  return {
      gpu::BindGroupLayoutEntry{
          0, gpu::ShaderStages::FRAGMENT,
          gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2, false),
          std::nullopt},
      gpu::BindGroupLayoutEntry{1, gpu::ShaderStages::FRAGMENT,
                                gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering),
                                std::nullopt},
  };
}

rr::RenderPipelineDescriptor BlitPipeline::specialize(const BlitPipelineKey& key) const {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = bd::PIPELINE_LABEL;
  descriptor.layout = {layout};
  descriptor.vertex = fullscreen_shader.to_vertex_state();
  rr::FragmentState fragment;
  fragment.shader = fragment_shader;
  // An empty blend state makes the draw overwrite the target.
  fragment.targets.push_back(gpu::ColorTargetState{key.texture_format, key.blend_state, gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  descriptor.primitive = gpu::PrimitiveState{};
  // The mask has every bit set, so no sample is masked out; alpha-to-coverage is off.
  descriptor.multisample = gpu::MultisampleState{key.samples, ~0ULL, false};
  descriptor.zero_initialize_workgroup_memory = false;
  return descriptor;
}

BlitPipeline BlitPipeline::create(const kelvra_render::renderer::RenderDevice& device,
                                  FullscreenShader fullscreen_shader,
                                  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader) {
  gpu::BindGroupLayoutDescriptor layout;
  layout.label = bd::LAYOUT_LABEL;
  layout.entries = blit_bind_group_layout_entries();
  // The values follow the field order of `BlitPipeline`. A sampler that cannot be made stops the
  // program here.
  return BlitPipeline{
      rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(layout)),
      or_panic(device.create_sampler(gpu::SamplerDescriptor{})),
      std::move(fullscreen_shader),
      std::move(fragment_shader),
  };
}

void init_blit_pipeline(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                        kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                        kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  // The insertion is queued, so the resource exists only once the commands are applied.
  commands.insert_resource(BlitPipeline::create(
      *device, *fullscreen_shader,
      asset_server->load<kelvra_shader::Shader>(
          kelvra_asset::io::embedded::embedded_asset_path(bd::NAMESPACE, bd::FILE_NAME))));
}

void BlitPlugin::build(kelvra_app::App& app) {
  // Done before the early return, so the shader is embedded even without a render sub-app.
  kelvra_render::embed_shader(app, bd::NAMESPACE, bd::FILE_NAME, blit_shader_source());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& render = render_app->world();
  // Systems that borrow this cache mutably without an order between them are then not reported as
  // ambiguous.
  render.allow_ambiguous_resource<rr::SpecializedRenderPipelines<BlitPipeline>>();
  render.init_resource<rr::SpecializedRenderPipelines<BlitPipeline>>();
  render_app->add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system<&init_blit_pipeline>());
}

}  // namespace kelvra_core_pipeline::blit
