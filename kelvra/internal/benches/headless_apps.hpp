#pragma once

// What the benchmarks on the default group share: its plugins without the window runner (the
// benchmarks drive the updates) and without a primary window, and whether a Vulkan driver is there.

#include <kelvra_app/plugin_group.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/gpu/gpu.hpp>

#include <cstdint>
#include <string_view>

namespace kelvra_internal::bench_support {

// The default group's plugins on `backends`, the window runner left out, with or without the render
// thread, pipelines compiled in the background or as they are queued.
kelvra_app::PluginGroupBuilder headless_plugins(std::string_view name, platform::gpu::Backends backends,
                                                bool render_thread, bool compile_pipelines_synchronously);

// A camera target: a new `width` x `height` sRGB image, cleared to opaque black, that the camera
// draws into and shaders may sample; the square one has sides of `size`.
kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t width,
                                                 std::uint32_t height);
kelvra_camera::camera::RenderTarget image_target(kelvra_ecs::World& world, std::uint32_t size);

// True when the Vulkan back end offers an adapter (the software driver where no GPU is there).
bool vulkan_available();

}  // namespace kelvra_internal::bench_support
