#pragma once

// Reflection of `GlobalsUniform`, the struct "kelvra_render::globals::GlobalsUniform" with the fields
// "time" (f32), "delta_time" (f32) and "frame_count" (u32).
//
// - `from_reflect` takes any struct, starting from zeros and taking each field present by name
//   that converts; other kinds give none. `try_apply` matches fields by name, ignores names the
//   type lacks and returns the first field error.
// - Equal only to a struct with exactly these three fields, compared field by field; no hash (f32
//   has none); debug text "GlobalsUniform { time: 0.5, delta_time: ..., frame_count: ... }".
// - Registered: pointer views, conversion, resource, default; dependencies f32 and u32. A start-up
//   node registers it.

#include "kelvra_render/globals.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::globals {

KELVRA_REFLECT_STRUCT(GlobalsUniform, KELVRA_NAMED_PATH("kelvra_render::globals", "GlobalsUniform"),
                      Traits::Default | Traits::Clone, field("time", &GlobalsUniform::time),
                      field("delta_time", &GlobalsUniform::delta_time),
                      field("frame_count", &GlobalsUniform::frame_count))

namespace globals_reflect {
extern const kelvra_reflect::ReflectTable GLOBALS_UNIFORM_TABLE;
}  // namespace globals_reflect

}  // namespace kelvra_render::globals

KELVRA_REFLECT_LINK(kelvra_render::globals::GlobalsUniform,
                    kelvra_render::globals::globals_reflect::GLOBALS_UNIFORM_TABLE)
