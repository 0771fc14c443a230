/*
 * Runs the gamepad connection system and the event processing system on a small ECS world and
 * checks the messages, components, logs and change marks they leave. `GamepadWorld` holds the
 * world, both systems and a cursor for each of four output queues. Its input helpers only write
 * messages; `frame` then runs the connection system and after it the processing. The order
 * matters, because the first inserts or removes the `Gamepad` that the second needs to handle a
 * raw value. Tests then read the output queues and inspect the stored state through `gamepad` and
 * `where`.
 */
#include "kelvra_input/gamepad/systems.hpp"

#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_input::gamepad_systems_test {

using gamepad::AxisSettings;
using gamepad::ButtonAxisSettings;
using gamepad::ButtonSettings;
using gamepad::Gamepad;
using gamepad::GamepadSettings;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_ecs::World;
using platform::log::CaptureLogs;
using platform::log::Level;

// The messages of one frame of a queue, read through a cursor the test keeps.
template <class T>
struct Output {
  // Remembers how far this reader has come, so a read returns what was written since the last one,
  // even across several frames. Tests that want a clean start read once and drop the result.
  kelvra_ecs::MessageReadCursor<T> cursor;

  // The messages are copied out, so a test can hold them while later frames write to the queue.
  std::vector<T> read(const World& world) {
    std::vector<T> out;
    for (const T& message : cursor.read(world.resource<Messages<T>>())) out.push_back(message);
    return out;
  }
};

// A world with the six queues the systems use and both systems initialised on it. A frame writes
// messages and runs the connection system (which applies its commands), then the processing.
class GamepadWorld {
 public:
  // The queues are registered first: the helpers below and `Output::read` fetch them from the
  // world as resources, so they must exist before a message is written or read.
  GamepadWorld() {
    kelvra_ecs::MessageRegistry::register_message<GamepadConnectionEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<RawGamepadEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadAxisChangedEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadButtonStateChangedEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadButtonChangedEvent>(world);
    connection.initialize(world);
    processing.initialize(world);
  }

  void connect(Entity gamepad, std::string name = "Pad", std::optional<std::uint16_t> vendor = std::nullopt,
               std::optional<std::uint16_t> product = std::nullopt) {
    // This is the queue the connection system acts on. A connection passed to `raw` instead lands
    // in the raw queue and is merely forwarded.
    world.resource_mut<Messages<GamepadConnectionEvent>>().write(
        GamepadConnectionEvent{gamepad, GamepadConnection::Connected{std::move(name), vendor, product}});
  }
  void disconnect(Entity gamepad) {
    world.resource_mut<Messages<GamepadConnectionEvent>>().write(
        GamepadConnectionEvent{gamepad, GamepadConnection::Disconnected{}});
  }
  void raw(RawGamepadEvent event) { world.resource_mut<Messages<RawGamepadEvent>>().write(std::move(event)); }
  void button(Entity gamepad, GamepadButton button, float value) {
    raw(RawGamepadButtonChangedEvent{gamepad, button, value});
  }
  void axis(Entity gamepad, GamepadAxis axis, float value) { raw(RawGamepadAxisChangedEvent{gamepad, axis, value}); }

  // An ASSERT in a helper ends the helper, not the test: if the connection run fails, the
  // processing is skipped and the test carries on with its own checks.
  void frame() {
    // `run` also applies the queued commands, so a gamepad connected in this frame exists, and one
    // disconnected in it is gone, by the time the processing looks for it.
    ASSERT_TRUE(connection.run(world));
    ASSERT_TRUE(processing.run(world));
  }

  // The entity must have a `Gamepad`, since the pointer is dereferenced unchecked. Tests that
  // expect none compare `get<Gamepad>()` with null instead.
  const Gamepad& gamepad(Entity entity) { return *world.entity(entity).get<Gamepad>(); }
  // The tick moves when the component is marked as changed, so comparing it before and after a
  // frame shows whether the systems marked it. This too needs an entity with a `Gamepad`.
  kelvra_ecs::Tick gamepad_changed(Entity entity) { return world.entity(entity).get_change_ticks<Gamepad>()->changed; }

