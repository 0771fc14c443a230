#pragma once

#include "kelvra_time/time.hpp"
#include "kelvra_time/time_channel.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <optional>
#include <string_view>
#include <variant>

namespace kelvra_time {

// Resource: where the wall clock's time comes from each frame.
struct TimeUpdateStrategy {
  // The instant the render side sent for this frame, else the monotonic clock now.
  struct Automatic {
    friend bool operator==(Automatic, Automatic) = default;
  };
  // Exactly this instant, every frame.
  struct GivenInstant {
    Instant instant;
    friend bool operator==(GivenInstant, GivenInstant) = default;
  };
  // The last update plus exactly this duration, every frame.
  struct GivenDuration {
    Duration duration;
    friend bool operator==(GivenDuration, GivenDuration) = default;
  };

  std::variant<Automatic, GivenInstant, GivenDuration> value;

  friend bool operator==(const TimeUpdateStrategy&, const TimeUpdateStrategy&) = default;
};

// The set holding time_system.
struct TimeSystems : kelvra_ecs::SystemSetBase<TimeSystems> {
  static constexpr std::string_view NAME = "TimeSystems";
};

// Installs the four clocks and the update strategy (keeping any already
// present), registers the clocks' reflection in the application's shared
// type registry when it has one (register_clock_types, time_reflect.hpp),
// puts time_system in First, the fixed-step runner in RunFixedMainLoop
// and its message signal in FixedPostUpdate, and makes the message registry
// swap its buffers only after a fixed step has run.
struct TimePlugin : kelvra_app::PluginBase<TimePlugin> {
  void build(kelvra_app::App& app) override;
};

// Once per frame in First: updates the wall clock by the strategy (taking at
// most one instant from the render side's channel, and warning on every frame
// without one once one has arrived), advances the virtual clock by the wall
// clock's step and copies it into the generic clock.
void time_system(kelvra_ecs::ResMut<Time<Real>> real_time, kelvra_ecs::ResMut<Time<Virtual>> virtual_time,
                 kelvra_ecs::ResMut<Time<>> time, kelvra_ecs::Res<TimeUpdateStrategy> strategy,
                 std::optional<kelvra_ecs::Res<TimeReceiver>> receiver,
                 kelvra_ecs::Local<bool> received_once);

}  // namespace kelvra_time
