/*
 * Tests the typed render-asset path: changed assets are extracted from the main world, prepared
 * into a render form, and kept until their asset is unused. Two test types cover it, the second
 * depending on the prepared form of the first, and fields on the source asset steer retries,
 * failures, usage and size. A fixture runs either a whole frame or the extraction alone, so that
 * the extracted sets can be read before preparation uses them. Further tests cover the byte budget
 * per frame, set in the main world and counted in the render world, and the plugins with and
 * without a render sub-app.
 */
#include "kelvra_render/render_asset.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_window/event/messages.hpp>
#include <platform/log/log.hpp>

#include "../render_app_support.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_plugin.hpp"
#include "kelvra_render/texture/gpu_image.hpp"

namespace kelvra_render::render_asset_test {

using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_asset::RenderAssetUsages;
using render_asset::ExtractedAssets;
using render_asset::PrepareAssetError;
using render_asset::PrepareNextFrameAssets;
using render_asset::RenderAssetBytesPerFrame;
using render_asset::RenderAssetBytesPerFrameLimiter;
using render_asset::RenderAssetPlugin;
using render_asset::RenderAssets;
using render_asset::StaticParams;

// A source asset whose preparation the test steers.
struct Blob {
  std::uint32_t value = 0;
  // Decides the route: main world only is not extracted, render world only is moved out, and both
  // is copied.
  RenderAssetUsages usage;
  // Size charged to the frame's byte budget. An empty value puts the blob outside the budget, so
  // it is prepared even when the budget is used up.
  std::optional<std::size_t> bytes;
  // Asks for a retry while the render world's gate is closed.
  bool gated = false;
  // Fails with a bind-group error.
  bool fails = false;
};

// Render world: every preparation, in call order.
struct Preparations {
  // Successes only; a blob that asks for a retry or fails returns before its value is pushed.
  std::vector<std::uint32_t> values;
  bool gate_open = true;
};

struct GpuBlob {
  using SourceAsset = Blob;
  using Param = StaticParams<kelvra_ecs::ResMut<Preparations>>;

  std::uint32_t value = 0;
  // Value of the form this one replaced, or empty if there was none. It lets a test see that the
  // old form reached the preparation.
  std::optional<std::uint32_t> previous_value;

  static RenderAssetUsages asset_usage(const Blob& blob) { return blob.usage; }
  static std::optional<std::size_t> byte_len(const Blob& blob) { return blob.bytes; }
  static platform::base::Expected<GpuBlob, PrepareAssetError<Blob>> prepare_asset(Blob blob, AssetId<Blob>,
                                                                                  Param& params,
                                                                                  const GpuBlob* previous) {
    Preparations& calls = params.get<0>().get_mut();
    // The gate is tested before the failure flag. The blob goes back inside the error, since it
    // was passed by value and the next attempt needs it.
    if (blob.gated && !calls.gate_open)
      return platform::base::Unexpected(PrepareAssetError<Blob>::retry_next_frame(blob));
    if (blob.fails)
      return platform::base::Unexpected(
          PrepareAssetError<Blob>::as_bind_group_error(render_resource::AsBindGroupError{}));
    calls.values.push_back(blob.value);
    // `previous` is null on a first preparation, so it is tested before its value is read.
    return GpuBlob{blob.value, previous ? std::optional(previous->value) : std::nullopt};
  }
};

// A second type, prepared after `GpuBlob`: it waits until the blob it names is prepared.
struct Needs {
  // Holds an id and not a handle, so this asset does not keep the blob alive.
  AssetId<Blob> blob;
  RenderAssetUsages usage;
};

// Reads the prepared blobs as a parameter. This works within one frame only because its plugin
// names `GpuBlob` as the type to prepare first.
struct GpuNeeds {
  using SourceAsset = Needs;
  using Param = StaticParams<kelvra_ecs::Res<RenderAssets<GpuBlob>>>;

  std::uint32_t blob_value = 0;

