#pragma once

// The render-world half of the resolve that picks and binds each OIT view's pipeline: the two bind
// group layouts (`OitResolvePipeline`), the per-view pipeline key and id, the pipeline queueing with
// its per-view cache, and the per-frame bind group of the layers, the layer ids and the view
// uniforms.

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/view/view.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/settings.hpp"

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace kelvra_render::render_resource {
class PipelineCache;
struct RenderPipelineDescriptor;
}  // namespace kelvra_render::render_resource
namespace kelvra_render::view {
struct ViewUniforms;
}
namespace kelvra_ecs {
class World;
}

namespace kelvra_core_pipeline::oit {
struct OitBuffers;
}  // namespace kelvra_core_pipeline::oit

namespace kelvra_core_pipeline::oit::resolve {

// Render-world resource: the resolve's two layouts, fragment stage only.
struct OitResolvePipeline {
  // "oit_resolve_bind_group_layout": 0 the view uniform (dynamic offset, at least 768 bytes), 1 the
  // layers and 2 the layer ids (read-write storage).
  kelvra_render::render_resource::BindGroupLayout view_bind_group_layout;
  // "oit_depth_bind_group_layout": 0 the view's depth (2D, single-sampled).
  kelvra_render::render_resource::BindGroupLayout oit_depth_bind_group_layout;

  [[nodiscard]] static OitResolvePipeline create(const kelvra_render::renderer::RenderDevice& device);
  [[nodiscard]] static OitResolvePipeline from_world(kelvra_ecs::World& world);
};

struct OitResolvePipelineKey {
  std::int32_t layer_count = 0;
  bool hdr = false;

  friend constexpr bool operator==(OitResolvePipelineKey, OitResolvePipelineKey) noexcept = default;
};

// Render-world component on each OIT view: the view's resolve pipeline.
struct OitResolvePipelineId {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

// Render-world resource: group 0 of the resolve, rebuilt every frame.
struct OitResolveBindGroup {
  kelvra_render::render_resource::BindGroup bind_group;
};

// "oit_resolve_pipeline" for `key`: the fullscreen vertex stage, "oit_resolve.wgsl" with LAYER_COUNT
// set to the key's count, one target (Rgba16Float for HDR, Rgba8UnormSrgb otherwise) blended as a
// premultiplied colour, one sample, no depth.
[[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor oit_resolve_pipeline_descriptor(
    const OitResolvePipeline& layouts, const FullscreenShader& fullscreen,
    const kelvra_asset::Handle<kelvra_shader::Shader>& shader, OitResolvePipelineKey key);

// The system-local cache of `queue_oit_resolve_pipeline`: each view's last key and pipeline.
struct OitResolvePipelineCache {
  kelvra_ecs::EntityHashMap<std::pair<OitResolvePipelineKey, kelvra_render::render_resource::CachedRenderPipelineId>>
      views;
};

// `RenderSystems::Queue`: gives every view with settings its `OitResolvePipelineId`, queueing a new
// pipeline when the view's key changed, and forgets views that lost their settings. A view whose
// layer count is 0 or below gets no pipeline: it has no OIT (the buffers' preparation warns).
void queue_oit_resolve_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<OitResolvePipeline> resolve_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const OrderIndependentTransparencySettings&>>
        views,
    kelvra_ecs::Res<FullscreenShader> fullscreen_shader, kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Local<OitResolvePipelineCache> cache);

// `RenderSystems::PrepareBindGroups`: "oit_resolve_bind_group" once the layers, the layer ids and the
// view uniforms all have buffers; nothing otherwise (nor while either resource is missing).
void prepare_oit_resolve_bind_group(kelvra_ecs::Commands commands,
                                    kelvra_ecs::Res<OitResolvePipeline> resolve_pipeline,
                                    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                    std::optional<kelvra_ecs::Res<kelvra_render::view::ViewUniforms>> view_uniforms,
                                    std::optional<kelvra_ecs::Res<OitBuffers>> buffers);

}  // namespace kelvra_core_pipeline::oit::resolve
