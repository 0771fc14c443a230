/*
 * Sets up the clock resources and moves them once a frame. time_system runs in First: it advances
 * the real clock by the chosen strategy, passes that step to the virtual clock and copies the
 * result to the generic clock. The fixed loop then works from the same virtual step, and a fixed
 * step that runs marks the message registry Ready for its next update.
 */
#include "kelvra_time/time_plugin.hpp"

#include "kelvra_time/fixed_main_loop.hpp"
#include "kelvra_time/time_reflect.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/exclusive_system.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <platform/log/log.hpp>

namespace kelvra_time {

// init_resource keeps a resource the app already has, so clocks and a strategy inserted before the
// plugin survive.
void TimePlugin::build(kelvra_app::App& app) {
  app.init_resource<Time<>>();
  app.init_resource<Time<Real>>();
  app.init_resource<Time<Virtual>>();
  app.init_resource<Time<Fixed>>();
  app.init_resource<TimeUpdateStrategy>();
  // An app made empty has no shared registry; there is nothing to enter the clocks into.
  if (const auto* types = app.world().get_resource<kelvra_ecs::reflect::AppTypeRegistry>()) {
    register_clock_types(*types->write());
  }

  app.add_systems(kelvra_app::First{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&time_system>())
                      .in_set(TimeSystems{})
                      .ambiguous_with(kelvra_ecs::system_type_set<&kelvra_ecs::message_update_system>()));
  using Loop = kelvra_app::RunFixedMainLoopSystems;
  app.add_systems(kelvra_app::RunFixedMainLoop{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&run_fixed_main_schedule>())
                      .in_set(Loop(Loop::FixedMainLoop)));
  app.add_systems(kelvra_app::FixedPostUpdate{}, kelvra_ecs::into_system<&signal_message_update_system>());

  // Marked changed by the write access.
  app.world().resource_mut<kelvra_ecs::MessageRegistry>().state = kelvra_ecs::MessageUpdateState::Waiting;
}

void time_system(kelvra_ecs::ResMut<Time<Real>> real_time, kelvra_ecs::ResMut<Time<Virtual>> virtual_time,
                 kelvra_ecs::ResMut<Time<>> time, kelvra_ecs::Res<TimeUpdateStrategy> strategy,
                 std::optional<kelvra_ecs::Res<TimeReceiver>> receiver,
                 kelvra_ecs::Local<bool> received_once) {
  std::optional<Instant> sent;
  // An instant is taken off the channel even when the strategy below ignores it, so the queue
  // keeps draining under the given strategies too.
  if (receiver) {
    if (auto instant = (*receiver)->try_recv()) {
      *received_once = true;
      sent = *instant;
    } else if (*received_once) {
      platform::log::warn(
          "kelvra_time",
          "time_system did not receive the time from the render world! Calculations depending on "
          "the time may be incorrect.");
    }
  }

  if (std::holds_alternative<TimeUpdateStrategy::Automatic>(strategy->value)) {
    real_time->update_with_instant(sent ? *sent : Instant::now());
  } else if (const auto* given = std::get_if<TimeUpdateStrategy::GivenInstant>(&strategy->value)) {
    real_time->update_with_instant(given->instant);
  } else {
    real_time->update_by_duration(std::get<TimeUpdateStrategy::GivenDuration>(strategy->value).duration);
  }

  // The virtual clock needs this frame's real step, and the generic copy needs the virtual clock
  // already advanced, so these steps cannot change places.
  virtual_time->advance_with_raw_delta(real_time->delta());
  *time = virtual_time->to_generic_clock();
}

}  // namespace kelvra_time
