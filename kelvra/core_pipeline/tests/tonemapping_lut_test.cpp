/*
 * Tests the path of a lookup table from KTX2 bytes to the view and sampler a tonemapping method
 * binds. The first tests need no app: they decode small generated files, damage them, and check
 * which handle each method selects. The fixture tests then run a full app, where an update
 * extracts the handles into the render world and prepares the images there, and compare the
 * bindings by id with the fallback or the prepared image. A table has to be added to the main
 * world's assets and its handles inserted as a resource before the update that is to carry them
 * over.
 */
#include "kelvra_core_pipeline/tonemapping/lut.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <kelvra_asset/assets.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/extract_resource.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/ktx2/testing/writer.hpp>
#include <platform/testing/panic_text.hpp>

#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::tonemapping::tonemapping_lut_test {

namespace gpu = platform::gpu;
namespace support = tonemapping_app_support;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_render::render_asset::RenderAssets;
using kelvra_render::texture::FallbackImage;
using kelvra_render::texture::GpuImage;
using platform::testing::panic_text;

constexpr std::uint32_t RGBA16_SFLOAT = 97;
constexpr std::uint32_t E5B9G9R9_UFLOAT = 123;

const Tonemapping ALL_METHODS[] = {Tonemapping::None,
                                   Tonemapping::Reinhard,
                                   Tonemapping::ReinhardLuminance,
                                   Tonemapping::AcesFitted,
                                   Tonemapping::AgX,
                                   Tonemapping::SomewhatBoringDisplayTransform,
                                   Tonemapping::TonyMcMapface,
                                   Tonemapping::BlenderFilmic};

// The image a table becomes: 3D, one level, its texel format, the decompressed level as data, the
// "Tonemapping LUT sampler", render world only.
TEST(TonemappingLut, TableFilesBecomeThreeDimensionalRenderWorldImages) {
  struct Row {
    std::uint32_t vk_format;
    std::uint32_t edge;
    gpu::TextureFormat format;
  };
  // The rows differ in edge and texel size, 4³ × 8 = 512 bytes against 3³ × 4 = 108, so a size or
  // format fixed for one row fails on the other.
  const Row rows[] = {{RGBA16_SFLOAT, 4, gpu::TextureFormat::Rgba16Float},
                      {E5B9G9R9_UFLOAT, 3, gpu::TextureFormat::Rgb9e5Ufloat}};
  // The expected sampler is the default descriptor with just the label changed. The checks after
  // the loop pin some of those defaults, as the comparison alone would still pass if the defaults
  // themselves changed.
  kelvra_image::image::ImageSamplerDescriptor sampler;
  sampler.label = "Tonemapping LUT sampler";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vk_format);
    const Image image = setup_tonemapping_lut_image(support::small_lut_file(row.vk_format, row.edge), "ktx2");
    EXPECT_EQ(image.data, support::small_lut_texels(row.vk_format, row.edge));
    const gpu::TextureDescriptor& texture = image.texture_descriptor;
    EXPECT_EQ(texture.dimension, gpu::TextureDimension::D3);
    EXPECT_EQ(texture.size, (gpu::Extent3d{row.edge, row.edge, row.edge}));
    EXPECT_EQ(texture.format, row.format);
    EXPECT_EQ(texture.mip_level_count, 1U);
    EXPECT_EQ(texture.sample_count, 1U);
    EXPECT_EQ(texture.usage,
              gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING);
    // These two checks are ASSERTs because the lines after them dereference the value.
    ASSERT_TRUE(image.texture_view_descriptor.has_value());
    EXPECT_EQ(image.texture_view_descriptor->dimension, gpu::TextureViewDimension::D3);
    ASSERT_NE(image.sampler.get_descriptor(), nullptr);
    EXPECT_EQ(*image.sampler.get_descriptor(), sampler);
    EXPECT_EQ(image.asset_usage, kelvra_asset::RenderAssetUsages::RENDER_WORLD);
  }
  EXPECT_EQ(sampler.address_mode_w, kelvra_image::image::ImageAddressMode::ClampToEdge);
  EXPECT_EQ(sampler.mipmap_filter, kelvra_image::image::ImageFilterMode::Linear);
  EXPECT_EQ(sampler.lod_max_clamp, 32.0F);
  EXPECT_FALSE(sampler.compare.has_value());
}

