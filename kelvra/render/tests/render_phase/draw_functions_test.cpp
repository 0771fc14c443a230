/*
 * Registers do-nothing draw functions and checks which id a lookup by type gives back. Ids count
 * up from 0 in order of registration, whether or not a type was recorded, so a plain add also
 * shifts the ids of the typed functions after it.
 */
#include "kelvra_render/render_phase/draw.hpp"

#include <gtest/gtest.h>

namespace {

namespace rp = kelvra_render::render_phase;

struct LookupItem {};

// N only makes the instances distinct types, each with a lookup key of its own.
template <int N>
class LookupDraw final : public rp::Draw<LookupItem> {
 public:
  void prepare(const kelvra_ecs::World& /*world*/) override {}
  platform::base::Expected<void, rp::DrawError> draw(const kelvra_ecs::World& /*world*/, rp::TrackedRenderPass& /*pass*/,
                                                     kelvra_ecs::Entity /*view*/, const LookupItem& /*item*/) override {
    return {};
  }
};

TEST(DrawFunctionsInternal, AddWithRecordsTheCommandTypeForLookups) {
  rp::DrawFunctionsInternal<LookupItem> functions;
  EXPECT_EQ(functions.get_id<LookupDraw<0>>(), std::nullopt);

  (void)functions.add(std::make_unique<LookupDraw<2>>());  // plain `add` records no type
  // The untyped function took id 0, so the first typed one gets 1.
  EXPECT_EQ(functions.add_with<LookupDraw<0>>(), 1U);
  EXPECT_EQ(functions.add_with<LookupDraw<1>>(), 2U);
  EXPECT_EQ(functions.get_id<LookupDraw<0>>(), std::optional<rp::DrawFunctionId>(1));
  EXPECT_EQ(functions.get_id(kelvra_ecs::type_id<LookupDraw<1>>()), std::optional<rp::DrawFunctionId>(2));
  EXPECT_EQ(functions.get_id<LookupDraw<2>>(), std::nullopt);

  // A second registration of one type answers the newer id; the older function stays registered.
  EXPECT_EQ(functions.add_with<LookupDraw<0>>(), 3U);
  EXPECT_EQ(functions.get_id<LookupDraw<0>>(), std::optional<rp::DrawFunctionId>(3));
  EXPECT_NE(functions.get(1), nullptr);
  EXPECT_EQ(functions.size(), 4U);
}

}  // namespace
