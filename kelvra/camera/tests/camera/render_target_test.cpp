/*
 * Checks how render targets are normalized and how normalized targets behave as keys. A render
 * target may refer to the primary window indirectly; normalizing it with the primary entity gives
 * a concrete target that can be compared, hashed and sorted. Equality, hash and order have to
 * agree, also for awkward scale factors such as NaN and negative zero. The small helpers build
 * UUIDs, strong handles and image targets so that each test can vary one part of the key at a
 * time.
 */
#include "kelvra_camera/camera/render_target.hpp"

#include <kelvra_image/image.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace render_target_test {

using kelvra_asset::AssetIndex;
using kelvra_asset::Handle;
using kelvra_asset::InternalAssetId;
using kelvra_camera::camera::ImageRenderTarget;
using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::camera::RenderTarget;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityGeneration;
using kelvra_image::Image;
using kelvra_math::FloatOrd;
using kelvra_window::window::WindowRef;
using platform::base::Uuid;

// Results of two calls are meant to differ in byte 15, so that byte decides their order.
Uuid uuid_of(std::uint8_t last) {
  Uuid uuid;
  uuid.bytes[15] = last;
  return uuid;
}

Handle<Image> strong(InternalAssetId id) {
  // The provider is static, so all strong handles in these tests come from one provider and share
  // its index allocator.
  static const kelvra_asset::AssetHandleProvider provider(
      kelvra_reflect::type_id_of<Image>(), std::make_shared<kelvra_asset::AssetIndexAllocator>());
  return Handle<Image>(provider.get_handle(id, false));
}

// Takes the handle by value and moves it on, so a named handle passed in gains exactly one lasting
// reference.
NormalizedRenderTarget image(Handle<Image> handle, float scale) {
  return NormalizedRenderTarget::Image{ImageRenderTarget{std::move(handle), FloatOrd(scale)}};
}

// 0x7FC00000 is a quiet NaN, and or-ing in low bits changes the pattern without making it a
// number.
float nan_with_payload(std::uint32_t payload) { return std::bit_cast<float>(0x7FC00000U | payload); }

// Two targets are one key only if equality, hash and three-way order all say so. A mismatch among
// them would break hashed or sorted containers.
void expect_same_key(const NormalizedRenderTarget& a, const NormalizedRenderTarget& b) {
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.fixed_hash(), b.fixed_hash());
  EXPECT_TRUE((a <=> b) == 0);
}

TEST(NormalizedRenderTarget, ScaleFactorsCompareAsFloatOrd) {
  const Handle<Image> handle(uuid_of(1));
  // NaNs of any bit pattern are one key; both zeros are one key.
  expect_same_key(image(handle, nan_with_payload(0)), image(handle, nan_with_payload(0x1234)));
  // The first pattern also has the sign bit set, so a negative NaN must still match the plain one.
  expect_same_key(image(handle, std::bit_cast<float>(0xFFC00001U)), image(handle, std::nanf("")));
  expect_same_key(image(handle, 0.0F), image(handle, -0.0F));
  EXPECT_NE(image(handle, std::nanf("")), image(handle, 1.0F));
  // NaN sorts below ordinary numbers, which gives every scale factor a place in the order. Plain
  // float comparison would leave it unordered.
  EXPECT_LT(image(handle, std::nanf("")), image(handle, 0.5F));
  EXPECT_LT(image(handle, 0.5F), image(handle, 2.0F));
}

TEST(NormalizedRenderTarget, ImagesCompareByAssetId) {
  const Uuid u = uuid_of(9);
  // A strong handle holding a UUID id is the same image as the UUID handle.
  expect_same_key(image(strong(InternalAssetId(u)), 1.0F), image(Handle<Image>(u), 1.0F));
  const NormalizedRenderTarget indexed = image(strong(InternalAssetId(AssetIndex{0, 7})), 1.0F);
  // Index-based and UUID-based ids never match here, and the index-based one sorts first, even
  // against a UUID ending in 0.
  EXPECT_NE(indexed, image(Handle<Image>(u), 1.0F));
  EXPECT_LT(indexed, image(Handle<Image>(uuid_of(0)), 1.0F));
  // The asset id is compared before the scale: id 1 at scale 9 still comes before id 2 at scale 0.
  EXPECT_LT(image(Handle<Image>(uuid_of(1)), 9.0F), image(Handle<Image>(uuid_of(2)), 0.0F));
  // A copy shares the strong record.
  const Handle<Image> held = strong(InternalAssetId(AssetIndex{1, 2}));
  const NormalizedRenderTarget copy = image(held, 1.0F);
  // The two owners are the local handle and the one inside the copied target.
  EXPECT_EQ(held.strong().use_count(), 2);
  EXPECT_EQ(copy, image(strong(InternalAssetId(AssetIndex{1, 2})), 1.0F));
}

