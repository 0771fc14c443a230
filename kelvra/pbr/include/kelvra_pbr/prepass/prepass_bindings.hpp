#pragma once

// The prepass textures a view's main pass reads, module kelvra_pbr::prepass::prepass_bindings.

#include <kelvra_render/render_resource/texture.hpp>

#include <array>
#include <optional>

namespace kelvra_core_pipeline::prepass {
struct ViewPrepassTextures;
}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_pbr::prepass::prepass_bindings {

// The views of a view's prepass textures in the order depth, normal, motion vectors, deferred;
// each absent where the texture is (all four when `textures` is null). The depth one is a new
// depth-aspect view of the depth texture, labelled "prepass_depth"; the others are the textures'
// default views.
[[nodiscard]] std::array<std::optional<kelvra_render::render_resource::TextureView>, 4> get_bindings(
    const kelvra_core_pipeline::prepass::ViewPrepassTextures* textures);

}  // namespace kelvra_pbr::prepass::prepass_bindings