  World world;
  decltype(kelvra_ecs::into_system<&gamepad_connection_system>()) connection =
      kelvra_ecs::into_system<&gamepad_connection_system>();
  decltype(kelvra_ecs::into_system<&gamepad_event_processing_system>()) processing =
      kelvra_ecs::into_system<&gamepad_event_processing_system>();
  // Each output queue has its own cursor, so reading the button messages does not use up the axis
  // or state messages.
  Output<GamepadEvent> events;
  Output<GamepadAxisChangedEvent> axes;
  Output<GamepadButtonStateChangedEvent> states;
  Output<GamepadButtonChangedEvent> buttons;
};

std::vector<platform::log::Record> gamepad_records(const CaptureLogs& logs) {
  std::vector<platform::log::Record> out;
  for (platform::log::Record& record : logs.records()) {
    // Warnings are kept whatever their target, because the report of a failed command need not
    // carry the gamepad target. Less severe records from elsewhere would only disturb the counts.
    if (record.target == "kelvra_input::gamepad" || record.level == Level::Warn) out.push_back(std::move(record));
  }
  return out;
}

// Which of the three sets hold `button`, as "pressed just_pressed just_released" flags.
std::string where(const Gamepad& gamepad, GamepadButton button) {
  // "pj-" is a button pressed in this frame, "p--" one held since an earlier frame, "--r" one
  // released in this frame, and "-jr" one pressed and released within the same frame.
  std::string out;
  out += gamepad.digital.pressed(button) ? 'p' : '-';
  out += gamepad.digital.just_pressed(button) ? 'j' : '-';
  out += gamepad.digital.just_released(button) ? 'r' : '-';
  return out;
}

// A fresh gamepad: no ids, no button held, 0.0 for each of the 19 named buttons and 6 named axes.
void expect_fresh(const Gamepad& gamepad) {
  EXPECT_TRUE(gamepad.digital.get_pressed().empty());
  EXPECT_TRUE(gamepad.digital.get_just_pressed().empty());
  EXPECT_TRUE(gamepad.digital.get_just_released().empty());
  // The size is checked as well, since the loop below would pass happily over a map with entries
  // missing.
  EXPECT_EQ(gamepad.analog.axis_data().size(), 25U);
  for (const auto& [input, value] : gamepad.analog.axis_data()) EXPECT_EQ(value, 0.0F);
}

