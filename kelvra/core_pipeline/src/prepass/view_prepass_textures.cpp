/*
 * Builds the color target list of a prepass pipeline from three flags, and hands out the default
 * views of a view's prepass textures. A switched-off output leaves an empty slot in the list, so
 * the outputs after it keep their positions. The view accessors share one helper, which turns an
 * absent attachment into a null pointer that the caller has to test.
 */
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"

#include <type_traits>

#include "kelvra_core_pipeline/prepass/previous_view.hpp"

namespace kelvra_core_pipeline::prepass {

namespace view_prepass_textures {

std::optional<platform::gpu::ColorTargetState> target(bool used, platform::gpu::TextureFormat format) {
  if (!used) return std::nullopt;
  return platform::gpu::ColorTargetState{
      .format = format, .blend = std::nullopt, .write_mask = platform::gpu::ColorWrites::ALL};
}

// The pointer leads into the attachment's own texture, so it must not be kept beyond the life of
// that attachment.
const kelvra_render::render_resource::TextureView* default_view(
    const std::optional<kelvra_render::texture::ColorAttachment>& attachment) noexcept {
  return attachment ? &attachment->texture.default_view : nullptr;
}

}  // namespace view_prepass_textures

// Stops the build when a changed field alters the record's uniform size; the skybox prepass takes
// its minimum binding size from the same record.
static_assert(platform::buffer_layout::layout_of<platform::buffer_layout::AddressSpace::Uniform, PreviousViewData>()
                  .size == 320);

std::vector<std::optional<platform::gpu::ColorTargetState>> prepass_target_descriptors(bool normal_prepass,
                                                                                       bool motion_vector_prepass,
                                                                                       bool deferred_prepass) {
  using view_prepass_textures::target;
  // Position decides the meaning: 0 normals, 1 motion vectors, 2 and 3 deferred. With motion
  // vectors alone the list is {none, target, none, none}, still four long.
  return {target(normal_prepass, NORMAL_PREPASS_FORMAT), target(motion_vector_prepass, MOTION_VECTOR_PREPASS_FORMAT),
          target(deferred_prepass, DEFERRED_PREPASS_FORMAT),
          target(deferred_prepass, DEFERRED_LIGHTING_PASS_ID_FORMAT)};
}

const kelvra_render::render_resource::TextureView* ViewPrepassTextures::depth_view() const noexcept {
  return view_prepass_textures::default_view(depth);
}
const kelvra_render::render_resource::TextureView* ViewPrepassTextures::normal_view() const noexcept {
  return view_prepass_textures::default_view(normal);
}
const kelvra_render::render_resource::TextureView* ViewPrepassTextures::motion_vectors_view() const noexcept {
  return view_prepass_textures::default_view(motion_vectors);
}
const kelvra_render::render_resource::TextureView* ViewPrepassTextures::deferred_view() const noexcept {
  return view_prepass_textures::default_view(deferred);
}

}  // namespace kelvra_core_pipeline::prepass

static_assert(std::is_default_constructible_v<kelvra_core_pipeline::prepass::PreviousViewUniforms>);
