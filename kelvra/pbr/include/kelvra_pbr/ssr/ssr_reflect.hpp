#pragma once

// Reflection of `ScreenSpaceReflections`: the struct "kelvra_pbr::ssr::ScreenSpaceReflections"
// (short path and ident "ScreenSpaceReflections", crate "kelvra_pbr") of
// "perceptual_roughness_threshold" (f32), "thickness" (f32), "linear_steps" (u32),
// "linear_march_exponent" (f32), "bisection_steps" (u32) and "use_secant" (bool), in that order.
//
// - `from_reflect` takes any struct, starting from the default and replacing each field that is
//   present and holds its type; a field of another type keeps the default; other kinds give none.
// - Equality field by field by name; no hash; the clone copies the value.
// - Registration: pointer views, conversion, component, default, in that order; registering it
//   registers f32, u32 and bool. It has a start-up node (src/ssr/automatic_ssr.cpp); no plugin
//   registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_pbr/ssr.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::ssr {

KELVRA_REFLECT_STRUCT(ScreenSpaceReflections, KELVRA_NAMED_PATH("kelvra_pbr::ssr", "ScreenSpaceReflections"),
                      Traits::Default | Traits::Clone,
                      field("perceptual_roughness_threshold", &ScreenSpaceReflections::perceptual_roughness_threshold),
                      field("thickness", &ScreenSpaceReflections::thickness),
                      field("linear_steps", &ScreenSpaceReflections::linear_steps),
                      field("linear_march_exponent", &ScreenSpaceReflections::linear_march_exponent),
                      field("bisection_steps", &ScreenSpaceReflections::bisection_steps),
                      field("use_secant", &ScreenSpaceReflections::use_secant))

namespace ssr_reflect {
extern const kelvra_reflect::ReflectTable SCREEN_SPACE_REFLECTIONS_TABLE;
}  // namespace ssr_reflect

}  // namespace kelvra_pbr::ssr

KELVRA_REFLECT_LINK(kelvra_pbr::ssr::ScreenSpaceReflections, kelvra_pbr::ssr::ssr_reflect::SCREEN_SPACE_REFLECTIONS_TABLE)
