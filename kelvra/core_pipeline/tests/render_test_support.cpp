/*
 * Builds what the render tests need: GPU devices, textures, view targets, apps and a way to run
 * one view node alone. Devices come from the null backend, which needs no hardware, or from
 * Vulkan, where the result is optional because a machine may not offer it. Both paths end in the
 * same bundle of adapter, device, queue and pipeline cache, which `render_app` spreads over the
 * render world as resources and `run_view_node` relies on for its device. Shader sources reach a
 * test by two routes: embedded into an app's assets, or set straight into a pipeline cache.
 */
#include "render_test_support.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/core_shader_libraries.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/window.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/skybox/pipeline.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"

namespace kelvra_core_pipeline::render_test_support {

TestRenderDevice null_render_device(bool trace) { return null_render_device(trace, platform::gpu::Limits{}); }

namespace render_test_support_detail {

// Common base of the null devices. The adapter uses the `Full` preset, and a device request that
// fails throws with the error's message, so a caller never holds a half-made device.
TestRenderDevice null_device(bool trace, const platform::gpu::Limits& limits, platform::gpu::Features features) {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const platform::gpu::Adapter adapter =
      platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
  platform::gpu::DeviceDescriptor descriptor;
  descriptor.required_limits = limits;
  descriptor.required_features = features;
  auto made = adapter.request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  if (trace) platform::gpu::null::start_trace(made->first);
  kelvra_render::renderer::RenderDevice device(made->first);
  kelvra_render::renderer::RenderAdapter render_adapter(adapter);
  // Built before the adapter and device are moved into the result; after those moves the local
  // wrappers must not be read.
  kelvra_render::render_resource::PipelineCache cache(device, render_adapter, false);
  return TestRenderDevice{std::move(render_adapter), std::move(device),
                          kelvra_render::renderer::RenderQueue(made->second), std::move(cache)};
}

}  // namespace render_test_support_detail

TestRenderDevice null_render_device(bool trace, const platform::gpu::Limits& limits) {
  return render_test_support_detail::null_device(trace, limits, {});
}

namespace render_test_support_detail {

// The null and Vulkan culling devices both ask for these limits, so a test can count on the same
// ones with either. The push constant limit goes with the `PUSH_CONSTANTS` feature below: shaders
// can use the 128 bytes only when both are requested.
platform::gpu::Limits culling_limits() {
  platform::gpu::Limits limits;
  limits.max_storage_textures_per_shader_stage = 12;
  limits.max_push_constant_size = 128;
  return limits;
}

constexpr platform::gpu::Features CULLING_FEATURES(platform::gpu::FeaturesNative::MULTI_DRAW_INDIRECT |
                                                       platform::gpu::FeaturesNative::PUSH_CONSTANTS,
                                                   platform::gpu::FeaturesWebGpu::INDIRECT_FIRST_INSTANCE);

}  // namespace render_test_support_detail

TestRenderDevice null_culling_render_device(bool trace) {
  return render_test_support_detail::null_device(trace, render_test_support_detail::culling_limits(),
                                                 render_test_support_detail::CULLING_FEATURES);
}

std::optional<TestRenderDevice> vulkan_culling_render_device() {
  return vulkan_render_device(render_test_support_detail::CULLING_FEATURES, render_test_support_detail::culling_limits());
}

kelvra_render::texture::CachedTexture texture(const kelvra_render::renderer::RenderDevice& device, const char* label,
                                              platform::gpu::TextureFormat format, std::uint32_t width,
                                              std::uint32_t height) {
  platform::gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  // Covers drawing into the texture, sampling it and copying both ways, so one helper serves for a
  // pass target, an input or a source for reading back. A use outside these four would need a
  // further flag here.
  descriptor.usage = platform::gpu::TextureUsages::RENDER_ATTACHMENT | platform::gpu::TextureUsages::TEXTURE_BINDING |
                     platform::gpu::TextureUsages::COPY_SRC | platform::gpu::TextureUsages::COPY_DST;
  kelvra_render::render_resource::Texture made = or_panic(device.create_texture(descriptor));
  platform::gpu::TextureViewDescriptor view_descriptor;
  view_descriptor.label = label;
  kelvra_render::render_resource::TextureView view(made.value().create_view(view_descriptor));
  return {std::move(made), std::move(view)};
}

kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device,
                                            platform::gpu::TextureFormat format, std::uint32_t width,
                                            std::uint32_t height) {
  // Makes an output of the same format and size as the main textures. Only its view is passed on,
  // as the cached texture around it is a temporary that ends with this call.
  return view_target(device, format, width, height,
                     kelvra_render::texture::texture_attachment::OutputColorAttachment(
                         texture(device, "output", format, width, height).default_view,
                         format));
}

kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device,
                                            platform::gpu::TextureFormat format, std::uint32_t width,
                                            std::uint32_t height,
                                            kelvra_render::texture::OutputColorAttachment output) {
  using kelvra_render::texture::texture_attachment::ColorAttachment;
  return kelvra_render::view::ViewTarget{
      ColorAttachment(texture(device, "main_texture_a", format, width, height), std::nullopt, std::nullopt),
      ColorAttachment(texture(device, "main_texture_b", format, width, height), std::nullopt, std::nullopt),
      std::make_shared<std::atomic<std::size_t>>(0),
      format,
      std::move(output),
  };
}

std::optional<TestRenderDevice> vulkan_render_device(const platform::gpu::Features& features,
                                                    const platform::gpu::Limits& limits) {
  // There are two ways to get nothing: no device for the wanted features and limits, or no Vulkan
  // adapter in the list. Both return an empty optional, where the null path throws.
  auto made = platform::testing::vulkan_device(features, limits);
  if (!made) return std::nullopt;
  // The cache reads the adapter's capabilities: those of the adapter the device was made on.
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::VULKAN;
  const auto adapters = platform::gpu::Instance(instance).enumerate_adapters(platform::gpu::Backends::VULKAN);
  if (adapters.empty()) return std::nullopt;
  kelvra_render::renderer::RenderDevice device(made->first);
  kelvra_render::renderer::RenderAdapter render_adapter(adapters.front());
  kelvra_render::render_resource::PipelineCache cache(device, render_adapter, false);
  return TestRenderDevice{std::move(render_adapter), std::move(device),
                          kelvra_render::renderer::RenderQueue(made->second), std::move(cache)};
}

namespace render_test_support_detail {

struct ViewNodeLabel : kelvra_render::render_graph::RenderLabelBase<ViewNodeLabel> {
  static constexpr std::string_view NAME = "ViewNode";
};

}  // namespace render_test_support_detail

// Runs one node outside any render graph and returns what it recorded. The world must hold a
// `RenderDevice` resource plus whatever the node itself reads. A node that reports an error throws
// here, so a returned context means that the run succeeded.
kelvra_render::renderer::FinishedRenderContext run_view_node(
    kelvra_render::render_graph::Node& node, kelvra_ecs::World& world, kelvra_ecs::Entity view,
    std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder) {
  namespace rg = kelvra_render::render_graph;
  // Comes before `run`, so that the node can bring its own state in line with the world first.
  node.update(world);
  // The context needs a graph and a node state, so it gets an empty graph and an `EmptyNode`; the
  // node being run is in neither. There are no input slots, and anything written to `outputs` is
  // dropped on return.
  const rg::RenderGraph graph;
  const rg::NodeState state(render_test_support_detail::ViewNodeLabel{}.intern(), "view node",
                            std::make_unique<rg::EmptyNode>());
  rg::OptionalSlotValues outputs;
  rg::RenderGraphContext context(graph, state, {}, outputs);
  context.set_view_entity(view);
  kelvra_render::renderer::RenderContext render(world.resource<kelvra_render::renderer::RenderDevice>(),
                                                std::move(recorder));
  if (!node.run(context, render, world).has_value()) throw std::runtime_error("the view node failed");
  return std::move(render).finish();
}

