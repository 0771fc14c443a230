/*
 * Checks how a normalized render target is resolved, for each of its variants: window, image,
 * supplied texture view and no texture. On the main world's side a target becomes a size and scale
 * factor, or an error naming what was looked for; on the render side it becomes a texture view and
 * a format. MainSide supplies the windows, images and views that the lookups search, and tests
 * that need a failed lookup use an entity or handle it does not contain. The remaining tests cover
 * change detection, the ordering and hashing of targets, and the reflected variants of the related
 * RenderTarget.
 */
#include "kelvra_render/camera/render_target.hpp"

#include <kelvra_camera/camera/reflect.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <platform/base/uuid.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../null_gpu_support.hpp"
#include "../view/view_test_support.hpp"

namespace kelvra_render::camera::render_target_test {

using kelvra_asset::AssetId;
using kelvra_asset::Handle;
using kelvra_camera::camera::ImageRenderTarget;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_math::FloatOrd;
using kelvra_window::window::Window;
using platform::gpu::TextureFormat;
using texture::ManualTextureView;
using texture::ManualTextureViews;
using Target = NormalizedRenderTarget;
using vecmath::UVec2;

Target window_target(Entity entity) { return Target::Window{{entity}}; }
Target image_target(Handle<Image> handle, float scale) {
  return Target::Image{{std::move(handle), FloatOrd(scale)}};
}
Target view_target(std::uint32_t id) { return Target::TextureView{{id}}; }
Target none_target(std::uint32_t width, std::uint32_t height) { return Target::None{width, height}; }

// The override, when given, takes precedence over the scale factor; nullopt leaves the scale
// factor in force.
Window window_of(std::uint32_t width, std::uint32_t height, float scale,
                 std::optional<float> scale_override) {
  Window window;
  window.resolution.set_physical_resolution(width, height);
  window.resolution.set_scale_factor(scale);
  window.resolution.set_scale_factor_override(scale_override);
  return window;
}

// Makes a handle without adding an image to any collection, so looking it up finds nothing. The
// first byte is the one part that varies, which gives distinct handles whose order follows that
// byte.
Handle<Image> uuid_handle(std::uint8_t first) {
  platform::base::Uuid uuid{};
  uuid.bytes[0] = first;
  return Handle<Image>(uuid);
}

// The main world's side: two windows, one image, one supplied view.
struct MainSide {
  kelvra_ecs::World world;
  // Members are initialised in the order they are declared, so world must stay above the entities
  // spawned from it.
  Entity first = world.spawn_empty().id();
  Entity second = world.spawn_empty().id();
  // A live entity with no entry in windows, so a failed lookup is down to the missing window and
  // not to a dead entity.
  Entity no_window = world.spawn_empty().id();
  std::vector<std::pair<Entity, Window>> windows;
  kelvra_asset::Assets<Image> images;
  Handle<Image> image;
  ManualTextureViews views;
  testing::NullGpu gpu = testing::null_gpu();

  MainSide() {
    windows.emplace_back(first, window_of(1280, 720, 1.5F, std::nullopt));
    // The scale factor and its override differ, so a result of 1.25 can come only from the
    // override.
    windows.emplace_back(second, window_of(800, 600, 2.0F, 1.25F));
    Image made;
    made.texture_descriptor.size = {640, 360, 1};
    image = images.add(std::move(made));
    // The view is recorded as 300 by 200 while its texture is 4 by 4, so a resolved size of 300 by
    // 200 shows that the record is read and not the texture.
    views.insert(ManualTextureViewHandle{7}, ManualTextureView{texture_view(TextureFormat::Rgba16Float),
                                                               UVec2{300, 200}, TextureFormat::Rgba16Float});
  }

  // The constructor body calls this, by which time gpu is ready even though it is the last member.
  // A failure to create the texture or the view stops the test through or_panic.
  [[nodiscard]] render_resource::TextureView texture_view(TextureFormat format) const {
    platform::gpu::TextureDescriptor descriptor;
    descriptor.size = {4, 4, 1};
    descriptor.format = format;
    descriptor.usage = platform::gpu::TextureUsages::RENDER_ATTACHMENT;
    return or_panic(or_panic(gpu.device.create_texture(descriptor)).create_view({}));
  }

