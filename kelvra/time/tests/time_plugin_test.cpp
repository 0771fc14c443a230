/*
 * Checks what the plugin installs and how time_system moves the clocks under the update
 * strategies, by running frames of an app. app_with inserts the strategy and then the plugin, and
 * frame_log runs one frame and returns the matching log messages, so calling it also moves time
 * on. The first update only sets the starting point, so steps are expected from the second frame.
 * The automatic strategy is tried with chosen instants in a channel, with a channel that stays
 * empty and with no channel at all.
 */
#include "kelvra_time/time_plugin.hpp"

#include "kelvra_time/time_reflect.hpp"
#include "kelvra_time/timer.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvra_time {
namespace time_plugin_test {

using kelvra_app::App;

Duration ms(std::uint64_t n) { return Duration::from_millis(n); }

constexpr std::string_view MISSING_INSTANT =
    "time_system did not receive the time from the render world! Calculations depending on the time may be "
    "incorrect.";

// The strategy goes in before the plugin, whose init_resource then leaves it in place.
App app_with(TimeUpdateStrategy strategy) {
  App app;
  app.insert_resource(std::move(strategy));
  app.add_plugins(TimePlugin{});
  return app;
}

// The messages written at `level` to `target` during one frame.
std::vector<std::string> frame_log(App& app, std::string_view target, platform::log::Level level) {
  platform::log::CaptureLogs capture;
  app.update();
  std::vector<std::string> out;
  for (const auto& record : capture.records()) {
    if (record.target == target && record.level == level) out.push_back(record.message);
  }
  return out;
}

// Separately made TimeSystems values intern to the same label, which is what lets the after()
// below refer to the set the plugin used. The recorded steps, zero and then 10 ms, show that the
// system ran after the clocks moved.
TEST(TimePlugin, TimeSystemsHoldsTheTimeSystem) {
  EXPECT_EQ(TimePlugin{}.name(), "kelvra_time::TimePlugin");
  const TimeSystems set;
  EXPECT_EQ(set.debug_text(), "TimeSystems");
  EXPECT_FALSE(set.is_anonymous());
  EXPECT_EQ(set.system_type(), std::nullopt);
  EXPECT_EQ(set.intern(), TimeSystems{}.intern());
  EXPECT_NE(set.intern(), kelvra_ecs::MessageUpdateSystems{}.intern());

  // A system ordered after the set sees this frame's clocks.
  App app = app_with(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{ms(10)}});
  auto seen = std::make_shared<std::vector<Duration>>();
  app.add_systems(kelvra_app::First{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system([seen](kelvra_ecs::Res<Time<>> time) {
                    seen->push_back(time->delta());
                  })).after(TimeSystems{}));
  app.update();
  app.update();
  EXPECT_EQ(*seen, (std::vector<Duration>{Duration::ZERO, ms(10)}));
}

TEST(TimePlugin, BuildInstallsTheClocksAndMakesMessagesWaitForAFixedStep) {
  App app;
  const auto before = app.world().get_resource_change_ticks<kelvra_ecs::MessageRegistry>();
  // Moves the tick on, so that the plugin's write to the registry gets a different change tick
  // from the one read above.
  app.world().increment_change_tick();
  app.add_plugins(TimePlugin{});
  kelvra_ecs::World& world = app.world();
  EXPECT_TRUE(world.contains_resource<Time<>>());
  EXPECT_TRUE(world.contains_resource<Time<Real>>());
  EXPECT_TRUE(world.contains_resource<Time<Virtual>>());
  EXPECT_TRUE(world.contains_resource<Time<Fixed>>());
  EXPECT_EQ(world.resource<TimeUpdateStrategy>(), TimeUpdateStrategy{});
  EXPECT_TRUE(std::holds_alternative<TimeUpdateStrategy::Automatic>(TimeUpdateStrategy{}.value));
  EXPECT_EQ(world.resource<kelvra_ecs::MessageRegistry>().state, kelvra_ecs::MessageUpdateState::Waiting);
  EXPECT_NE(world.get_resource_change_ticks<kelvra_ecs::MessageRegistry>()->changed, before->changed)
      << "the registry is marked changed";

  // build needs a MessageRegistry to set to Waiting, and the empty app has none, so adding the
  // plugin panics.
  App bare = App::empty();
  EXPECT_EQ(
      platform::testing::panic_text([&] { bare.add_plugins(TimePlugin{}); }).rfind("Requested resource ", 0),
      0u)
      << "an application without a message registry cannot take the plugin";
}

