// The view's environment-map and irradiance-volume bind group entries: which prepared images and
// fallbacks fill the slots, with binding arrays and with single textures.

#include "kelvra_pbr/light_probe/environment_map.hpp"
#include "kelvra_pbr/light_probe/irradiance_volume.hpp"

#include "../render/render_device_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/null.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using environment_map::RenderViewEnvironmentMapBindGroupEntries;
using irradiance_volume::RenderViewIrradianceVolumeBindGroupEntries;
using kelvra_render::texture::gpu_image::GpuImage;
using Views = std::vector<const rr::TextureView*>;

// Gives the same id for the same `n` and creates no image: `image_id(1)` is built from 0xE7000001
// and `image_id(101)` from 0xE7000065. A key can therefore name an image that was never prepared.
ImageId image_id(std::uint64_t n) {
  return kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(0xE7000000 + n)).id();
}

// The feature set decides which variant the entries take: with both native features the tests read
// `BindingArrays`, with an empty set `SingleTextures`. The limits are the same in both cases.
render::device_support::TestRenderDevice probe_device(bool binding_arrays) {
  gpu::Limits limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  limits.max_storage_textures_per_shader_stage = 24;
  const gpu::Features features =
      binding_arrays ? gpu::Features(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY |
                                     gpu::FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING)
                     : gpu::Features{};
  return render::device_support::null_render_device(gpu::null::Preset::Full, features, limits);
}

// The device is chosen inside each test, so `use` must run before any other member; until then
// `gpu_` and `world` are empty.
class ProbeEntries : public ::testing::Test {
 protected:
  // `FallbackImage::from_world` is given nothing but the world, so the device, queue and default
  // sampler go in before it. Clearing `images` last keeps textures of an earlier device from being
  // mixed with the new one.
  void use(bool binding_arrays) {
    gpu_.emplace(probe_device(binding_arrays));
    world.emplace();
    world->insert_resource(gpu_->device);
    world->insert_resource(gpu_->queue);
    world->insert_resource(
        kelvra_render::texture::gpu_image::DefaultImageSampler{or_panic(gpu_->device.create_sampler({}))});
    world->insert_resource(kelvra_render::texture::FallbackImage::from_world(*world));
    images = {};
  }
  const kelvra_render::texture::FallbackImage& fallback() {
    return world->resource<kelvra_render::texture::FallbackImage>();
  }
  // Prepares image `n` as a 1x1 texture with a sampler of its own; the reference lasts until the
  // next insertion.
  // A cube map of six faces, or a flat image of one layer.
  const GpuImage& prepare(std::uint64_t n, bool cube = true) {
    // The flag changes the layer count and the view dimension together, since a cube view needs
    // six layers. Calling again with the same `n` replaces the stored image, which a later test
    // uses to swap a cube for a flat one.
    gpu::TextureDescriptor descriptor;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
    if (cube) descriptor.size.depth_or_array_layers = 6;
    const rr::Texture texture = or_panic(gpu_->device.create_texture(descriptor));
    gpu::TextureViewDescriptor view;
    if (cube) view.dimension = gpu::TextureViewDimension::Cube;
    images.insert(image_id(n), GpuImage{texture, or_panic(texture.create_view(view)), descriptor.format,
                                        or_panic(gpu_->device.create_sampler({})), descriptor.size, 1});
    // Read back from the map because the tests compare addresses, and those must be of the stored
    // image.
    return *images.get(image_id(n));
  }
  // The entries point at views and samplers held in `images` and the fallback, so they must be
  // used before the next `prepare` or `use`. `p` may be null, meaning that the view has no probes.
  RenderViewEnvironmentMapBindGroupEntries maps(const RenderViewLightProbes<kelvra_light::EnvironmentMapLight>* p) {
    return RenderViewEnvironmentMapBindGroupEntries::get(p, images, fallback(), gpu_->device, gpu_->adapter);
  }
  RenderViewIrradianceVolumeBindGroupEntries volumes(const RenderViewLightProbes<kelvra_light::IrradianceVolume>* p) {
    return RenderViewIrradianceVolumeBindGroupEntries::get(p, images, fallback(), gpu_->device, gpu_->adapter);
  }

  // Declared first and so destroyed last, after the world and the images that hold objects made
  // from this device.
  std::optional<render::device_support::TestRenderDevice> gpu_;
  std::optional<kelvra_ecs::World> world;
  PreparedImages images;
};

// Keys (1, 101), (2, 102), ... for `count` maps.
RenderViewLightProbes<kelvra_light::EnvironmentMapLight> map_keys(std::uint64_t count) {
  RenderViewLightProbes<kelvra_light::EnvironmentMapLight> out;
  // The first id of a pair is the diffuse map and the second the specular one. The pairs are
  // distinct, so each call adds a key, in ascending order.
  for (std::uint64_t i = 1; i <= count; ++i) (void)out.get_or_insert_cubemap({image_id(i), image_id(100 + i)});
  return out;
}

