// Read-back readers that take turns on the images of several cameras while the GPU lags behind the
// renderer: each new reader hears within a few frames, and a despawned one leaves nothing behind.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/gpu_readback.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/sync_world.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/wait.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "milestone_support.hpp"

namespace kelvra_internal::readback_rounds_test {

namespace ms = milestone_support;
using kelvra_ecs::Entity;
using kelvra_render::gpu_readback::GpuReadback;
using kelvra_render::gpu_readback::GpuReadbacks;
using kelvra_render::gpu_readback::Readback;
using kelvra_render::gpu_readback::ReadbackComplete;

// The main entities the render world still holds something for at the end of its latest frame:
// a render twin, or a read-back waiting for its copy or its mapping.
struct RenderWorldReaders {
  std::mutex mutex;
  kelvra_ecs::EntityHashSet held;

  bool holds(Entity entity) {
    const std::scoped_lock lock(mutex);
    return held.contains(entity);
  }
};

// Every submission of the null device completes only when the renderer waits for it: a GPU that
// never catches up by itself.
void publish_readers(kelvra_app::App& app, const std::shared_ptr<RenderWorldReaders>& readers) {
  app.get_sub_app_mut(kelvra_render::RenderApp{})
      ->add_systems(
          kelvra_render::Render{},
          kelvra_ecs::into_configs(
              kelvra_ecs::into_system([readers](kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                                kelvra_ecs::Res<GpuReadbacks> readbacks,
                                                kelvra_ecs::Query<kelvra_render::sync_world::MainEntity> twins) {
                platform::gpu::null::hold_completions(device->gpu_device(), true);
                kelvra_ecs::EntityHashSet held;
                twins.for_each([&](Entity main) { held.insert(main); });
                for (const GpuReadback& readback : readbacks->pending_copies) held.insert(readback.entity);
                for (const GpuReadback& readback : readbacks->awaiting_data) held.insert(readback.entity);
                const std::scoped_lock lock(readers->mutex);
                readers->held = std::move(held);
              }))
              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
}

// Runs frames until `done` holds; false after `frames` frames (or the wall-time safety limit).
template <class Done>
bool within_frames(kelvra_app::App& app, int frames, Done&& done) {
  int ran = 0;
  return platform::testing::step_until(
             [&] {
               app.update();
               ++ran;
             },
             [&] { return done() || ran >= frames; }) &&
         done();
}

TEST(ReadbackRounds, ReadersTakingTurnsBehindALaggingGpuEachHearSoonAndLeaveNothingBehind) {
  auto readers = std::make_shared<RenderWorldReaders>();
  kelvra_app::App app = ms::null_gpu_app([&](kelvra_app::App& built) { publish_readers(built, readers); });
  std::array<kelvra_asset::Handle<kelvra_image::image::Image>, 3> images;
  for (auto& image : images) {
    image = ms::target_image(app, 32, 32, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    (void)app.world().spawn(
        std::tuple{kelvra_camera::components::Camera2d{}, ms::image_camera(image, kelvra_color::LinearRgba{})});
  }
  auto heard = std::make_shared<std::vector<Entity>>();
  (void)app.world().add_observer([heard](kelvra_ecs::On<ReadbackComplete> done) { heard->push_back(done->entity); });

  // Generous: a reader's copy is submitted in the frame after its spawn and mapped once the GPU
  // has finished it, at most a few frames later.
  constexpr int FRAMES_TO_HEAR = 30;
  constexpr int FRAMES_TO_FORGET = 10;
  kelvra_ecs::EntityHashSet gone;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const Entity reader = app.world().spawn(Readback::texture(images[round % 3])).id();
    heard->clear();
    const auto reader_heard = [&] { return std::ranges::find(*heard, reader) != heard->end(); };
    ASSERT_TRUE(within_frames(app, FRAMES_TO_HEAR, reader_heard)) << "no read-back in " << FRAMES_TO_HEAR << " frames";
    app.world().despawn(reader);
    // Its read-backs in flight may still arrive; then the render world holds nothing for it.
    ASSERT_TRUE(within_frames(app, FRAMES_TO_FORGET, [&] { return !readers->holds(reader); }))
        << "the render world still serves a reader despawned " << FRAMES_TO_FORGET << " frames ago";
    for (const Entity entity : *heard) EXPECT_FALSE(gone.contains(entity)) << "an event for " << fmt::format("{}", entity);
    gone.insert(reader);
  }
}

}  // namespace kelvra_internal::readback_rounds_test
