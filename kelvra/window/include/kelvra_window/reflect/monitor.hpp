#pragma once

// Reflection of the display records of module kelvra_window::monitor, under
// "kelvra_window::monitor::<name>" (short path and ident: the name).
//
// - `VideoMode`: the struct of "physical_size" (UVec2), "bit_depth" (u16) and
//   "refresh_rate_millihertz" (u32). Its debug text starts with its ident; it has no reflected
//   hash; it is equal by reflection to any struct of its three field names whose fields compare
//   equal; it is built from any struct holding the three fields in forms that convert. A clone is a
//   copy. Registration: the pointer views, then conversion; dependencies UVec2, u16, u32.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_window/monitor.hpp"
#include "kelvra_window/reflect/link.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>

namespace kelvra_window::monitor {

KELVRA_REFLECT_STRUCT(VideoMode, KELVRA_NAMED_PATH("kelvra_window::monitor", "VideoMode"), Traits::Clone,
                      field("physical_size", &VideoMode::physical_size),
                      field("bit_depth", &VideoMode::bit_depth),
                      field("refresh_rate_millihertz", &VideoMode::refresh_rate_millihertz))

}  // namespace kelvra_window::monitor

namespace kelvra_window::monitor::monitor_reflect {
extern const kelvra_reflect::ReflectTable VIDEO_MODE_TABLE;
}  // namespace kelvra_window::monitor::monitor_reflect

KELVRA_WINDOW_REFLECT_LINK(kelvra_window::monitor::VideoMode,
                           kelvra_window::monitor::monitor_reflect::VIDEO_MODE_TABLE)