TEST(NormalizedRenderTarget, OrderAcrossVariants) {
  const Entity a = Entity::from_index(3, EntityGeneration{1});
  const Entity b = Entity::from_index(3, EntityGeneration{2});
  // Both entities have index 3, so the generation alone must keep the two windows apart.
  EXPECT_NE(NormalizedRenderTarget(NormalizedRenderTarget::Window{{a}}), NormalizedRenderTarget::Window{{b}});
  // Sorted as the render side sorts cameras: every window first, then images, views and sizes.
  const std::vector<NormalizedRenderTarget> sorted = {
      NormalizedRenderTarget::Window{{Entity::from_index(9)}},
      NormalizedRenderTarget::Window{{a}},
      image(Handle<Image>(uuid_of(0)), 1.0F),
      NormalizedRenderTarget::TextureView{ManualTextureViewHandle{0}},
      NormalizedRenderTarget::TextureView{ManualTextureViewHandle{4}},
      NormalizedRenderTarget::None{1, 5},
      NormalizedRenderTarget::None{2, 0},
      NormalizedRenderTarget::None{2, 1},
  };
  // Compares neighbours in both directions, so a new entry must be placed at its exact position in
  // the list.
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(sorted[i], sorted[i + 1]);
    EXPECT_GT(sorted[i + 1], sorted[i]);
    EXPECT_NE(sorted[i], sorted[i + 1]);
  }
  // An absent target sorts before a present one.
  EXPECT_LT(std::optional<NormalizedRenderTarget>(), std::optional<NormalizedRenderTarget>(sorted[0]));
}

TEST(RenderTarget, ToNormalized) {
  const Entity primary = Entity::from_index(5);
  const Entity other = Entity::from_index(6);
  const RenderTarget default_target;
  EXPECT_EQ(default_target, RenderTarget(RenderTarget::Window{WindowRef::Primary{}}));
  // The default target is the primary window, which cannot be resolved without a primary entity.
  // The result is then empty.
  EXPECT_FALSE(default_target.to_normalized(std::nullopt).has_value());
  EXPECT_EQ(default_target.to_normalized(primary),
            NormalizedRenderTarget(NormalizedRenderTarget::Window{{primary}}));
  // A window named by its entity needs no primary window, and neither do texture views and images
  // below.
  const RenderTarget by_entity = RenderTarget::Window{WindowRef::Entity{other}};
  EXPECT_EQ(by_entity.to_normalized(std::nullopt),
            NormalizedRenderTarget(NormalizedRenderTarget::Window{{other}}));
  EXPECT_EQ(RenderTarget(RenderTarget::None{{640, 480}}).to_normalized(primary),
            NormalizedRenderTarget(NormalizedRenderTarget::None{640, 480}));
  EXPECT_EQ(RenderTarget(RenderTarget::TextureView{ManualTextureViewHandle{7}}).to_normalized(std::nullopt),
            NormalizedRenderTarget(NormalizedRenderTarget::TextureView{ManualTextureViewHandle{7}}));
  const Handle<Image> handle = strong(InternalAssetId(AssetIndex{0, 1}));
  // The handle and the scale factor are both carried over unchanged into the normalized image.
  const RenderTarget image_target = RenderTarget::Image{ImageRenderTarget{handle, FloatOrd(2.0F)}};
  EXPECT_EQ(image_target.to_normalized(std::nullopt), image(handle, 2.0F));
}

}  // namespace render_target_test
