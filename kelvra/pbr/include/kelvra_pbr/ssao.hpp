#pragma once

// Screen-space ambient occlusion, module kelvra_pbr::ssao.
//
// Stand-in: the camera component, whose presence the mesh pipeline's view key reads, and the
// per-view resources whose ambient-occlusion texture the mesh view bind groups bind. The system
// that makes them comes with the ambient-occlusion passes; a view without them binds a fallback.

#include <kelvra_render/render_resource/texture.hpp>

namespace kelvra_pbr::ssao {

struct ScreenSpaceAmbientOcclusion {};

// Render-world component of a view with ambient occlusion: the occlusion texture and its default
// view.
struct ScreenSpaceAmbientOcclusionResources {
  kelvra_render::render_resource::Texture screen_space_ambient_occlusion_texture;
  kelvra_render::render_resource::TextureView screen_space_ambient_occlusion_view;
};

}  // namespace kelvra_pbr::ssao
