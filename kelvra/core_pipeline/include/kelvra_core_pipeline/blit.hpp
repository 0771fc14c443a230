#pragma once

// The blit: a pipeline that samples one 2D texture over the whole target and writes it to one colour
// attachment of a given format, sample count and optional blend state. The upscaling pass asks for one
// per view. "blit.wgsl" (no import path) imports the fullscreen vertex output and has the fragment
// entry point `fs_main`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace kelvra_render::render_resource {
struct RenderPipelineDescriptor;
}

namespace kelvra_core_pipeline::blit {

// The text of "blit.wgsl".
[[nodiscard]] std::string_view blit_shader_source() noexcept;

// The key of one blit pipeline; equal keys share one cached pipeline.
struct BlitPipelineKey {
  platform::gpu::TextureFormat texture_format = platform::gpu::TextureFormat::Rgba8UnormSrgb;
  // None: the source replaces the target.
  std::optional<platform::gpu::BlendState> blend_state;
  std::uint32_t samples = 1;

  friend bool operator==(const BlitPipelineKey&, const BlitPipelineKey&) = default;
  // Over every field, with the engine's fixed hash.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// Render-world resource made at render start-up by `init_blit_pipeline`.
struct BlitPipeline {
  // "blit_bind_group_layout": 0, a 2D float texture (not filterable, not multisampled); 1, a
  // non-filtering sampler; both seen by the fragment stage.
  kelvra_render::render_resource::BindGroupLayout layout;
  // The GPU layer's default sampler: clamp to edge, nearest filtering.
  kelvra_render::render_resource::Sampler sampler;
  FullscreenShader fullscreen_shader;
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;

  // The layout and the sampler made on `device`, with the two shaders.
  [[nodiscard]] static BlitPipeline create(const kelvra_render::renderer::RenderDevice& device,
                                           FullscreenShader fullscreen_shader,
                                           kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader);

  using Key = BlitPipelineKey;
  // "blit pipeline": the fullscreen vertex stage, `fs_main` writing one target of the key's format
  // and blend (all channels), the key's sample count, default primitive state, no depth.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(const BlitPipelineKey& key) const;
};

// The entries of "blit_bind_group_layout", in binding order.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> blit_bind_group_layout_entries();

// Render startup: creates the layout and sampler, loads "blit.wgsl" and queues the insertion of
// `BlitPipeline`.
void init_blit_pipeline(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                        kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                        kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// Embeds "blit.wgsl" at "kelvra_core_pipeline/blit/blit.wgsl"; with a render sub-app, also the empty
// `SpecializedRenderPipelines<BlitPipeline>` (left out of the ambiguity report) and
// `init_blit_pipeline` in `RenderStartup`.
struct BlitPlugin : kelvra_app::PluginBase<BlitPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::blit
