#pragma once

// The engine's entry point to rendering. Its build step registers shader assets, makes the GPU
// renderer (waiting until the device exists), creates the render sub-app and adds the render
// sub-plugins; its finish step loads the core shader libraries and hands the renderer's resources
// to both worlds, making the pipeline cache in the render world.

#include <cstdint>

#include <kelvra_app/plugin.hpp>

#include "kelvra_render/settings.hpp"

namespace kelvra_render {

// The render debug switches handed to the batching plugins.
struct RenderDebugFlags {
  using Bits = std::uint8_t;
  // Lets indirect-parameter buffers be copied from, for reading them back.
  static constexpr Bits ALLOW_COPIES_FROM_INDIRECT_PARAMETERS = 1U << 0;

  Bits bits = 0;
  [[nodiscard]] constexpr bool contains(Bits flags) const noexcept { return (bits & flags) == flags; }
  friend constexpr bool operator==(RenderDebugFlags, RenderDebugFlags) noexcept = default;
};

struct RenderPlugin : kelvra_app::PluginBase<RenderPlugin> {
  // `Automatic` with the settings read from the environment, unless the application sets it. With
  // automatic settings whose `backends` is none, no renderer and no render sub-app are made.
  RenderCreation creation{};
  // Handed to the pipeline cache: compile pipelines when they are queued, not on worker tasks.
  bool compile_pipelines_synchronously = false;
  RenderDebugFlags render_debug_flags{};

  void build(kelvra_app::App& app) override;
  // Never waits: true unless the renderer's resource slot exists, is free and still empty.
  [[nodiscard]] bool ready(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_render