TEST_F(ProbeEntries, BindingArraysHoldEightMapsCutOrPaddedWithTheFallbackCube) {
  use(true);
  // All twenty images are in place before an address is taken, because an insertion may move those
  // already stored.
  for (std::uint64_t i = 1; i <= 10; ++i) {
    (void)prepare(i);
    (void)prepare(100 + i);
  }
  const rr::TextureView* cube = &fallback().cube.texture_view;

  const auto ten = map_keys(10);
  // `std::get` throws if the other variant is held, so it also checks which kind was built. The
  // copy outlives the temporary returned by `maps`.
  const auto cut = std::get<RenderViewEnvironmentMapBindGroupEntries::BindingArrays>(maps(&ten).value);
  ASSERT_EQ(cut.diffuse_views.size(), 8U);
  ASSERT_EQ(cut.specular_views.size(), 8U);
  for (std::uint64_t i = 0; i < 8; ++i) {
    // Slot `i` holds key `i + 1`: slot 7 shows images 8 and 108, and keys 9 and 10 are dropped.
    EXPECT_EQ(cut.diffuse_views[i], &images.get(image_id(i + 1))->texture_view) << i;
    EXPECT_EQ(cut.specular_views[i], &images.get(image_id(101 + i))->texture_view) << i;
  }
  EXPECT_EQ(cut.sampler, &images.get(image_id(1))->sampler);

  const auto three = map_keys(3);
  const auto padded = std::get<RenderViewEnvironmentMapBindGroupEntries::BindingArrays>(maps(&three).value);
  // Three keys fill slots 0 to 2 and the fallback cube fills the other five, so the array length
  // stays at eight.
  EXPECT_EQ(padded.diffuse_views,
            (Views{&images.get(image_id(1))->texture_view, &images.get(image_id(2))->texture_view,
                   &images.get(image_id(3))->texture_view, cube, cube, cube, cube, cube}));
  EXPECT_EQ(padded.specular_views[2], &images.get(image_id(103))->texture_view);
  EXPECT_EQ(padded.specular_views[3], cube);

  // No probes at all: eight fallbacks and the fallback's sampler.
  const auto none = std::get<RenderViewEnvironmentMapBindGroupEntries::BindingArrays>(maps(nullptr).value);
  EXPECT_EQ(none.diffuse_views, Views(8, cube));
  EXPECT_EQ(none.specular_views, Views(8, cube));
  EXPECT_EQ(none.sampler, &fallback().cube.sampler);
}

TEST_F(ProbeEntries, AnUnpreparedImageShowsTheFallbackAndTheNextPreparedOneGivesTheSampler) {
  use(true);
  // The diffuse image 1 is left unprepared. The reference stays good because nothing is inserted
  // after it.
  const GpuImage& specular = prepare(101);
  const auto one = map_keys(1);
  const auto arrays = std::get<RenderViewEnvironmentMapBindGroupEntries::BindingArrays>(maps(&one).value);
  // The missing map keeps its slot rather than letting a later one move up, so slot 0 still means
  // key 0 in both arrays.
  EXPECT_EQ(arrays.diffuse_views[0], &fallback().cube.texture_view);
  EXPECT_EQ(arrays.specular_views[0], &specular.texture_view);
  EXPECT_EQ(arrays.sampler, &specular.sampler);
}

TEST_F(ProbeEntries, SingleTexturesShowTheFirstKeyOnlyWhenBothItsImagesArePrepared) {
  use(false);
  // The second key will have both images ready while the first lacks 101, so falling back shows
  // that the search does not move on to a later key.
  const auto two = map_keys(2);
  (void)prepare(1);
  (void)prepare(2);
  (void)prepare(102);
  const rr::TextureView* cube = &fallback().cube.texture_view;
  // True when both views and the sampler are the fallback's; a mix of one real map and one
  // fallback counts as a failure.
  const auto fallback_pair = [&](const RenderViewEnvironmentMapBindGroupEntries& entries) {
    const auto single = std::get<RenderViewEnvironmentMapBindGroupEntries::SingleTextures>(entries.value);
    return single.diffuse_view == cube && single.specular_view == cube && single.sampler == &fallback().cube.sampler;
  };
  // The first key's specular map is still loading.
  EXPECT_TRUE(fallback_pair(maps(&two)));
  EXPECT_TRUE(fallback_pair(maps(nullptr)));
  const RenderViewLightProbes<kelvra_light::EnvironmentMapLight> empty;
  EXPECT_TRUE(fallback_pair(maps(&empty)));

  (void)prepare(101);
  // Looked up after the last insertion, which may move the prepared images.
  const GpuImage& diffuse = *images.get(image_id(1));
  const GpuImage& specular = *images.get(image_id(101));
  const auto single = std::get<RenderViewEnvironmentMapBindGroupEntries::SingleTextures>(maps(&two).value);
  EXPECT_EQ(single.diffuse_view, &diffuse.texture_view);
  EXPECT_EQ(single.specular_view, &specular.texture_view);
  // Both images have samplers of their own, and the diffuse one is taken.
  EXPECT_EQ(single.sampler, &diffuse.sampler);

  // A prepared image that is no cube map (the default image of a handle never set) would make the
  // view's bind group invalid: the fallback stands in.
  (void)prepare(1, false);
  // Image 101 is still a prepared cube, yet the specular slot falls back too: the pair is used
  // whole or not at all.
  EXPECT_TRUE(fallback_pair(maps(&two)));
}