// Joins the lines of the buffers in the order given: buffers of three and two lines give five,
// with no mark where one ends.
std::vector<std::string> command_lines(const std::vector<platform::gpu::CommandBuffer>& buffers) {
  std::vector<std::string> lines;
  for (const platform::gpu::CommandBuffer& buffer : buffers)
    for (std::string& line : buffer.describe()) lines.push_back(std::move(line));
  return lines;
}

// Has assets and shader assets but no render sub-app and no device. Use `render_app` where those
// are needed.
kelvra_app::App asset_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  return app;
}

void embed_pass_shaders(kelvra_app::App& app) {
  // Each under the embedded path of the plugin's source file that embeds it.
  const struct {
    // Part of the embedded path, so the two skybox shaders share a plugin file and differ only in
    // `file`. If a plugin source file moves, its entry has to follow, or the shader is embedded
    // under a path that no longer matches.
    const char* plugin_file;
    std::string_view file;
    std::string_view source;
  } shaders[] = {
      {"kelvra/core_pipeline/src/fullscreen_vertex_shader/fullscreen_vertex_shader.cpp", "fullscreen.wgsl",
       fullscreen_vertex_shader::fullscreen_shader_source()},
      {"kelvra/core_pipeline/src/skybox/plugin.cpp", "skybox.wgsl", skybox::skybox_shader_source()},
      {"kelvra/core_pipeline/src/skybox/plugin.cpp", "skybox_prepass.wgsl",
       skybox::prepass::skybox_prepass_shader_source()},
      {"kelvra/core_pipeline/src/tonemapping/plugin.cpp", "tonemapping.wgsl",
       tonemapping::tonemapping_shader_source()},
  };
  for (const auto& shader : shaders)
    kelvra_render::embed_shader(app, "kelvra_core_pipeline", shader.file, shader.source, shader.plugin_file);
}

kelvra_app::App render_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_render::sync_world::SyncWorldPlugin{});
  kelvra_render::register_shader_assets(app);
  kelvra_render::initialize_render_app(app);
  // The sub-app exists only after `initialize_render_app`, and the pointer is used unchecked, so
  // this order must stay.
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  TestRenderDevice gpu = null_render_device();
  render.insert_resource(std::move(gpu.cache));
  render.insert_resource(std::move(gpu.adapter));
  render.insert_resource(std::move(gpu.device));
  render.insert_resource(std::move(gpu.queue));
  render.init_resource<kelvra_render::view::window::ExtractedWindows>();
  // The render plugin always gives the render app a start-up schedule, which its first extraction
  // runs; tests that add nothing to it still need it there.
  app.get_sub_app_mut(kelvra_render::RenderApp{})->add_schedule(kelvra_ecs::Schedule(kelvra_render::RenderStartup{}));
  return app;
}

// Puts the sources straight into the cache, with no asset server involved. `handle` must give a
// different id for each number, or one shader would take another's place: 1 is the fullscreen
// shader, 2 tonemapping, and 3 to 5 the shared tonemapping, lookup bindings and view sources.
// Callers pick shaders by these numbers, so renumbering affects them too.
void set_tonemapping_pass_shaders(kelvra_render::render_resource::PipelineCache& cache,
                                  kelvra_asset::Handle<kelvra_shader::Shader> (*handle)(std::uint64_t n)) {
  const auto set = [&](std::uint64_t n, std::string_view source, std::string path) {
    cache.set_shader(handle(n).id(), kelvra_shader::Shader::from_wgsl(source, std::move(path)));
  };
  set(1, fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl");
  set(2, tonemapping::tonemapping_shader_source(), "tonemapping.wgsl");
  set(3, tonemapping::tonemapping_shared_shader_source(), "tonemapping_shared.wgsl");
  set(4, tonemapping::lut_bindings_shader_source(), "lut_bindings.wgsl");
  set(5, kelvra_render::view::view_shader_source(), "view.wgsl");
  // The core libraries follow from 6 in list order, so three of them would take 6, 7 and 8. One
  // more fixed shader above would take 6, and this start would have to move up.
  std::uint64_t n = 6;
  for (const auto& library : kelvra_render::core_shader_libraries()) set(n++, library.source, std::string(library.file_name));
}

}  // namespace kelvra_core_pipeline::render_test_support
