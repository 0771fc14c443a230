// The probes' main-world set-up: the face size, the cube image and the two components.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include <kelvra_asset/render_asset.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>
#include <platform/vecmath/quat.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace kelvra_pbr::atmosphere::environment {

namespace environment_detail {

namespace gpu = platform::gpu;

// Gives each new atmosphere probe a cube image to be lit from and the components that refer to it.
// The requested size is first rounded up to powers of two, then forced to one capped side, and
// that final size goes into both the image and the probe's component, so the two agree. The
// constant is the largest power of two that 32 bits can hold.
constexpr std::uint32_t LARGEST_POWER_OF_TWO = 1U << 31U;

// Rounds up: 0 and 1 give 1, 300 gives 512, and 512 stays. Larger values are cut off first because
// `std::bit_ceil` is undefined when its result does not fit the type.
std::uint32_t power_of_two_at_least(std::uint32_t value) noexcept {
  if (value > LARGEST_POWER_OF_TWO) return LARGEST_POWER_OF_TWO;
  return std::bit_ceil(std::max(value, 1U));
}

}  // namespace environment_detail

vecmath::UVec2 validate_environment_map_size(vecmath::UVec2 size) noexcept {
  return {environment_detail::power_of_two_at_least(size.x),
          environment_detail::power_of_two_at_least(size.y)};
}

// The larger side wins. A size of [300, 200] becomes [512, 256] and then, not being square, [512,
// 512], or the maximum on both sides if that is smaller. Such a size logs both warnings.
vecmath::UVec2 environment_map_size(vecmath::UVec2 size) {
  const vecmath::UVec2 corrected = validate_environment_map_size(size);
  if (corrected.x != size.x || corrected.y != size.y) {
    platform::log::warn(
        LOG_TARGET, "Non-power-of-two AtmosphereEnvironmentMapLight size [{}, {}], correcting to [{}, {}]",
        size.x, size.y, corrected.x, corrected.y);
  }
  if (corrected.x == corrected.y && corrected.x <= MAX_ENVIRONMENT_MAP_SIZE) return corrected;
  // The generation filters only square faces of at most the maximum: one side for both, so that the
  // probe still lights its surroundings.
  const std::uint32_t side = std::min(std::max(corrected.x, corrected.y), MAX_ENVIRONMENT_MAP_SIZE);
  const vecmath::UVec2 square{side, side};
  platform::log::warn(
      LOG_TARGET,
      "AtmosphereEnvironmentMapLight size [{}, {}] is not square or exceeds {} texels, using [{}, {}]",
      corrected.x, corrected.y, MAX_ENVIRONMENT_MAP_SIZE, square.x, square.y);
  return square;
}

kelvra_image::Image environment_map_image(vecmath::UVec2 size) {
  namespace gpu = environment_detail::gpu;
  // Eight bytes are one `Rgba16Float` texel, four channels of two bytes; the fill pattern has to
  // match the format chosen below.
  constexpr std::array<std::uint8_t, 8> ZERO_TEXEL{};
  kelvra_image::Image image =
      kelvra_image::Image::new_fill(gpu::Extent3d{size.x, size.y, 6}, gpu::TextureDimension::D2, ZERO_TEXEL,
                                    gpu::TextureFormat::Rgba16Float, kelvra_asset::RenderAssetUsages::all());
  gpu::TextureViewDescriptor view;
  // The texture itself is a 2D one with six layers; the cube view is what lets a shader sample it
  // by direction.
  view.dimension = gpu::TextureViewDimension::Cube;
  image.texture_view_descriptor = view;
  // The zeros are uploaded when the image is prepared, and an upload needs a copy destination.
  image.texture_descriptor.usage = gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST |
                                   gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING;
  return image;
}

void prepare_atmosphere_probe_components(
    NewProbesQuery probes, kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images) {
  for (auto [entity, light] : probes.iter()) {
    const vecmath::UVec2 size = environment_map_size(light.size);
    kelvra_asset::Handle<kelvra_image::Image> environment_map = images->add(environment_map_image(size));

    kelvra_light::GeneratedEnvironmentMapLight generated;
    // Copied here and moved only into the last use below, so both components hold a handle to the
    // same image.
    generated.environment_map = environment_map;
    generated.intensity = light.intensity;
    generated.rotation = vecmath::Quat::IDENTITY;
    generated.affects_lightmapped_mesh_diffuse = light.affects_lightmapped_mesh_diffuse;

    kelvra_ecs::EntityCommands probe = commands.entity(entity);
    // Commands are deferred: the probe gets both components when they are applied, not while this
    // loop is still iterating the query.
    probe.insert(AtmosphereEnvironmentMap{std::move(environment_map), size});
    probe.insert(std::move(generated));
  }
}

}  // namespace kelvra_pbr::atmosphere::environment
