#pragma once

// What the core pipeline's tests share: a render device of the null GPU back end or of the software
// Vulkan driver with its queue and pipeline cache, a view target, an app with the asset server, and one with the render sub-app on a null device too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/handles.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/format.hpp>

namespace kelvra_render::render_graph {
class Node;
}

namespace kelvra_core_pipeline::render_test_support {

struct TestRenderDevice {
  kelvra_render::renderer::RenderAdapter adapter;
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
  kelvra_render::render_resource::PipelineCache cache;
};

// A device of the null back end's full preset, its queue and a pipeline cache on it; the device traces
// its calls when `trace` holds.
[[nodiscard]] TestRenderDevice null_render_device(bool trace = false);
// The same with `limits` asked of the device.
[[nodiscard]] TestRenderDevice null_render_device(bool trace, const platform::gpu::Limits& limits);
// The same with the features and limits GPU preprocessing needs to cull (push constants, indirect
// draws, twelve storage textures a stage), as the depth pyramid's passes use them.
[[nodiscard]] TestRenderDevice null_culling_render_device(bool trace = false);

// The same on the first Vulkan adapter (the software rasteriser unless the environment names a
// driver); none without a Vulkan 1.3 driver. A test program that uses it includes the GPU leak
// suppressions once. `features` and `limits` are asked of the device.
[[nodiscard]] std::optional<TestRenderDevice> vulkan_render_device(const platform::gpu::Features& features = {},
                                                                   const platform::gpu::Limits& limits = {});
// The same with the features and limits of `null_culling_render_device`.
[[nodiscard]] std::optional<TestRenderDevice> vulkan_culling_render_device();

// A 2D texture of `width` x `height` and `format` with one mip level, labelled `label`, that can be
// drawn into, sampled, copied from and written, with its default view.
[[nodiscard]] kelvra_render::texture::CachedTexture texture(const kelvra_render::renderer::RenderDevice& device,
                                                            const char* label, platform::gpu::TextureFormat format,
                                                            std::uint32_t width, std::uint32_t height);

// A single-sampled view target of `width` x `height` whose two main textures have `format` (the
// first one current) and can be drawn into, sampled and copied from; its output is a third texture
// of the same size and format.
[[nodiscard]] kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device,
                                                          platform::gpu::TextureFormat format,
                                                          std::uint32_t width = 4, std::uint32_t height = 4);

// The same over a given output: views made with copies of one attachment share its first use.
[[nodiscard]] kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device,
                                                          platform::gpu::TextureFormat format, std::uint32_t width,
                                                          std::uint32_t height,
                                                          kelvra_render::texture::OutputColorAttachment output);

// Gives `cache` the tonemapping pass and what it needs by `handle(n)`: 1 "fullscreen.wgsl", 2
// "tonemapping.wgsl", 3 "tonemapping_shared.wgsl", 4 "lut_bindings.wgsl", 5 "view.wgsl", then the
// core shader libraries from 6 on.
void set_tonemapping_pass_shaders(kelvra_render::render_resource::PipelineCache& cache,
                                  kelvra_asset::Handle<kelvra_shader::Shader> (*handle)(std::uint64_t n));

// Runs `node` (a view node's runner) for `view` as a one-node graph does: updates it, runs it with a
// render context on the world's `RenderDevice` whose diagnostics recorder is `recorder`, and answers
// the finished context: the command buffers and the recorder. A failed run throws.
[[nodiscard]] kelvra_render::renderer::FinishedRenderContext run_view_node(
    kelvra_render::render_graph::Node& node, kelvra_ecs::World& world, kelvra_ecs::Entity view,
    std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder = std::nullopt);

// The recorded commands of `buffers` as text lines, in order.
[[nodiscard]] std::vector<std::string> command_lines(const std::vector<platform::gpu::CommandBuffer>& buffers);

// Task pools and the asset plugin, with `Shader` assets registered.
[[nodiscard]] kelvra_app::App asset_app();

// Puts the fullscreen vertex shader, the skybox's two shaders and the tonemapping shader in the
// embedded source under the paths their plugins give them, for a fixture that runs a pass without the
// plugin that embeds what the pass loads. Without them each load fails on an I/O thread some time
// later, and its error line lands in whatever a later test of the program is capturing.
void embed_pass_shaders(kelvra_app::App& app);

// `asset_app` with the clocks, entity pairing and the render sub-app, whose world holds a null device, its adapter and queue, a
// pipeline cache and no extracted windows.
[[nodiscard]] kelvra_app::App render_app();

}  // namespace kelvra_core_pipeline::render_test_support
