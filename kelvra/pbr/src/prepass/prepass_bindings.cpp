/*
 * Gathers the texture views of a view's prepass into fixed slots, 0 depth, 1 normal, 2 motion
 * vectors and 3 deferred, and leaves a slot empty when its texture is absent.
 */
#include "kelvra_pbr/prepass/prepass_bindings.hpp"

#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>

namespace kelvra_pbr::prepass::prepass_bindings {

std::array<std::optional<kelvra_render::render_resource::TextureView>, 4> get_bindings(
    const kelvra_core_pipeline::prepass::ViewPrepassTextures* textures) {
  std::array<std::optional<kelvra_render::render_resource::TextureView>, 4> views;
  if (textures == nullptr) return views;
  if (textures->depth) {
    platform::gpu::TextureViewDescriptor descriptor;
    descriptor.label = "prepass_depth";
    // Restricts the view to depth, since a format that also holds stencil cannot be sampled
    // through both aspects at once.
    descriptor.aspect = platform::gpu::TextureAspect::DepthOnly;
    views[0] = kelvra_render::render_resource::or_panic(textures->depth->texture.texture.create_view(descriptor));
  }
  // Turns a null view into an empty slot, so the later slots keep their index.
  const auto copy = [](const kelvra_render::render_resource::TextureView* view) {
    return view == nullptr ? std::nullopt : std::optional<kelvra_render::render_resource::TextureView>(*view);
  };
  views[1] = copy(textures->normal_view());
  views[2] = copy(textures->motion_vectors_view());
  views[3] = copy(textures->deferred_view());
  return views;
}

}  // namespace kelvra_pbr::prepass::prepass_bindings
