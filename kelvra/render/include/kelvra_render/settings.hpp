#pragma once

namespace kelvra_render {

// How the renderer gets its GPU device. A default-constructed value asks the
// renderer to create the device itself, with its default choices.
//
// Stand-in: it carries no choices yet (no backends, adapter preferences,
// features or limits); nothing reads it.
struct RenderCreation {};

}  // namespace kelvra_render
