/*
 * Defines what the OIT resolve pass binds and how its pipeline is built. The layouts are created
 * once and used twice, in the pipeline descriptor and in the bind groups, so both sides agree.
 * Each frame one system gives every view with layers a pipeline id, reusing the previous one while
 * the view's key is unchanged, and another builds the bind group over the view uniforms and layer
 * buffers. The resolve node later reads the id and the group.
 */
#include "kelvra_core_pipeline/oit/resolve/pipeline.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/oit/buffers.hpp"

#include "../../view_uniform_size.hpp"

namespace kelvra_core_pipeline::oit::resolve {

namespace pipeline_detail {

// Has to match the namespace and file name under which the resolve plugin embeds the shader, or
// the load below finds nothing.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::oit::resolve";
constexpr std::string_view FILE_NAME = "oit_resolve.wgsl";
using view_uniform_size::VIEW_UNIFORM_SIZE;

}  // namespace pipeline_detail

namespace pd = pipeline_detail;
namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Group 0 holds what all views share, group 1 the depth of one view. Binding numbers here must
// match the entries made in prepare_oit_resolve_bind_group and in the resolve node.
OitResolvePipeline OitResolvePipeline::create(const kelvra_render::renderer::RenderDevice& device) {
  constexpr gpu::ShaderStages FRAGMENT = gpu::ShaderStages::FRAGMENT;
  // Writable, as the resolve clears the layer buffers as well as reading them, and without a
  // dynamic offset.
  const gpu::BindingType storage = gpu::BindingType::storage_buffer(false, false, std::nullopt);
  gpu::BindGroupLayoutDescriptor view_layout;
  view_layout.label = "oit_resolve_bind_group_layout";
  view_layout.entries = {
      {0, FRAGMENT, gpu::BindingType::uniform_buffer(true, pd::VIEW_UNIFORM_SIZE), std::nullopt},
      {1, FRAGMENT, storage, std::nullopt},
      {2, FRAGMENT, storage, std::nullopt},
  };
  gpu::BindGroupLayoutDescriptor depth_layout;
  depth_layout.label = "oit_depth_bind_group_layout";
  depth_layout.entries = {
      {0, FRAGMENT, gpu::BindingType::texture(gpu::TextureSampleType::Depth, gpu::TextureViewDimension::D2, false),
       std::nullopt},
  };
  return OitResolvePipeline{
      rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(view_layout)),
      rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(depth_layout)),
  };
}

OitResolvePipeline OitResolvePipeline::from_world(kelvra_ecs::World& world) {
  return create(world.resource<kelvra_render::renderer::RenderDevice>());
}

rr::RenderPipelineDescriptor oit_resolve_pipeline_descriptor(const OitResolvePipeline& layouts,
                                                             const FullscreenShader& fullscreen,
                                                             const kelvra_asset::Handle<kelvra_shader::Shader>& shader,
                                                             OitResolvePipelineKey key) {
  rr::RenderPipelineDescriptor descriptor;
  descriptor.label = "oit_resolve_pipeline";
  // The position in this list is the group index: the node sets the view group at 0 and the depth
  // group at 1.
  descriptor.layout = {layouts.view_bind_group_layout, layouts.oit_depth_bind_group_layout};
  descriptor.vertex = fullscreen.to_vertex_state();
  rr::FragmentState fragment;
  fragment.shader = shader;
  // The count becomes a compile-time constant, so each distinct count needs its own pipeline. It
  // must be positive here: -1 would turn into 4294967295 in the cast. The caller filters such
  // views out.
  fragment.shader_defs.push_back(kelvra_shader::ShaderDefVal::UInt("LAYER_COUNT", static_cast<std::uint32_t>(key.layer_count)));
  fragment.entry_point = "fragment";
  // The format has to equal that of the view's color target, hence hdr in the key. With
  // premultiplied blending the target keeps 1 - alpha of its color: a source of 0.1 with alpha
  // 0.25 over 0.8 gives 0.1 + 0.8 * 0.75 = 0.7.
  fragment.targets.push_back(gpu::ColorTargetState{
      key.hdr ? gpu::TextureFormat::Rgba16Float : gpu::TextureFormat::Rgba8UnormSrgb,
      gpu::BlendState::premultiplied_alpha_blending(), gpu::ColorWrites::ALL});
  descriptor.fragment = std::move(fragment);
  return descriptor;
}