// A damaged table stops the program with the decoding error, never a crash.
TEST(TonemappingLut, DamagedTablesStopWithTheDecodingError) {
  const std::vector<std::uint8_t> good = support::small_lut_file(RGBA16_SFLOAT, 4);
  // The header still states the full level length, so the level now reaches 9 bytes past the end
  // of the data.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 9);
  // Forty bytes end inside the fixed header, before the level index that starts at byte 80.
  std::vector<std::uint8_t> short_header(good.begin(), good.begin() + 40);
  std::vector<std::uint8_t> too_wide = good;
  // The width becomes 1,048,576 while height and depth stay 4, so the level would need 1,048,576 ×
  // 4 × 4 × 8 = 134,217,728 bytes where the file holds 512 uncompressed.
  platform::ktx2::testing::put_u32(too_wide, platform::ktx2::testing::PIXEL_WIDTH_AT, 1U << 20U);
  std::vector<std::uint8_t> unknown_scheme = good;
  platform::ktx2::testing::put_u32(unknown_scheme, platform::ktx2::testing::SCHEME_AT, 7);
  std::vector<std::uint8_t> corrupt_frame = good;
  // XOR with a nonzero value changes each of the last 12 bytes but keeps the file length, so a
  // length check alone can't find the damage.
  for (std::size_t i = corrupt_frame.size() - 12; i < corrupt_frame.size(); ++i) corrupt_frame[i] ^= 0x5A;
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* type;
  };
  // Each row has one defect. The last one keeps the good bytes and changes just the extension, so
  // the error there comes from the type and not from the data.
  const Row rows[] = {{"empty", {}, "ktx2"},
                      {"truncated level", truncated, "ktx2"},
                      {"short header", short_header, "ktx2"},
                      {"level too small for the size", too_wide, "ktx2"},
                      {"unknown supercompression", unknown_scheme, "ktx2"},
                      {"corrupt frame", corrupt_frame, "ktx2"},
                      {"unknown extension", good, "lut"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = panic_text([&] { (void)setup_tonemapping_lut_image(row.bytes, row.type); });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("called `Result::unwrap()` on an `Err` value: ", 0), 0U) << text;
    // Text beyond the prefix shows that the decoding error itself was printed too.
    EXPECT_GT(text.size(), std::string("called `Result::unwrap()` on an `Err` value: ").size());
  }
}

TEST(TonemappingLut, MethodsBelowTonyMcMapfaceBindTheAgxTable) {
  // The handles are in the order filmic, AgX, Tony, with distinct ids and no images behind them:
  // choosing a table doesn't need one to be loaded.
  const TonemappingLuts luts{Handle<Image>(kelvra_asset::Uuid::from_u128(1)),
                             Handle<Image>(kelvra_asset::Uuid::from_u128(2)),
                             Handle<Image>(kelvra_asset::Uuid::from_u128(3))};
  for (const Tonemapping method : ALL_METHODS) {
    SCOPED_TRACE(std::string(method.name()));
    // Indices 0 to 5, `None` included, share the AgX table; 6 is `TonyMcMapface` and 7 falls
    // through to `BlenderFilmic`.
    const Handle<Image>& expected = method.index() < 6    ? luts.agx
                                    : method.index() == 6 ? luts.tony_mc_mapface
                                                          : luts.blender_filmic;
    // Comparing addresses, not values, requires `lut_for` to return a reference into `luts`
    // itself; a returned copy with an equal handle would fail.
    EXPECT_EQ(&lut_for(luts, method), &expected);
  }
}

// The render world's copy of the tables follows the main world's; every method binds the 3D
// fallback until its table's GPU image exists, then that image's view and sampler.
class TonemappingLutApp : public ::testing::Test {
 protected:
  // The extraction plugin has to be in place before `finish`; after the constructor the tests just
  // insert resources and call `update`.
  TonemappingLutApp() : app(support::tonemapping_test_app(true)) {
    app.add_plugins(kelvra_render::ExtractResourcePlugin<TonemappingLuts>());
    app.finish();
    app.cleanup();
  }

  // Adds three new images and returns their handles without inserting the resource, so a test
  // decides when the main world sees them. The edges 4, 2 and 3 for filmic, AgX and Tony tell the
  // tables apart by size; a second call gives new handles whatever the seed.
  TonemappingLuts add_tables(std::uint8_t seed) {
    auto& images = app.world().resource_mut<kelvra_asset::Assets<Image>>();
    return TonemappingLuts{images.add(setup_tonemapping_lut_image(support::small_lut_file(RGBA16_SFLOAT, 4, seed), "ktx2")),
                           images.add(setup_tonemapping_lut_image(support::small_lut_file(RGBA16_SFLOAT, 2, seed), "ktx2")),
                           images.add(setup_tonemapping_lut_image(support::small_lut_file(E5B9G9R9_UFLOAT, 3, seed), "ktx2"))};
  }
  kelvra_ecs::World& render() { return support::render_world(app); }
  const RenderAssets<GpuImage>& gpu_images() { return render().resource<RenderAssets<GpuImage>>(); }
  const FallbackImage& fallback() { return render().resource<FallbackImage>(); }

  kelvra_app::App app;
};

