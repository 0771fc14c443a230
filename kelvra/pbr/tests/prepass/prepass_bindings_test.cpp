/*
 * Checks that `get_bindings` turns a view's prepass textures into four optional views, in the
 * order depth, normal, motion vectors, deferred. The attachments are built on a null device, so
 * the tests compare ids, labels and texture identity instead of pixels. A source with nothing in
 * it has to give four empty entries, and a partly filled one fills just the matching slots.
 */
#include "kelvra_pbr/prepass/prepass_bindings.hpp"

#include "render/render_device_support.hpp"

#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_render/texture/texture_attachment.hpp>
#include <kelvra_render/texture/texture_cache.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace kelvra_pbr::prepass::prepass_bindings::prepass_bindings_test {
namespace {

namespace gpu = platform::gpu;
using kelvra_core_pipeline::prepass::ViewPrepassTextures;

// A 1x1 attachment of `format` over a new texture and its default view.
kelvra_render::texture::ColorAttachment attachment(const kelvra_render::renderer::RenderDevice& device,
                                                   gpu::TextureFormat format) {
  gpu::TextureDescriptor descriptor;
  descriptor.format = format;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
  const auto texture = or_panic(device.create_texture(descriptor));
  return kelvra_render::texture::ColorAttachment(
      kelvra_render::texture::texture_cache::CachedTexture{texture, or_panic(texture.create_view({}))}, std::nullopt,
      std::nullopt);
}

TEST(PrepassBindings, AViewWithoutTexturesGivesFourEmptyEntries) {
  const ViewPrepassTextures none;
  // A null pointer and an object with no attachments must behave alike, so a caller may pass
  // either for a view without prepasses.
  for (const auto& views : {get_bindings(nullptr), get_bindings(&none)}) {
    for (const auto& view : views) EXPECT_FALSE(view.has_value());
  }
}

TEST(PrepassBindings, TheDepthGetsANewDepthViewAndTheOthersTheirDefaultViews) {
  const auto gpu = kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  ViewPrepassTextures depth_only;
  depth_only.depth = attachment(gpu.device, gpu::TextureFormat::Depth32Float);
  const auto views = get_bindings(&depth_only);
  ASSERT_TRUE(views[0].has_value());
  EXPECT_EQ(views[0]->value().label(), "prepass_depth");
  // A different id over the same texture shows that a second view was created, not that the depth
  // was copied.
  EXPECT_NE(views[0]->id(), depth_only.depth_view()->id());
  EXPECT_EQ(views[0]->value().texture(), depth_only.depth->texture.texture.value());
  EXPECT_FALSE(views[1].has_value());
  EXPECT_FALSE(views[2].has_value());
  EXPECT_FALSE(views[3].has_value());

  // Normal, motion vectors and G-buffer are shared; the lighting-pass id is not among them.
  ViewPrepassTextures all = depth_only;
  // `all` starts as a copy of `depth_only`, so its depth is already set and these lines add the
  // rest.
  all.normal = attachment(gpu.device, gpu::TextureFormat::Rgb10a2Unorm);
  all.motion_vectors = attachment(gpu.device, gpu::TextureFormat::Rg16Float);
  all.deferred = attachment(gpu.device, gpu::TextureFormat::Rgba32Uint);
  all.deferred_lighting_pass_id = attachment(gpu.device, gpu::TextureFormat::R8Uint);
  const auto shared = get_bindings(&all);
  // Stops the test before an empty entry is dereferenced below.
  ASSERT_TRUE(shared[1] && shared[2] && shared[3]);
  EXPECT_EQ(shared[1]->id(), all.normal_view()->id());
  EXPECT_EQ(shared[2]->id(), all.motion_vectors_view()->id());
  EXPECT_EQ(shared[3]->id(), all.deferred_view()->id());
}

}  // namespace
}  // namespace kelvra_pbr::prepass::prepass_bindings::prepass_bindings_test
