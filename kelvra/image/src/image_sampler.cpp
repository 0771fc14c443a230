/*
 * Converts sampler settings into the GPU layer's descriptor and prints them as debug text. The
 * conversion casts enum values straight across, so it depends on the numbering pinned by the
 * assertions below. The debug text is put together from one debug_name overload per enum plus
 * small helpers for floats, labels and optional values. ImageSampler adds a wrapper that shows
 * whether a descriptor is present at all.
 */
#include "kelvra_image/image_sampler.hpp"

#include <fmt/format.h>

#include <string>

namespace kelvra_image::image {

// The conversion casts: both sides list the same variants in the same order.
static_assert(static_cast<int>(platform::gpu::AddressMode::ClampToBorder) ==
              static_cast<int>(ImageAddressMode::ClampToBorder));
static_assert(static_cast<int>(platform::gpu::FilterMode::Linear) ==
              static_cast<int>(ImageFilterMode::Linear));
static_assert(static_cast<int>(platform::gpu::CompareFunction::Always) ==
              static_cast<int>(ImageCompareFunction::Always));
static_assert(static_cast<int>(platform::gpu::SamplerBorderColor::Zero) ==
              static_cast<int>(ImageSamplerBorderColor::Zero));

namespace {

// A float as a debug text: the shortest form that reads back, with ".0" on whole numbers.
std::string sampler_float_text(float value) {
  std::string text = fmt::format("{}", value);
  // The letters catch exponents, inf and nan, which must not gain a suffix: 32 becomes 32.0, while
  // 0.5, 1e+20 and inf stay as they are.
  if (text.find_first_of(".eEin") == std::string::npos) text += ".0";
  return text;
}

// E needs a debug_name overload; a missing value prints as None and Repeat as Some(Repeat).
template <class E>
std::string sampler_optional_text(const std::optional<E>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", debug_name(*value));
}

// Quotes and backslashes get a backslash in front so that the end of the label stays recognisable:
// a"b prints as Some("a\"b"). Other characters, line breaks included, pass through unchanged.
std::string sampler_label_text(const std::optional<std::string>& label) {
  if (!label) return "None";
  std::string out = "Some(\"";
  for (const char c : *label) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

}  // namespace

std::string_view debug_name(ImageAddressMode mode) noexcept {
  switch (mode) {
    case ImageAddressMode::ClampToEdge:
      return "ClampToEdge";
    case ImageAddressMode::Repeat:
      return "Repeat";
    case ImageAddressMode::MirrorRepeat:
      return "MirrorRepeat";
    case ImageAddressMode::ClampToBorder:
      return "ClampToBorder";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer. The
  // switch has no default, so compilers can warn when a new variant lacks a case.
  return "ClampToEdge";
}

std::string_view debug_name(ImageFilterMode mode) noexcept {
  // Whatever is not Nearest reads as Linear, so a third filter variant would need its own branch
  // here.
  return mode == ImageFilterMode::Nearest ? "Nearest" : "Linear";
}

std::string_view debug_name(ImageCompareFunction function) noexcept {
  switch (function) {
    case ImageCompareFunction::Never:
      return "Never";
    case ImageCompareFunction::Less:
      return "Less";
    case ImageCompareFunction::Equal:
      return "Equal";
    case ImageCompareFunction::LessEqual:
      return "LessEqual";
    case ImageCompareFunction::Greater:
      return "Greater";
    case ImageCompareFunction::NotEqual:
      return "NotEqual";
    case ImageCompareFunction::GreaterEqual:
      return "GreaterEqual";
    case ImageCompareFunction::Always:
      return "Always";
  }
  return "Never";
}

std::string_view debug_name(ImageSamplerBorderColor color) noexcept {
  switch (color) {
    case ImageSamplerBorderColor::TransparentBlack:
      return "TransparentBlack";
    case ImageSamplerBorderColor::OpaqueBlack:
      return "OpaqueBlack";
    case ImageSamplerBorderColor::OpaqueWhite:
      return "OpaqueWhite";
    case ImageSamplerBorderColor::Zero:
      return "Zero";
  }
  return "Zero";
}

// Plain fields are copied and enums cast by number. A new variant must therefore go at the same
// position in both enums.
platform::gpu::SamplerDescriptor ImageSamplerDescriptor::as_gpu_sampler_descriptor() const {
  namespace gpu = platform::gpu;
  const auto address = [](ImageAddressMode mode) { return static_cast<gpu::AddressMode>(mode); };
  const auto filter = [](ImageFilterMode mode) { return static_cast<gpu::FilterMode>(mode); };
  gpu::SamplerDescriptor out;
  out.label = label;
  out.address_mode_u = address(address_mode_u);
  out.address_mode_v = address(address_mode_v);
  out.address_mode_w = address(address_mode_w);
  out.mag_filter = filter(mag_filter);
  out.min_filter = filter(min_filter);
  out.mipmap_filter = filter(mipmap_filter);
  out.lod_min_clamp = lod_min_clamp;
  out.lod_max_clamp = lod_max_clamp;
  // Assigned only when set; otherwise the GPU descriptor keeps the value it was constructed with.
  // The border colour below works the same way.
  if (compare) out.compare = static_cast<gpu::CompareFunction>(*compare);
  out.anisotropy_clamp = anisotropy_clamp;
  if (border_color) out.border_color = static_cast<gpu::SamplerBorderColor>(*border_color);
  return out;
}

std::string ImageSamplerDescriptor::debug_string() const {
  // Doubled braces print as single ones in fmt; the arguments must stay in the order of the
  // placeholders.
  return fmt::format(
      "ImageSamplerDescriptor {{ label: {}, address_mode_u: {}, address_mode_v: {}, address_mode_w: {}, "
      "mag_filter: {}, min_filter: {}, mipmap_filter: {}, lod_min_clamp: {}, lod_max_clamp: {}, compare: {}, "
      "anisotropy_clamp: {}, border_color: {} }}",
      sampler_label_text(label), debug_name(address_mode_u), debug_name(address_mode_v),
      debug_name(address_mode_w), debug_name(mag_filter), debug_name(min_filter), debug_name(mipmap_filter),
      sampler_float_text(lod_min_clamp), sampler_float_text(lod_max_clamp), sampler_optional_text(compare),
      anisotropy_clamp, sampler_optional_text(border_color));
}

std::string ImageSampler::debug_string() const {
  // A null pointer from get_descriptor means that no explicit settings are held, which prints as
  // Default.
  if (const auto* settings = get_descriptor()) return "Descriptor(" + settings->debug_string() + ")";
  return "Default";
}

}  // namespace kelvra_image::image
