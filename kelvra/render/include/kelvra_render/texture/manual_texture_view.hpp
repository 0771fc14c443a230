#pragma once

// Texture views the application supplies as camera render targets, module
// kelvra_render::texture::manual_texture_view. `ManualTextureViews` lives in the main world from
// the texture plugin's build on and is copied into the render world whenever it changes (copies
// share the views' GPU handles).

#include <cstddef>
#include <cstdint>
#include <utility>

#include <kelvra_camera/camera/render_target.hpp>
#include <platform/vecmath/vec.hpp>

#include "kelvra_render/extract_resource.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "platform/base/hash.hpp"
#include "platform/gpu/format.hpp"

namespace kelvra_render::texture::manual_texture_view {

using kelvra_camera::camera::ManualTextureViewHandle;

struct ManualTextureView {
  render_resource::TextureView texture_view;
  // Width and height in physical pixels.
  vecmath::UVec2 size{0, 0};
  platform::gpu::TextureFormat format = platform::gpu::TextureFormat::Rgba8UnormSrgb;
};

// The views by the number the application registered them under.
class ManualTextureViews {
 public:
  [[nodiscard]] const ManualTextureView* get(ManualTextureViewHandle handle) const {
    auto it = views_.find(handle);
    return it == views_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] ManualTextureView* get_mut(ManualTextureViewHandle handle) {
    auto it = views_.find(handle);
    return it == views_.end() ? nullptr : &it->second;
  }
  // Registers `view` under `handle`, replacing an earlier one.
  void insert(ManualTextureViewHandle handle, ManualTextureView view) {
    views_.insert_or_assign(handle, std::move(view));
  }
  bool remove(ManualTextureViewHandle handle) { return views_.erase(handle) != 0; }
  [[nodiscard]] bool contains(ManualTextureViewHandle handle) const { return views_.contains(handle); }
  [[nodiscard]] std::size_t size() const noexcept { return views_.size(); }
  [[nodiscard]] bool empty() const noexcept { return views_.empty(); }
  // Unordered.
  [[nodiscard]] auto begin() const { return views_.begin(); }
  [[nodiscard]] auto end() const { return views_.end(); }

 private:
  platform::base::HashMap<ManualTextureViewHandle, ManualTextureView> views_;
};

}  // namespace kelvra_render::texture::manual_texture_view

template <>
struct kelvra_render::extract_resource::ExtractResource<
    kelvra_render::texture::manual_texture_view::ManualTextureViews>
    : kelvra_render::extract_resource::CopyExtractResource<
          kelvra_render::texture::manual_texture_view::ManualTextureViews> {};

namespace kelvra_render::texture {
using manual_texture_view::ManualTextureView;
using manual_texture_view::ManualTextureViews;
}  // namespace kelvra_render::texture
