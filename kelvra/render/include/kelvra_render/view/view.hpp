#pragma once

// Stand-in until the view uniforms land: the render-world description of one view, holding only
// what the view targets read of it.

namespace kelvra_render::view {

// Component of render-world view entities; table-stored, no hooks, no required components.
struct ExtractedView {
  // The view draws into high-dynamic-range main textures.
  bool hdr = false;
};

}  // namespace kelvra_render::view
