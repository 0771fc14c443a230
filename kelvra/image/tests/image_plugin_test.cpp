/*
 * Builds a real App with the image plugin and checks what the plugin leaves in the world: two
 * stored images, reflection records, asset messages and a loader entry. The App-based tests each
 * call image_app() for a fresh App, so they share no state and can run in any order. They read the
 * world right after the plugins are added, except the message test, which runs one update first.
 */
#include "kelvra_image/image_plugin.hpp"
#include "kelvra_image/image_loader.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/server/loaders.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>

#include <gtest/gtest.h>

#include <shared_mutex>
#include <string>
#include <vector>

namespace kelvra_image::image::image_plugin_test {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using Bytes = std::vector<std::uint8_t>;

// An App with the task pools, the asset plugin and the image plugin.
kelvra_app::App image_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, ImagePlugin{});
  return app;
}

TEST(ImagePlugin, StoresTheDefaultAndTransparentImages) {
  kelvra_app::App app = image_app();
  const auto& images = app.world().resource<Assets<Image>>();
  EXPECT_EQ(images.len(), 2U);
  // A default-constructed handle must resolve to the default image, so a handle that was never set
  // still finds one white pixel.
  const Image* white = images.get(kelvra_asset::Handle<Image>());
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(*white, Image());
  EXPECT_EQ(white->data, (Bytes{255, 255, 255, 255}));
  const Image* transparent = images.get(TRANSPARENT_IMAGE_ID);
  ASSERT_NE(transparent, nullptr);
  EXPECT_EQ(*transparent, Image::transparent());
  // Shifting the 128-bit id right by 64 leaves its upper half, so this pins half of the constant's
  // value.
  EXPECT_EQ(TRANSPARENT_IMAGE_ID.as_uuid()->as_u128() >> 64, 0xd18ad97ea3224981ULL);
}

TEST(ImagePlugin, GivesTheImageAndItsHandleTheirAssetTypeData) {
  kelvra_app::App app = image_app();
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* asset =
      registry->get_type_data<kelvra_asset::ReflectAsset>(kelvra_reflect::type_id_of<Image>());
  ASSERT_NE(asset, nullptr);
  // The type data reaches the plugin's two images through the world.
  EXPECT_EQ(asset->len(app.world()), 2U);
  EXPECT_NE(registry->get_type_data<kelvra_asset::ReflectHandle>(
                kelvra_reflect::type_id_of<kelvra_asset::Handle<Image>>()),
            nullptr);
}

TEST(ImagePlugin, FirstPostUpdateReportsBothImagesAddedInOrder) {
  kelvra_app::App app = image_app();
  app.update();
  kelvra_ecs::MessageReadCursor<AssetEvent<Image>> cursor;
  std::vector<AssetEvent<Image>> events;
  for (const auto& event : cursor.read(app.world().resource<kelvra_ecs::Messages<AssetEvent<Image>>>())) {
    events.push_back(event);
  }
  // Stops here on a wrong count, since the checks below index the vector.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].kind, AssetEventKind::Added);
  EXPECT_EQ(events[0].id, AssetId<Image>());
  EXPECT_EQ(events[1].kind, AssetEventKind::Added);
  EXPECT_EQ(events[1].id, TRANSPARENT_IMAGE_ID);
}

TEST(ImagePlugin, PreregistersTheLoaderForItsExtensions) {
  kelvra_app::App app = image_app();
  const auto& shared = *app.world().resource<kelvra_asset::AssetServer>().loaders();
  // Held to the end of the test, because the lookups below read the table this mutex sits beside.
  const std::shared_lock lock(shared.lock);
  const auto by_name = shared.loaders.get_by_name("kelvra_image::image_loader::ImageLoader");
  ASSERT_TRUE(by_name.has_value());
  // The entry is known by name before a loader has been supplied, so it is found but not ready.
  EXPECT_FALSE(by_name->is_ready());
  const auto image_type = kelvra_reflect::type_id_of<Image>();
  for (const std::string_view extension : {"jpg", "jpeg", "ktx2", "png"}) {
    const auto found = shared.loaders.find(std::nullopt, image_type, extension, nullptr);
    ASSERT_TRUE(found.has_value()) << extension;
    EXPECT_FALSE(found->is_ready()) << extension;
  }
  // Four extensions but one entry: they all resolve to the same preregistered loader.
  EXPECT_EQ(shared.loaders.len(), 1U);
}

TEST(ImagePlugin, DefaultSamplerIsTheLinearSettings) {
  EXPECT_EQ(ImagePlugin{}.default_sampler, ImageSamplerDescriptor::linear());
  EXPECT_EQ(ImagePlugin{}.name(), "kelvra_image::image::ImagePlugin");
}

}  // namespace kelvra_image::image::image_plugin_test
