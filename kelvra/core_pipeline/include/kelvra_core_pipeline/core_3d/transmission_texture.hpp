#pragma once

// `ViewTransmissionTexture`: the render-world component of a 3D view that draws screen-space
// transmissive items in steps. Before each step the main transmissive pass copies the view's main
// texture into `texture`; transmissive materials read it through `view` and `sampler`. Views of one
// target share the texture within a frame; `prepare_core_3d_transmission_textures` makes it.

#include <kelvra_render/render_resource/texture.hpp>

namespace kelvra_core_pipeline::core_3d {

struct ViewTransmissionTexture {
  kelvra_render::render_resource::Texture texture;
  kelvra_render::render_resource::TextureView view;
  kelvra_render::render_resource::Sampler sampler;
};

}  // namespace kelvra_core_pipeline::core_3d