// At speed 2 the second frame's 10 ms real step becomes 20 ms of virtual time, which is two steps
// of the inserted 10 ms timestep. With default clocks it would be 10 ms and no step, so both
// checks fail if the plugin overwrites what was there.
TEST(TimePlugin, KeepsResourcesInsertedBeforeIt) {
  App app;
  Time<Fixed> fixed(Fixed{ms(10), Duration::ZERO});
  Time<Virtual> virt;
  virt.context_mut().relative_speed = 2.0;
  app.insert_resource(fixed);
  app.insert_resource(virt);
  app.insert_resource(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{ms(10)}});
  app.add_plugins(TimePlugin{});
  EXPECT_EQ(app.world().resource<Time<Fixed>>(), fixed);
  EXPECT_EQ(app.world().resource<Time<Virtual>>(), virt);
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), ms(20)) << "the kept speed is used";
  EXPECT_EQ(app.world().resource<Time<Fixed>>().elapsed(), ms(20)) << "two steps of the kept 10 ms";
}

// The first update puts first_update at startup + 10 ms without a step. Three more bring
// last_update to startup + 40 ms, while the elapsed time is only 30 ms.
TEST(TimeSystem, GivenDurationAdvancesExactlyFromTheSecondFrame) {
  App app = app_with(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{ms(10)}});
  const Instant startup = app.world().resource<Time<Real>>().context().startup;
  app.update();
  const auto& real = app.world().resource<Time<Real>>();
  EXPECT_EQ(real.context().first_update, startup + ms(10));
  EXPECT_EQ(real.delta(), Duration::ZERO) << "the first frame does not advance";
  EXPECT_EQ(app.world().resource<Time<>>().delta(), Duration::ZERO);
  for (int frame = 2; frame <= 4; ++frame) {
    app.update();
    EXPECT_EQ(app.world().resource<Time<Real>>().delta(), ms(10));
    EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), ms(10));
    EXPECT_EQ(app.world().resource<Time<>>(), app.world().resource<Time<Virtual>>().to_generic_clock());
  }
  EXPECT_EQ(app.world().resource<Time<Real>>().context().last_update, startup + ms(40));
  EXPECT_EQ(app.world().resource<Time<>>().elapsed(), ms(30));
}

// The same instant arrives in every frame, so the difference from the previous update is zero.
// Placing it 500 ms ahead of the current reading shows that last_update comes from the strategy
// and not from the clock.
TEST(TimeSystem, GivenInstantNeverAdvances) {
  const Instant fixed_instant = Instant::now() + ms(500);
  App app = app_with(TimeUpdateStrategy{TimeUpdateStrategy::GivenInstant{fixed_instant}});
  for (int frame = 0; frame < 3; ++frame) {
    app.update();
    EXPECT_EQ(app.world().resource<Time<Real>>().delta(), Duration::ZERO);
    EXPECT_EQ(app.world().resource<Time<Real>>().context().last_update, fixed_instant);
    EXPECT_EQ(app.world().resource<Time<>>().delta(), Duration::ZERO);
  }
}

// The real clock keeps the whole second. The clamp is applied on the way to the virtual clock,
// which keeps 250 ms and skips 750 ms, and the generic clock copies that result.
TEST(TimeSystem, AStallReachesTheGameClocksClamped) {
  App app = app_with(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{Duration::from_secs(1)}});
  app.update();
  const auto log = frame_log(app, "kelvra_time::virt", platform::log::Level::Debug);
  EXPECT_EQ(log, std::vector<std::string>{
                     "delta time larger than maximum delta, clamping delta to 250ms and skipping 750ms"});
  EXPECT_EQ(app.world().resource<Time<Real>>().delta(), Duration::from_secs(1));
  EXPECT_EQ(app.world().resource<Time<Virtual>>().delta(), ms(250));
  EXPECT_EQ(app.world().resource<Time<>>().delta(), ms(250));
}

// Both instants are queued before the first frame, and each frame takes one: the first sets the
// starting point, and the second gives a 20 ms step.
TEST(TimeSystem, AutomaticTakesTheRenderInstantsOldestFirstThenWarnsEveryFrameWithout) {
  App app;
  app.add_plugins(TimePlugin{});
  auto [sender, receiver] = create_time_channels();
  app.insert_resource(std::move(receiver));
  // A minute ahead of startup, so that the clock readings used once the instants stop fall before
  // the instants already sent.
  const Instant base = app.world().resource<Time<Real>>().context().startup + Duration::from_secs(60);
  ASSERT_EQ(sender.try_send(base), TrySendStatus::Sent);
  ASSERT_EQ(sender.try_send(base + ms(20)), TrySendStatus::Sent);

  EXPECT_TRUE(frame_log(app, "kelvra_time", platform::log::Level::Warn).empty());
  EXPECT_EQ(app.world().resource<Time<Real>>().context().first_update, base) << "the older instant first";
  EXPECT_TRUE(frame_log(app, "kelvra_time", platform::log::Level::Warn).empty());
  EXPECT_EQ(app.world().resource<Time<Real>>().delta(), ms(20));
  EXPECT_EQ(app.world().resource<Time<>>().delta(), ms(20));

  // The instants stop: every frame warns and reads the clock, which is before
  // the sent instants here, so the first such frame stands still.
  for (int frame = 0; frame < 3; ++frame) {
    const Instant before = Instant::now();
    EXPECT_EQ(frame_log(app, "kelvra_time", platform::log::Level::Warn),
              std::vector<std::string>{std::string(MISSING_INSTANT)});
    // last_update moves to the clock reading even when that lies before the sent instant, so the
    // clock can run on from there in the next frame.
    EXPECT_GE(*app.world().resource<Time<Real>>().context().last_update, before);
    // Later frames measure from one clock reading to the next, so their step depends on the
    // machine and is not checked.
    if (frame == 0) {
      EXPECT_EQ(app.world().resource<Time<Real>>().delta(), Duration::ZERO);
    }
  }
  // A disconnected channel behaves as an empty one.
  { TimeSender gone = std::move(sender); }
  // The system remembers that it once received an instant, so losing the sender does not silence
  // the warning.
  EXPECT_EQ(frame_log(app, "kelvra_time", platform::log::Level::Warn).size(), 1u);
}

