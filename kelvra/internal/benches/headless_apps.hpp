#pragma once

// What the benchmarks on the default group share: its plugins without the window runner (the
// benchmarks drive the updates) and without a primary window, and whether a Vulkan driver is there.

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin_group.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/internal.hpp>
#include <kelvra_render/diagnostic/shared_render_diagnostics.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kelvra_internal::bench_support {

// The default group's plugins on `backends`, the window runner left out, with or without the render
// thread, pipelines compiled in the background or as they are queued.
kelvra_app::PluginGroupBuilder headless_plugins(std::string_view name, platform::gpu::Backends backends,
                                                bool render_thread, bool compile_pipelines_synchronously);

// Adds `plugins` to `app`, waits for them, finishes and cleans up, and spawns an open primary window
// of `width` x `height` (a stand-in with no display): without one the app would exit, and say so
// every frame. Answers the window's entity.
kelvra_ecs::EntityWorldMut start_with_primary_window(kelvra_app::App& app, kelvra_app::PluginGroupBuilder plugins,
                                                     std::uint32_t width, std::uint32_t height);

// A camera target: a new `width` x `height` sRGB image, cleared to opaque black, that the camera
// draws into and shaders may sample; the square one has sides of `size`.
kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t width,
                                                 std::uint32_t height);
kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t size);

// True when the Vulkan back end offers an adapter (the software driver where no GPU is there).
bool vulkan_available();

// The rotation whose -z axis points along `direction`, its y axis as near world +y as can be.
vecmath::Quat facing(vecmath::Vec3 direction);

// The lit pixel tests' scene without its light: a white unit cube standing at the origin on a
// plane of `plane_grey` and half size `plane_half`, both of standard materials.
void spawn_cube_and_plane(kelvra_ecs::World& world, float plane_half, float plane_grey);

using Diagnostics = kelvra_render::diagnostic::internal::RenderDiagnostics;

// The GPU time of the spans named `pass` in one frame's figures, summed; none when the frame has
// no such span.
std::optional<double> gpu_ms(const Diagnostics& frame, std::string_view pass);

// A headless app on Vulkan whose render world records GPU spans, and the slot it delivers each
// frame's figures to.
struct DiagnosedApp {
  std::unique_ptr<kelvra_app::App> app;
  kelvra_render::diagnostic::SharedRenderDiagnostics delivered;
};

// The headless plugins under `name` on Vulkan, pipelines compiled as they are queued, built and
// finished, with the render world's diagnostics recorder and an open `width` x `height` primary
// window (without one the app would exit).
DiagnosedApp diagnosed_vulkan_app(std::string_view name, std::uint32_t width, std::uint32_t height);

}  // namespace kelvra_internal::bench_support
