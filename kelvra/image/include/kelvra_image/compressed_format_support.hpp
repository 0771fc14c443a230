#pragma once

// The families of block-compressed texture formats a GPU can sample, module kelvra_image::image.

#include <cstdint>

namespace kelvra_image::image {

class CompressedFormatSupport {
 public:
  using Bits = std::uint8_t;
  static constexpr Bits ASTC = 1U << 0;  // every `Astc` format
  static constexpr Bits BC = 1U << 1;    // `Bc1RgbaUnorm` to `Bc7RgbaUnormSrgb`
  static constexpr Bits ETC2 = 1U << 2;  // `Etc2Rgb8Unorm` to `EacRg11Snorm`

  constexpr CompressedFormatSupport() noexcept = default;
  constexpr explicit CompressedFormatSupport(Bits bits) noexcept : bits_(bits) {}

  [[nodiscard]] constexpr Bits bits() const noexcept { return bits_; }
  [[nodiscard]] constexpr bool contains(Bits family) const noexcept { return (bits_ & family) == family; }
  friend constexpr bool operator==(CompressedFormatSupport, CompressedFormatSupport) noexcept = default;

 private:
  Bits bits_ = 0;
};

// Main-world resource: the families the GPU device samples, inserted by the renderer once it has
// the device. The image loaders register with it; without it they support no compressed format.
struct CompressedImageFormatSupport {
  CompressedFormatSupport value{};
};

}  // namespace kelvra_image::image