  static RenderAssetUsages asset_usage(const Needs& needs) { return needs.usage; }
  static platform::base::Expected<GpuNeeds, PrepareAssetError<Needs>> prepare_asset(Needs needs,
                                                                                    AssetId<Needs>,
                                                                                    Param& params,
                                                                                    const GpuNeeds*) {
    const GpuBlob* blob = params.get<0>()->get(needs.blob);
    // Not an error: the asset stays on the waiting list and looks for its blob again in the next
    // frame.
    if (blob == nullptr) return platform::base::Unexpected(PrepareAssetError<Needs>::retry_next_frame(needs));
    return GpuNeeds{blob->value};
  }
};

}  // namespace kelvra_render::render_asset_test

// The test namespace is closed here because a specialization has to stand in a namespace that
// encloses the template's own. These must come before the fixture below uses the plugins with the
// two source types.
inline constexpr kelvra_reflect::NamedPath RENDER_ASSET_TEST_BLOB_PATH =
    KELVRA_NAMED_PATH("kelvra_render::render_asset_test", "Blob");
template <>
struct kelvra_reflect::TypePath<kelvra_render::render_asset_test::Blob>
    : kelvra_reflect::NamedTypePath<RENDER_ASSET_TEST_BLOB_PATH> {};
inline constexpr kelvra_reflect::NamedPath RENDER_ASSET_TEST_NEEDS_PATH =
    KELVRA_NAMED_PATH("kelvra_render::render_asset_test", "Needs");
template <>
struct kelvra_reflect::TypePath<kelvra_render::render_asset_test::Needs>
    : kelvra_reflect::NamedTypePath<RENDER_ASSET_TEST_NEEDS_PATH> {};

namespace kelvra_render::render_asset_test {

const RenderAssetUsages MAIN = RenderAssetUsages::MAIN_WORLD;
const RenderAssetUsages RENDER = RenderAssetUsages::RENDER_WORLD;
const RenderAssetUsages BOTH = MAIN | RENDER;

// A test app with both render assets and the byte budget installed. The accessors fetch the
// resource on each call, so the tests hold no references across frames.
struct Fixture {
  kelvra_app::App app = testing::render_test_app();

  Fixture() {
    kelvra_asset::init_asset<Blob>(app);
    kelvra_asset::init_asset<Needs>(app);
    // The blob's preparation takes this resource as a parameter, so it has to exist before the
    // first frame.
    render().init_resource<Preparations>();
    // The second argument of the second plugin orders it after `GpuBlob`.
    app.add_plugins(RenderAssetPlugin<GpuBlob>{}, RenderAssetPlugin<GpuNeeds, GpuBlob>{});
    render_asset::install_render_asset_budget(app);
  }

  kelvra_app::SubApp& render_app() { return *app.get_sub_app_mut(RenderApp{}); }
  kelvra_ecs::World& render() { return render_app().world(); }
  Assets<Blob>& blobs() { return app.world().resource_mut<Assets<Blob>>(); }
  RenderAssets<GpuBlob>& prepared() { return render().resource_mut<RenderAssets<GpuBlob>>(); }
  std::vector<std::uint32_t>& calls() { return render().resource_mut<Preparations>().values; }
  const ExtractedAssets<GpuBlob>& extracted() { return render().resource<ExtractedAssets<GpuBlob>>(); }
  std::size_t waiting() { return render().resource<PrepareNextFrameAssets<GpuBlob>>().assets.size(); }
  // Sets the limit in the main world. It takes effect from the next frame, when it is copied to
  // the render world's limiter.
  void limit(std::optional<std::size_t> bytes) {
    app.world().insert_resource(RenderAssetBytesPerFrame{bytes});
  }