TEST(GamepadConnectionSystem, ConnectDisconnectAndReconnect) {
  GamepadWorld w;
  const Entity pad = w.world.spawn_empty().id();
  // Any bytes, kept as they are: a multi-byte character, an inner NUL.
  const std::string name = std::string("Pad \xE2\x80\x94 ") + '\0' + "two";
  {
    // The capture lives for this block, so the counts below concern this one frame.
    CaptureLogs logs;
    w.connect(pad, name, 0x045E, 0x02EA);
    w.frame();
    const std::vector<platform::log::Record> records = gamepad_records(logs);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, Level::Info);
    EXPECT_EQ(records[0].target, "kelvra_input::gamepad");
    EXPECT_EQ(records[0].message, fmt::format("Gamepad {} connected.", pad));
  }
  ASSERT_NE(w.world.entity(pad).get<kelvra_ecs::Name>(), nullptr);
  // The expected side is a `std::string` that knows its length, so the "two" behind the inner NUL
  // is compared as well.
  EXPECT_EQ(w.world.entity(pad).get<kelvra_ecs::Name>()->as_str(), name);
  EXPECT_EQ(w.gamepad(pad).vendor_id, std::optional<std::uint16_t>(0x045E));
  EXPECT_EQ(w.gamepad(pad).product_id, std::optional<std::uint16_t>(0x02EA));
  expect_fresh(w.gamepad(pad));
  ASSERT_NE(w.world.entity(pad).get<GamepadSettings>(), nullptr);
  EXPECT_EQ(*w.world.entity(pad).get<GamepadSettings>(), GamepadSettings{});

  // Customised settings and some state, then a disconnection: the entity keeps its name and
  // settings, and raw values for it are no longer processed.
  w.world.entity_mut(pad).get_mut<GamepadSettings>()->default_button_settings =
      ButtonSettings{.press_threshold = 0.3F, .release_threshold = 0.2F};
  // Raw 0.5 lies below the default press threshold 0.75 and above the custom 0.3, so a press shows
  // which settings were used.
  w.button(pad, GamepadButton::South, 0.5F);
  w.axis(pad, GamepadAxis::LeftStickX, 0.5F);
  w.frame();
  EXPECT_EQ(where(w.gamepad(pad), GamepadButton::South), "pj-") << "0.5 presses with the custom threshold";
  (void)w.buttons.read(w.world);
  {
    CaptureLogs logs;
    w.disconnect(pad);
    // This value shares a frame with the disconnection. The connection system goes first and its
    // removal is applied, so the processing finds no `Gamepad` and East gives no message.
    w.button(pad, GamepadButton::East, 1.0F);
    w.frame();
    const std::vector<platform::log::Record> records = gamepad_records(logs);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, Level::Info);
    EXPECT_EQ(records[0].message, fmt::format("Gamepad {} disconnected.", pad));
  }
  EXPECT_TRUE(w.world.entities().contains(pad));
  EXPECT_EQ(w.world.entity(pad).get<Gamepad>(), nullptr);
  EXPECT_EQ(w.world.entity(pad).get<kelvra_ecs::Name>()->as_str(), name);
  EXPECT_EQ(w.world.entity(pad).get<GamepadSettings>()->default_button_settings.press_threshold, 0.3F);
  EXPECT_TRUE(w.buttons.read(w.world).empty());

  // Two connections in one frame: the later one's name and ids remain; the state starts afresh and
  // the customised settings stay.
  w.connect(pad, "First", 1, 2);
  // The later connection replaces the whole component instead of merging with the earlier one: its
  // empty vendor id clears the 1, and its product id 7 takes the place of the 2.
  w.connect(pad, "Second", std::nullopt, 7);
  w.frame();
  EXPECT_EQ(w.world.entity(pad).get<kelvra_ecs::Name>()->as_str(), "Second");
  EXPECT_EQ(w.gamepad(pad).vendor_id, std::nullopt);
  EXPECT_EQ(w.gamepad(pad).product_id, std::optional<std::uint16_t>(7));
  expect_fresh(w.gamepad(pad));
  EXPECT_EQ(w.world.entity(pad).get<GamepadSettings>()->default_button_settings.press_threshold, 0.3F);

  // A connection without a disconnection discards the held state too.
  w.button(pad, GamepadButton::South, 1.0F);
  w.frame();
  EXPECT_TRUE(w.gamepad(pad).digital.pressed(GamepadButton::South));
  // South is held when this connection arrives, so `expect_fresh` fails if the old component is
  // kept.
  w.connect(pad, "Second");
  w.frame();
  expect_fresh(w.gamepad(pad));
}