// The Local cache outlives the frame and maps each view to its last key and pipeline id. Without
// it every view would queue a new pipeline each frame.
void queue_oit_resolve_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<rr::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<OitResolvePipeline> resolve_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const OrderIndependentTransparencySettings&>>
        views,
    kelvra_ecs::Res<FullscreenShader> fullscreen_shader, kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Local<OitResolvePipelineCache> cache) {
  auto& cached = cache->views;
  kelvra_ecs::EntityHashSet seen;
  for (auto [entity, view, settings] : views.iter()) {
    // A view without layers has no OIT: a per-pixel array of no entries cannot be declared. One that
    // had layers last frame loses the pipeline it was given then, so the resolve no longer draws it.
    if (!has_oit_layers(settings)) {
      commands.entity(entity).remove<OitResolvePipelineId>();
      continue;
    }
    // Reached only by views with layers, so a view that drops to none also loses its cache entry
    // in the sweep below.
    seen.insert(entity);
    const OitResolvePipelineKey key{settings.layer_count, view.hdr};
    // A hit needs the same entity and the same key. Going from 8 to 16 layers, or switching hdr,
    // falls through to a new pipeline, and insert_or_assign then overwrites the old entry.
    if (const auto found = cached.find(entity); found != cached.end() && found->second.first == key) {
      commands.entity(entity).insert(OitResolvePipelineId{found->second.second});
      continue;
    }
    const rr::CachedRenderPipelineId id = pipeline_cache->queue_render_pipeline(oit_resolve_pipeline_descriptor(
        *resolve_pipeline, *fullscreen_shader,
        asset_server->load<kelvra_shader::Shader>(kelvra_asset::io::embedded::embedded_asset_path(pd::NAMESPACE, pd::FILE_NAME)),
        key));
    commands.entity(entity).insert(OitResolvePipelineId{id});
    cached.insert_or_assign(entity, std::pair{key, id});
  }
  // Forgets views that were not seen this frame, so the cache does not grow as cameras come and
  // go.
  for (auto it = cached.begin(); it != cached.end();) {
    if (seen.contains(it->first)) {
      ++it;
    } else {
      // The post-increment moves the iterator on before erase invalidates the old position.
      cached.erase(it++);
    }
  }
}

// Runs anew each time because the layer buffers can be reallocated when they grow, and a bind
// group stays tied to the buffers it was made with.
void prepare_oit_resolve_bind_group(kelvra_ecs::Commands commands, kelvra_ecs::Res<OitResolvePipeline> resolve_pipeline,
                                    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                    std::optional<kelvra_ecs::Res<kelvra_render::view::ViewUniforms>> view_uniforms,
                                    std::optional<kelvra_ecs::Res<OitBuffers>> buffers) {
  if (!buffers || !view_uniforms) return;
  const std::optional<rr::Buffer>& layer_ids = (*buffers)->layer_ids.buffer();
  std::optional<gpu::BindingResource> view = (*view_uniforms)->uniforms.binding();
  const std::optional<rr::Buffer>& layers = (*buffers)->layers.buffer();
  // A buffer has no GPU object until it is first allocated, and the uniforms have no binding until
  // they are written; the group needs all three.
  if (!layer_ids || !view || !layers) return;
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = "oit_resolve_bind_group";
  descriptor.layout = resolve_pipeline->view_bind_group_layout.value;
  // Layers go to binding 1 and layer ids to 2. Offset 0 with no size binds the whole buffer.
  descriptor.entries = {{0, std::move(*view)},
                        {1, gpu::BufferBinding{layers->value(), 0, std::nullopt}},
                        {2, gpu::BufferBinding{layer_ids->value(), 0, std::nullopt}}};
  commands.insert_resource(OitResolveBindGroup{rr::BindGroup(render_device->gpu_device().create_bind_group(descriptor))});
}

}  // namespace kelvra_core_pipeline::oit::resolve
