/*
 * Tests render assets whose source types share one prepared type and therefore one map, keyed by
 * untyped id. Two source types, one with an unload hook, prepare into the same record and note
 * each success in a render-world log. Flags on the source asset steer a preparation into a retry,
 * an error or a refusal. The fixture drives whole frames, and the tests then compare the record
 * map, the waiting list and the log.
 */
#include "kelvra_render/erased_render_asset.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <platform/log/log.hpp>

#include "../render_app_support.hpp"
#include "kelvra_render/render_app.hpp"

namespace kelvra_render::erased_render_asset_test {

using erased_render_asset::ErasedRenderAssetPlugin;
using erased_render_asset::ErasedRenderAssets;
using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_asset::UntypedAssetId;
using render_asset::PrepareAssetError;
using render_asset::StaticParams;

// The record both source types prepare into.
struct Record {
  std::uint32_t value = 0;
  // Tells which preparation made the record: 'b' for a ball, 'c' for a cube.
  char source = ' ';
};

// Render world: what the preparations saw, in call order.
struct Log {
  // Holds successes only. A retry, failure or refusal returns before its value is pushed.
  std::vector<std::uint32_t> prepared;
  std::vector<kelvra_asset::UntypedAssetId> unloaded;
  // While false, balls marked as gated ask to be tried again next frame.
  bool gate_open = true;
};

// The flags are tested in the order they are declared, so a ball that is gated behind a closed
// gate asks for a retry even if it would also fail.
struct Ball {
  std::uint32_t value = 0;
  bool gated = false;  // asks for a retry while the gate is closed
  bool fails = false;  // refuses with a bind-group error
  bool refused = false;  // the device cannot hold it
};
struct Cube {
  std::uint32_t value = 0;
};

struct ErasedBall {
  using SourceAsset = Ball;
  using ErasedAsset = Record;
  using Param = StaticParams<kelvra_ecs::ResMut<Log>>;

  static platform::base::Expected<Record, PrepareAssetError<Ball>> prepare_asset(Ball ball, AssetId<Ball>,
                                                                                 Param& params) {
    Log& log = params.get<0>().get_mut();
    // The ball travels back inside the error, because it was passed by value and the next attempt
    // needs it.
    if (ball.gated && !log.gate_open)
      return platform::base::Unexpected(PrepareAssetError<Ball>::retry_next_frame(ball));
    if (ball.fails)
      return platform::base::Unexpected(
          PrepareAssetError<Ball>::as_bind_group_error(render_resource::AsBindGroupError{}));
    if (ball.refused)
      return platform::base::Unexpected(PrepareAssetError<Ball>::refused("Ball cannot be made"));
    log.prepared.push_back(ball.value);
    return Record{ball.value, 'b'};
  }
};

// Has an unload hook.
struct ErasedCube {
  using SourceAsset = Cube;
  using ErasedAsset = Record;
  using Param = StaticParams<kelvra_ecs::ResMut<Log>>;

  static platform::base::Expected<Record, PrepareAssetError<Cube>> prepare_asset(Cube cube, AssetId<Cube>,
                                                                                 Param& params) {
    params.get<0>().get_mut().prepared.push_back(cube.value);
    return Record{cube.value, 'c'};
  }
  // Stores the id untyped, so it can be compared with the keys of the shared map.
  static void unload_asset(AssetId<Cube> id, Param& params) {
    params.get<0>().get_mut().unloaded.push_back(id.untyped());
  }
};

// Checked while compiling: the preparation type meets the concept, and a plain record, which names
// no source asset, does not.
static_assert(erased_render_asset::ErasedRenderAsset<ErasedBall>);
static_assert(!erased_render_asset::ErasedRenderAsset<Record>);

}  // namespace kelvra_render::erased_render_asset_test

// The test namespace is closed here because a specialization has to stand in a namespace that
// encloses the template's own. The specializations also have to come before the first use that
// would instantiate the type path for these types.
inline constexpr kelvra_reflect::NamedPath ERASED_RENDER_ASSET_TEST_BALL_PATH =
    KELVRA_NAMED_PATH("kelvra_render::erased_render_asset_test", "Ball");
template <>
struct kelvra_reflect::TypePath<kelvra_render::erased_render_asset_test::Ball>
    : kelvra_reflect::NamedTypePath<ERASED_RENDER_ASSET_TEST_BALL_PATH> {};
