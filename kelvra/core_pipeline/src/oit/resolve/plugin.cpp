// The resolve plugin: its shader file, the device check, and the render-world systems of the resolve.

#include "kelvra_core_pipeline/oit/resolve.hpp"

#include <string_view>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/oit/buffers.hpp"
#include "kelvra_core_pipeline/oit/resolve/pipeline.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"

namespace kelvra_core_pipeline::oit::resolve {

namespace plugin_detail {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::oit::resolve";

}  // namespace plugin_detail

// Checks the adapter first and stops at the first failure, so at most one warning is logged. Pass
// warn as false to ask without logging.
bool is_oit_supported(const kelvra_render::renderer::RenderAdapter& adapter,
                      const kelvra_render::renderer::RenderDevice& device, bool warn) {
  // The resolve's fragment shader reads and clears the layer buffers, and the OIT draws write them
  // from the fragment stage: the adapter must allow fragment storage writes, and the device must
  // give a stage at least two storage buffers.
  if (!platform::gpu::contains(adapter.value().get_downlevel_capabilities().flags,
                               platform::gpu::DownlevelFlags::FRAGMENT_WRITABLE_STORAGE)) {
    if (warn) {
      platform::log::warn(plugin_detail::LOG_TARGET,
                          "OrderIndependentTransparencyPlugin not loaded. GPU lacks support: "
                          "FRAGMENT_WRITABLE_STORAGE.");
    }
    return false;
  }
  const std::uint32_t max_storage_buffers = device.limits().max_storage_buffers_per_shader_stage;
  // A limit equal to the requirement is enough; only a smaller one is refused.
  if (max_storage_buffers < OIT_REQUIRED_STORAGE_BUFFERS) {
    if (warn) {
      platform::log::warn(plugin_detail::LOG_TARGET,
                          "OrderIndependentTransparencyPlugin not loaded. RenderDevice lacks support: "
                          "max_storage_buffers_per_shader_stage < OIT_REQUIRED_STORAGE_BUFFERS. "
                          "max_storage_buffers_per_shader_stage={} OIT_REQUIRED_STORAGE_BUFFERS={}",
                          max_storage_buffers, OIT_REQUIRED_STORAGE_BUFFERS);
    }
    return false;
  }
  return true;
}

// Only embeds the source. The shader is loaded by path when a view first needs a resolve pipeline,
// so these two strings must match the constants used for that load.
void OitResolvePlugin::build(kelvra_app::App& app) {
  kelvra_render::embed_shader(app, "kelvra_core_pipeline::oit::resolve", "oit_resolve.wgsl", oit_resolve_shader_source());
}

// Does its work in finish because it needs the render adapter and device, which are looked up as
// resources of the render world.
void OitResolvePlugin::finish(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  kelvra_ecs::World& world = render_app->world();
  const auto* adapter = world.get_resource<kelvra_render::renderer::RenderAdapter>();
  const auto* device = world.get_resource<kelvra_render::renderer::RenderDevice>();
  // Leaving here adds neither the systems nor OitResolvePipeline. The resolve node takes the
  // absence of that resource as its sign to draw nothing, so an unsupported device needs no
  // further check there.
  if (adapter == nullptr || device == nullptr || !is_oit_supported(*adapter, *device, true)) return;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  // Hands out pipeline ids in the Queue set; the bind group is made in PrepareBindGroups, apart
  // from the buffer preparation in PrepareResources.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&queue_oit_resolve_pipeline>()).in_set(RenderSystems(RenderSystems::Queue)));
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&prepare_oit_resolve_bind_group>())
                                                       .in_set(RenderSystems(RenderSystems::PrepareBindGroups)));
  // Both systems above take this resource as a required Res, so it is inserted on the same path
  // that adds them. One that is already present is kept, so that existing layouts are not
  // replaced.
  if (!world.is_resource_added<OitResolvePipeline>()) world.insert_resource(OitResolvePipeline::from_world(world));
}

}  // namespace kelvra_core_pipeline::oit::resolve
