/*
 * Checks how the OIT buffers are created, grown and filled by running `init_oit_buffers` once and
 * `prepare_oit_buffers` once per simulated frame on a null device. The tests spawn cameras through
 * one fixture, call `frame()`, then read buffer capacities, per-view offsets and the log texts
 * that `frame()` returns. The buffers live in the fixture's world and keep their state between
 * frames, so what a later frame should give depends on the frames before it. An edit to a camera's
 * components shows its effect after the next `frame()`.
 */
#include "kelvra_core_pipeline/oit/buffers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/oit/systems.hpp"
#include "render_test_support.hpp"

namespace kelvra_core_pipeline::oit::oit_buffers_test {

using kelvra_ecs::Entity;
using kelvra_render::camera::ExtractedCamera;

// A render world on a null device (minimum uniform offset alignment 256) after `init_oit_buffers`,
// and `prepare_oit_buffers` run a frame at a time.
ExtractedCamera extracted(std::optional<vecmath::UVec2> size) {
  // `size` may be nullopt, which leaves the camera without a target size.
  return ExtractedCamera{.target_pixel_size = size, .render_graph = core_3d::graph::Core3d{}.intern()};
}

class OitBufferWorld {
 public:
  // Order matters here: the device and queue go into the world first, then the startup schedule
  // runs, and by the first `frame()` the `OitBuffers` resource that `buffers()` reads is in place.
  OitBufferWorld() {
    render_test_support::TestRenderDevice gpu = render_test_support::null_render_device();
    world.insert_resource(std::move(gpu.device));
    world.insert_resource(std::move(gpu.queue));
    kelvra_ecs::Schedule startup{kelvra_render::RenderStartup{}};
    startup.add_systems(init_oit_buffers_system());
    startup.run(world);
    prepare_.add_systems(prepare_oit_buffers_system());
  }

  // Records the entity in `views_` so that `frame()` touches its components again; a view spawned
  // straight into `world` would be left out of that.
  Entity camera(std::optional<vecmath::UVec2> size, OrderIndependentTransparencySettings settings = {}) {
    const Entity view = world.spawn(std::tuple{extracted(size), settings}).id();
    views_.push_back(view);
    return view;
  }

  // Writes every camera's extracted values again, as extraction does each frame, then runs the
  // system; answers the trace and warning texts it logged.
  std::vector<std::string> frame() {
    for (const Entity view : views_) {
      (void)world.get_mut<ExtractedCamera>(view);
      (void)world.get_mut<OrderIndependentTransparencySettings>(view);
    }
    // The capture starts after the components are touched and covers the prepare run, so the
    // returned texts belong to this frame alone.
    const platform::log::CaptureLogs logs;
    prepare_.run(world);
    (void)world.increment_change_tick();
    std::vector<std::string> texts;
    for (const auto& record : logs.records()) {
      if (record.target != "kelvra_core_pipeline::oit") continue;
      // The time taken varies: "... updated in 12ms ..." reads "... updated in _ms ...".
      std::string text = record.message;
      // `in + 4` is the first character after " in ", and `ms - in - 4` is the length of the
      // number before "ms". For "updated in 12ms" that is the two characters "12", which become
      // "_". A text without both marks is kept as it is.
      if (const std::size_t in = text.find(" in "); in != std::string::npos) {
        const std::size_t ms = text.find("ms", in);
        if (ms != std::string::npos) text.replace(in + 4, ms - in - 4, "_");
      }
      texts.push_back(std::move(text));
    }
    return texts;
  }

  [[nodiscard]] const OitBuffers& buffers() { return world.resource<OitBuffers>(); }
  // nullopt means that the view has no offset component, which is not the same as offset 0, the
  // valid place of the first record.
  [[nodiscard]] std::optional<std::uint32_t> offset(Entity view) {
    const auto* found = world.get<OrderIndependentTransparencySettingsOffset>(view);
    return found ? std::optional(found->offset) : std::nullopt;
  }

  kelvra_ecs::World world;