inline constexpr kelvra_reflect::NamedPath ERASED_RENDER_ASSET_TEST_CUBE_PATH =
    KELVRA_NAMED_PATH("kelvra_render::erased_render_asset_test", "Cube");
template <>
struct kelvra_reflect::TypePath<kelvra_render::erased_render_asset_test::Cube>
    : kelvra_reflect::NamedTypePath<ERASED_RENDER_ASSET_TEST_CUBE_PATH> {};

namespace kelvra_render::erased_render_asset_test {

// An app with both source types installed. Its accessors look the resources up again on each call,
// so no reference is kept from one frame to the next.
struct ErasedFixture {
  kelvra_app::App app = testing::render_test_app();

  ErasedFixture() {
    kelvra_asset::init_asset<Ball>(app);
    kelvra_asset::init_asset<Cube>(app);
    // Both preparations take the log as a parameter, so it has to be in the render world before
    // the first frame.
    render().init_resource<Log>();
    app.add_plugins(ErasedRenderAssetPlugin<ErasedBall>{}, ErasedRenderAssetPlugin<ErasedCube>{});
    app.finish();
  }

  kelvra_app::SubApp& render_app() { return *app.get_sub_app_mut(RenderApp{}); }
  kelvra_ecs::World& render() { return render_app().world(); }
  Assets<Ball>& balls() { return app.world().resource_mut<Assets<Ball>>(); }
  Assets<Cube>& cubes() { return app.world().resource_mut<Assets<Cube>>(); }
  const ErasedRenderAssets<Record>& records() { return render().resource<ErasedRenderAssets<Record>>(); }
  Log& log() { return render().resource_mut<Log>(); }
  // Counts waiting balls only; the list belongs to the preparation type, unlike the record map,
  // which both types share.
  std::size_t waiting() {
    return render().resource<erased_render_asset::PrepareNextFrameAssets<ErasedBall>>().assets.size();
  }
  // One main-world frame, its extraction and the render schedule, driven step by step.
  void frame() {
    app.main().update();
    render_app().extract(app.world());
    // Commands from the extraction are applied before the render schedule is run.
    apply_extract_commands(render());
    render_app().update();
  }
};

TEST(ErasedRenderAsset, SourceTypesShareOneMapByUntypedIdAndUnusedIdsAreDroppedAndUnloaded) {
  ErasedFixture f;
  // Held in optionals so that the test can drop the last handle at a chosen moment with `reset()`.
  std::optional<Handle<Ball>> ball(f.balls().add(Ball{1}));
  std::optional<Handle<Cube>> cube(f.cubes().add(Cube{2}));
  const UntypedAssetId ball_id = ball->id().untyped();
  const UntypedAssetId cube_id = cube->id().untyped();
  // Same index, different types: distinct keys.
  ASSERT_NE(ball_id.as_index(), nullptr);
  ASSERT_NE(cube_id.as_index(), nullptr);
  // Each is the first asset of its type, so the indices match and only the type part keeps the two
  // keys apart.
  ASSERT_TRUE(*ball_id.as_index() == *cube_id.as_index());
  f.frame();
  ASSERT_EQ(f.records().size(), 2U);
  EXPECT_EQ(f.records().get(ball_id)->source, 'b');
  EXPECT_EQ(f.records().get(cube_id)->source, 'c');

  // Changing the cube through `get_mut` is enough to have it prepared again. The ball is left
  // alone, so the log grows from two entries to three.
  f.cubes().get_mut(cube->id())->value = 3;
  f.frame();
  EXPECT_EQ(f.records().get(cube_id)->value, 3U);
  // The two types' systems are unordered: only the frames are.
  ASSERT_EQ(f.log().prepared.size(), 3U);
  // The first two entries may be 1, 2 or 2, 1, so only the third is compared by position.
  EXPECT_EQ(f.log().prepared[2], 3U);

  // A removal while handles remain keeps the record; the last handle gone drops it and unloads.
  (void)f.balls().remove(ball->id());
  f.frame();
  EXPECT_TRUE(f.records().contains(ball_id));
  ball.reset();
  cube.reset();
  f.frame();
  EXPECT_TRUE(f.records().empty());
  // Both records are dropped, but only the cube's type has an unload hook, so the ball's id does
  // not appear.
  EXPECT_EQ(f.log().unloaded, std::vector<UntypedAssetId>{cube_id});
}

TEST(ErasedRenderAsset, RetriesWaitUntilTheyPrepareAndGiveWayToNewerCopiesAndUnusedIds) {
  ErasedFixture f;
  f.log().gate_open = false;
  const Handle<Ball> retried = f.balls().add(Ball{1, true});
  std::optional<Handle<Ball>> dropped(f.balls().add(Ball{2, true}));
  const UntypedAssetId dropped_id = dropped->id().untyped();
  const Handle<Ball> replaced = f.balls().add(Ball{3, true});
  // Several frames show that a retry keeps its place in the list without adding another: three
  // balls still make three entries.
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_EQ(f.waiting(), 3U);
  EXPECT_TRUE(f.records().empty());

  // This ball now passes the closed gate, and its new copy takes the place of the waiting one with
  // value 3. With the second ball's handle gone as well, one entry is left.
  f.balls().get_mut(replaced.id())->gated = false;
  f.balls().get_mut(replaced.id())->value = 4;
  dropped.reset();
  f.frame();
  EXPECT_EQ(f.waiting(), 1U);
  EXPECT_EQ(f.records().get(replaced.id().untyped())->value, 4U);
  EXPECT_FALSE(f.records().contains(dropped_id));

  // A prepared asset whose new copy waits loses its record until the copy prepares.
  f.balls().get_mut(replaced.id())->gated = true;
  f.frame();
  EXPECT_FALSE(f.records().contains(replaced.id().untyped()));
  EXPECT_EQ(f.waiting(), 2U);

  f.log().gate_open = true;
  f.frame();
  EXPECT_EQ(f.waiting(), 0U);
  EXPECT_EQ(f.records().get(retried.id().untyped())->value, 1U);
  EXPECT_EQ(f.records().get(replaced.id().untyped())->value, 4U);
  // The first 4 was prepared while the gate was closed; the 1 and the second 4 followed when it
  // opened. Values 2 and 3 are absent because those copies were given up while waiting.
  EXPECT_EQ(f.log().prepared, (std::vector<std::uint32_t>{4, 1, 4}));
}

// A bind-group failure is an error, a refusal a warning with its own text; either is said once and
// the asset is given up until it changes.
TEST(ErasedRenderAsset, AFailureOrARefusalIsLoggedOnceAndNotRetried) {
  const struct {
    bool refused;
    platform::log::Level level;
    const char* said;
  } cases[] = {
      {false, platform::log::Level::Error,
       "kelvra_render::erased_render_asset_test::ErasedBall Bind group construction failed: The bind group "
       "could "
       "not be generated"},
      {true, platform::log::Level::Warn, "Ball cannot be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    ErasedFixture f;
    // Prepared once without a flag, so that there is a record whose disappearance can be seen.
    const Handle<Ball> handle = f.balls().add(Ball{1});
    f.frame();
    ASSERT_TRUE(f.records().contains(handle.id().untyped()));

    const platform::log::CaptureLogs logs;
    (c.refused ? f.balls().get_mut(handle.id())->refused : f.balls().get_mut(handle.id())->fails) = true;
    // The second frame would log the message again if the asset were retried.
    f.frame();
    f.frame();
    EXPECT_FALSE(f.records().contains(handle.id().untyped()));
    EXPECT_EQ(f.waiting(), 0U);
    std::vector<std::string> said;
    // Keeps errors and warnings from the one target, so an unexpected second message of either
    // level would make the list too long.
    for (const auto& record : logs.records())
      if (record.level <= platform::log::Level::Warn && record.target == "kelvra_render::render_asset") {
        EXPECT_EQ(record.level, c.level);
        said.push_back(record.message);
      }
    EXPECT_EQ(said, std::vector<std::string>{c.said});
  }
}

TEST(ErasedRenderAsset, ThePluginWithoutARenderSubAppInstallsOnlyTheCachedStateAndIsNamedForItsType) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<Ball>(app);
  // With no render sub-app the plugin still installs its cached extraction state in the main
  // world, but no record map.
  app.add_plugins(ErasedRenderAssetPlugin<ErasedBall>{});
  app.finish();
  EXPECT_TRUE(
      app.world()
          .contains_resource<erased_render_asset::CachedExtractErasedRenderAssetSystemState<ErasedBall>>());
  EXPECT_FALSE(app.world().contains_resource<ErasedRenderAssets<Record>>());
  EXPECT_EQ(ErasedRenderAssetPlugin<ErasedBall>{}.name(),
            "kelvra_render::erased_render_asset::ErasedRenderAssetPlugin<"
            "kelvra_render::erased_render_asset_test::ErasedBall>");
}

}  // namespace kelvra_render::erased_render_asset_test
