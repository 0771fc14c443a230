// The gamepad event processing over 1,000 raw messages a frame for 4 gamepads, against a loop that
// applies the same filters to the same values kept in plain arrays and writes the same results to
// plain vectors.

#include "kelvra_input/gamepad/systems.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <variant>
#include <cstdint>
#include <optional>
#include <vector>

namespace gamepad_bench {

using kelvra_input::ButtonState;
using kelvra_input::gamepad::AxisSettings;
using kelvra_input::gamepad::ButtonAxisSettings;
using kelvra_input::gamepad::ButtonSettings;
using kelvra_input::gamepad::FilteredValue;
using kelvra_input::gamepad::Gamepad;
using kelvra_input::gamepad::GamepadAxis;
using kelvra_input::gamepad::GamepadAxisChangedEvent;
using kelvra_input::gamepad::GamepadButton;
using kelvra_input::gamepad::GamepadButtonChangedEvent;
using kelvra_input::gamepad::GamepadButtonStateChangedEvent;
using kelvra_input::gamepad::GamepadEvent;
using kelvra_input::gamepad::GamepadSettings;
using kelvra_input::gamepad::RawGamepadAxisChangedEvent;
using kelvra_input::gamepad::RawGamepadButtonChangedEvent;
using kelvra_input::gamepad::RawGamepadEvent;

constexpr int GAMEPADS = 4;
constexpr int MESSAGES = 1000;
constexpr int BUTTONS = 19;
constexpr int AXES = 6;
constexpr int INPUTS = BUTTONS + AXES;

// Message i goes to gamepad i % 4 and to its control (i / 4) % 25 (the 19 named buttons, then the
// 6 named axes), so each control gets 10 values a frame. The values walk through -1.2 .. 1.2 in
// steps that the filters mostly accept; a frame ends on another value than it starts with, so
// every frame does the same work.
struct Value {
  int gamepad;
  int control;
  float value;
};

std::vector<Value> frame_values() {
  std::vector<Value> out;
  out.reserve(MESSAGES);
  for (int i = 0; i < MESSAGES; ++i) {
    const int step = (i / (GAMEPADS * INPUTS)) * 7 + i % 3;
    out.push_back(Value{i % GAMEPADS, (i / GAMEPADS) % INPUTS, static_cast<float>(step % 13) * 0.2F - 1.2F});
  }
  return out;
}

GamepadButton button_of(int control) { return GamepadButton(static_cast<GamepadButton::Variant>(control)); }
GamepadAxis axis_of(int control) { return GamepadAxis(static_cast<GamepadAxis::Variant>(control - BUTTONS)); }

struct GamepadWorld {
  kelvra_ecs::World world;
  std::array<kelvra_ecs::Entity, GAMEPADS> pads{};
  decltype(kelvra_ecs::into_system<&kelvra_input::gamepad::gamepad_event_processing_system>()) system =
      kelvra_ecs::into_system<&kelvra_input::gamepad::gamepad_event_processing_system>();
  std::vector<RawGamepadEvent> messages;

  GamepadWorld() {
    kelvra_ecs::MessageRegistry::register_message<RawGamepadEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadAxisChangedEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadButtonStateChangedEvent>(world);
    kelvra_ecs::MessageRegistry::register_message<GamepadButtonChangedEvent>(world);
    for (kelvra_ecs::Entity& pad : pads) pad = world.spawn(Gamepad{}).id();
    system.initialize(world);
    messages.reserve(MESSAGES);
    for (const Value& v : frame_values()) {
      if (v.control < BUTTONS) {
        messages.emplace_back(RawGamepadButtonChangedEvent{pads[v.gamepad], button_of(v.control), v.value});
      } else {
        messages.emplace_back(RawGamepadAxisChangedEvent{pads[v.gamepad], axis_of(v.control), v.value});
      }
    }
  }

