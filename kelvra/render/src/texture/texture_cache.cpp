#include "kelvra_render/texture/texture_cache.hpp"

#include <algorithm>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"

namespace kelvra_render::texture::texture_cache {

namespace texture_cache_detail {

// A texture of `descriptor` with its default view, handed out at once.
CachedTextureMeta make_texture(const renderer::RenderDevice& render_device,
                               const platform::gpu::TextureDescriptor& descriptor) {
  // `get` hands out what the GPU layer answers, an invalid texture for a refused descriptor (its
  // error raised); `try_get` answers the refusal.
  render_resource::Texture texture(render_resource::TextureId::next(),
                                   render_device.gpu_device().create_texture(descriptor));
  render_resource::TextureView view(texture.value().create_view(platform::gpu::TextureViewDescriptor{}));
  return CachedTextureMeta{std::move(texture), std::move(view), 0, true};
}

// Textures dropped at the update that makes them this many updates old.
constexpr std::uint64_t DROP_AGE = 3;

}  // namespace texture_cache_detail

std::size_t TextureDescriptorHash::operator()(
    const platform::gpu::TextureDescriptor& descriptor) const noexcept {
  using platform::base::hash_combine;
  // Absent and empty labels hash alike; equality still tells them apart.
  std::uint64_t state = descriptor.label ? platform::base::hash_bytes(*descriptor.label) : 0;
  state = hash_combine(state, (std::uint64_t{descriptor.size.width} << 32) | descriptor.size.height);
  state = hash_combine(
      state, (std::uint64_t{descriptor.size.depth_or_array_layers} << 32) | descriptor.mip_level_count);
  state = hash_combine(state, (std::uint64_t{descriptor.sample_count} << 32) |
                                  (std::uint64_t{static_cast<std::uint8_t>(descriptor.dimension)} << 24) |
                                  (descriptor.label ? 1U : 0U));
  state = hash_combine(state, (static_cast<std::uint64_t>(descriptor.format) << 32) |
                                  static_cast<std::uint64_t>(descriptor.usage));
  for (const platform::gpu::TextureFormat format : descriptor.view_formats)
    state = hash_combine(state, static_cast<std::uint64_t>(format));
  return static_cast<std::size_t>(state);
}

CachedTexture TextureCache::get(const renderer::RenderDevice& render_device,
                                platform::gpu::TextureDescriptor descriptor) {
  // One hash: the key is moved in only when it is new.
  auto [found, inserted] = textures_.try_emplace(std::move(descriptor));
  std::vector<CachedTextureMeta>& list = found->second;
  if (!inserted) {
    for (CachedTextureMeta& meta : list) {
      if (meta.taken) continue;
      meta.frames_since_last_use = 0;
      meta.taken = true;
      return CachedTexture{meta.texture, meta.default_view};
    }
  }
  const CachedTextureMeta& made =
      list.emplace_back(texture_cache_detail::make_texture(render_device, found->first));
  return CachedTexture{made.texture, made.default_view};
}

platform::base::Expected<CachedTexture, std::string> TextureCache::try_get(
    const renderer::RenderDevice& render_device, const platform::gpu::TextureDescriptor& descriptor) {
  const auto found = textures_.find(descriptor);
  if (found != textures_.end()) {
    for (CachedTextureMeta& meta : found->second) {
      if (meta.taken) continue;
      meta.frames_since_last_use = 0;
      meta.taken = true;
      return CachedTexture{meta.texture, meta.default_view};
    }
  }
  platform::base::Expected<render_resource::Texture, std::string> texture =
      render_device.create_texture(descriptor);
  if (!texture) return platform::base::Unexpected(std::move(texture.error()));
  render_resource::TextureView view =
      render_resource::or_panic(texture->create_view(platform::gpu::TextureViewDescriptor{}));
  std::vector<CachedTextureMeta>& list =
      found != textures_.end() ? found->second : textures_.try_emplace(descriptor).first->second;
  const CachedTextureMeta& made =
      list.emplace_back(CachedTextureMeta{std::move(*texture), std::move(view), 0, true});
  return CachedTexture{made.texture, made.default_view};
}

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
      textures_.erase(it++);
    } else {
      ++it;
    }
  }
}

std::span<const CachedTextureMeta> TextureCache::textures(
    const platform::gpu::TextureDescriptor& descriptor) const {
  const auto found = textures_.find(descriptor);
  if (found == textures_.end()) return {};
  return found->second;
}

void update_texture_cache_system(kelvra_ecs::ResMut<TextureCache> texture_cache) { texture_cache->update(); }

void install_texture_cache(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->init_resource<TextureCache>();
  render_app->add_systems(Render{},
                          kelvra_ecs::into_configs(kelvra_ecs::into_system<&update_texture_cache_system>())
                              .in_set(RenderSystems(RenderSystems::Cleanup)));
}

}  // namespace kelvra_render::texture::texture_cache