TEST(GamepadConnectionSystem, EntitiesThatAreGoneOrNotGamepads) {
  struct Case {
    const char* name;
    // True writes a connection, false a disconnection.
    bool connect;
    // Despawned before the system runs, or after it queued its command and before that is applied.
    // The default handler warns, so a command queued for a despawned entity would warn a second time.
    bool despawn_before_run;
    // A format string that takes the entity, or just the beginning of the message where the
    // command itself fails.
    std::string warning;
  };
  const std::vector<Case> cases{
      {"connection for a despawned entity", true, true, "Gamepad {} removed before handling connection event."},
      {"disconnection for a despawned entity", false, true,
       "Gamepad {} removed before handling disconnection event. You can ignore this if you manually removed it."},
      {"removal applied after the entity went", false, false, "Encountered an error in command"},
      {"insertion applied after the entity went, under a warning default handler", true, false,
       "Encountered an error in command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GamepadWorld w;
    // Turns a failing command into a warning record that can be counted. Under the world's own
    // handler the late insertion panics instead, as the block after the loop checks.
    w.world.insert_resource(kelvra_ecs::DefaultErrorHandler{&kelvra_ecs::error::handler::warn});
    const Entity pad = w.world.spawn_empty().id();
    if (c.connect) {
      w.connect(pad);
    } else {
      w.disconnect(pad);
    }
    CaptureLogs logs;
    if (c.despawn_before_run) {
      w.world.despawn(pad);
      ASSERT_TRUE(w.connection.run(w.world));
    } else {
      // Splitting the run opens a gap between queueing and applying. The entity still exists while
      // the system runs, so the command is queued, and only its application finds the entity gone.
      ASSERT_TRUE(w.connection.run_without_applying_deferred(w.world));
      w.world.despawn(pad);
      w.connection.apply_deferred(w.world);
    }
    std::vector<std::string> warnings;
    for (const platform::log::Record& record : gamepad_records(logs)) {
      if (record.level == Level::Warn) warnings.push_back(record.message);
    }
    ASSERT_EQ(warnings.size(), 1U);
    // `fmt::runtime` is needed because the format string is not a compile-time constant. A text
    // without braces simply leaves `pad` unused.
    const std::string expected = fmt::format(fmt::runtime(c.warning), pad);
    if (c.despawn_before_run) {
      EXPECT_EQ(warnings[0], expected);
    } else {
      // Only the beginning is compared, which leaves the details after it open. `substr` accepts a
      // message shorter than the prefix, which then fails to match.
      EXPECT_EQ(warnings[0].substr(0, expected.size()), expected);
    }
  }

  // Without a default handler of its own, the world's handler for a failed insertion stops the
  // program.
  {
    GamepadWorld w;
    const Entity pad = w.world.spawn_empty().id();
    w.connect(pad);
    ASSERT_TRUE(w.connection.run_without_applying_deferred(w.world));
    w.world.despawn(pad);
    // The panic comes out of applying the command, not out of the system run, which succeeded
    // above.
    EXPECT_THROW(w.connection.apply_deferred(w.world), platform::base::Panic);
  }

  // A disconnection of a living entity without `Gamepad` changes nothing and reports no error.
  GamepadWorld w;
  const Entity plain = w.world.spawn(GamepadSettings{}).id();
  CaptureLogs logs;
  w.disconnect(plain);
  w.frame();
  const std::vector<platform::log::Record> records = gamepad_records(logs);
  // `gamepad_records` lets every warning through, so a single Info record also shows that the
  // disconnection raised none.
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, Level::Info);
  EXPECT_EQ(records[0].message, fmt::format("Gamepad {} disconnected.", plain));
  EXPECT_NE(w.world.entity(plain).get<GamepadSettings>(), nullptr);
}

