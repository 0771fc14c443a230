#pragma once

// A stopwatch with a period length, a mode and completion counters: a
// reflected value. Nothing advances it; values are made by default
// construction or from reflected data.
//
// - `TimerMode` reflects as the enum "kelvra_time::timer::TimerMode" with the
//   unit variants "Once" (the default) and "Repeating"; it applies and
//   converts by variant name, hashes by variant and prints its variant name.
//   Converting an enum with any other variant name stops the program.
// - `Timer` reflects as the struct "kelvra_time::timer::Timer" of its five
//   fields; built from any struct (missing or unconvertible fields keep their
//   defaults); equal by reflection only to a Timer with the same fields, so
//   never to a dynamic copy of itself.
// Both are registered at start-up.

#include "kelvra_time/stopwatch.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/duration.hpp>

#include <optional>

namespace kelvra_time {

namespace timer {

enum class TimerMode { Once, Repeating };

inline constexpr kelvra_reflect::NamedPath TIMER_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_time::timer", "TimerMode");

// TimerMode's reflection, compiled once in the library.
extern const kelvra_reflect::ReflectTable TIMER_MODE_TABLE;
const kelvra_reflect::TypeInfo& timer_mode_type_info();
std::optional<TimerMode> timer_mode_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration timer_mode_registration();

}  // namespace timer

}  // namespace kelvra_time

namespace kelvra_reflect {

template <>
struct TypePath<kelvra_time::timer::TimerMode> : NamedTypePath<kelvra_time::timer::TIMER_MODE_PATH> {};

template <>
struct Typed<kelvra_time::timer::TimerMode> {
  static const TypeInfo& type_info() { return kelvra_time::timer::timer_mode_type_info(); }
};

template <>
struct ReflectTableOf<kelvra_time::timer::TimerMode> {
  static constexpr const ReflectTable* get() { return &kelvra_time::timer::TIMER_MODE_TABLE; }
};

template <>
struct FromReflect<kelvra_time::timer::TimerMode> {
  static std::optional<kelvra_time::timer::TimerMode> from_reflect(PartialReflectRef value) {
    return kelvra_time::timer::timer_mode_from_reflect(value);
  }
};

// Pointer views, conversion and the default; no dependencies.
template <>
struct GetTypeRegistration<kelvra_time::timer::TimerMode> {
  static TypeRegistration get_type_registration() { return kelvra_time::timer::timer_mode_registration(); }
  static void register_type_dependencies(TypeRegistry&) {}
};

}  // namespace kelvra_reflect

namespace kelvra_time {

namespace timer {

struct Timer {
  Stopwatch stopwatch;
  platform::base::Duration duration;
  TimerMode mode = TimerMode::Once;
  bool finished = false;
  kelvra_reflect::u32 times_finished_this_tick = 0;

  friend bool operator==(const Timer&, const Timer&) = default;
};

KELVRA_REFLECT_STRUCT(Timer, KELVRA_NAMED_PATH("kelvra_time::timer", "Timer"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("stopwatch", &Timer::stopwatch), field("duration", &Timer::duration),
                      field("mode", &Timer::mode), field("finished", &Timer::finished),
                      field("times_finished_this_tick", &Timer::times_finished_this_tick))

}  // namespace timer

using timer::Timer;
using timer::TimerMode;

}  // namespace kelvra_time