  // A main-world frame and its extraction, the render schedule not yet run: `ExtractedAssets`
  // still holds everything the extraction put there.
  void extract_only() {
    app.main().update();
    render_app().extract(app.world());
    apply_extract_commands(render());
  }
  // Runs the whole step, main world, extraction and render schedule, so the extracted sets can
  // only be seen in the state preparation left them in.
  void frame() { app.update(); }
};

// By default the blob lives in both worlds and has no size, so it is copied on extraction and not
// held back by a limit.
Blob blob(std::uint32_t value, RenderAssetUsages usage = BOTH,
          std::optional<std::size_t> bytes = std::nullopt) {
  Blob out;
  out.value = value;
  out.usage = usage;
  out.bytes = bytes;
  return out;
}

TEST(RenderAsset, UsageDecidesWhetherTheAssetIsExtractedMovedOrCopied) {
  Fixture f;
  const Handle<Blob> main_only = f.blobs().add(blob(1, MAIN));
  const Handle<Blob> render_only = f.blobs().add(blob(2, RENDER));
  const Handle<Blob> both = f.blobs().add(blob(3, BOTH));
  f.frame();

  EXPECT_FALSE(f.prepared().contains(main_only.id()));
  EXPECT_NE(f.blobs().get(main_only.id()), nullptr);
  // Moved out: the main world no longer holds it, and the removal this caused changes nothing.
  EXPECT_EQ(f.blobs().get(render_only.id()), nullptr);
  ASSERT_NE(f.prepared().get(render_only.id()), nullptr);
  EXPECT_EQ(f.prepared().get(render_only.id())->value, 2U);
  // Copied: both worlds have it.
  EXPECT_NE(f.blobs().get(both.id()), nullptr);
  EXPECT_EQ(f.prepared().get(both.id())->value, 3U);
  // Moving the second blob out made a removal in the main world. Further frames show that this
  // does not drop its prepared form and that nothing is prepared twice.
  f.frame();
  f.frame();
  EXPECT_TRUE(f.prepared().contains(render_only.id()));
  // The blob for the main world only is not here: it was not extracted, so its preparation was not
  // called.
  EXPECT_EQ(f.calls(), (std::vector<std::uint32_t>{2, 3}));

  // A modification extracts a new copy, prepared with the old form as previous.
  f.blobs().get_mut(both.id())->value = 30;
  f.frame();
  EXPECT_EQ(f.prepared().get(both.id())->value, 30U);
  // The old form held 3 when the copy with 30 was prepared.
  EXPECT_EQ(f.prepared().get(both.id())->previous_value, 3U);
}

TEST(RenderAsset, EventsOfOneFrameFoldIntoOneExtraction) {
  Fixture f;
  const Handle<Blob> kept = f.blobs().add(blob(1));
  f.frame();
  // Forgets the first preparation, so that what follows can be compared on its own.
  f.calls().clear();

  // Several events for one id: extracted and prepared once.
  f.blobs().get_mut(kept.id())->value = 2;
  f.blobs().get_mut(kept.id())->value = 3;
  (void)f.blobs().insert(kept.id(), blob(4));
  f.extract_only();
  // Two edits and an insert mark the id as both modified and added, yet leave one extracted copy,
  // the last one, with value 4.
  ASSERT_EQ(f.extracted().extracted.size(), 1U);
  EXPECT_TRUE(f.extracted().modified.contains(kept.id()));
  EXPECT_TRUE(f.extracted().added.contains(kept.id()));
  f.render_app().update();
  EXPECT_EQ(f.calls(), std::vector<std::uint32_t>{4});
  // Preparation leaves this set filled; it is not cleared at the end of the render step.
  EXPECT_TRUE(f.extracted().modified.contains(kept.id()));

  // Modified then unused, and added then unused, in one frame: nothing extracted, only removed.
  std::optional<Handle<Blob>> modified(f.blobs().add(blob(5)));
  const AssetId<Blob> modified_id = modified->id();
  // The first blob has to be prepared before it is modified, while the second is to be added and
  // dropped within a single frame.
  f.frame();
  ASSERT_TRUE(f.prepared().contains(modified_id));
  f.calls().clear();
  f.blobs().get_mut(modified_id)->value = 6;
  std::optional<Handle<Blob>> instant(f.blobs().add(blob(7)));
  const AssetId<Blob> instant_id = instant->id();
  // Dropping both handles before the extraction lets the unused events cancel the change and the
  // addition of the same frame.
  modified.reset();
  instant.reset();
  f.extract_only();
  EXPECT_TRUE(f.extracted().extracted.empty());
  EXPECT_TRUE(f.extracted().added.empty());
  EXPECT_TRUE(f.extracted().modified.empty());
  EXPECT_TRUE(f.extracted().removed.contains(modified_id));
  EXPECT_TRUE(f.extracted().removed.contains(instant_id));
  f.render_app().update();
  EXPECT_TRUE(f.calls().empty());
  EXPECT_FALSE(f.prepared().contains(modified_id));
  EXPECT_FALSE(f.prepared().contains(instant_id));
  // An asset without events in this frame keeps its prepared form.
  EXPECT_TRUE(f.prepared().contains(kept.id()));
}

TEST(RenderAsset, APreparedFormStaysUntilItsAssetIsUnused) {
  Fixture f;
  std::optional<Handle<Blob>> handle(f.blobs().add(blob(1)));
  const AssetId<Blob> id = handle->id();
  f.frame();
  ASSERT_TRUE(f.prepared().contains(id));

  // Taking RENDER_WORLD away extracts nothing: the id is only modified, the old form stays.
  f.blobs().get_mut(id)->usage = MAIN;
  // Stops after the extraction, because the point is what was collected: a modified id without a
  // copy to prepare.
  f.extract_only();
  EXPECT_TRUE(f.extracted().modified.contains(id));
  EXPECT_TRUE(f.extracted().extracted.empty());
  f.render_app().update();
  // Without a new copy there is nothing to put in the old form's place, so value 1 remains.
  EXPECT_EQ(f.prepared().get(id)->value, 1U);

  handle.reset();
  f.frame();
  EXPECT_FALSE(f.prepared().contains(id));
  // Preparation empties the removed set when it has dropped the forms, so an id is not handled
  // again in the next frame.
  EXPECT_TRUE(f.render().resource<ExtractedAssets<GpuBlob>>().removed.empty());
}

TEST(RenderAsset, RetriesWaitUntilTheyPrepareAndGiveWayToNewerCopiesAndUnusedIds) {
  Fixture f;
  f.render().resource_mut<Preparations>().gate_open = false;
  Blob gated = blob(1);
  gated.gated = true;
  // All three handles start from copies of the same gated blob, so they differ only by id.
  const Handle<Blob> retried = f.blobs().add(gated);
  std::optional<Handle<Blob>> dropped(f.blobs().add(gated));
  const AssetId<Blob> dropped_id = dropped->id();
  const Handle<Blob> replaced = f.blobs().add(gated);
  // Repeated frames must not add entries: a retry replaces its own, and the count stays at three.
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_EQ(f.waiting(), 3U);
  EXPECT_TRUE(f.prepared().empty());

  // A newer copy replaces the waiting one; an unused id drops it.
  f.blobs().get_mut(replaced.id())->gated = false;
  f.blobs().get_mut(replaced.id())->value = 2;
  dropped.reset();
  f.frame();
  EXPECT_EQ(f.waiting(), 1U);
  EXPECT_EQ(f.prepared().get(replaced.id())->value, 2U);
  EXPECT_FALSE(f.prepared().contains(dropped_id));

  f.render().resource_mut<Preparations>().gate_open = true;
  f.frame();
  EXPECT_EQ(f.waiting(), 0U);
  EXPECT_TRUE(f.prepared().contains(retried.id()));
  // 2 was prepared while the gate was closed, and 1 is the retried blob after it opened. The
  // dropped blob left nothing.
  EXPECT_EQ(f.calls(), (std::vector<std::uint32_t>{2, 1}));
}

TEST(RenderAsset, ABindGroupFailureIsLoggedAndLeavesNoEntry) {
  Fixture f;
  const Handle<Blob> handle = f.blobs().add(blob(1));
  // A first frame without the flag creates the form that the failure then removes.
  f.frame();
  ASSERT_TRUE(f.prepared().contains(handle.id()));

  const platform::log::CaptureLogs logs;
  f.blobs().get_mut(handle.id())->fails = true;
  f.frame();
  // The old form was taken out when the new copy arrived.
  EXPECT_FALSE(f.prepared().contains(handle.id()));
  EXPECT_EQ(f.waiting(), 0U);
  std::vector<std::string> errors;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error && record.target == "kelvra_render::render_asset")
      errors.push_back(record.message);
  EXPECT_EQ(errors,
            std::vector<std::string>{"kelvra_render::render_asset_test::GpuBlob Bind group construction "
                                     "failed: The bind group could not be generated"});
  // One more frame shows that a failed asset is not tried again by itself.
  f.frame();
  EXPECT_FALSE(f.prepared().contains(handle.id()));
}

