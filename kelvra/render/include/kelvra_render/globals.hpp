#pragma once

// The frame-global values every shader may read through one small uniform, module
// `kelvra_render::globals`: the wrapped time since start-up, the last frame's delta time and the
// frame counter. The shader side is the library "globals.wgsl" with the struct `Globals` under the
// import path `kelvra_render::globals`; this side copies the main world's clock and frame counter
// into the render world and uploads them once per frame. The reflection of `GlobalsUniform` is in
// kelvra_render/globals_reflect.hpp.

#include <cstdint>
#include <string_view>

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_time/time.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_resource/uniform_buffer.hpp"
#include "platform/buffer_layout/shader_type.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer

namespace kelvra_render::globals {

// The uniform's values, laid out in 12 bytes: `time` at 0, `delta_time` at 4, `frame_count` at 8.
struct GlobalsUniform {
  // Seconds of the extracted clock's elapsed time modulo its wrap period (3600 s).
  float time = 0.0F;
  // Seconds of the extracted clock's last delta.
  float delta_time = 0.0F;
  // The main world's `FrameCount` as extracted: counts from 1, wraps to 0 after 4294967295.
  std::uint32_t frame_count = 0;

  friend constexpr bool operator==(const GlobalsUniform&, const GlobalsUniform&) = default;
};

}  // namespace kelvra_render::globals

template <>
struct platform::buffer_layout::ShaderType<kelvra_render::globals::GlobalsUniform>
    : Struct<&kelvra_render::globals::GlobalsUniform::time,
             &kelvra_render::globals::GlobalsUniform::delta_time,
             &kelvra_render::globals::GlobalsUniform::frame_count> {};

namespace kelvra_render::globals {

// Render-world resource: the uniform and its GPU buffer (COPY_DST | UNIFORM, no label), which the
// first `prepare_globals_buffer` makes and every later one writes. View bind groups bind the whole
// buffer as the `Globals` uniform; before the first frame there is none.
struct GlobalsBuffer {
  render_resource::UniformBuffer<GlobalsUniform> buffer;
};

// Main-world resource: the strong handle of "globals.wgsl", held so that the library stays loaded
// (and importable) for the whole run.
struct GlobalsShaderHandle {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

// The text of "globals.wgsl" as compiled into the program.
[[nodiscard]] std::string_view globals_shader_source() noexcept;

// Stores "globals.wgsl" in the embedded source at "kelvra_render/globals.wgsl" and loads it as a
// `Shader` for good (`GlobalsShaderHandle`); the asset plugin must come first (a missing
// `EmbeddedAssetRegistry` stops the program). With a render sub-app: `GlobalsBuffer` and a default
// generic `Time` in the render world, `extract_frame_count` and `extract_time` in
// `ExtractSchedule` (unordered), `prepare_globals_buffer` in `RenderSystems::PrepareResources`.
struct GlobalsPlugin : kelvra_app::PluginBase<GlobalsPlugin> {
  void build(kelvra_app::App& app) override;
};

// Queues the insertion of a copy of the main world's `FrameCount` into the render world.
void extract_frame_count(kelvra_ecs::Commands commands,
                         Extract<kelvra_ecs::Res<kelvra_diagnostic::FrameCount>> frame_count);

// Queues the insertion of a copy of the main world's generic clock into the render world.
void extract_time(kelvra_ecs::Commands commands, Extract<kelvra_ecs::Res<kelvra_time::Time<>>> time);

// Fills the uniform from the render world's clock (wrapped elapsed and delta seconds) and frame
// count and uploads it.
void prepare_globals_buffer(kelvra_ecs::Res<renderer::RenderDevice> render_device,
                            kelvra_ecs::Res<renderer::RenderQueue> render_queue,
                            kelvra_ecs::ResMut<GlobalsBuffer> globals_buffer,
                            kelvra_ecs::Res<kelvra_time::Time<>> time,
                            kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count);

}  // namespace kelvra_render::globals

namespace kelvra_render {
using globals::GlobalsBuffer;
using globals::GlobalsPlugin;
using globals::GlobalsUniform;
}  // namespace kelvra_render
