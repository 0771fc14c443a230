#pragma once

// Reflection of `OrderIndependentTransparencySettings`: the struct
// "kelvra_core_pipeline::oit::OrderIndependentTransparencySettings" (short path and ident the type
// name) of "layer_count" (i32) and "alpha_threshold" (f32), in that order.
//
// - `from_reflect` takes any struct, starting from the default (8, 0.0) and replacing each field that
//   is present and holds its type; other kinds give none. `try_apply` fails on a field of that name
//   holding another type and on a source that is no struct; other field names are passed over.
// - Equality field by field by name; no hash; clone a boxed copy; debug text the struct form
//   "OrderIndependentTransparencySettings { layer_count: 8, alpha_threshold: 0.0 }".
// - Registration: pointer views, conversion and default, in that order, and no component data (the
//   settings are put on cameras only as a typed component); registering it registers "i32" and "f32".
//   It has a start-up node.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_core_pipeline/oit/settings.hpp"

namespace kelvra_core_pipeline::oit {

KELVRA_REFLECT_STRUCT(OrderIndependentTransparencySettings,
                      KELVRA_NAMED_PATH("kelvra_core_pipeline::oit", "OrderIndependentTransparencySettings"),
                      Traits::Default | Traits::Clone,
                      field("layer_count", &OrderIndependentTransparencySettings::layer_count),
                      field("alpha_threshold", &OrderIndependentTransparencySettings::alpha_threshold))

namespace settings_reflect {
extern const kelvra_reflect::ReflectTable SETTINGS_TABLE;
}  // namespace settings_reflect

}  // namespace kelvra_core_pipeline::oit

KELVRA_REFLECT_LINK(kelvra_core_pipeline::oit::OrderIndependentTransparencySettings,
                    kelvra_core_pipeline::oit::settings_reflect::SETTINGS_TABLE)