// Volumes 1..count in slots 0.., each named by one record.
RenderViewLightProbes<kelvra_light::IrradianceVolume> volume_keys(std::uint64_t count) {
  RenderViewLightProbes<kelvra_light::IrradianceVolume> out;
  for (std::uint64_t i = 1; i <= count; ++i) {
    RenderLightProbe record;
    // The slot returned by the insertion is what ties a record to its volume: for a count of 3 the
    // records name slots 0, 1 and 2. The cast is to the signed type of the field, where a test
    // below uses -1 for no slot.
    record.cubemap_index = static_cast<std::int32_t>(out.get_or_insert_cubemap(image_id(i)));
    out.probes.push_back(record);
  }
  return out;
}

TEST_F(ProbeEntries, VolumeArraysHoldEightVolumesWithTheFallback3dTexture) {
  use(true);
  const GpuImage& second = prepare(2);
  const auto three = volume_keys(3);
  const rr::TextureView* d3 = &fallback().d3.texture_view;
  const auto arrays = std::get<RenderViewIrradianceVolumeBindGroupEntries::BindingArrays>(volumes(&three).value);
  // Slots 0 and 2 fall back because volumes 1 and 3 are not prepared, and slots 3 to 7 because
  // there is no key for them.
  EXPECT_EQ(arrays.volume_views, (Views{d3, &second.texture_view, d3, d3, d3, d3, d3, d3}));
  // Slot 0 has no prepared volume, so the sampler comes from slot 1, the first that has one.
  EXPECT_EQ(arrays.sampler, &second.sampler);
  const auto none = std::get<RenderViewIrradianceVolumeBindGroupEntries::BindingArrays>(volumes(nullptr).value);
  EXPECT_EQ(none.volume_views, Views(8, d3));
  EXPECT_EQ(none.sampler, &fallback().d3.sampler);
}

TEST_F(ProbeEntries, ASingleVolumeIsTheNearestRecordsTexture) {
  use(false);
  (void)prepare(1);
  const GpuImage& second = prepare(2);
  auto probes = volume_keys(2);
  // The nearest record names slot 1.
  std::swap(probes.probes[0], probes.probes[1]);
  // After the swap the first record names slot 1, which is volume 2. Volume 1 in slot 0 is
  // prepared as well, so choosing by slot order instead of record order would give a different
  // view.
  auto single = std::get<RenderViewIrradianceVolumeBindGroupEntries::SingleTextures>(volumes(&probes).value);
  EXPECT_EQ(single.volume_view, &second.texture_view);
  EXPECT_EQ(single.sampler, &second.sampler);

  // A record without a slot, or past the list, or a volume still loading: the fallback.
  for (const std::int32_t index : {-1, 2}) {
    // Two volumes occupy slots 0 and 1, so 2 is the first index past the list. The second record
    // still names a usable volume, but it is not tried.
    probes.probes[0].cubemap_index = index;
    single = std::get<RenderViewIrradianceVolumeBindGroupEntries::SingleTextures>(volumes(&probes).value);
    EXPECT_EQ(single.volume_view, &fallback().d3.texture_view) << index;
    EXPECT_EQ(single.sampler, &fallback().d3.sampler) << index;
  }
  const auto unprepared = volume_keys(3);
  auto third_first = unprepared;
  // Index 2 is a valid slot this time, as there are three keys, but volume 3 was never prepared.
  // This reaches the fallback through the missing image and not through the range check.
  third_first.probes[0].cubemap_index = 2;
  single = std::get<RenderViewIrradianceVolumeBindGroupEntries::SingleTextures>(volumes(&third_first).value);
  EXPECT_EQ(single.volume_view, &fallback().d3.texture_view);
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
