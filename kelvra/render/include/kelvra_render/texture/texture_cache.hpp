#pragma once

// Transient textures shared across frames, module `kelvra_render::texture::texture_cache`.
//
// Render features ask the render world's `TextureCache` for a texture by its full descriptor and
// get one that no other caller holds this frame: the first free one made in an earlier frame with
// the same descriptor, else a new one, or the device's reason when it cannot make it. At the end of
// every frame `update_texture_cache_system` frees them all for the next frame and drops the ones
// nobody asked for in three frames.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <platform/base/expected.hpp>

#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "platform/base/hash.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_app {
class App;
}  // namespace kelvra_app

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::texture::texture_cache {

// A texture handed out by the cache with the view made with the default view descriptor. Both are
// shared handles of the cache's objects (the same ids): a holder keeps the texture alive after the
// cache dropped it.
struct CachedTexture {
  render_resource::Texture texture;
  render_resource::TextureView default_view;
};

// One texture the cache owns.
struct CachedTextureMeta {
  render_resource::Texture texture;
  render_resource::TextureView default_view;
  // Updates since the texture was last handed out; 0 while it is handed out.
  std::uint64_t frames_since_last_use = 0;
  // Handed out in the current frame.
  bool taken = true;
};

// Why the cache has no texture for a descriptor: the texture as a warning names it ("'label' of
// 64x32x1 texels (Rgba16Float, 1 samples)") and the device's reason (the GPU layer's own check, or
// an allocation it cannot make). `repeated` when the descriptor was refused before and asked for
// in every frame since, so that what needed it is said once, not every frame.
struct TextureRefusal {
  std::string texture;
  std::string reason;
  bool repeated = false;
};

// Hashes every field of a texture descriptor, the label by its text, with the engine's fixed seed.
struct TextureDescriptorHash {
  std::size_t operator()(const platform::gpu::TextureDescriptor& descriptor) const noexcept;
};

// Render-world resource: the cached textures of each descriptor, in creation order. Two
// descriptors that differ in any field, the label included, are different keys.
class TextureCache {
 public:
  // A texture with exactly `descriptor` that is not yet handed out this frame: the first free one
  // of the descriptor's list, else a new one (with its default view) appended to it; or, when the
  // device cannot make it, the reason, with nothing made, kept or raised as a GPU error. A refused
  // descriptor is not offered to the device again while it is asked for in every frame. The
  // descriptor is hashed once; it is stored as the key when it is new.
  [[nodiscard]] platform::base::Expected<CachedTexture, TextureRefusal> get(
      const renderer::RenderDevice& render_device, platform::gpu::TextureDescriptor descriptor);

  // The frame's end: every texture becomes free and one update older; those three or more updates
  // old are dropped (the others keep their order), then the descriptors left without textures, and
  // the refusals not asked for again in the frame.
  void update();

  // The textures kept for `descriptor`, in creation order (empty when it has none).
  [[nodiscard]] std::span<const CachedTextureMeta> textures(
      const platform::gpu::TextureDescriptor& descriptor) const;
  // How many descriptors have textures.
  [[nodiscard]] std::size_t descriptor_count() const noexcept { return textures_.size(); }

 private:
  struct Refused {
    std::string texture;
    std::string reason;
    bool asked = true;
  };

  platform::base::HashMap<platform::gpu::TextureDescriptor, std::vector<CachedTextureMeta>,
                          TextureDescriptorHash>
      textures_;
  platform::base::HashMap<platform::gpu::TextureDescriptor, Refused, TextureDescriptorHash> refused_;
};

// Says, once for each refusal (not when `refusal.repeated`), that its texture cannot be made and
// that `left_out` (what needed it) is left out, as a warning of `log_target`.
void warn_refused(std::string_view log_target, std::string_view left_out, const TextureRefusal& refusal);

// `TextureCache::update` once per frame, in `Render`'s `RenderSystems::Cleanup`.
void update_texture_cache_system(kelvra_ecs::ResMut<TextureCache> texture_cache);

// The texture plugin's part for the cache: with a render sub-app, an empty `TextureCache` in the
// render world and `update_texture_cache_system` in `Render`'s cleanup set; nothing without one.
void install_texture_cache(kelvra_app::App& app);

}  // namespace kelvra_render::texture::texture_cache

namespace kelvra_render::texture {
using texture_cache::CachedTexture;
using texture_cache::CachedTextureMeta;
using texture_cache::install_texture_cache;
using texture_cache::TextureCache;
using texture_cache::TextureRefusal;
using texture_cache::warn_refused;
using texture_cache::update_texture_cache_system;
}  // namespace kelvra_render::texture