  // Drops what the last frames wrote and writes this frame's raw messages.
  void fill() {
    world.resource_mut<kelvra_ecs::Messages<GamepadEvent>>().update();
    world.resource_mut<kelvra_ecs::Messages<GamepadAxisChangedEvent>>().update();
    world.resource_mut<kelvra_ecs::Messages<GamepadButtonStateChangedEvent>>().update();
    world.resource_mut<kelvra_ecs::Messages<GamepadButtonChangedEvent>>().update();
    auto& raw = world.resource_mut<kelvra_ecs::Messages<RawGamepadEvent>>();
    raw.update();
    for (const RawGamepadEvent& m : messages) raw.write(m);
  }
};

void BM_GamepadEventProcessing(benchmark::State& state) {
  GamepadWorld g;
  for (auto _ : state) {
    state.PauseTiming();
    g.fill();
    state.ResumeTiming();
    (void)g.system.run(g.world);
  }
  // The values one frame accepts, counted on one more frame outside the timing.
  const std::size_t before = g.world.resource<kelvra_ecs::Messages<GamepadEvent>>().message_count();
  g.fill();
  (void)g.system.run(g.world);
  state.counters["accepted"] =
      static_cast<double>(g.world.resource<kelvra_ecs::Messages<GamepadEvent>>().message_count() - before);
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

// The same values, filters and outputs on plain data: per gamepad an array of the stored values
// and three bit masks for the button sets; the settings are the defaults, as in the world above.
// Like the system, it writes each accepted value twice (the change record and the stream entry)
// and each state change once.
struct PlainGamepad {
  std::array<float, INPUTS> analog{};
  std::uint32_t pressed = 0;
  std::uint32_t just_pressed = 0;
  std::uint32_t just_released = 0;
};

struct PlainOutput {
  int gamepad;
  int control;
  ButtonState state;
  float value;
};

void BM_PlainArrays(benchmark::State& state) {
  const std::vector<Value> values = frame_values();
  const GamepadSettings settings;
  std::array<PlainGamepad, GAMEPADS> pads{};
  std::vector<PlainOutput> changed;
  std::vector<PlainOutput> stream;
  std::vector<PlainOutput> state_changed;
  changed.reserve(MESSAGES);
  stream.reserve(MESSAGES);
  state_changed.reserve(MESSAGES);
  for (auto _ : state) {
    changed.clear();
    stream.clear();
    state_changed.clear();
    for (PlainGamepad& pad : pads) pad.just_pressed = pad.just_released = 0;
    for (const Value& v : values) {
      PlainGamepad& pad = pads[static_cast<std::size_t>(v.gamepad)];
      float& stored = pad.analog[static_cast<std::size_t>(v.control)];
      const float previous = stored < -1.0F ? -1.0F : (stored > 1.0F ? 1.0F : stored);
      if (v.control >= BUTTONS) {
        const std::optional<FilteredValue> filtered =
            settings.default_axis_settings.filter_axis_value(v.value, previous);
        if (!filtered) continue;
        stored = filtered->raw;
        changed.push_back(PlainOutput{v.gamepad, v.control, ButtonState::Released, filtered->scaled});
        stream.push_back(changed.back());
        continue;
      }
      const std::optional<FilteredValue> filtered =
          settings.default_button_axis_settings.filter_button_axis_value(v.value, previous);
      if (!filtered) continue;
      stored = filtered->raw;
      const ButtonSettings& buttons = settings.default_button_settings;
      const std::uint32_t bit = 1U << static_cast<unsigned>(v.control);
      if (buttons.is_release_level(v.value)) {
        if ((pad.pressed & bit) != 0) {
          state_changed.push_back(PlainOutput{v.gamepad, v.control, ButtonState::Released, 0.0F});
          pad.pressed &= ~bit;
          pad.just_released |= bit;
        }
      } else if (buttons.is_press_level(v.value)) {
        if ((pad.pressed & bit) == 0) {
          state_changed.push_back(PlainOutput{v.gamepad, v.control, ButtonState::Pressed, 0.0F});
          pad.pressed |= bit;
          pad.just_pressed |= bit;
        }
      }
      changed.push_back(PlainOutput{v.gamepad, v.control,
                                    (pad.pressed & bit) != 0 ? ButtonState::Pressed : ButtonState::Released,
                                    filtered->scaled});
      stream.push_back(changed.back());
    }
    benchmark::DoNotOptimize(changed.data());
    benchmark::DoNotOptimize(stream.data());
    benchmark::DoNotOptimize(state_changed.data());
    benchmark::ClobberMemory();
  }
  state.counters["accepted"] = static_cast<double>(changed.size());
  state.SetItemsProcessed(state.iterations() * MESSAGES);
}

BENCHMARK(BM_GamepadEventProcessing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainArrays)->Unit(benchmark::kMicrosecond);

}  // namespace gamepad_bench
