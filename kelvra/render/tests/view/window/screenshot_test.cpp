/*
 * Follows a screenshot from the request entity to the event its observers receive, on the null GPU
 * back end. The first tests cover the pieces alone: capture format, buffer size, row packing, the
 * channel between the worlds and reflection. The fixture then joins a main and a render world on
 * one device; an app update records the copy, a device poll completes the mapping, and a
 * background task packs the rows and sends the image back. Since that task may finish late, tests
 * step frames until the event is seen, and update without polling when they need a capture still
 * in flight.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/log/log.hpp>

#include "../../null_gpu_support.hpp"
#include "../../render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/view/view_target.hpp"
#include "kelvra_render/view/window.hpp"
#include "kelvra_render/view/window/screenshot.hpp"
#include "kelvra_render/view/window/screenshot_capture.hpp"
#include "kelvra_render/view/window/screenshot_reflect.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/testing/wait.hpp"

namespace kelvra_render::view::window::screenshot::screenshot_test {

namespace gpu = platform::gpu;
using gpu::TextureFormat;
using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_ecs::Entity;

// ---- Helpers

TEST(ScreenshotLayout, CaptureFormatBufferSizeAndRowCompaction) {
  const NormalizedRenderTarget window = NormalizedRenderTarget::Window{{kelvra_ecs::Entity::from_index(3)}};
  const NormalizedRenderTarget view = NormalizedRenderTarget::TextureView{ManualTextureViewHandle{1}};
  // A window is drawn into through its sRGB view; an image or supplied view keeps its own format.
  EXPECT_EQ(capture_format(window, TextureFormat::Bgra8Unorm), TextureFormat::Bgra8UnormSrgb);
  // This format has no sRGB counterpart, so even a window keeps it.
  EXPECT_EQ(capture_format(window, TextureFormat::Rgba16Float), TextureFormat::Rgba16Float);
  EXPECT_EQ(capture_format(view, TextureFormat::Rgba8Unorm), TextureFormat::Rgba8Unorm);

  // 100 × 50 at 4 bytes: rows of 400 bytes padded to 512.
  EXPECT_EQ(transfer_buffer_size({100, 50, 1}, 4), 25'600U);
  // Each layer takes the full padded size, so three layers need three times the bytes.
  EXPECT_EQ(transfer_buffer_size({100, 50, 3}, 4), 3U * 25'600U);
  // 64 × 4 = 256 is already a multiple of the row alignment, so nothing is added: 10 × 256 =
  // 2,560.
  EXPECT_EQ(transfer_buffer_size({64, 10, 1}, 4), 2'560U);

  // 50 rows of 512 bytes. The first 400 bytes of a row hold a pattern that depends on both row and
  // column (wrapping at 256), and the other 112 are fill, so a row taken from the wrong offset
  // shows up.
  std::vector<std::uint8_t> padded(25'600);
  for (std::size_t row = 0; row < 50; ++row)
    for (std::size_t byte = 0; byte < 512; ++byte)
      padded[row * 512 + byte] = byte < 400 ? static_cast<std::uint8_t>(row + byte) : 0xEE;
  // Packs in place and shortens the vector to 50 × 400 = 20,000 bytes. Row 1, for example, moves
  // from offset 512 to offset 400.
  compact_screenshot_rows(padded, 100, 50, 4);
  ASSERT_EQ(padded.size(), 20'000U);
  bool rows_match = true;
  for (std::size_t row = 0; row < 50; ++row)
    for (std::size_t byte = 0; byte < 400; ++byte)
      rows_match = rows_match && padded[row * 400 + byte] == static_cast<std::uint8_t>(row + byte);
  EXPECT_TRUE(rows_match) << "row r comes from offset r × 512";

  // 64 texels of 4 bytes: the rows are whole multiples of 256 and the data stays as it is.
  std::vector<std::uint8_t> aligned(64 * 4 * 10);
  // The running values wrap at 256, which is well defined for an unsigned byte.
  std::iota(aligned.begin(), aligned.end(), std::uint8_t{0});
  const std::vector<std::uint8_t> before = aligned;
  compact_screenshot_rows(aligned, 64, 10, 4);
  EXPECT_EQ(aligned, before);

  // One row: nothing moves, the fill is cut off. Several layers: only the first is kept.
  std::vector<std::uint8_t> single(256, 7);
  // 10 texels of 4 bytes use 40 of the 256 bytes in the row.
  compact_screenshot_rows(single, 10, 1, 4);
  EXPECT_EQ(single.size(), 40U);
  std::vector<std::uint8_t> layers(3 * 2 * 256, 1);
  // Two rows of 40 bytes remain from the 1,536 bytes of three layers.
  compact_screenshot_rows(layers, 10, 2, 4);
  EXPECT_EQ(layers.size(), 80U);
  // Shorter than its rows say (a truncated mapping): shortened, never read past the end.
  std::vector<std::uint8_t> truncated(600, 2);
  // Complete data would pack to 20,000 bytes. With 600 there is one full row and part of a second,
  // and the result must not grow beyond what was there.
  compact_screenshot_rows(truncated, 100, 50, 4);
  EXPECT_EQ(truncated.size(), 600U);
}

TEST(ScreenshotChannel, DeliversInOrderAndReportsAGoneReceiver) {
  auto [sender, receiver] = screenshot_channel();
  // Copies of a sender feed the same channel, and sending works through a const sender.
  const ScreenshotSender copy = sender;
  EXPECT_TRUE(sender.send(Entity::from_index(1), kelvra_image::Image()));
  EXPECT_TRUE(copy.send(Entity::from_index(2), kelvra_image::Image()));
  EXPECT_EQ(receiver.try_recv()->first, Entity::from_index(1));
  EXPECT_EQ(receiver.try_recv()->first, Entity::from_index(2));
  // An empty channel answers at once with no value. That is not the same as a closed one, which
  // the next check tells apart.
  EXPECT_FALSE(receiver.try_recv().has_value());
  EXPECT_FALSE(receiver.is_disconnected());
  { const ScreenshotReceiver gone = std::move(receiver); }
  // Destroying the receiver in the block above closed the channel. Sending then reports false,
  // which the capture code can log instead of failing.
  EXPECT_FALSE(sender.send(Entity::from_index(3), kelvra_image::Image()));
}

// ---- Reflection

TEST(ScreenshotReflect, RegistrationsDebugTextsAndBuildingFromReflectedData) {
  using kelvra_reflect::as_partial_reflect;
  using kelvra_reflect::FromReflect;
  // Starts from an empty registry, so every type found below was put there by the registration of
  // derived types.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  const auto* request = registry.get_with_type_path("kelvra_render::view::window::screenshot::Screenshot");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->type_info().kind(), kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_TRUE(request->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(request->contains<kelvra_reflect::ReflectFromReflect>());
  // A request has to name a target, so no default is registered; the failed conversions below
  // follow from that.
  EXPECT_FALSE(request->contains<kelvra_reflect::ReflectDefault>());
  const auto* event =
      registry.get_with_type_path("kelvra_render::view::window::screenshot::ScreenshotCaptured");
  ASSERT_NE(event, nullptr);
  // The event is plain reflected data and is not meant to sit on an entity, unlike the request.
  EXPECT_FALSE(event->contains<kelvra_ecs::reflect::ReflectComponent>());
  // The types held by the request and the event must be registered as well, or their contents
  // could not be looked up by type.
  EXPECT_TRUE(registry.contains<kelvra_camera::camera::RenderTarget>());
  EXPECT_TRUE(registry.contains<kelvra_image::Image>());
  EXPECT_TRUE(registry.contains<Entity>());

  EXPECT_EQ(kelvra_reflect::checks::debug_of(as_partial_reflect(Screenshot::primary_window())),
            "Screenshot(Window(Primary))");

  // Every field is needed: there is no default to fill in.
  kelvra_reflect::DynamicTupleStruct empty;
  EXPECT_FALSE(FromReflect<Screenshot>::from_reflect(empty.as_partial()).has_value());
  kelvra_reflect::DynamicTupleStruct wrong;
  // The field count is right but the value is a number and not a render target, so the conversion
  // gives nothing.
  wrong.insert(7U);
  EXPECT_FALSE(FromReflect<Screenshot>::from_reflect(wrong.as_partial()).has_value());
  const auto rebuilt =
      FromReflect<Screenshot>::from_reflect(as_partial_reflect(Screenshot::window(Entity::from_index(4))));
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(*rebuilt, Screenshot::window(Entity::from_index(4)));

  kelvra_reflect::DynamicStruct entity_only;
  entity_only.insert("entity", Entity::from_index(2));
  // The image is missing. The event is not built with an empty image in its place.
  EXPECT_FALSE(FromReflect<ScreenshotCaptured>::from_reflect(entity_only.as_partial()).has_value());
  const ScreenshotCaptured captured{Entity::from_index(2), kelvra_image::Image()};
  const auto copy = FromReflect<ScreenshotCaptured>::from_reflect(as_partial_reflect(captured));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->entity, captured.entity);
}

// ---- Through the app, on the null back end

// Handles without a display connection: the window gets a headless surface of the null back end.
kelvra_window::raw_handle::RawHandleWrapper headless_handles(std::uint64_t id) {
  // The id tells windows apart; the fixture passes a new one for each window it spawns.
  return kelvra_window::raw_handle::RawHandleWrapper(std::make_shared<int>(0),
                                                     kelvra_window::raw_handle::RawWindowHandle{id},
                                                     kelvra_window::raw_handle::RawDisplayHandle{});
}

// Keeps only warnings of the screenshot module, so messages from other parts of the app do not
// disturb the counts. The records are not cleared, so a later call returns the earlier warnings
// too.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Warn && record.target == LOG_TARGET)
      out.push_back(record.message);
  return out;
}

// What an observer of the request entity saw.
struct Seen {
  // Counts deliveries, which lets a test tell one event from two. The other members are
  // overwritten by each event and describe the last one.
  int events = 0;
  // The three flags are read while the observer runs, before the request is despawned, so they
  // show the state an application's own observer would meet.
  bool had_screenshot = false;
  bool had_capturing = false;
  bool had_captured = false;
  gpu::Extent3d size{};
  std::optional<TextureFormat> format;
  // Stays 0 when no event arrived and also when the image came without data.
  std::size_t bytes = 0;
};

// The window plugin (which adds the screenshot plugin) in a render test app whose render world runs
// on one device of the full null adapter, pipeline cache included; surfaces offer `Bgra8Unorm` only.
class ScreenshotAppTest : public ::testing::Test {
 protected:
  // The format list is set before the app is built because members are initialised in the order of
  // their declaration.
  ScreenshotAppTest()
      : formats_({TextureFormat::Bgra8Unorm}), app_(kelvra_render::testing::render_test_app()) {
    app_.add_message<kelvra_window::event::WindowClosing>();
    app_.add_plugins(WindowRenderPlugin{});
    // The device, the render world's resources and the pipeline cache all come from this one
    // `NullGpu`. With separate devices, the trace and the poll would miss the work of the render
    // world.
    const kelvra_render::testing::NullGpu gpu = kelvra_render::testing::null_gpu();
    // Kept so that tests can poll and trace the device without going through the render world.
    device_ = gpu.device.gpu_device();
    kelvra_ecs::World& render = render_world();
    gpu.install(render);
    // Built by hand on the same device and adapter, as the draw-back to the window needs a
    // pipeline from it.
    render.insert_resource(
        render_resource::PipelineCache(gpu.device, renderer::RenderAdapter(gpu.adapter), false));
    render.init_resource<texture::manual_texture_view::ManualTextureViews>();
  }

  kelvra_ecs::World& render_world() { return app_.get_sub_app_mut(RenderApp{})->world(); }
  kelvra_ecs::World& main() { return app_.world(); }

  // The size is in physical pixels, so the expected byte counts follow from it directly, without a
  // scale factor.
  Entity spawn_window(std::uint32_t width, std::uint32_t height, bool primary) {
    kelvra_window::window::Window window;
    window.resolution.set_physical_resolution(width, height);
    auto spawned = main().spawn(std::tuple{window, headless_handles(++next_id_)});
    if (primary) spawned.insert(kelvra_window::window::PrimaryWindow{});
    return spawned.id();
  }

  // Without `seen` no observer is attached, which suits tests that only look at the components or
  // use a global observer.
  Entity request(Screenshot screenshot, const std::shared_ptr<Seen>& seen = nullptr) {
    auto spawned = main().spawn(std::move(screenshot));
    if (seen) {
      // The lambda holds its own share of `seen`, so the record stays valid for the test after the
      // request and its observer are despawned.
      spawned.observe(
          [seen](kelvra_ecs::On<ScreenshotCaptured> shot,
                 kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Has<Screenshot>, kelvra_ecs::Has<Capturing>,
                                              kelvra_ecs::Has<Captured>>>
                     entities) {
            ++seen->events;
            // `Has` reports presence without filtering, so the query also yields entities that
            // have none of the three components. The loop has to pick out the one the event names.
            for (auto [entity, screenshot, capturing, captured] : entities.iter()) {
              if (entity != shot->entity) continue;
              seen->had_screenshot = screenshot;
              seen->had_capturing = capturing;
              seen->had_captured = captured;
            }
            seen->size = shot->image.texture_descriptor.size;
            seen->format = shot->image.texture_descriptor.format;
            seen->bytes = shot->image.data ? shot->image.data->size() : 0;
          });
    }
    return spawned.id();
  }

  bool exists(Entity entity) { return main().get_entity(entity).has_value(); }
  bool has_capturing(Entity entity) { return main().get<Capturing>(entity) != nullptr; }

  // One frame; then the mappings of the frame's copies complete and the capture tasks run.
  void frame() {
    // The update must come first, since it submits the copy whose mapping the poll then completes.
    // Tests that inspect a capture in flight call `app_.update()` alone, so this poll does not
    // finish it.
    app_.update();
    (void)device_.poll(gpu::PollType::Wait);
  }

  // Frames until `done` holds: a capture is packed by a task of the async pool, which a loaded
  // machine may run many frames later.
  template <class Done>
  bool frames_until(Done&& done) {
    // The result is false if `done` never held, so callers assert on it and do not go on to read
    // values that were not delivered.
    return platform::testing::step_until([this] { frame(); }, done);
  }

  // Matches the text anywhere in a line, not only at its start. Taking the trace empties it, so
  // the lines that do not match are lost too; a test that needs two kinds of call takes the trace
  // itself, once.
  std::vector<std::string> trace_of(std::string_view prefix) {
    std::vector<std::string> lines;
    for (auto& line : gpu::null::take_trace(device_))
      if (line.find(prefix) != std::string::npos) lines.push_back(std::move(line));
    return lines;
  }

  // Must stay the first member: it is then in force before the app is created and is released only
  // after the app is destroyed.
  gpu::null::ScopedHeadlessFormats formats_;
  kelvra_app::App app_;
  gpu::Device device_;
  // Raised before use, so the first window gets id 1.
  std::uint64_t next_id_ = 0;
};

TEST_F(ScreenshotAppTest, WindowCaptureIsPackedAndDeliveredToTheRequestsObservers) {
  const Entity window = spawn_window(100, 50, true);
  frame();  // the surface is made and configured in Bgra8Unorm
  const auto seen = std::make_shared<Seen>();
  const Entity shot = request(Screenshot::primary_window(), seen);
  // Tracing starts after the frame that set up the surface, so only the calls of the capture frame
  // are recorded.
  gpu::null::start_trace(device_);
  // An update without a poll: the mapping stays open, and the marker and prepared state can be
  // read below.
  app_.update();
  EXPECT_TRUE(has_capturing(shot));

  // The capture texture in the sRGB form, its buffer of 50 rows of 512 bytes, and the window's
  // output attachment pointed at it.
  const auto& prepared = render_world().resource<RenderScreenshotsPrepared>().prepared;
  // An assertion, because `at(shot)` on the next line needs the entry to be there.
  ASSERT_EQ(prepared.size(), 1U);
  const ScreenshotPreparedState& state = prepared.at(shot);
  EXPECT_EQ(state.texture.value().format(), TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(state.buffer.value().size(), 25'600U);
  EXPECT_EQ(state.size.width, 100U);
  EXPECT_EQ(state.size.height, 50U);
  const texture::OutputColorAttachment* attachment =
      render_world().resource<ViewTargetAttachments>().get(NormalizedRenderTarget::Window{{window}});
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->format, TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(attachment->view.value().texture().descriptor().label,
            std::optional<std::string>("screenshot-capture-rendertarget"));
  // One request leads to one copy, even though the frame also has the window itself to serve.
  EXPECT_EQ(trace_of("copy_texture_to_buffer").size(), 1U);

  // Delivered within a few frames, then despawned in the next `First`.
  ASSERT_TRUE(frames_until([&] { return seen->events != 0; }));
  // The wait ends as soon as the count is not zero; this checks that it is not more than one.
  ASSERT_EQ(seen->events, 1);
  // All three components are present together at the event: the earlier markers are not removed as
  // the request moves on.
  EXPECT_TRUE(seen->had_screenshot);
  EXPECT_TRUE(seen->had_capturing);
  EXPECT_TRUE(seen->had_captured);
  EXPECT_EQ(seen->size.width, 100U);
  EXPECT_EQ(seen->size.height, 50U);
  EXPECT_EQ(seen->format, TextureFormat::Bgra8UnormSrgb);
  // 100 × 50 × 4 bytes. The 25,600 bytes of the buffer have lost their row padding.
  EXPECT_EQ(seen->bytes, 20'000U);
  EXPECT_TRUE(exists(shot)) << "still there for the rest of the frame";
  // One more update is needed for the despawn, which gives other systems a full frame in which the
  // request can still be read.
  app_.update();
  EXPECT_FALSE(exists(shot));
  EXPECT_TRUE(render_world().resource<RenderScreenshotsPrepared>().prepared.empty());
}

TEST_F(ScreenshotAppTest, AWindowAndAnImageInOneFrameAreTwoCapturesEachInItsFormat) {
  const Entity window = spawn_window(32, 16, true);
  // The render test app is used without an image pipeline, so the table of GPU images is created
  // here and filled by hand.
  render_world().init_resource<render_asset::RenderAssets<texture::GpuImage>>();
  platform::base::Uuid uuid{};
  uuid.bytes[0] = 9;
  // A handle made from a UUID names an image without an asset server. The image does not have to
  // exist in the main world, because the capture looks it up in the render world's table by id.
  const kelvra_asset::Handle<kelvra_image::Image> handle(uuid);
  gpu::TextureDescriptor descriptor;
  descriptor.size = {64, 32, 1};
  descriptor.format = TextureFormat::Rgba8Unorm;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  const auto& device = render_world().resource<renderer::RenderDevice>();
  const render_resource::Texture made = or_panic(device.create_texture(descriptor));
  render_world().resource_mut<render_asset::RenderAssets<texture::GpuImage>>().insert(
      handle.id(), texture::GpuImage{.texture = made,
                                     .texture_view = or_panic(made.create_view({})),
                                     .texture_format = TextureFormat::Rgba8Unorm,
                                     .sampler = or_panic(device.create_sampler({})),
                                     .size = {64, 32, 1}});
  // Lets the window's surface be made and configured first, so both requests can be prepared in
  // the same frame.
  frame();
  const auto window_seen = std::make_shared<Seen>();
  const auto image_seen = std::make_shared<Seen>();
  request(Screenshot::window(window), window_seen);
  request(Screenshot::image(handle), image_seen);
  app_.update();
  // The image keeps its own format: its view is not an sRGB view.
  const texture::OutputColorAttachment* attachment = render_world().resource<ViewTargetAttachments>().get(
      NormalizedRenderTarget::Image{kelvra_camera::camera::ImageRenderTarget{handle}});
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(render_world().resource<RenderScreenshotsPrepared>().prepared.size(), 2U);
  // The two captures are packed by separate tasks and may arrive in different frames and in either
  // order, so the wait covers both.
  ASSERT_TRUE(frames_until([&] { return window_seen->events != 0 && image_seen->events != 0; }));
  EXPECT_EQ(window_seen->events, 1);
  EXPECT_EQ(window_seen->format, TextureFormat::Bgra8UnormSrgb);
  // Rows of 128 bytes have to be padded to 256 in the buffer, so this count also shows that the
  // padding was removed. The image's rows of 256 bytes need none.
  EXPECT_EQ(window_seen->bytes, 32U * 16U * 4U);
  EXPECT_EQ(image_seen->events, 1);
  EXPECT_EQ(image_seen->format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(image_seen->size.width, 64U);
  EXPECT_EQ(image_seen->bytes, 64U * 32U * 4U);
}

TEST_F(ScreenshotAppTest, DuplicatesAreDespawnedAndAPrimaryWindowRequestWaitsForOne) {
  const platform::log::CaptureLogs logs;
  // Made while there is no window at all, so "primary" cannot be resolved yet.
  const Entity waiting = request(Screenshot::primary_window());
  frame();
  frame();
  // Without the marker the request is picked up again at the next extraction. That is how it
  // waits, and why each frame warns once more.
  EXPECT_FALSE(has_capturing(waiting));
  EXPECT_TRUE(exists(waiting));
  const auto unknown = warnings(logs);
  ASSERT_EQ(unknown.size(), 2U) << "warned at every extraction";
  EXPECT_EQ(unknown[0], "Unknown render target for screenshot, skipping: Window(Primary)");

  const Entity window = spawn_window(64, 32, true);
  // One request names the primary window and the other names the entity, yet both resolve to the
  // same target. Duplicates are therefore found after the target is resolved, not by comparing
  // requests.
  const Entity second = request(Screenshot::window(window));
  frame();
  EXPECT_TRUE(has_capturing(waiting)) << "the first request met for the window wins";
  // The losing request is despawned and not queued, so an application that wants two images of one
  // window has to ask again later.
  EXPECT_FALSE(exists(second));
  bool duplicate = false;
  // Only the start is compared, because the message goes on with a description of the target.
  for (const auto& message : warnings(logs))
    duplicate = duplicate || message.starts_with(fmt::format(
                                 "Duplicate render target for screenshot, skipping entity {}: ", second));
  EXPECT_TRUE(duplicate);

  // 64 texels of 4 bytes need no padding: the buffer is exactly the image.
  const auto& prepared = render_world().resource<RenderScreenshotsPrepared>().prepared;
  ASSERT_TRUE(prepared.contains(waiting));
  EXPECT_EQ(prepared.at(waiting).buffer.value().size(), 64U * 32U * 4U);
}

TEST_F(ScreenshotAppTest, UncapturableRequestsAreRefusedAndDespawnedAfterTheWaitLimit) {
  // A small limit keeps the test short: the requests outlive three frames and are gone after the
  // fourth.
  render_world().insert_resource(ScreenshotWaitLimit{3});
  auto& views = render_world().resource_mut<texture::manual_texture_view::ManualTextureViews>();
  gpu::TextureDescriptor descriptor;
  descriptor.size = {8, 8, 1};
  // A block-compressed format has no size in bytes for a single texel, so no row length can be
  // worked out for the transfer buffer.
  descriptor.format = TextureFormat::Bc1RgbaUnorm;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING;
  // The device lacks the compressed formats: the view is the GPU layer's invalid one, made through
  // its raising door, as a view an application hands over as it likes.
  const gpu::Texture compressed = render_world().resource<renderer::RenderDevice>().gpu_device().create_texture(descriptor);
  views.insert(ManualTextureViewHandle{1},
               texture::manual_texture_view::ManualTextureView{
                   render_resource::TextureView(compressed.create_view({})), {8, 8}, TextureFormat::Bc1RgbaUnorm});
  descriptor.format = TextureFormat::Rgba8Unorm;
  const auto plain = or_panic(render_world().resource<renderer::RenderDevice>().create_texture(descriptor));
  // The texture behind this view is sound, but the registered size has a width of 0, and that size
  // is what makes the request impossible to capture.
  views.insert(ManualTextureViewHandle{2}, texture::manual_texture_view::ManualTextureView{
                                               or_panic(plain.create_view({})), {0, 8}, TextureFormat::Rgba8Unorm});

  const platform::log::CaptureLogs logs;
  const Entity no_texel = request(Screenshot::texture_view(ManualTextureViewHandle{1}));
  const Entity zero_sized = request(Screenshot::texture_view(ManualTextureViewHandle{2}));
  // No view was inserted under handle 9.
  const Entity unknown = request(Screenshot::texture_view(ManualTextureViewHandle{9}));
  // This target has a size but no texture to read from.
  const Entity no_texture = request(Screenshot{kelvra_camera::camera::RenderTarget::None{{16, 16}}});
  frame();
  for (const Entity entity : {no_texel, zero_sized, unknown, no_texture}) {
    // All four pass extraction and get the marker; they are turned down later, in the render
    // world, where the target's size and format are known.
    EXPECT_TRUE(has_capturing(entity));
  }
  EXPECT_TRUE(render_world().resource<RenderScreenshotsPrepared>().prepared.empty());
  EXPECT_EQ(render_world().resource<ScreenshotsWaiting>().waiting.size(), 4U);
  const auto refused = warnings(logs);
  // The three texture views each give one warning; the target without a texture gives none at this
  // point.
  ASSERT_EQ(refused.size(), 3U) << "warned once each; a target without a texture is silent";

  // These are the second and third frames, still within the limit, so nothing is removed.
  frame();
  frame();
  for (const Entity entity : {no_texel, zero_sized, unknown, no_texture}) EXPECT_TRUE(exists(entity));
  EXPECT_EQ(warnings(logs).size(), 3U) << "no more warnings while they wait";
  frame();
  for (const Entity entity : {no_texel, zero_sized, unknown, no_texture}) EXPECT_FALSE(exists(entity));
  EXPECT_TRUE(render_world().resource<ScreenshotsWaiting>().waiting.empty());
  // Giving up adds one warning for each of the four requests, the target without a texture
  // included: 3 + 4 = 7.
  EXPECT_EQ(warnings(logs).size(), 7U);
}

TEST_F(ScreenshotAppTest, ARequestDespawnedInFlightStillReachesGlobalObservers) {
  const Entity window = spawn_window(16, 16, true);
  frame();
  int global = 0;
  // Not tied to an entity, so it does not disappear when the request does.
  main().add_observer([&global](kelvra_ecs::On<ScreenshotCaptured>) { ++global; });
  const auto seen = std::make_shared<Seen>();
  const Entity shot = request(Screenshot::window(window), seen);
  // No poll here, so the capture is certain to be in flight when the entity is despawned.
  app_.update();
  ASSERT_TRUE(has_capturing(shot));
  main().despawn(shot);
  // The event is still triggered for an entity that no longer exists, so a global observer must
  // not assume that `entity` can be looked up.
  ASSERT_TRUE(frames_until([&] { return global != 0; }));
  EXPECT_EQ(global, 1);
  EXPECT_EQ(seen->events, 0) << "the entity's own observer went with it";
}

// What dropping the app does first: the render sub-app's stop ends the readback waiting for its
// mapping, so the capture is never delivered, not even once the mapping completes.
TEST_F(ScreenshotAppTest, StoppingTheRenderAppsWorkEndsTheReadbacksUnderWay) {
  const Entity window = spawn_window(16, 16, true);
  frame();
  int global = 0;
  main().add_observer([&global](kelvra_ecs::On<ScreenshotCaptured>) { ++global; });
  const Entity shot = request(Screenshot::window(window));
  // Leaves the readback waiting for its mapping, which is the state the stop has to end.
  app_.update();
  ASSERT_TRUE(has_capturing(shot));
  app_.get_sub_app_mut(RenderApp{})->stop_background_work();
  // Each frame polls the device and so lets the mapping complete. Five rounds give a task that
  // survived the stop the chance to deliver.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(global, 0);
  // The marker stays because nothing arrives to move the request on.
  EXPECT_TRUE(has_capturing(shot));
}

TEST_F(ScreenshotAppTest, ACaptureForAGoneReceiverIsLoggedAndDropped) {
  const Entity window = spawn_window(16, 16, true);
  frame();
  request(Screenshot::window(window));
  // Logging is captured before the receiver is replaced, so the error cannot slip by unrecorded.
  const platform::log::CaptureLogs logs;
  // The main world's receiving end goes away (a channel of its own takes its place).
  main().insert_resource(CapturedScreenshots(screenshot_channel().second));
  std::vector<std::string> errors;
  // Rebuilds the list on every call. The records accumulate, so without the clear an error would
  // be counted again at each frame.
  const auto read_errors = [&] {
    errors.clear();
    for (const auto& record : logs.records())
      if (record.level == platform::log::Level::Error && record.target == LOG_TARGET)
        errors.push_back(record.message);
    return !errors.empty();
  };
  ASSERT_TRUE(frames_until(read_errors));
  // One capture gives one error: the image is dropped and sending is not tried again.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0], "Failed to send screenshot: sending on a closed channel");
}

// Set by the test: the render world drops every window's view before the graph runs, as when the
// texture went away after preparation.
bool drop_window_views = false;
// Set by the test: the extracted size every window reports at submit time.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size_at_submit;
// A plain function that reads globals, because `into_system` takes it as a template argument and
// it cannot capture test state. With both globals at their initial values it changes nothing.
void drop_views(kelvra_ecs::ResMut<ExtractedWindows> windows) {
  for (auto& [entity, extracted] : windows.get_mut().windows) {
    if (drop_window_views) extracted.swap_chain_texture_view.reset();
    // Only the extracted numbers change. The surface and the capture texture keep their real size,
    // which produces the mismatch the test wants.
    if (window_size_at_submit) {
      extracted.physical_width = window_size_at_submit->first;
      extracted.physical_height = window_size_at_submit->second;
    }
  }
}

TEST_F(ScreenshotAppTest, DrawnBackOnceThePipelineIsReadyAndCopiedEvenWhenTheTargetIsGone) {
  // Placed in `PrepareResources` so that the change is made after the capture has been prepared
  // and before the copy and the draw-back are recorded.
  app_.get_sub_app_mut(RenderApp{})
      ->add_systems(Render{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&drop_views>())
                                  .in_set(RenderSystems(RenderSystems::PrepareResources)));
  drop_window_views = false;
  const Entity window = spawn_window(32, 16, true);
  frame();
  // Captures until the draw-back pipeline has compiled (the shader loads in the background): the
  // first captures are delivered without a draw-back.
  bool drawn_back = false;
  // One attempt: request, draw one frame, look for the draw-back pass, then wait for delivery.
  // Waiting matters, as a request still under way could mix its work into the next attempt's
  // trace.
  const auto capture = [&] {
    const auto seen = std::make_shared<Seen>();
    request(Screenshot::window(window), seen);
    gpu::null::start_trace(device_);
    frame();
    drawn_back = !trace_of("screenshot_to_screen_pass").empty();
    // A failed assertion in a lambda leaves only the lambda, so the test body has to ask for fatal
    // failures itself.
    ASSERT_TRUE(frames_until([&] { return seen->events != 0; })) << "every capture is delivered";
    ASSERT_EQ(seen->events, 1);
  };
  // The second condition stops the stepping after a failed attempt, which would otherwise be
  // repeated until the limit.
  ASSERT_TRUE(platform::testing::step_until(capture, [&] { return drawn_back || HasFatalFailure(); }))
      << "the draw-back pipeline never became ready";
  if (HasFatalFailure()) return;

  // From here on the window has no view to draw to, while the pipeline is known to be ready, so a
  // missing pass can only come from the missing view.
  drop_window_views = true;
  const auto seen = std::make_shared<Seen>();
  request(Screenshot::window(window), seen);
  gpu::null::start_trace(device_);
  frame();
  // Taken once and searched for both kinds of call, since taking the trace empties it.
  const auto lines = gpu::null::take_trace(device_);
  std::size_t copies = 0;
  std::size_t passes = 0;
  for (const auto& line : lines) {
    copies += line.find("copy_texture_to_buffer") != std::string::npos ? 1 : 0;
    passes += line.find("screenshot_to_screen_pass") != std::string::npos ? 1 : 0;
  }
  // The copy reads the capture texture and not the window's, so it does not depend on the view.
  EXPECT_EQ(copies, 1U);
  EXPECT_EQ(passes, 0U);
  ASSERT_TRUE(frames_until([&] { return seen->events != 0; })) << "the capture is delivered";
  EXPECT_EQ(seen->events, 1);
  EXPECT_EQ(seen->bytes, 32U * 16U * 4U);
  drop_window_views = false;

  // A window whose extracted size disagrees with its surface's: the copy covers no more than the
  // capture texture (larger), or only the smaller size; the image keeps the capture's size.
  for (const auto& [size, copied] : {std::pair{std::pair{64U, 40U}, std::string("size 32x16x1")},
                                     std::pair{std::pair{8U, 4U}, std::string("size 8x4x1")}}) {
    // Each side is limited on its own: 64×40 against the 32×16 texture copies 32×16, and 8×4
    // copies 8×4.
    window_size_at_submit = size;
    const auto clamped = std::make_shared<Seen>();
    request(Screenshot::window(window), clamped);
    gpu::null::start_trace(device_);
    frame();
    const auto copy = trace_of("copy_texture_to_buffer");
    // An assertion, because the next line reads the first element.
    ASSERT_EQ(copy.size(), 1U);
    EXPECT_NE(copy[0].find(copied), std::string::npos) << copy[0];
    ASSERT_TRUE(frames_until([&] { return clamped->events != 0; }));
    EXPECT_EQ(clamped->events, 1);
    // Even when only 8×4 texels were copied, the image is described and packed at 32×16, so its
    // size and its byte count still agree.
    EXPECT_EQ(clamped->size.width, 32U);
    EXPECT_EQ(clamped->bytes, 32U * 16U * 4U);
  }
  // The global outlives the test, so it is cleared for whatever runs after it in the same process.
  window_size_at_submit.reset();
}

}  // namespace kelvra_render::view::window::screenshot::screenshot_test