  [[nodiscard]] RenderTargetInfoResult info(const Target& target) const {
    return get_render_target_info(target, windows, images, views);
  }
};

TEST(RenderTargetResolution, SizesAndScaleFactors) {
  const MainSide main;
  struct Case {
    std::string name;
    Target target;
    RenderTargetInfo expected;
  };
  // An image's size comes from the image but its scale factor from the target. Supplied views and
  // targets without a texture have no scale of their own and get 1.0.
  const Case cases[] = {
      {"window", window_target(main.first), {{1280, 720}, 1.5F}},
      {"window with a scale-factor override", window_target(main.second), {{800, 600}, 1.25F}},
      {"image, its own scale factor", image_target(main.image, 3.0F), {{640, 360}, 3.0F}},
      {"supplied view", view_target(7), {{300, 200}, 1.0F}},
      {"no texture", none_target(17, 9), {{17, 9}, 1.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderTargetInfoResult info = main.info(c.target);
    // The test has to stop on an error, because the next line dereferences the result.
    ASSERT_TRUE(info.has_value()) << info.error().to_string();
    EXPECT_EQ(*info, c.expected);
  }
}

// The camera update hands over its query over the windows as it is.
TEST(RenderTargetResolution, WindowsFromAQuery) {
  MainSide main;
  const Entity window = main.world.spawn(window_of(1920, 1080, 1.0F, 2.0F)).id();
  // The query yields an entity together with its window, the same pairs that MainSide keeps in a
  // vector, so get_render_target_info can walk either. Each call below gets a fresh iterator.
  kelvra_ecs::QueryState<std::tuple<Entity, const Window&>> state(main.world);
  const RenderTargetInfoResult info =
      get_render_target_info(window_target(window), state.query(main.world).iter(), main.images, main.views);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info, (RenderTargetInfo{{1920, 1080}, 2.0F}));
  // main.first has an entry in the vector but no Window component in the world, so walking the
  // query does not find it.
  const RenderTargetInfoResult missing = get_render_target_info(
      window_target(main.first), state.query(main.world).iter(), main.images, main.views);
  EXPECT_EQ(missing.error(), MissingRenderTargetInfoError(MissingRenderTargetInfoError::Window{main.first}));
}

TEST(RenderTargetResolution, MissingTargetsNameWhatWasLookedFor) {
  const MainSide main;
  const Handle<Image> gone = uuid_handle(9);
  // The error holds the image's id and not the handle, so the id is kept for both the expected
  // error and its text.
  const AssetId<Image> gone_id = gone.id();
  struct Case {
    std::string name;
    Target target;
    MissingRenderTargetInfoError error;
    std::string text;
    std::string debug;
  };
  // The entity's printed form depends on the world that made it, so the expected texts are
  // assembled at run time.
  const std::string entity_text = fmt::format("{}", main.no_window);
  const Case cases[] = {
      {"window", window_target(main.no_window), MissingRenderTargetInfoError::Window{main.no_window},
       "RenderTarget::Window missing (" + entity_text +
           "): Make sure the provided entity has a Window component.",
       "Window { window: " + entity_text + " }"},
      {"image", image_target(gone, 1.0F), MissingRenderTargetInfoError::Image{gone_id},
       "RenderTarget::Image missing (" + gone_id.to_string() +
           "): Make sure the Image's usages include RenderAssetUsages::MAIN_WORLD.",
       "Image { image: " + gone_id.to_string() + " }"},
      {"supplied view", view_target(8), MissingRenderTargetInfoError::TextureView{{8}},
       "RenderTarget::TextureView missing (ManualTextureViewHandle(8)): make sure the texture view handle "
       "was not "
       "removed.",
       "TextureView { texture_view: ManualTextureViewHandle(8) }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderTargetInfoResult info = main.info(c.target);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), c.error);
    EXPECT_EQ(info.error().to_string(), c.text);
    EXPECT_EQ(info.error().debug_string(), c.debug);
    // Boxed as the engine's error it keeps its texts and has no cause.
    const kelvra_ecs::KelvraError boxed(info.error());
    // Only the start is compared, which allows the boxed error to add text of its own after the
    // message.
    EXPECT_EQ(boxed.to_string().substr(0, c.text.size()), c.text);
    ASSERT_NE(boxed.downcast_ref<MissingRenderTargetInfoError>(), nullptr);
    EXPECT_EQ(*boxed.downcast_ref<MissingRenderTargetInfoError>(), c.error);
  }
  // The window walk takes the first pair with the entity.
  std::vector<std::pair<Entity, Window>> twice = main.windows;
  // The added entry is 1 by 1, so the expected 1280 by 720 can come only from the earlier one.
  twice.emplace_back(main.first, window_of(1, 1, 1.0F, std::nullopt));
  EXPECT_EQ(get_render_target_info(window_target(main.first), twice, main.images, main.views)->physical_size,
            UVec2(1280, 720));
}

TEST(RenderTargetResolution, ChangeRules) {
  const MainSide main;
  // Changes are tracked by window entity and by image id. The target's scale factor is not part of
  // either key, so the image case can use 2.0 freely.
  ChangedWindows windows;
  windows.insert(main.first);
  ChangedImages images;
  images.insert(main.image.id());
  const ChangedWindows no_windows;
  const ChangedImages no_images;
  struct Case {
    std::string name;
    Target target;
    bool with_changes;
    bool without_changes;
  };
  // A supplied view counts as changed even when both sets are empty, since neither set could
  // report a change to it. A target without a texture does not count as changed in either run.
  const Case cases[] = {
      {"changed window", window_target(main.first), true, false},
      {"other window", window_target(main.second), false, false},
      {"changed image", image_target(main.image, 2.0F), true, false},
      {"other image", image_target(uuid_handle(1), 1.0F), false, false},
      {"supplied view", view_target(7), true, true},
      {"no texture", none_target(4, 4), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_changed(c.target, windows, images), c.with_changes);
    EXPECT_EQ(is_changed(c.target, no_windows, no_images), c.without_changes);
  }
}

TEST(RenderTargetResolution, TextureViewsAndFormatsOnTheRenderSide) {
  const MainSide main;
  view::window::ExtractedWindows windows;
  const auto extracted = [](Entity entity) {
    return view::view_test_support::extracted_window(entity, 1, 1);
  };
  // The first window has acquired its surface texture; the second has a format but no view.
  view::window::ExtractedWindow acquired = extracted(main.first);
  // The view's format is the sRGB one while the recorded format is not. The expected Bgra8Unorm
  // therefore shows that get_texture_format returns the recorded field and does not ask the view.
  acquired.swap_chain_texture_view = main.texture_view(TextureFormat::Bgra8UnormSrgb);
  acquired.swap_chain_texture_format = TextureFormat::Bgra8Unorm;
  windows.windows.emplace(main.first, std::move(acquired));
  view::window::ExtractedWindow unacquired = extracted(main.second);
  // With a format but no view, the two lookups must give different answers for the same window: a
  // null view, yet a known format.
  unacquired.swap_chain_texture_format = TextureFormat::Rgba8Unorm;
  windows.windows.emplace(main.second, std::move(unacquired));

  render_asset::RenderAssets<texture::GpuImage> images;
  platform::gpu::TextureDescriptor descriptor;
  descriptor.size = {640, 360, 1};
  descriptor.format = TextureFormat::Rgba8Unorm;
  descriptor.usage = platform::gpu::TextureUsages::TEXTURE_BINDING;
  const render_resource::Texture texture = or_panic(main.gpu.device.create_texture(descriptor));
  // The prepared image is filed under the same id as the main world's image, and that id is what
  // links an image target to its GPU texture.
  images.insert(main.image.id(), texture::GpuImage{.texture = texture,
                                                   .texture_view = or_panic(texture.create_view({})),
                                                   .texture_format = TextureFormat::Rgba8Unorm,
                                                   .sampler = or_panic(main.gpu.device.create_sampler({})),
                                                   .size = descriptor.size});

  struct Case {
    std::string name;
    Target target;
    // Views are compared by address, so the lookup must return the stored view itself and not a
    // copy. The containers must not change between building the table and checking it, or these
    // pointers could dangle.
    const render_resource::TextureView* view;
    std::optional<TextureFormat> format;
  };
  const Case cases[] = {
      {"acquired window", window_target(main.first), &*windows.windows.at(main.first).swap_chain_texture_view,
       TextureFormat::Bgra8Unorm},
      {"window without a view", window_target(main.second), nullptr, TextureFormat::Rgba8Unorm},
      {"window not extracted", window_target(main.no_window), nullptr, std::nullopt},
      {"prepared image", image_target(main.image, 1.0F), &images.get(main.image.id())->texture_view,
       TextureFormat::Rgba8Unorm},
      {"image not prepared", image_target(uuid_handle(3), 1.0F), nullptr, std::nullopt},
      {"supplied view", view_target(7), &main.views.get(ManualTextureViewHandle{7})->texture_view,
       TextureFormat::Rgba16Float},
      {"removed view", view_target(8), nullptr, std::nullopt},
      {"no texture", none_target(4, 4), nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_texture_view(c.target, windows, images, main.views), c.view);
    EXPECT_EQ(get_texture_format(c.target, windows, images, main.views), c.format);
  }
}

// Camera sorting relies on this order, and on equality and hashing agreeing with it.
TEST(RenderTargetResolution, TargetOrder) {
  kelvra_ecs::World world;
  // Windows order by the entity's 64-bit value, whatever order the entities were made in.
  const Entity made_first = world.spawn_empty().id();
  const Entity made_second = world.spawn_empty().id();
  // An entity's 64-bit value need not grow with each spawn, so the two are sorted by value before
  // they go into the list.
  const bool first_is_low = made_first.to_u64() < made_second.to_u64();
  const Entity low = first_is_low ? made_first : made_second;
  const Entity high = first_is_low ? made_second : made_first;
  kelvra_asset::Assets<Image> images;
  const Handle<Image> index_a = images.add(Image());
  const Handle<Image> index_b = images.add(Image());
  // NaN has a fixed place in this order, below -1.0 for the same image. The image is compared
  // before the scale factor, so index_b with NaN still comes after index_a with 2.0. Likewise
  // width is compared before height: (0, 5) comes before (1, 0).
  const float nan = std::numeric_limits<float>::quiet_NaN();

  // Ascending; each entry sorts strictly before the next.
  const std::vector<Target> ascending = {
      window_target(low),
      window_target(high),
      image_target(index_a, nan),
      image_target(index_a, -1.0F),
      image_target(index_a, 2.0F),
      image_target(index_b, nan),
      image_target(uuid_handle(0), 1.0F),
      image_target(uuid_handle(1), 0.5F),
      view_target(0),
      view_target(std::numeric_limits<std::uint32_t>::max()),
      none_target(0, 0),
      none_target(0, 5),
      none_target(1, 0),
  };
  // Compares all 13 by 13 pairs, in both directions and each entry with itself. A comparison that
  // held both ways round, or an equality that disagreed with the order, would show up here.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << i << " against " << j);
      EXPECT_EQ(ascending[i] < ascending[j], i < j);
      EXPECT_EQ(ascending[i] == ascending[j], i == j);
    }
  }
  std::vector<Target> shuffled(ascending.rbegin(), ascending.rend());
  // Rotating the reversed list gives a start that is neither ascending nor simply descending.
  std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, ascending);

