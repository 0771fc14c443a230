#pragma once

// What the module's full-screen view node tests share: a render world on the null device with a
// pipeline cache, a stand-in pipeline whose group 0 takes the six dynamic offsets of the mesh view
// group, view targets and mesh view groups that fit it, and a node run read back as the command
// lines it recorded (with the bind groups it made). The nodes only look their pipelines up, so a
// stand-in with the same group layouts records what the real pipeline would.

#include "kelvra_pbr/fog.hpp"
#include "kelvra_pbr/light_probe/buffers.hpp"
#include "kelvra_pbr/light_probe/environment_map_uniform.hpp"
#include "kelvra_pbr/render/light.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"

#include "render_device_support.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::view_node_support {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace rg = kelvra_render::render_graph;
using Lines = std::vector<std::string>;

struct NodeLabel : rg::RenderLabelBase<NodeLabel> {
  static constexpr std::string_view NAME = "NodeLabel";
};

inline constexpr const char* STAND_IN_SOURCE = R"(
@vertex fn vertex() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0, 0.0, 0.0, 1.0); }
@fragment fn fragment() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// The offsets the views get, in the mesh view group's order.
inline constexpr std::array<std::uint32_t, 6> VIEW_OFFSETS = {256, 512, 768, 1024, 1280, 1536};

class ViewNodeWorld {
 public:
  // A device of the full null preset with `features` besides the default ones.
  explicit ViewNodeWorld(gpu::Features features = {})
      : gpu(device_support::null_render_device(gpu::null::Preset::Full, features,
                                               gpu::null::preset_limits(gpu::null::Preset::Full))) {
    world.insert_resource(gpu.device);
    world.insert_resource(rr::PipelineCache(gpu.device, gpu.adapter, false));
    std::vector<gpu::BindGroupLayoutEntry> entries;
    for (std::uint32_t binding = 0; binding < VIEW_OFFSETS.size(); ++binding) {
      entries.push_back({binding, gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT,
                         gpu::BindingType::uniform_buffer(true, std::uint64_t{16}), std::nullopt});
    }
    view_layout_.emplace(gpu.device.gpu_device().create_bind_group_layout({"view", entries}));
    empty_layout_.emplace(gpu.device.gpu_device().create_bind_group_layout({"empty", {}}));
    gpu::BufferDescriptor buffer;
    buffer.label = "view buffers";
    buffer.size = 4096;
    buffer.usage = gpu::BufferUsages::UNIFORM;
    view_buffer_ = gpu.device.gpu_device().create_buffer(buffer);
  }

  // Queues "stand-in pipeline": groups 0 (the mesh view stand-in), 1 (empty) and 2 (`group_2`), an
  // rgba8unorm-srgb target and `depth`.
  rr::CachedRenderPipelineId queue_pipeline(const rr::BindGroupLayout& group_2,
                                            std::optional<gpu::DepthStencilState> depth = std::nullopt) {
    rr::RenderPipelineDescriptor descriptor;
    descriptor.label = "stand-in pipeline";
    descriptor.layout = {*view_layout_, *empty_layout_, group_2};
    descriptor.vertex.shader = shader_;
    descriptor.depth_stencil = depth;
    rr::FragmentState fragment;
    fragment.shader = shader_;
    fragment.targets.emplace_back(
        gpu::ColorTargetState{gpu::TextureFormat::Rgba8UnormSrgb, std::nullopt, gpu::ColorWrites::ALL});
    descriptor.fragment = std::move(fragment);
    return world.resource<rr::PipelineCache>().queue_render_pipeline(std::move(descriptor));
  }

  // Gives the cache the stand-in shader and makes what was queued.
  void compile() {
    auto& cache = world.resource_mut<rr::PipelineCache>();
    cache.set_shader(shader_.id(), kelvra_shader::Shader::from_wgsl(STAND_IN_SOURCE, "stand_in.wgsl"));
    cache.process_queue();
    cache.process_queue();
  }

  [[nodiscard]] bool ready(rr::CachedRenderPipelineId id) {
    return world.resource<rr::PipelineCache>().get_render_pipeline(id) != nullptr;
  }

  kelvra_render::texture::CachedTexture texture(const std::string& label, gpu::TextureFormat format) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = {4, 4, 1};
    descriptor.format = format;
    descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
    rr::Texture made = or_panic(gpu.device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    view.label = label;
    rr::TextureView default_view(made.value().create_view(view));
    return {std::move(made), std::move(default_view)};
  }

