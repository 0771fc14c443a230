#pragma once

namespace kelvra_ecs {
class World;
}

namespace kelvra_render::renderer {

// The render world's frame, run once per frame in `RenderSystems::Render` after the pipeline
// cache's queue: updates the render graph's nodes, runs the graph with a fresh render context
// (the `DiagnosticsRecorder` resource, when present, goes through the run and comes back), records
// the read-back copies of `GpuReadbacks` (when present) on the frame's last encoder, submits every
// recorded command buffer in one submission, removes `ViewTarget` from every entity that has one
// (so no view keeps a window's texture view alive), presents each window's acquired surface texture
// and sends the frame's instant to the main world.
//
// Needs `RenderGraph`, `RenderDevice`, `RenderQueue`, `ExtractedWindows` and `TimeSender` (and,
// with a recorder, `SharedRenderDiagnostics`); a missing one is the world's missing-resource
// panic. A failing graph is logged with its chain of errors and stops the program with "Error
// running render graph: {}"; so does a time channel the main world leaves full. A closed channel
// (the main world is gone) is ignored.
void render_system(kelvra_ecs::World& world);

}  // namespace kelvra_render::renderer