TEST(GamepadEventProcessing, SouthButtonOverFrames) {
  struct Step {
    float raw;
    std::string output;
    std::string sets;
  };
  // With the defaults, 0.5 is reported but does not reach 0.75, so the button stays released. 0.8
  // presses. 0.7 lies between the release level 0.65 and the press level 0.75, so the button stays
  // held. 0.6 releases. The step values are 0.1 or more apart, far over the change threshold of
  // 0.01, so each one is reported.
  const std::vector<Step> steps{
      {0.5F, "changed Released 0.5000000; ", "---"},
      {0.8F, "state Pressed changed Pressed 0.8333334; ", "pj-"},
      {0.7F, "changed Pressed 0.7222222; ", "p--"},
      {0.6F, "state Released changed Released 0.6111112; ", "--r"},
  };
  GamepadWorld w;
  // Spawning the `Gamepad` directly needs no connection message; default settings come along with
  // the component.
  const Entity pad = w.world.spawn(Gamepad{}).id();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.raw);
    w.button(pad, GamepadButton::South, step.raw);
    w.frame();
    // The state message of a raw value is written before its button-changed message.
    const std::vector<GamepadButtonStateChangedEvent> states = w.states.read(w.world);
    const std::vector<GamepadButtonChangedEvent> changed = w.buttons.read(w.world);
    std::string text;
    for (const auto& m : states) text += fmt::format("state {} ", m.state == ButtonState::Pressed ? "Pressed" : "Released");
    for (const auto& m : changed) {
      // Seven decimals make the float rounding part of the expected text: 0.75 / 0.9 shows as
      // 0.8333334.
      text += fmt::format("changed {} {:.7f}; ", m.state == ButtonState::Pressed ? "Pressed" : "Released", m.value);
      EXPECT_EQ(m.entity, pad);
      EXPECT_EQ(m.button, GamepadButton::South);
    }
    EXPECT_EQ(text, step.output);
    const std::vector<GamepadEvent> events = w.events.read(w.world);
    // The general queue carries the button-changed message but not the state message, so there is
    // one event even in the frame that presses or releases.
    ASSERT_EQ(events.size(), 1U);
    ASSERT_NE(std::get_if<GamepadButtonChangedEvent>(&events[0]), nullptr);
    EXPECT_EQ(*std::get_if<GamepadButtonChangedEvent>(&events[0]), changed.at(0));
    EXPECT_EQ(where(w.gamepad(pad), GamepadButton::South), step.sets);
    // The unscaled number is what the next raw value is measured against: 0.7 is compared with
    // 0.8, not with 0.8333334.
    EXPECT_EQ(w.gamepad(pad).analog.get(GamepadInput::Button(GamepadButton::South)), step.raw) << "stored raw";
  }

  // All four in one frame: the same messages in the same order; released last, the button is then
  // in both just-sets, and the next frame's reset empties them.
  GamepadWorld once;
  const Entity other = once.world.spawn(Gamepad{}).id();
  // Each value is compared with the one stored just before it, even within a frame, so the four
  // results match the frame-by-frame run.
  for (const Step& step : steps) once.button(other, GamepadButton::South, step.raw);
  once.frame();
  // The two queues are separate, so their orders are compared each on its own.
  const std::vector<GamepadButtonStateChangedEvent> states = once.states.read(once.world);
  ASSERT_EQ(states.size(), 2U);
  EXPECT_EQ(states[0].state, ButtonState::Pressed);
  EXPECT_EQ(states[1].state, ButtonState::Released);
  const std::vector<GamepadButtonChangedEvent> changed = once.buttons.read(once.world);
  ASSERT_EQ(changed.size(), 4U);
  const std::vector<GamepadEvent> events = once.events.read(once.world);
  ASSERT_EQ(events.size(), 4U);
  const std::vector<float> scaled{0.5F, 0.8333334F, 0.7222222F, 0.6111112F};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(changed[i].value, scaled[i]);
    EXPECT_EQ(*std::get_if<GamepadButtonChangedEvent>(&events[i]), changed[i]);
  }
  // The just-sets are emptied once per frame, not per message, so the press and the release both
  // leave their mark although the button is no longer held.
  EXPECT_EQ(where(once.gamepad(other), GamepadButton::South), "-jr");
  once.frame();
  EXPECT_EQ(where(once.gamepad(other), GamepadButton::South), "---");
}

