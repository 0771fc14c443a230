#pragma once

// A running total of elapsed time that can be marked paused: a reflected
// value. Nothing advances it; values are made by default construction or from
// reflected data.
//
// Reflects as the struct "kelvra_time::stopwatch::Stopwatch" with the fields
// `elapsed` and `is_paused`; built from any struct (missing or unconvertible
// fields keep their defaults); equal by reflection only to a Stopwatch with
// the same fields. Registered at start-up.

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/duration.hpp>

namespace kelvra_time {

namespace stopwatch {

struct Stopwatch {
  platform::base::Duration elapsed;
  bool is_paused = false;

  friend bool operator==(const Stopwatch&, const Stopwatch&) = default;
};

KELVRA_REFLECT_STRUCT(Stopwatch, KELVRA_NAMED_PATH("kelvra_time::stopwatch", "Stopwatch"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("elapsed", &Stopwatch::elapsed), field("is_paused", &Stopwatch::is_paused))

}  // namespace stopwatch

using stopwatch::Stopwatch;

}  // namespace kelvra_time
