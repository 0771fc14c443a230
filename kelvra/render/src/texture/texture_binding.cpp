/*
 * Tells whether an image fits a texture binding, giving the mismatch as text or nullopt when it
 * fits. View dimension, sample type and sample count are checked in that order, and the first
 * mismatch is the one reported. The sample type depends on the device's features as well as on the
 * format.
 */
#include "kelvra_render/texture/texture_binding.hpp"

#include <fmt/format.h>

namespace kelvra_render::texture {

namespace gpu = platform::gpu;

// A format such as R32Float is unfilterable by default and becomes Float where the features make
// it filterable. A format without a sample type stays nullopt.
std::optional<gpu::TextureSampleType> device_sample_type(gpu::TextureFormat format, const gpu::Features& features) {
  std::optional<gpu::TextureSampleType> type = gpu::sample_type(format);
  if (type == gpu::TextureSampleType::UnfilterableFloat &&
      gpu::contains(gpu::guaranteed_format_features(format, features).flags,
                    gpu::TextureFormatFeatureFlags::FILTERABLE)) {
    type = gpu::TextureSampleType::Float;
  }
  return type;
}

const char* sample_type_text(gpu::TextureSampleType type) noexcept {
  switch (type) {
    case gpu::TextureSampleType::Float: return "Float { filterable: true }";
    case gpu::TextureSampleType::UnfilterableFloat: return "Float { filterable: false }";
    case gpu::TextureSampleType::Depth: return "Depth";
    case gpu::TextureSampleType::Sint: return "Sint";
    case gpu::TextureSampleType::Uint: return "Uint";
  }
  return "None";
}

std::optional<std::string> texture_binding_problem(const GpuImage& image, const gpu::Features& features,
                                                   gpu::TextureSampleType sample_type,
                                                   gpu::TextureViewDimension dimension) {
  // The view is asked and not the texture, since a cube view lies on a D2 texture.
  const gpu::TextureViewDimension has = image.texture_view.value().dimension();
  if (has != dimension) {
    return fmt::format("it has a `{}` view where a `{}` view is bound", gpu::view_dimension_name(has),
                       gpu::view_dimension_name(dimension));
  }
  const std::optional<gpu::TextureSampleType> read = device_sample_type(image.texture_format, features);
  // A filterable float binding takes only filterable formats; the others take their own type.
  const bool fits = read == sample_type || (sample_type == gpu::TextureSampleType::UnfilterableFloat &&
                                            read == gpu::TextureSampleType::Float);
  // An empty read equals no sample type, so it ends here as "None". Filterable data fits an
  // unfilterable binding, but not the reverse.
  if (!fits) {
    return fmt::format("it is read as {} where {} is bound", read ? sample_type_text(*read) : "None",
                       sample_type_text(sample_type));
  }
  const gpu::Texture texture = image.texture.value();
  // An empty texture handle skips the sample check.
  if (texture && texture.descriptor().sample_count != 1) {
    return fmt::format("it has {} samples where one is bound", texture.descriptor().sample_count);
  }
  return std::nullopt;
}

}  // namespace kelvra_render::texture
