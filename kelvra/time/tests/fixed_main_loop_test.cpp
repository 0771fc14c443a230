/*
 * Drives the fixed loop through application frames and checks how many steps a frame runs, what
 * the clocks show and when messages may swap. SteppedApp gives the app a constant real step and a
 * FixedUpdate system that logs the generic clock at each fixed step, which lets frame() report the
 * count. The first frame carries no virtual step, so several tests spend one before measuring. The
 * expected numbers rest on the default fixed timestep of 15.625 ms.
 */
#include "kelvra_time/fixed_main_loop.hpp"
#include "kelvra_time/time_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvra_time {
namespace fixed_main_loop_test {

using kelvra_app::App;

Duration ms(std::uint64_t n) { return Duration::from_millis(n); }
Duration ns(std::uint64_t n) { return Duration::from_nanos(n); }

// What the fixed-step systems saw, one entry per step, and the steps per frame.
struct StepLog {
  std::vector<Time<>> generic_in_step;
  int steps_this_frame = 0;
};

// An application at a constant frame step, counting its fixed steps.
struct SteppedApp {
  explicit SteppedApp(Duration frame_step, std::optional<Time<Fixed>> fixed = std::nullopt) {
    if (fixed) app.insert_resource(*fixed);
    app.insert_resource(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{frame_step}});
    app.add_plugins(TimePlugin{});
    // The lambda holds its own copy of the shared pointer, so the log stays valid for as long as
    // the system exists, even if this struct is moved.
    app.add_systems(kelvra_app::FixedUpdate{},
                    kelvra_ecs::into_system([log = log](kelvra_ecs::Res<Time<>> time) {
                      log->generic_in_step.push_back(*time);
                      ++log->steps_this_frame;
                    }));
  }
  // Runs one frame; answers the fixed steps it ran.
  int frame() {
    log->steps_this_frame = 0;
    app.update();
    return log->steps_this_frame;
  }
  const Time<Fixed>& fixed() { return app.world().resource<Time<Fixed>>(); }
  const Time<Virtual>& virt() { return app.world().resource<Time<Virtual>>(); }
  const Time<>& generic() { return app.world().resource<Time<>>(); }

  std::shared_ptr<StepLog> log = std::make_shared<StepLog>();
  App app;
};

