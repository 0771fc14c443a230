/*
 * Keeps a GPU uniform with the time and frame count up to date for shaders. On each extraction
 * both values are copied from the main world into the render world, and `prepare_globals_buffer`
 * then writes them to the uniform buffer. The plugin also embeds and loads the shader source that
 * goes with it.
 */
#include "kelvra_render/globals.hpp"

#include <array>
#include <cstdint>
#include <span>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include "globals.wgsl.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/shader_assets.hpp"

namespace kelvra_render::globals {

namespace globals_detail {

// The namespace the library is embedded under: its package names the embedded folder.
constexpr std::string_view NAMESPACE = "kelvra_render::globals";
constexpr std::string_view FILE_NAME = "globals.wgsl";

}  // namespace globals_detail

// Views the embedded bytes as text without copying them. The length is passed explicitly, so no
// terminating zero is needed.
std::string_view globals_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::globals_wgsl.data()),
          kestry_embedded::globals_wgsl.size()};
}

void GlobalsPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  app.world().insert_resource(GlobalsShaderHandle{
      embed_and_load_shader(app, globals_detail::NAMESPACE, globals_detail::FILE_NAME, globals_shader_source())});

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // Without a render app the shader is still loaded, but no resources or systems are set up.
  if (render_app == nullptr) return;
  render_app->init_resource<GlobalsBuffer>();
  render_app->init_resource<kelvra_time::Time<>>();
  // `FrameCount` is not initialised above, so `prepare_globals_buffer` relies on
  // `extract_frame_count` having inserted it.
  render_app->add_systems(ExtractSchedule{}, kelvra_ecs::group(into_system<&extract_frame_count>(),
                                                               into_system<&extract_time>()));
  render_app->add_systems(Render{}, into_configs(into_system<&prepare_globals_buffer>())
                                        .in_set(RenderSystems(RenderSystems::PrepareResources)));
}

void extract_frame_count(kelvra_ecs::Commands commands,
                         Extract<kelvra_ecs::Res<kelvra_diagnostic::FrameCount>> frame_count) {
  // Inserted through commands, so the render world sees the new value once the commands are
  // applied, not within this system.
  commands.insert_resource(kelvra_diagnostic::FrameCount(*frame_count));
}

void extract_time(kelvra_ecs::Commands commands, Extract<kelvra_ecs::Res<kelvra_time::Time<>>> time) {
  commands.insert_resource(kelvra_time::Time<>(*time));
}

void prepare_globals_buffer(kelvra_ecs::Res<renderer::RenderDevice> render_device,
                            kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                            kelvra_ecs::ResMut<GlobalsBuffer> globals_buffer,
                            kelvra_ecs::Res<kelvra_time::Time<>> time,
                            kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count) {
  render_resource::UniformBuffer<GlobalsUniform>& buffer = globals_buffer->buffer;
  GlobalsUniform& uniform = buffer.get_mut();
  uniform.time = time->elapsed_secs_wrapped();
  uniform.delta_time = time->delta_secs();
  uniform.frame_count = frame_count->value;
  // The fields above change only the CPU copy; this call sends them to the GPU, so it must stay
  // last.
  buffer.write_buffer(*render_device, *render_queue);
}

}  // namespace kelvra_render::globals