// Picks out the debug messages of the render-asset target, where the budget reports go, in the
// order they were logged.
std::vector<std::string> budget_lines(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Debug && record.target == "kelvra_render::render_asset")
      out.push_back(record.message);
  return out;
}

TEST(RenderAsset, TheByteBudgetHoldsBackWhatComesAfterTheLimitIsReached) {
  Fixture f;
  // The limit is tested before an asset is prepared, not against the sum that would result. The
  // first blob goes at 0 bytes and the second at 600, which brings the count to 1200; that is past
  // 1000, so the third waits.
  f.limit(1000);
  const Handle<Blob> a = f.blobs().add(blob(1, BOTH, 600));
  const Handle<Blob> b = f.blobs().add(blob(2, BOTH, 600));
  const Handle<Blob> c = f.blobs().add(blob(3, BOTH, 600));
  // Unbudgeted assets never wait, even after the limit is reached.
  const Handle<Blob> free = f.blobs().add(blob(4, BOTH));
  // Waits for the third blob, and is prepared in the frame that blob is.
  const Handle<Needs> needs = f.app.world().resource_mut<Assets<Needs>>().add(Needs{c.id(), BOTH});
  const auto needs_ready = [&] { return f.render().resource<RenderAssets<GpuNeeds>>().contains(needs.id()); };

  {
    const platform::log::CaptureLogs logs;
    f.frame();
    // The third blob is passed over and the unsized fourth is still prepared after the limit is
    // reached.
    EXPECT_EQ(f.calls(), (std::vector<std::uint32_t>{1, 2, 4}));
    EXPECT_FALSE(f.prepared().contains(c.id()));
    EXPECT_FALSE(needs_ready());
    // Every type whose list is not empty once the budget is out says so, a type that waits for
    // another reason too.
    EXPECT_EQ(budget_lines(logs),
              (std::vector<std::string>{"kelvra_render::render_asset_test::GpuBlob write budget exhausted "
                                        "with 1 assets remaining (wrote 3)",
                                        "kelvra_render::render_asset_test::GpuNeeds write budget exhausted "
                                        "with 1 assets remaining (wrote "
                                        "0)"}));
    // The count was reset in Cleanup.
    EXPECT_EQ(f.render().resource<RenderAssetBytesPerFrameLimiter>().bytes_written(), 0U);
  }
  {
    const platform::log::CaptureLogs logs;
    const Handle<Blob> d = f.blobs().add(blob(5, BOTH, 600));
    const Handle<Blob> e = f.blobs().add(blob(6, BOTH, 600));
    f.frame();
    // The waiting one goes first, then one new one; the third waits.
    EXPECT_EQ(f.calls(), (std::vector<std::uint32_t>{1, 2, 4, 3, 5}));
    EXPECT_TRUE(needs_ready());
    EXPECT_EQ(f.render().resource<RenderAssets<GpuNeeds>>().get(needs.id())->blob_value, 3U);
    EXPECT_EQ(f.waiting(), 1U);
    // Only the blob type reports now. The dependent asset was prepared in this frame, so its list
    // is empty and it has nothing to say.
    EXPECT_EQ(budget_lines(logs).size(), 1U);
    f.frame();
    EXPECT_TRUE(f.prepared().contains(e.id()));
  }
  (void)a, (void)b, (void)free;
}