// A frame brings 1,041,667 ns more than a 15,625,000 ns step, and that surplus fills an extra step
// about every 15 frames, giving 60 + 4 steps. Sixty frames last 1,000,000,020 ns, 20 ns more than
// 64 steps, so ten blocks leave 200 ns.
TEST(FixedMainLoop, SixtyFramesASecondRunSixtyFourStepsPerSixtyFrames) {
  SteppedApp stepped(ns(16'666'667));
  ASSERT_EQ(stepped.frame(), 0) << "the first frame has no virtual step";
  for (int block = 0; block < 10; ++block) {
    int steps = 0;
    int double_frames = 0;
    for (int frame = 0; frame < 60; ++frame) {
      const int ran = stepped.frame();
      steps += ran;
      if (ran == 2) ++double_frames;
      ASSERT_LE(ran, 2);
      // No time is lost or made up: what the steps used plus what still waits equals the virtual
      // time.
      EXPECT_EQ(stepped.fixed().elapsed() + stepped.fixed().context().overstep, stepped.virt().elapsed());
      EXPECT_LT(stepped.fixed().context().overstep, stepped.fixed().context().timestep);
    }
    EXPECT_EQ(steps, 64) << "block " << block;
    EXPECT_EQ(double_frames, 4) << "about one frame in fifteen runs two steps";
  }
  EXPECT_EQ(stepped.virt().elapsed(), ns(10'000'000'200));
  EXPECT_EQ(stepped.fixed().context().overstep, ns(200));
}

// The virtual clock clamps the 1 s frame to 250 ms, exactly 16 steps, so the 5 ms already waiting
// remains. For 100 ms, six steps use 93.75 ms and leave 6.25 ms.
TEST(FixedMainLoop, RunsAsManyStepsAsTheOverstepHolds) {
  const struct {
    const char* name;
    Duration frame_step;
    Duration overstep_before;
    int steps;
    Duration overstep_after;
  } cases[] = {
      {"a stall clamped to 250 ms", Duration::from_secs(1), ms(5), 16, ms(5)},
      {"100 ms", ms(100), Duration::ZERO, 6, ns(6'250'000)},
      {"10 ms after 5 ms", ms(10), ms(5), 0, ms(15)},
      {"exactly one step", ns(15'625'000), Duration::ZERO, 1, Duration::ZERO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Time<Fixed> fixed;
    fixed.context_mut().overstep = c.overstep_before;
    SteppedApp stepped(c.frame_step, fixed);
    // The first frame adds nothing, and the preset oversteps are all shorter than a timestep, so
    // no step may run yet.
    ASSERT_EQ(stepped.frame(), 0);
    EXPECT_EQ(stepped.frame(), c.steps);
    EXPECT_EQ(stepped.fixed().context().overstep, c.overstep_after);
    EXPECT_EQ(stepped.generic(), stepped.virt().to_generic_clock());
  }
}

// A 40 ms frame holds two steps and leaves 8.75 ms. Inside them the generic clock shows 15.625 ms
// and then 31.25 ms elapsed; after the loop it shows the 40 ms virtual step again.
TEST(FixedMainLoop, TimeShowsTheFixedClockInsideTheStepsAndTheVirtualClockAfter) {
  SteppedApp stepped(ms(40));
  stepped.frame();
  ASSERT_EQ(stepped.frame(), 2);
  ASSERT_EQ(stepped.log->generic_in_step.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Time<>& seen = stepped.log->generic_in_step[i];
    EXPECT_EQ(seen.delta(), ns(15'625'000));
    // 0.015625 is 1/64, which a float holds exactly, so plain equality works.
    EXPECT_EQ(seen.delta_secs(), 0.015625f);
    EXPECT_EQ(seen.elapsed(), ns(15'625'000 * (i + 1)));
  }
  EXPECT_EQ(stepped.generic(), stepped.virt().to_generic_clock());
  EXPECT_EQ(stepped.generic().delta(), ms(40));
}

// With the schedule removed the loop body has nothing to run in, so nothing is expended and the
// whole 40 ms stays in the overstep.
TEST(FixedMainLoop, WithoutFixedMainTheOverstepWaits) {
  SteppedApp stepped(ms(40));
  (void)stepped.app.world().resource_mut<kelvra_ecs::Schedules>().remove(kelvra_app::FixedMain{}.intern());
  stepped.frame();
  EXPECT_EQ(stepped.frame(), 0);
  EXPECT_EQ(stepped.fixed().context().overstep, ms(40));
  EXPECT_EQ(stepped.fixed().elapsed(), Duration::ZERO);
  EXPECT_EQ(stepped.generic(), stepped.virt().to_generic_clock());
}

// Pausing makes the virtual step zero while real time goes on. The first frame after play adds 10
// ms to the 10 ms waiting, and 20 ms is enough for one step.
TEST(FixedMainLoop, PausedGameTimeRunsNoSteps) {
  SteppedApp stepped(ms(10));
  stepped.frame();
  stepped.frame();  // overstep 10 ms
  stepped.app.world().resource_mut<Time<Virtual>>().context_mut().paused = true;
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(stepped.frame(), 0);
  EXPECT_EQ(stepped.fixed().context().overstep, ms(10)) << "the partly filled overstep waits for play";
  stepped.app.world().resource_mut<Time<Virtual>>().context_mut().paused = false;
  EXPECT_EQ(stepped.frame(), 1);
}

// Resource standing in for a message queue: counts the registry's update
// passes over it. A system in Last touches it so every pass takes it.
struct UpdatePasses {
  int count = 0;
};

// Bypassing change detection keeps the counting itself from marking the resource changed; the
// system in Last does that.
void count_pass(kelvra_ecs::MutUntyped passes) {
  ++static_cast<UpdatePasses*>(passes.bypass_change_detection())->count;
}

TEST(FixedMainLoop, MessagesSwapOnlyInTheFirstAfterAFrameThatRanAStep) {
  SteppedApp stepped(ms(10));
  kelvra_ecs::World& world = stepped.app.world();
  const kelvra_ecs::ComponentId id = world.init_resource<UpdatePasses>();
  world.resource_mut<kelvra_ecs::MessageRegistry>().register_update(id, &count_pass);
  stepped.app.add_systems(
      kelvra_app::Last{},
      kelvra_ecs::into_system([](kelvra_ecs::ResMut<UpdatePasses> passes) { passes.set_changed(); }));

  // Overstep at 10 ms frames: 0, 10, 20 (a step), 14.4, 24.4 (a step), 18.8 (a
  // step), 13.1, 23.1 (a step).
  const std::vector<int> want_steps = {0, 0, 1, 0, 1, 1, 0, 1};
  // The steps shifted by one frame: a step makes the registry Ready, and the pass happens in the
  // next frame's First, which puts it back to Waiting. The third frame steps, so the fourth swaps.
  const std::vector<int> want_swaps = {0, 0, 0, 1, 0, 1, 1, 0};
  std::vector<int> steps;
  std::vector<int> swaps;
  for (std::size_t frame = 0; frame < want_steps.size(); ++frame) {
    const int before = world.resource<UpdatePasses>().count;
    steps.push_back(stepped.frame());
    swaps.push_back(world.resource<UpdatePasses>().count - before);
    EXPECT_EQ(
        world.resource<kelvra_ecs::MessageRegistry>().state,
        steps.back() > 0 ? kelvra_ecs::MessageUpdateState::Ready : kelvra_ecs::MessageUpdateState::Waiting);
  }
  EXPECT_EQ(steps, want_steps);
  EXPECT_EQ(swaps, want_swaps);
}

// Calls the loop on a bare world. Each 20 ms advance gives one step: the first leaves 4.375 ms,
// and the second makes that 24.375 ms and leaves 8.75 ms. The signal system runs both times, first
// with no registry and then with one to set Ready.
TEST(FixedMainLoop, SignalWithoutARegistryDoesNothing) {
  kelvra_ecs::World world;
  world.init_resource<Time<Virtual>>();
  world.init_resource<Time<Fixed>>();
  world.init_resource<Time<>>();
  world.resource_mut<Time<Virtual>>().advance_clock(ms(20));
  kelvra_ecs::Schedule fixed_main(kelvra_app::FixedMain{});
  fixed_main.add_systems(kelvra_ecs::into_system<&signal_message_update_system>());
  (void)world.get_resource_or_init<kelvra_ecs::Schedules>().insert(std::move(fixed_main));
  run_fixed_main_schedule(world);
  EXPECT_EQ(world.resource<Time<Fixed>>().elapsed(), ns(15'625'000));
  EXPECT_EQ(world.resource<Time<>>(), world.resource<Time<Virtual>>().to_generic_clock());

  world.init_resource<kelvra_ecs::MessageRegistry>();
  world.resource_mut<Time<Virtual>>().advance_clock(ms(20));
  run_fixed_main_schedule(world);
  EXPECT_EQ(world.resource<kelvra_ecs::MessageRegistry>().state, kelvra_ecs::MessageUpdateState::Ready);
}

}  // namespace fixed_main_loop_test
}  // namespace kelvra_time