TEST(GamepadEventProcessing, AxisValues) {
  struct Step {
    float raw;
    // The reported value, or nothing when the message is filtered out.
    std::optional<float> reported;
    // The raw value of this step if it was accepted, otherwise the one stored before it.
    float stored;
  };
  struct Case {
    const char* name;
    GamepadAxis axis;
    std::optional<float> previous;
    std::vector<Step> steps;
  };
  // Why the dead zone can report 0.0 twice: 0.02 snaps to 0.0, differs from 0.5 and is stored raw
  // as 0.02. Then 0.03 also snaps to 0.0, which differs from the stored 0.02 by more than 0.01, so
  // it is accepted again. Beyond the live zone this does not happen: 1.25 snaps to 1.0, and the
  // stored 1.3 reads back as 1.0 too.
  const std::vector<Case> cases{
      {"beyond the live zone: reported 1.0, stored raw, read back 1.0",
       GamepadAxis::RightStickY,
       std::nullopt,
       {{1.3F, 1.0F, 1.3F}, {1.25F, std::nullopt, 1.3F}}},
      {"into the dead zone from 0.5: accepted twice at 0.0",
       GamepadAxis::LeftStickX,
       0.5F,
       {{0.02F, 0.0F, 0.02F}, {0.03F, 0.0F, 0.03F}}},
      {"a change below the threshold", GamepadAxis::LeftZ, 0.5F, {{0.51F, std::nullopt, 0.5F}}},
      {"an unnamed axis has no stored value, so its first value is a change",
       GamepadAxis::Other(9),
       std::nullopt,
       {{0.0F, 0.0F, 0.0F}, {0.001F, std::nullopt, 0.0F}}},
      {"a fresh named axis at 0.0 snaps a small value to no change",
       GamepadAxis::RightZ,
       std::nullopt,
       {{0.04F, std::nullopt, 0.0F}, {-0.5F, -0.4736842F, -0.5F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GamepadWorld w;
    const Entity pad = w.world.spawn(Gamepad{}).id();
    // The earlier value goes through the systems like any other and is stored by them. Its
    // messages are then read away, so the steps below see their own output alone.
    if (c.previous) {
      w.axis(pad, c.axis, *c.previous);
      w.frame();
      (void)w.axes.read(w.world);
      (void)w.events.read(w.world);
    }
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.raw);
      const kelvra_ecs::Tick before = w.gamepad_changed(pad);
      w.axis(pad, c.axis, step.raw);
      w.frame();
      const std::vector<GamepadAxisChangedEvent> axes = w.axes.read(w.world);
      const std::vector<GamepadEvent> events = w.events.read(w.world);
      if (step.reported) {
        ASSERT_EQ(axes.size(), 1U);
        EXPECT_EQ(axes[0].entity, pad);
        EXPECT_EQ(axes[0].axis, c.axis);
        EXPECT_FLOAT_EQ(axes[0].value, *step.reported);
        ASSERT_EQ(events.size(), 1U);
        ASSERT_NE(std::get_if<GamepadAxisChangedEvent>(&events[0]), nullptr);
        EXPECT_EQ(*std::get_if<GamepadAxisChangedEvent>(&events[0]), axes[0]);
        EXPECT_NE(w.gamepad_changed(pad), before);
      } else {
        EXPECT_TRUE(axes.empty());
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(w.gamepad_changed(pad), before) << "a filtered-out value marks nothing";
      }
      const auto& data = w.gamepad(pad).analog.axis_data();
      const auto stored = data.find(GamepadInput::Axis(c.axis));
      // For the unnamed axis the entry exists because its first accepted value created it. The
      // check also keeps an end iterator from being dereferenced.
      ASSERT_NE(stored, data.end());
      EXPECT_EQ(stored->second, step.stored);
      EXPECT_TRUE(w.buttons.read(w.world).empty());
      EXPECT_TRUE(w.states.read(w.world).empty());
    }
  }
}

TEST(GamepadEventProcessing, SettingsOfTheEntity) {
  GamepadWorld w;
  GamepadSettings settings;
  // Release tested first: with release 0.8 and press 0.7, 0.75 releases.
  settings.button_settings[GamepadButton::Other(3)] = ButtonSettings{.press_threshold = 0.7F, .release_threshold = 0.8F};
  // Press levels and the scaling range live in separate maps, so `Other(3)` needs an entry in each
  // to differ in both ways.
  settings.button_axis_settings[GamepadButton::Other(3)] = ButtonAxisSettings{.high = 0.9F, .low = 0.1F, .threshold = 0.01F};
  settings.axis_settings[GamepadAxis::LeftStickY] = AxisSettings{.livezone_upperbound = 0.5F,
                                                                  .deadzone_upperbound = 0.1F,
                                                                  .deadzone_lowerbound = -0.1F,
                                                                  .livezone_lowerbound = -0.5F,
                                                                  .threshold = 0.01F};
  // The settings are part of the same spawn, so they are used in place of the defaults that would
  // otherwise come with the gamepad.
  const Entity pad = w.world.spawn(std::tuple{Gamepad{}, settings}).id();
  w.button(pad, GamepadButton::Other(3), 1.0F);   // above the release threshold: presses
  w.button(pad, GamepadButton::Other(4), 0.76F);  // defaults: presses
  w.axis(pad, GamepadAxis::LeftStickY, 0.3F);
  // The same raw 0.3 on an axis without an override gives 0.25 / 0.95, about 0.263, against 0.5 on
  // the left stick.
  w.axis(pad, GamepadAxis::RightStickY, 0.3F);
  w.frame();
  const std::vector<GamepadButtonChangedEvent> changed = w.buttons.read(w.world);
  ASSERT_EQ(changed.size(), 2U);
  EXPECT_EQ(changed[0].button, GamepadButton::Other(3));
  EXPECT_EQ(changed[0].state, ButtonState::Pressed) << "1.0 is above the release threshold 0.8";
  EXPECT_FLOAT_EQ(changed[0].value, 1.0F) << "at or above the override's high 0.9";
  EXPECT_EQ(changed[1].state, ButtonState::Pressed);
  EXPECT_FLOAT_EQ(changed[1].value, (0.76F - 0.05F) / (0.95F - 0.05F));
  // 0.75 meets both tests, at most 0.8 for release and at least 0.7 for press. Testing press first
  // would keep the button held.
  w.button(pad, GamepadButton::Other(3), 0.75F);
  w.frame();
  const std::vector<GamepadButtonStateChangedEvent> states = w.states.read(w.world);
  // The states were not read after the first frame, so its two presses are returned here as well,
  // and the release is the third.
  ASSERT_EQ(states.size(), 3U);
  EXPECT_EQ(states[2].state, ButtonState::Released) << "0.75 passes the release test, which comes first";
  const std::vector<GamepadButtonChangedEvent> released = w.buttons.read(w.world);
  ASSERT_EQ(released.size(), 1U);
  // A release does not force the value to 0.0: the message carries the scaled 0.65 / 0.8 = 0.8125
  // along with the released state.
  EXPECT_FLOAT_EQ(released[0].value, (0.75F - 0.1F) / (0.9F - 0.1F));
  const std::vector<GamepadAxisChangedEvent> axes = w.axes.read(w.world);
  ASSERT_EQ(axes.size(), 2U);
  EXPECT_FLOAT_EQ(axes[0].value, 0.5F) << "(0.3 - 0.1) / (0.5 - 0.1)";
  EXPECT_FLOAT_EQ(axes[1].value, (0.3F - 0.05F) / (1.0F - 0.05F));
}

TEST(GamepadEventProcessing, NothingForOthersAndNothingMarkedInAQuietFrame) {
  GamepadWorld w;
  const Entity pad = w.world.spawn(Gamepad{}).id();
  const Entity settings_only = w.world.spawn(GamepadSettings{}).id();
  const Entity bare = w.world.spawn_empty().id();
  // The id outlives the entity, so raw messages can still name it.
  const Entity gone = w.world.spawn(Gamepad{}).id();
  w.world.despawn(gone);
  const Entity named = w.world.spawn(kelvra_ecs::Name("x")).id();

  // A raw connection is forwarded as is, and nothing else is written; its entity needs nothing.
  const GamepadConnectionEvent connection{named, GamepadConnection::Connected{"Pad", 3, std::nullopt}};
  w.raw(connection);
  // Six messages for entities without a `Gamepad`; one of them has settings, which do not make it
  // a gamepad. They must leave no output.
  for (const Entity other : {settings_only, bare, gone}) {
    w.button(other, GamepadButton::South, 1.0F);
    w.axis(other, GamepadAxis::LeftStickX, 1.0F);
  }
  w.button(pad, GamepadButton::North, 1.0F);
  w.frame();
  const std::vector<GamepadEvent> events = w.events.read(w.world);
  // The forwarded connection and North's change, in the order of their raw messages.
  ASSERT_EQ(events.size(), 2U);
  ASSERT_NE(std::get_if<GamepadConnectionEvent>(&events[0]), nullptr);
  EXPECT_EQ(*std::get_if<GamepadConnectionEvent>(&events[0]), connection);
  EXPECT_EQ(w.world.entity(named).get<Gamepad>(), nullptr) << "a raw connection connects nothing";
  EXPECT_EQ(w.buttons.read(w.world).size(), 1U);
  EXPECT_EQ(w.states.read(w.world).size(), 1U);
  EXPECT_TRUE(w.axes.read(w.world).empty());
  EXPECT_EQ(w.world.entity(settings_only).get<Gamepad>(), nullptr);
  EXPECT_EQ(where(w.gamepad(pad), GamepadButton::North), "pj-");

  // Every raw value filtered out: the just-sets are still emptied, and the gamepad is not marked.
  const kelvra_ecs::Tick before = w.gamepad_changed(pad);
  w.button(pad, GamepadButton::North, 0.995F);   // 1.0 after snapping, as stored
  w.button(pad, GamepadButton::South, 0.04F);    // 0.0 after snapping, as stored
  w.axis(pad, GamepadAxis::LeftStickX, -0.03F);  // in the dead zone, 0.0 stored
  w.frame();
  // Going from "pj-" to "p--" alters the component, yet its tick stays the same, so the reset is
  // done without marking a change. Code that watches for changed gamepads is not woken by it.
  EXPECT_EQ(where(w.gamepad(pad), GamepadButton::North), "p--");
  EXPECT_EQ(w.gamepad_changed(pad), before);
  EXPECT_TRUE(w.events.read(w.world).empty());
  EXPECT_TRUE(w.buttons.read(w.world).empty());
  EXPECT_TRUE(w.states.read(w.world).empty());
  EXPECT_TRUE(w.axes.read(w.world).empty());
  // A filtered value is not stored either: 1.0 remains, not 0.995.
  EXPECT_EQ(w.gamepad(pad).analog.get(GamepadInput::Button(GamepadButton::North)), 1.0F);
}

TEST(GamepadEventProcessing, ManyGamepadsAtOnce) {
  // Past a handful of gamepads the lookups go through the query: the same results.
  for (const std::size_t count : {std::size_t{3}, std::size_t{12}}) {
    SCOPED_TRACE(count);
    GamepadWorld w;
    std::vector<Entity> pads;
    for (std::size_t i = 0; i < count; ++i) pads.push_back(w.world.spawn(Gamepad{}).id());
    const Entity settings_only = w.world.spawn(GamepadSettings{}).id();
    for (const Entity pad : pads) w.button(pad, GamepadButton::South, 1.0F);
    w.button(settings_only, GamepadButton::South, 1.0F);
    // The axis values are sent in reverse, so output sorted by entity instead of by message would
    // show. With three gamepads, the first axis message belongs to the third of them.
    for (auto pad = pads.rbegin(); pad != pads.rend(); ++pad) w.axis(*pad, GamepadAxis::LeftZ, -1.0F);
    w.frame();
    const std::vector<GamepadButtonStateChangedEvent> states = w.states.read(w.world);
    const std::vector<GamepadAxisChangedEvent> axes = w.axes.read(w.world);
    ASSERT_EQ(states.size(), count);
    ASSERT_EQ(axes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(states[i].entity, pads[i]) << "in the order of the raw messages";
      EXPECT_EQ(axes[i].entity, pads[count - 1 - i]);
      EXPECT_EQ(where(w.gamepad(pads[i]), GamepadButton::South), "pj-");
    }
    // One button change and one axis change for each gamepad; the state messages do not appear in
    // this queue, or there would be three.
    EXPECT_EQ(w.events.read(w.world).size(), 2 * count);
    std::vector<kelvra_ecs::Tick> changed;
    for (const Entity pad : pads) changed.push_back(w.gamepad_changed(pad));
    // No new raw message is waiting, yet the frame still has to empty the just-sets of every
    // gamepad, again without moving a tick.
    w.frame();
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(where(w.gamepad(pads[i]), GamepadButton::South), "p--");
      EXPECT_EQ(w.gamepad_changed(pads[i]), changed[i]);
    }
  }
}

}  // namespace kelvra_input::gamepad_systems_test