TEST(RenderAsset, ALimitOfZeroHoldsEveryBudgetedAssetAndOneLargerThanTheLimitStillGoesFirst) {
  Fixture f;
  // A limit of 0 is reached before the first byte is written, which is why even the first sized
  // asset waits, frame after frame.
  f.limit(0);
  const Handle<Blob> budgeted = f.blobs().add(blob(1, BOTH, 40));
  const Handle<Blob> free = f.blobs().add(blob(2, BOTH));
  for (int i = 0; i < 3; ++i) f.frame();
  EXPECT_FALSE(f.prepared().contains(budgeted.id()));
  EXPECT_TRUE(f.prepared().contains(free.id()));
  EXPECT_EQ(f.waiting(), 1U);

  // A limit below an asset's size still lets the first budgeted asset of the frame through.
  f.limit(10);
  // In the next frame the waiting 40-byte blob goes at a count of 0 and takes it past 10, so this
  // one waits. A frame later it is first itself and goes, although 100 is above the limit.
  const Handle<Blob> large = f.blobs().add(blob(3, BOTH, 100));
  f.frame();
  EXPECT_TRUE(f.prepared().contains(budgeted.id()));
  EXPECT_FALSE(f.prepared().contains(large.id()));
  f.frame();
  EXPECT_TRUE(f.prepared().contains(large.id()));

  // A changed asset that has to wait leaves no stale form behind while it waits.
  f.limit(0);
  // The new copy is extracted but held by the limit of 0. The old form is taken out at that moment
  // and not when the copy is prepared.
  f.blobs().get_mut(large.id())->value = 30;
  f.frame();
  EXPECT_FALSE(f.prepared().contains(large.id()));
  f.limit(std::nullopt);
  f.frame();
  EXPECT_EQ(f.prepared().get(large.id())->value, 30U);
}