  // Two NaN scale factors are the same target, and hash alike.
  const Target nan_a = image_target(index_a, nan);
  // Negating a NaN changes its sign bit, so the two scale factors differ in their bits and would
  // compare unequal as plain floats.
  const Target nan_b = image_target(index_a, -nan);
  EXPECT_EQ(nan_a, nan_b);
  EXPECT_EQ(std::hash<Target>{}(nan_a), std::hash<Target>{}(nan_b));
  // Zero and negative zero compare equal as floats but differ in their bits, so a hash over the
  // raw bits would separate them.
  EXPECT_EQ(std::hash<Target>{}(image_target(index_a, 0.0F)),
            std::hash<Target>{}(image_target(index_a, -0.0F)));
}

// Only the no-texture variant reflects as a struct variant.
TEST(RenderTargetResolution, ReflectedRenderTargetVariants) {
  const kelvra_reflect::EnumInfo* info =
      kelvra_reflect::Typed<kelvra_camera::camera::RenderTarget>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(kelvra_reflect::Typed<kelvra_camera::camera::RenderTarget>::type_info().ty().path(),
            "kelvra_camera::camera::RenderTarget");
  ASSERT_EQ(info->variant_len(), 4U);
  struct Row {
    std::string_view name;
    bool is_struct;
    std::string_view field_type;
  };
  // The rows are in the order of the variant indices, since the loop pairs row i with variant i.
  const Row rows[] = {{"Window", false, "kelvra_window::window::WindowRef"},
                      {"Image", false, "kelvra_camera::camera::ImageRenderTarget"},
                      {"TextureView", false, "kelvra_camera::camera::ManualTextureViewHandle"},
                      {"None", true, kelvra_reflect::TypePath<UVec2>::type_path()}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    const kelvra_reflect::VariantInfo* variant = info->variant_at(i);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->name(), rows[i].name);
    // as_struct gives null for a tuple variant, so this one comparison checks the shape in both
    // directions.
    EXPECT_EQ(variant->as_struct() != nullptr, rows[i].is_struct);
    if (rows[i].is_struct) {
      EXPECT_EQ(variant->as_struct()->field_at(0)->name(), "size");
      EXPECT_EQ(variant->as_struct()->field_at(0)->type_path(), rows[i].field_type);
    } else {
      ASSERT_NE(variant->as_tuple(), nullptr);
      EXPECT_EQ(variant->as_tuple()->field_at(0)->type_path(), rows[i].field_type);
    }
  }
}

}  // namespace kelvra_render::camera::render_target_test
