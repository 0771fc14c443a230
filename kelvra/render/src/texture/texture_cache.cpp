/*
 * Keeps GPU textures between frames and lends them out by descriptor. TextureCache::get marks a
 * texture as taken until the next update, so two requests within a frame never share one; update
 * frees the marks, ages the textures and drops those left unused. Descriptors the device refused
 * are remembered as well, so that a request repeated every frame neither asks the device again nor
 * logs again. The update runs as a system in the render app's Cleanup set.
 */
#include "kelvra_render/texture/texture_cache.hpp"

#include <algorithm>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"

namespace kelvra_render::texture::texture_cache {

namespace texture_cache_detail {

// Textures dropped at the update that makes them this many updates old.
constexpr std::uint64_t DROP_AGE = 3;

}  // namespace texture_cache_detail

std::size_t TextureDescriptorHash::operator()(
    const platform::gpu::TextureDescriptor& descriptor) const noexcept {
  using platform::base::hash_combine;
  // Absent and empty labels hash alike; equality still tells them apart.
  std::uint64_t state = descriptor.label ? platform::base::hash_bytes(*descriptor.label) : 0;
  // Two 32-bit values share one word: 1920 by 1080 becomes 1920 in the upper half and 1080 in the
  // lower, so swapped sides give a different word.
  state = hash_combine(state, (std::uint64_t{descriptor.size.width} << 32) | descriptor.size.height);
  state = hash_combine(
      state, (std::uint64_t{descriptor.size.depth_or_array_layers} << 32) | descriptor.mip_level_count);
  // The dimension takes bits 24 to 31 and the label's presence bit 0, below the sample count, so
  // the parts do not overlap.
  state = hash_combine(state, (std::uint64_t{descriptor.sample_count} << 32) |
                                  (std::uint64_t{static_cast<std::uint8_t>(descriptor.dimension)} << 24) |
                                  (descriptor.label ? 1U : 0U));
  state = hash_combine(state, (static_cast<std::uint64_t>(descriptor.format) << 32) |
                                  static_cast<std::uint64_t>(descriptor.usage));
  // The order of the formats affects the hash, and an empty list adds nothing.
  for (const platform::gpu::TextureFormat format : descriptor.view_formats)
    state = hash_combine(state, static_cast<std::uint64_t>(format));
  return static_cast<std::size_t>(state);
}

platform::base::Expected<CachedTexture, TextureRefusal> TextureCache::get(
    const renderer::RenderDevice& render_device, platform::gpu::TextureDescriptor descriptor) {
  // One hash for a descriptor already kept; the key is moved in only when it is new.
  auto found = textures_.find(descriptor);
  if (found != textures_.end()) {
    // The list holds textures with equal descriptors, and the first free one is lent out. If all
    // are taken, the code goes on to make another.
    for (CachedTextureMeta& meta : found->second) {
      if (meta.taken) continue;
      // Back to zero, so the count towards DROP_AGE starts afresh.
      meta.frames_since_last_use = 0;
      meta.taken = true;
      return CachedTexture{meta.texture, meta.default_view};
    }
  }
  if (!refused_.empty()) [[unlikely]] {
    if (const auto refused = refused_.find(descriptor); refused != refused_.end()) {
      // Kept only while asked for in every frame: said before.
      refused->second.asked = true;
      // The last value marks the refusal as repeated, which keeps warn_refused quiet.
      return platform::base::Unexpected(TextureRefusal{refused->second.texture, refused->second.reason, true});
    }
  }
  platform::base::Expected<render_resource::Texture, std::string> texture =
      render_device.create_texture(descriptor);
  // The default view of a texture the device made; refused only where the texture is, but asked too.
  platform::base::Expected<render_resource::TextureView, std::string> view =
      texture ? texture->create_view(platform::gpu::TextureViewDescriptor{})
              : platform::base::Expected<render_resource::TextureView, std::string>(
                    platform::base::Unexpected(std::string()));
  if (!texture || !view) [[unlikely]] {
    // The text is put together before the descriptor is moved into refused_ below. The caller's
    // refusal is marked as not repeated, while the stored entry starts as asked, so it outlives
    // the coming update.
    TextureRefusal refusal{
        fmt::format("'{}' of {}x{}x{} texels ({}, {} samples)", descriptor.label.value_or(""),
                    descriptor.size.width, descriptor.size.height, descriptor.size.depth_or_array_layers,
                    platform::gpu::format_name(descriptor.format), descriptor.sample_count),
        texture ? "its default view: " + view.error() : std::move(texture.error()), false};
    refused_.insert_or_assign(std::move(descriptor), Refused{refusal.texture, refusal.reason, true});
    return platform::base::Unexpected(std::move(refusal));
  }
  // The iterator found above is still valid, as textures_ has not changed since. Adding the key
  // only now means that a refusal leaves no empty list behind.
  std::vector<CachedTextureMeta>& list =
      found != textures_.end() ? found->second : textures_.try_emplace(std::move(descriptor)).first->second;
  const CachedTextureMeta& made =
      list.emplace_back(CachedTextureMeta{std::move(*texture), std::move(*view), 0, true});
  return CachedTexture{made.texture, made.default_view};
}

// A texture taken in frame 1 has age 1 after that frame's update and 2 after the next. Taken again
// in frame 2 or 3 it returns to 0; otherwise the third update brings it to 3 and drops it.
void TextureCache::update() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    std::vector<CachedTextureMeta>& list = it->second;
    for (CachedTextureMeta& meta : list) {
      meta.frames_since_last_use += 1;
      meta.taken = false;
    }
    std::erase_if(list, [](const CachedTextureMeta& meta) {
      return meta.frames_since_last_use >= texture_cache_detail::DROP_AGE;
    });
    if (list.empty()) {
      // The iterator moves on before the erase makes the old position invalid.
      textures_.erase(it++);
    } else {
      ++it;
    }
  }
  for (auto it = refused_.begin(); it != refused_.end();) {
    // The first update after a request clears the mark, and a second one with no request between
    // them removes the entry. A later request then asks the device afresh, and a new refusal is
    // logged again.
    if (!it->second.asked) {
      refused_.erase(it++);
    } else {
      it->second.asked = false;
      ++it;
    }
  }
}

void warn_refused(std::string_view log_target, std::string_view left_out, const TextureRefusal& refusal) {
  if (refusal.repeated) return;
  platform::log::warn(log_target, "The texture {} cannot be made on this device: {}; {} is left out", refusal.texture,
                      refusal.reason, left_out);
}

// The span points into the cache's own list, so a later get that adds a texture, or an update, can
// leave it dangling. An unknown descriptor gives an empty span.
std::span<const CachedTextureMeta> TextureCache::textures(
    const platform::gpu::TextureDescriptor& descriptor) const {
  const auto found = textures_.find(descriptor);
  if (found == textures_.end()) return {};
  return found->second;
}

void update_texture_cache_system(kelvra_ecs::ResMut<TextureCache> texture_cache) { texture_cache->update(); }

void install_texture_cache(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  // An app without a render sub-app gets no cache, and no error.
  if (render_app == nullptr) return;
  render_app->init_resource<TextureCache>();
  // Without this system no texture would be freed for reuse, and each get would make a new one.
  render_app->add_systems(Render{},
                          kelvra_ecs::into_configs(kelvra_ecs::into_system<&update_texture_cache_system>())
                              .in_set(RenderSystems(RenderSystems::Cleanup)));
}

}  // namespace kelvra_render::texture::texture_cache