TEST(RenderAsset, WithoutALimitNothingIsCountedOrLogged) {
  Fixture f;
  const platform::log::CaptureLogs logs;
  std::vector<Handle<Blob>> handles;
  // Five sized blobs of 1 MiB each, which a limit would have to weigh; without one they are all
  // prepared in the same frame.
  for (std::uint32_t i = 0; i < 5; ++i) handles.push_back(f.blobs().add(blob(i, BOTH, 1U << 20)));
  f.extract_only();
  f.render_app().update();
  EXPECT_EQ(f.prepared().size(), 5U);
  EXPECT_EQ(f.render().resource<RenderAssetBytesPerFrameLimiter>().bytes_written(), 0U);
  EXPECT_TRUE(budget_lines(logs).empty());
}

TEST(RenderAsset, WithoutARenderSubAppOnlyTheCachedStateIsInstalled) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<Blob>(app);
  app.add_plugins(RenderAssetPlugin<GpuBlob>{});
  render_asset::install_render_asset_budget(app);
  EXPECT_TRUE(app.world().contains_resource<render_asset::CachedExtractRenderAssetSystemState<GpuBlob>>());
  EXPECT_TRUE(app.world().contains_resource<RenderAssetBytesPerFrame>());
  // Usage for the render world only would have the asset moved out if an extraction ran. That it
  // is still there after two updates shows that none did.
  const Handle<Blob> handle = app.world().resource_mut<Assets<Blob>>().add(blob(1, RENDER));
  app.update();
  app.update();
  EXPECT_NE(app.world().resource<Assets<Blob>>().get(handle.id()), nullptr);
}

