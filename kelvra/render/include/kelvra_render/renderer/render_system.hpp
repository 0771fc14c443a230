#pragma once

#include <cstddef>
#include <cstdint>
#include <array>

namespace kelvra_ecs {
class World;
}

namespace kelvra_render::renderer {

// How many submitted frames the GPU may still be working on when a frame ends. A window's surface
// holds the renderer back by itself; a frame that draws only into images would otherwise run ahead
// of a slower GPU without end, and whatever waits for the GPU (read-backs, screenshots) would
// wait longer every frame.
inline constexpr std::size_t MAX_FRAMES_IN_FLIGHT = 2;

// Render-world resource kept by `render_system`: the submission indices of the last
// `MAX_FRAMES_IN_FLIGHT` frames, which the GPU may not have finished yet, in a ring whose next slot
// is `next` (0 for none yet).
struct FramesInFlight {
  std::array<std::uint64_t, MAX_FRAMES_IN_FLIGHT> submissions{};
  std::size_t next = 0;
};

// The render world's frame, run once per frame in `RenderSystems::Render` after the pipeline
// cache's queue: updates the render graph's nodes, runs the graph with a fresh render context
// (the `DiagnosticsRecorder` resource, when present, goes through the run and comes back), records
// the read-back copies of `GpuReadbacks` (when present) on the frame's last encoder, submits every
// recorded command buffer in one submission, removes `ViewTarget` from every entity that has one
// (so no view keeps a window's texture view alive), presents each window's acquired surface texture
// then, once more than `MAX_FRAMES_IN_FLIGHT` frames are in flight, waits for the GPU to finish the
// oldest, and sends the frame's instant to the main world.
//
// Needs `RenderGraph`, `RenderDevice`, `RenderQueue`, `ExtractedWindows` and `TimeSender` (and,
// with a recorder, `SharedRenderDiagnostics`); a missing one is the world's missing-resource
// panic. A failing graph is logged with its chain of errors and stops the program with "Error
// running render graph: {}"; so does a time channel the main world leaves full. A closed channel
// (the main world is gone) is ignored.
void render_system(kelvra_ecs::World& world);

}  // namespace kelvra_render::renderer