// The sender stays alive but sends nothing, so the system never records a received instant and has
// no reason to warn. With the empty channel and with no receiver at all, the time comes from the
// clock, which the comparisons with the earlier reading show.
TEST(TimeSystem, AutomaticWithoutARenderSideReadsTheClockSilently) {
  App app;
  app.add_plugins(TimePlugin{});
  auto [sender, receiver] = create_time_channels();
  app.insert_resource(std::move(receiver));
  const Instant before = Instant::now();
  EXPECT_TRUE(frame_log(app, "kelvra_time", platform::log::Level::Warn).empty())
      << "nothing was ever received, so an empty channel is silent";
  EXPECT_GE(*app.world().resource<Time<Real>>().context().first_update, before);

  App no_receiver;
  no_receiver.add_plugins(TimePlugin{});
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_TRUE(frame_log(no_receiver, "kelvra_time", platform::log::Level::Warn).empty());
  }
  EXPECT_GE(*no_receiver.world().resource<Time<Real>>().context().last_update, before);
}

// time_system takes an instant even under a strategy that ignores it. The channel holds two, so
// both later sends can succeed only if the first instant has been removed.
TEST(TimeSystem, GivenStrategiesDiscardTheSentInstant) {
  App app = app_with(TimeUpdateStrategy{TimeUpdateStrategy::GivenDuration{ms(10)}});
  auto [sender, receiver] = create_time_channels();
  app.insert_resource(std::move(receiver));
  const Instant startup = app.world().resource<Time<Real>>().context().startup;
  ASSERT_EQ(sender.try_send(startup + Duration::from_secs(5)), TrySendStatus::Sent);
  app.update();
  EXPECT_EQ(app.world().resource<Time<Real>>().context().first_update, startup + ms(10));
  EXPECT_EQ(sender.try_send(startup), TrySendStatus::Sent);
  EXPECT_EQ(sender.try_send(startup), TrySendStatus::Sent) << "the first instant was taken off the channel";
}

TEST(TimePlugin, RegistersTheClocksInTheAppsRegistry) {
  using kelvra_ecs::reflect::AppTypeRegistry;
  App app;
  // The copied handle reaches the same registry, so it sees what the plugin adds. The guard in the
  // block below ends before the plugin is added, because build takes write access to that
  // registry.
  const AppTypeRegistry types = app.world().resource<AppTypeRegistry>();
  const std::size_t before = types.read()->len();
  {
    // The start-up types of the module are there before the plugin; the clocks are not.
    const auto registry = types.read();
    EXPECT_TRUE(registry->contains<Real>());
    EXPECT_TRUE(registry->contains<Virtual>());
    EXPECT_TRUE(registry->contains<Fixed>());
    EXPECT_TRUE(registry->contains<Timer>());
    EXPECT_TRUE(registry->contains<TimerMode>());
    EXPECT_TRUE(registry->contains<Stopwatch>());
    EXPECT_FALSE(registry->contains<Time<>>());
    EXPECT_FALSE(registry->contains<Time<Real>>());
  }

  app.add_plugins(TimePlugin{});
  const auto registry = types.read();
  for (std::string_view path :
       {"kelvra_time::time::Time<()>", "kelvra_time::time::Time<kelvra_time::real::Real>",
        "kelvra_time::time::Time<kelvra_time::virt::Virtual>",
        "kelvra_time::time::Time<kelvra_time::fixed::Fixed>"}) {
    // Looking the clocks up by path pins the full names of the instantiations, including "()" for
    // the plain clock, as well as their presence.
    const kelvra_reflect::TypeRegistration* registration = registry->get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectResource>()) << path;
  }
  // The clocks only: their contexts and field types were present.
  EXPECT_EQ(registry->len(), before + 4);
}

}  // namespace time_plugin_test
}  // namespace kelvra_time