TEST(RenderAsset, TheRenderPluginInstallsTheBudgetAndTheImageRenderAsset) {
  testing::NullGpu gpu = testing::null_gpu();
  RenderPlugin plugin;
  // Manual creation hands the plugin a finished device, queue, adapter and instance from the null
  // GPU.
  plugin.creation = RenderCreation::Manual{settings::RenderResources{
      gpu.device, gpu.queue, renderer::RenderAdapterInfo(gpu.adapter.get_info()),
      renderer::RenderAdapter(gpu.adapter), renderer::RenderInstance(gpu.instance)}};
  kelvra_app::App app;
  // This app does not add a window plugin, so the messages that its systems read have to be
  // registered by hand.
  app.add_message<kelvra_window::event::WindowClosing>();
  // The camera update reads the window plugin's size and scale messages.
  app.add_message<kelvra_window::event::WindowResized>();
  app.add_message<kelvra_window::event::WindowCreated>();
  app.add_message<kelvra_window::event::WindowScaleFactorChanged>();
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_time::TimePlugin{}, kelvra_asset::AssetPlugin{},
                  kelvra_diagnostic::FrameCountPlugin{}, std::move(plugin), kelvra_image::ImagePlugin{},
                  kelvra_mesh::MeshPlugin{});
  app.init_resource<kelvra_camera::clear_color::ClearColor>();
  // The test calls `update()` itself, so it also has to finish and clean up the plugins first, in
  // this order.
  app.finish();
  app.cleanup();
  EXPECT_TRUE(app.is_plugin_added("kelvra_render::texture::TexturePlugin"));
  EXPECT_TRUE(app.is_plugin_added(
      "kelvra_render::render_asset::RenderAssetPlugin<kelvra_render::texture::gpu_image::GpuImage>"));
  // No limit is the default. The limiter in the render world exists all the same, ready to receive
  // one.
  EXPECT_EQ(app.world().resource<RenderAssetBytesPerFrame>().max_bytes, std::nullopt);
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  ASSERT_TRUE(render.contains_resource<RenderAssetBytesPerFrameLimiter>());

  app.world().insert_resource(RenderAssetBytesPerFrame::limited(64));
  app.update();
  // The limit set in the main world has arrived in the render world within a single update.
  EXPECT_EQ(render.resource<RenderAssetBytesPerFrameLimiter>().max_bytes, 64U);
  // The image plugin's two default images, prepared in the first frame.
  EXPECT_EQ(render.resource<RenderAssets<texture::GpuImage>>().size(), 2U);
}

TEST(RenderAsset, PluginNamesAndLabels) {
  EXPECT_EQ(RenderAssetPlugin<GpuBlob>{}.name(),
            "kelvra_render::render_asset::RenderAssetPlugin<kelvra_render::render_asset_test::GpuBlob>");
  EXPECT_EQ((RenderAssetPlugin<GpuNeeds, GpuBlob>{}.name()),
            "kelvra_render::render_asset::RenderAssetPlugin<kelvra_render::render_asset_test::GpuNeeds, "
            "kelvra_render::render_asset_test::GpuBlob>");

  // Two labels of the same name from different namespaces. They print the same text but intern to
  // different values, so the text cannot be used to tell them apart, while two instances of one
  // type are equal.
  const render_asset::AssetExtractionSystems typed;
  const erased_render_asset::AssetExtractionSystems erased;
  EXPECT_EQ(typed.intern(), render_asset::AssetExtractionSystems{}.intern());
  EXPECT_NE(typed.intern(), erased.intern());
  EXPECT_EQ(typed.debug_text(), "AssetExtractionSystems");
  EXPECT_EQ(erased.debug_text(), "AssetExtractionSystems");
  EXPECT_FALSE(typed.is_anonymous());
  EXPECT_FALSE(typed.system_type().has_value());
}

TEST(RenderAsset, TheLimitIsCopiedEveryFrameAndExhaustedComparesUnsigned) {
  // Starts without a limit and so is not exhausted. The limit counts as reached when the bytes
  // written equal it: 0 of 0 is exhausted, 9 of 10 is not, 10 of 10 is.
  RenderAssetBytesPerFrameLimiter limiter;
  EXPECT_FALSE(limiter.exhausted());
  limiter.max_bytes = 0;
  EXPECT_TRUE(limiter.exhausted());
  limiter.max_bytes = 10;
  limiter.write_bytes(9);
  EXPECT_FALSE(limiter.exhausted());
  limiter.write_bytes(1);
  EXPECT_TRUE(limiter.exhausted());

  Fixture f;
  f.limit(123);
  f.frame();
  EXPECT_EQ(f.render().resource<RenderAssetBytesPerFrameLimiter>().max_bytes, 123U);
  // Removing the limit has to be copied as well, or the limiter would go on holding 123.
  f.limit(std::nullopt);
  f.frame();
  EXPECT_EQ(f.render().resource<RenderAssetBytesPerFrameLimiter>().max_bytes, std::nullopt);
}

}  // namespace kelvra_render::render_asset_test
