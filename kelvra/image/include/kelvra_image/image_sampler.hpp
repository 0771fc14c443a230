#pragma once

// The sampler an image asks for, module kelvra_image::image: the renderer's default sampler, or
// settings of its own that the render side turns into a GPU sampler.

#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_image::image {

enum class ImageAddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class ImageFilterMode : std::uint8_t { Nearest, Linear };
enum class ImageCompareFunction : std::uint8_t {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always
};
enum class ImageSamplerBorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite, Zero };

// The variant names: "ClampToEdge", "Linear", "LessEqual", "OpaqueWhite", ...
[[nodiscard]] std::string_view debug_name(ImageAddressMode mode) noexcept;
[[nodiscard]] std::string_view debug_name(ImageFilterMode mode) noexcept;
[[nodiscard]] std::string_view debug_name(ImageCompareFunction function) noexcept;
[[nodiscard]] std::string_view debug_name(ImageSamplerBorderColor color) noexcept;

// Each field means what the GPU sampler descriptor's member of the same name does. The default
// value is the linear settings.
struct ImageSamplerDescriptor {
  std::optional<std::string> label;
  ImageAddressMode address_mode_u = ImageAddressMode::ClampToEdge;
  ImageAddressMode address_mode_v = ImageAddressMode::ClampToEdge;
  ImageAddressMode address_mode_w = ImageAddressMode::ClampToEdge;
  ImageFilterMode mag_filter = ImageFilterMode::Linear;
  ImageFilterMode min_filter = ImageFilterMode::Linear;
  ImageFilterMode mipmap_filter = ImageFilterMode::Linear;
  float lod_min_clamp = 0.0F;
  float lod_max_clamp = 32.0F;
  std::optional<ImageCompareFunction> compare;
  std::uint16_t anisotropy_clamp = 1;
  std::optional<ImageSamplerBorderColor> border_color;

  // The linear settings: clamp to edge, linear filters, clamps 0 and 32, anisotropy 1.
  [[nodiscard]] static ImageSamplerDescriptor linear() { return {}; }

  // The GPU layer's descriptor, field by field; nothing is validated here.
  [[nodiscard]] platform::gpu::SamplerDescriptor as_gpu_sampler_descriptor() const;

  // "ImageSamplerDescriptor { label: None, address_mode_u: ClampToEdge, ... }", the twelve fields in
  // declaration order.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const ImageSamplerDescriptor&, const ImageSamplerDescriptor&) = default;
};

// `Default` (the renderer's default sampler) or `Descriptor` with settings of its own.
struct ImageSampler {
  struct Default {
    friend bool operator==(const Default&, const Default&) = default;
  };
  std::variant<Default, ImageSamplerDescriptor> value;

  [[nodiscard]] static ImageSampler descriptor(ImageSamplerDescriptor descriptor) {
    return ImageSampler{std::move(descriptor)};
  }
  [[nodiscard]] bool is_default() const noexcept { return std::holds_alternative<Default>(value); }
  // The settings of a `Descriptor`; null for `Default`.
  [[nodiscard]] const ImageSamplerDescriptor* get_descriptor() const noexcept {
    return std::get_if<ImageSamplerDescriptor>(&value);
  }
  // "Default", or "Descriptor(" + the descriptor's debug text + ")".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const ImageSampler&, const ImageSampler&) = default;
};

}  // namespace kelvra_image::image
