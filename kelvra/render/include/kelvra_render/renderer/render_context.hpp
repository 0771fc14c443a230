#pragma once

namespace kelvra_render::renderer {

// What render graph nodes record their GPU work into for one frame. The render system fills it
// with the render device, the command encoder and the frame's command buffers; until that lands it
// carries nothing, and nodes only pass it on.
class RenderContext {};

}  // namespace kelvra_render::renderer