TEST_F(TonemappingLutApp, BindingsAreTheFallbackUntilTheTableIsOnTheGpu) {
  const TonemappingLuts luts = add_tables(0);
  const GpuImage& d3 = fallback().d3;
  // No prepared image at all, then prepared images none of which is a table.
  const RenderAssets<GpuImage> empty;
  RenderAssets<GpuImage> others;
  // The stray entry holds the 2D fallback under an unrelated id, so a lookup that took whatever
  // entry exists would give ids other than those of the 3D fallback.
  others.insert(kelvra_asset::AssetId<Image>(kelvra_asset::Uuid::from_u128(99)), fallback().d2);
  // The cast gives both list elements the same pointer type; without it the list mixes const and
  // non-const pointers and its type can't be deduced.
  for (const RenderAssets<GpuImage>* images : {&empty, static_cast<const RenderAssets<GpuImage>*>(&others)}) {
    for (const Tonemapping method : ALL_METHODS) {
      const LutBindings bindings = get_lut_bindings(*images, luts, method, fallback());
      EXPECT_EQ(bindings.first.id(), d3.texture_view.id());
      EXPECT_EQ(bindings.second.id(), d3.sampler.id());
    }
  }

  app.world().insert_resource(luts);
  // One update has to do both steps, extracting the handles and preparing their images, since the
  // checks below expect both results.
  app.update();
  ASSERT_TRUE(render().contains_resource<TonemappingLuts>());
  const TonemappingLuts& copy = render().resource<TonemappingLuts>();
  EXPECT_EQ(copy.blender_filmic, luts.blender_filmic);
  EXPECT_EQ(copy.agx, luts.agx);
  EXPECT_EQ(copy.tony_mc_mapface, luts.tony_mc_mapface);
  // Render world only: the pixels left the main world with the extraction.
  EXPECT_EQ(app.world().resource<kelvra_asset::Assets<Image>>().get(luts.agx.id()), nullptr);

  struct Row {
    Tonemapping method;
    const Handle<Image>* table;
    std::uint32_t edge;
  };
  // The edge identifies the table: 2 for AgX, 3 for Tony, 4 for filmic. The first two rows are the
  // lowest and highest methods that share AgX.
  const Row rows[] = {{Tonemapping::None, &copy.agx, 2},
                      {Tonemapping::SomewhatBoringDisplayTransform, &copy.agx, 2},
                      {Tonemapping::TonyMcMapface, &copy.tony_mc_mapface, 3},
                      {Tonemapping::BlenderFilmic, &copy.blender_filmic, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method.name()));
    const GpuImage* table = gpu_images().get(row.table->id());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size, (gpu::Extent3d{row.edge, row.edge, row.edge}));
    EXPECT_EQ(table->texture.value().descriptor().dimension, gpu::TextureDimension::D3);
    const LutBindings bindings = get_lut_bindings(gpu_images(), copy, row.method, fallback());
    EXPECT_EQ(bindings.first.id(), table->texture_view.id());
    EXPECT_EQ(bindings.second.id(), table->sampler.id());
    // Rules out a match that holds just because the prepared image is the fallback itself.
    EXPECT_NE(bindings.first.id(), d3.texture_view.id());
    // The label set when the file was decoded shows that this sampler was made from the image's
    // own descriptor.
    EXPECT_EQ(bindings.second.value().label(), "Tonemapping LUT sampler");
  }
}

TEST_F(TonemappingLutApp, TheRenderCopyIsOverwrittenOnlyWhenTheMainOneChanged) {
  // Distinct handles from two `add_tables` calls let each check below tell which set the render
  // world holds.
  const TonemappingLuts first = add_tables(0);
  app.world().insert_resource(first);
  app.update();
  // Render code changed its copy; an unchanged main resource does not overwrite it.
  const TonemappingLuts second = add_tables(50);
  // Only `agx` is replaced, so the copy now mixes both sets: if the next update extracted again,
  // `agx` would return to the first handle.
  render().resource_mut<TonemappingLuts>().agx = second.agx;
  app.update();
  EXPECT_EQ(render().resource<TonemappingLuts>().agx, second.agx);
  EXPECT_EQ(render().resource<TonemappingLuts>().blender_filmic, first.blender_filmic);

  // Inserting the resource again marks it as changed, so this update does overwrite the copy. The
  // filmic and Tony handles, which were still the first ones, show it.
  app.world().insert_resource(second);
  app.update();
  EXPECT_EQ(render().resource<TonemappingLuts>().blender_filmic, second.blender_filmic);
  EXPECT_EQ(render().resource<TonemappingLuts>().tony_mc_mapface, second.tony_mc_mapface);

  // Without a main resource the copy, and what it binds, stay.
  const LutBindings before = get_lut_bindings(gpu_images(), render().resource<TonemappingLuts>(),
                                              Tonemapping::TonyMcMapface, fallback());
  // The id is kept from before the removal, so that the bindings made after the next update can be
  // compared with it.
  const auto view = before.first.id();
  (void)app.world().remove_resource<TonemappingLuts>();
  app.update();
  ASSERT_TRUE(render().contains_resource<TonemappingLuts>());
  EXPECT_EQ(render().resource<TonemappingLuts>().tony_mc_mapface, second.tony_mc_mapface);
  EXPECT_EQ(get_lut_bindings(gpu_images(), render().resource<TonemappingLuts>(), Tonemapping::TonyMcMapface,
                             fallback())
                .first.id(),
            view);
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_lut_test