  // Main textures "<name> main a" (cleared to opaque black on first use) and "<name> main b".
  kelvra_render::view::ViewTarget view_target(const std::string& name) {
    using kelvra_render::texture::texture_attachment::ColorAttachment;
    using kelvra_render::texture::texture_attachment::OutputColorAttachment;
    const auto format = gpu::TextureFormat::Rgba8UnormSrgb;
    return kelvra_render::view::ViewTarget{
        ColorAttachment(texture(name + " main a", format), std::nullopt,
                        kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
        ColorAttachment(texture(name + " main b", format), std::nullopt, std::nullopt),
        std::make_shared<std::atomic<std::size_t>>(0), format,
        OutputColorAttachment(texture(name + " output", format).default_view, format)};
  }

  // "mesh_view_bind_group" on the stand-in's group 0, "binding_array" and "empty".
  mesh_view_bindings::MeshViewBindGroup mesh_view_bind_group() {
    std::vector<gpu::BindGroupEntry> entries;
    for (std::uint32_t binding = 0; binding < VIEW_OFFSETS.size(); ++binding)
      entries.push_back({binding, gpu::BufferBinding{view_buffer_, 0, 16}});
    const auto group = [&](const char* label, const rr::BindGroupLayout& layout,
                           std::vector<gpu::BindGroupEntry> with) {
      return rr::BindGroup(gpu.device.gpu_device().create_bind_group({label, layout.value, std::move(with)}));
    };
    return {group("mesh_view_bind_group", *view_layout_, std::move(entries)), group("binding_array", *empty_layout_, {}),
            group("empty", *empty_layout_, {})};
  }

  // The six per-view offset components at `VIEW_OFFSETS`.
  static auto view_offsets() {
    return std::tuple{kelvra_render::view::ViewUniformOffset{VIEW_OFFSETS[0]},
                      light::ViewLightsUniformOffset{VIEW_OFFSETS[1]}, fog::ViewFogUniformOffset{VIEW_OFFSETS[2]},
                      light_probe::ViewLightProbesUniformOffset{VIEW_OFFSETS[3]},
                      ssr::ViewScreenSpaceReflectionsUniformOffset{VIEW_OFFSETS[4]},
                      light_probe::ViewEnvironmentMapUniformOffset{VIEW_OFFSETS[5]}};
  }

  // Runs `node` for `view` (a failed run fails the test) and answers the lines it recorded; the
  // bind groups it made go to `created`, and with `spans` the frame has a diagnostics recorder and
  // the closed spans' names go there.
  Lines run(rg::Node& node, kelvra_ecs::Entity view, Lines* created = nullptr, Lines* spans = nullptr) {
    node.update(world);
    const rg::RenderGraph graph;
    const rg::NodeState state(NodeLabel{}.intern(), "view node", std::make_unique<rg::EmptyNode>());
    rg::OptionalSlotValues outputs;
    rg::RenderGraphContext context(graph, state, {}, outputs);
    context.set_view_entity(view);
    gpu::null::start_trace(gpu.device.gpu_device());
    gpu.device.gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    std::optional<kelvra_render::diagnostic::internal::DiagnosticsRecorder> recorder;
    if (spans != nullptr) {
      recorder.emplace(gpu.device, gpu.queue);
      recorder->begin_frame();
    }
    kelvra_render::renderer::RenderContext render(gpu.device, std::move(recorder));
    EXPECT_TRUE(node.run(context, render, world).has_value());
    kelvra_render::renderer::FinishedRenderContext finished = std::move(render).finish();
    if (spans != nullptr && finished.diagnostics_recorder) {
      const auto& frame = finished.diagnostics_recorder->current_frame();
      for (const auto& span : frame.closed_spans)
        spans->emplace_back(frame.path_components.at(span.path_end - 1).as_str());
    }
    if (const auto error = gpu.device.gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    for (std::string& line : gpu::null::take_trace(gpu.device.gpu_device())) {
      if (created != nullptr && line.starts_with("create_bind_group ")) created->push_back(std::move(line));
    }
    // The recorder's query resolution is not the node's.
    Lines lines;
    for (const gpu::CommandBuffer& buffer : finished.command_buffers)
      for (std::string& line : buffer.describe()) {
        if (!line.starts_with("resolve_query_set")) lines.push_back(std::move(line));
      }
    return lines;
  }

  device_support::TestRenderDevice gpu;
  kelvra_ecs::World world;

 private:
  std::optional<rr::BindGroupLayout> view_layout_;
  std::optional<rr::BindGroupLayout> empty_layout_;
  gpu::Buffer view_buffer_;
  kelvra_asset::Handle<kelvra_shader::Shader> shader_{platform::base::Uuid::from_u128(0x5EED57A4D)};
};

}  // namespace kelvra_pbr::render::view_node_support