 private:
  // The views whose components `frame()` touches, in the order they were spawned.
  std::vector<Entity> views_;
  // One schedule serves all frames instead of a new one per frame, so anything the system
  // remembers between runs is carried over.
  kelvra_ecs::Schedule prepare_{kelvra_render::Render{}};
};

TEST(OitBuffers, StartWithOneElementEachAndNoSettingsBuffer) {
  OitBufferWorld render;
  EXPECT_TRUE(render.frame().empty());
  const OitBuffers& buffers = render.buffers();
  ASSERT_TRUE(buffers.layers.buffer().has_value());
  ASSERT_TRUE(buffers.layer_ids.buffer().has_value());
  // One element of each buffer: 8 bytes for a layer entry and 4 bytes for a layer id.
  EXPECT_EQ(buffers.layers.buffer()->value().size(), 8U);
  EXPECT_EQ(buffers.layer_ids.buffer()->value().size(), 4U);
  EXPECT_EQ(buffers.layers.label(), std::optional<std::string>("oit_layers"));
  EXPECT_EQ(buffers.layer_ids.label(), std::optional<std::string>("oit_layer_ids"));
  EXPECT_EQ(buffers.settings.label(), std::optional<std::string>("oit_settings"));
  EXPECT_FALSE(buffers.settings.buffer().has_value());
}

TEST(OitBuffers, GrowToTheLargestCameraAndNeverShrink) {
  OitBufferWorld render;
  const Entity camera = render.camera(vecmath::UVec2{1920, 1080});
  // 1920 * 1080 = 2,073,600 pixels need as many ids, and 8 default layers make 16,588,800 layer
  // entries. At 4 and 8 bytes each that is 8,294,400 and 132,710,400 bytes, logged as whole MiB
  // rounded down: 7.9 reads 7 and 126.6 reads 126.
  EXPECT_EQ(render.frame(), (std::vector<std::string>{
                                "OIT layers buffer updated in _ms with total size 126 MiB",
                                "OIT layer ids buffer updated in _ms with total size 7 MiB",
                            }));
  EXPECT_EQ(render.buffers().layers.capacity(), 16'588'800U);
  EXPECT_EQ(render.buffers().layers.buffer()->value().size(), 132'710'400U);
  EXPECT_EQ(render.buffers().layer_ids.capacity(), 2'073'600U);
  EXPECT_EQ(render.buffers().layer_ids.buffer()->value().size(), 8'294'400U);

  // A larger target with fewer layers: the layer buffer needs no more, the ids buffer does.
  render.camera(vecmath::UVec2{3840, 2160}, {.layer_count = 2});
  // 3840 * 2160 = 8,294,400 pixels times 2 layers is again 16,588,800 layer entries, so just the
  // ids buffer grows, to 33,177,600 bytes or 31 whole MiB.
  EXPECT_EQ(render.frame(), (std::vector<std::string>{"OIT layer ids buffer updated in _ms with total size 31 MiB"}));
  EXPECT_EQ(render.buffers().layers.capacity(), 16'588'800U);
  EXPECT_EQ(render.buffers().layer_ids.capacity(), 8'294'400U);

  // Shrinking keeps both sizes and logs nothing.
  *render.world.get_mut<ExtractedCamera>(camera) = extracted(vecmath::UVec2{1280, 720});
  EXPECT_TRUE(render.frame().empty());
  EXPECT_EQ(render.buffers().layers.capacity(), 16'588'800U);
  EXPECT_EQ(render.buffers().layer_ids.capacity(), 8'294'400U);
}

TEST(OitBuffers, EveryViewGetsASettingsSlotInQueryOrder) {
  OitBufferWorld render;
  const Entity a = render.camera(vecmath::UVec2{16, 16}, {.layer_count = 4, .alpha_threshold = 0.25F});
  // Without a target size: no say in the sizes, but a record all the same.
  const Entity b = render.camera(std::nullopt);
  const Entity c = render.camera(vecmath::UVec2{8, 8});
  render.frame();
  EXPECT_EQ(render.buffers().layer_ids.capacity(), 256U);
  // The layer need is worked out per camera and the largest wins: `a` needs 256 * 4 = 1024 and `c`
  // needs 64 * 8 = 512. Multiplying the largest area by the largest layer count would give 2048
  // instead.
  EXPECT_EQ(render.buffers().layers.capacity(), 1024U);
  ASSERT_TRUE(render.buffers().settings.buffer().has_value());
  // Three records, each taking a full 256-byte step because of the offset alignment.
  EXPECT_EQ(render.buffers().settings.buffer()->value().size(), 768U);
  std::vector<std::uint32_t> offsets;
  // A missing offset turns into the largest 32-bit value, so the comparison below fails with a
  // readable list.
  for (const Entity view : {a, b, c}) offsets.push_back(render.offset(view).value_or(~0U));
  std::sort(offsets.begin(), offsets.end());
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 256, 512}));
}

TEST(OitBuffers, AViewWithoutPositiveLayersHasNoOitAndOneWarning) {
  OitBufferWorld render;
  const Entity good = render.camera(vecmath::UVec2{16, 16});
  const Entity zero = render.camera(vecmath::UVec2{4096, 4096}, {.layer_count = 0});
  const Entity negative = render.camera(vecmath::UVec2{4096, 4096}, {.layer_count = -5});
  std::vector<std::string> logged = render.frame();
  // Drops the buffer growth messages, leaving the warnings about the layer counts.
  std::erase_if(logged, [](const std::string& text) { return text.starts_with("OIT layer"); });
  EXPECT_EQ(logged.size(), 2U);
  for (const std::string& text : logged) EXPECT_NE(text.find("is not positive"), std::string::npos) << text;
  // Sized from the good view alone; an impossibly large request is never made.
  EXPECT_EQ(render.buffers().layers.capacity(), 16U * 16U * 8U);
  EXPECT_EQ(render.buffers().layer_ids.capacity(), 256U);
  EXPECT_EQ(render.offset(good), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(render.offset(zero).has_value());
  EXPECT_FALSE(render.offset(negative).has_value());
  EXPECT_EQ(render.buffers().settings.buffer()->value().size(), 256U);
  // Warned once while it stays so; again after it was fixed and broken again.
  EXPECT_TRUE(render.frame().empty());
  // With 2 layers this view counts again and the buffers grow for its 4096 * 4096 target; the
  // messages of that frame are not checked.
  render.world.get_mut<OrderIndependentTransparencySettings>(zero)->layer_count = 2;
  render.frame();
  render.world.get_mut<OrderIndependentTransparencySettings>(zero)->layer_count = 0;
  // The one text is the new warning for `zero`. `negative` was never fixed and stays quiet, and
  // the buffers already have room, so no growth is logged.
  EXPECT_EQ(render.frame().size(), 1U);
}

TEST(OitBuffers, AViewThatLosesItsLayersLosesItsOffset) {
  OitBufferWorld render;
  const Entity view = render.camera(vecmath::UVec2{16, 16});
  render.frame();
  ASSERT_EQ(render.offset(view), std::optional<std::uint32_t>(0));
  render.world.get_mut<OrderIndependentTransparencySettings>(view)->layer_count = 0;
  render.frame();
  EXPECT_FALSE(render.offset(view).has_value()) << "the last frame's offset would point at no record";
}

}  // namespace kelvra_core_pipeline::oit::oit_buffers_test
