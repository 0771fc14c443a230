#pragma once

// Reflection of the display records of module kelvra_window::monitor, under
// "kelvra_window::monitor::<name>" (short path and ident: the name).
//
// - `Monitor`: the struct of "name" (optional string), "physical_height" and "physical_width" (u32),
//   "physical_position" (IVec2), "refresh_rate_millihertz" (optional u32), "scale_factor" (f64) and
//   "video_modes" (the list "std::Vec<kelvra_window::monitor::VideoMode>"), in this order.
// - `VideoMode`: the struct of "physical_size" (UVec2), "bit_depth" (u16) and
//   "refresh_rate_millihertz" (u32).
// - `PrimaryMonitor`: a struct without fields, written "PrimaryMonitor".
// - None of the three has a reflected hash. Each is equal by reflection to a struct with as many
//   fields, each of which this value has under that name and which compare equal (so the marker
//   equals any struct without fields); it is built from a struct holding each of its fields, found by
//   name, in a form that converts (the marker from any struct). Debug texts start with the ident and
//   list the fields; a clone is a copy.
// - Registrations: the pointer views, then conversion; `Monitor` and `PrimaryMonitor` then their
//   component record. Dependencies: the field types in field order (u32 once). The three have
//   start-up registration nodes; the list of video modes enters as `Monitor`'s field type.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_window/monitor.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/kinds/list.hpp>

namespace kelvra_window::monitor {

KELVRA_REFLECT_STRUCT(VideoMode, KELVRA_NAMED_PATH("kelvra_window::monitor", "VideoMode"), Traits::Clone,
                      field("physical_size", &VideoMode::physical_size),
                      field("bit_depth", &VideoMode::bit_depth),
                      field("refresh_rate_millihertz", &VideoMode::refresh_rate_millihertz))
KELVRA_REFLECT_STRUCT(Monitor, KELVRA_NAMED_PATH("kelvra_window::monitor", "Monitor"), Traits::Clone,
                      field("name", &Monitor::name), field("physical_height", &Monitor::physical_height),
                      field("physical_width", &Monitor::physical_width),
                      field("physical_position", &Monitor::physical_position),
                      field("refresh_rate_millihertz", &Monitor::refresh_rate_millihertz),
                      field("scale_factor", &Monitor::scale_factor),
                      field("video_modes", &Monitor::video_modes))
KELVRA_REFLECT_STRUCT(PrimaryMonitor, KELVRA_NAMED_PATH("kelvra_window::monitor", "PrimaryMonitor"),
                      Traits::Clone)

}  // namespace kelvra_window::monitor

namespace kelvra_window::monitor::monitor_reflect {
extern const kelvra_reflect::ReflectTable VIDEO_MODE_TABLE;
extern const kelvra_reflect::ReflectTable MONITOR_TABLE;
extern const kelvra_reflect::ReflectTable PRIMARY_MONITOR_TABLE;
}  // namespace kelvra_window::monitor::monitor_reflect

KELVRA_REFLECT_LINK(kelvra_window::monitor::VideoMode,
                    kelvra_window::monitor::monitor_reflect::VIDEO_MODE_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::monitor::Monitor, kelvra_window::monitor::monitor_reflect::MONITOR_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::monitor::PrimaryMonitor,
                    kelvra_window::monitor::monitor_reflect::PRIMARY_MONITOR_TABLE)
