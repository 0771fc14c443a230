#pragma once

// Reflection of the colour grading, module "kelvra_render::view" (short path and ident: the type
// name). All three are structs with the fields in declared order; none has a reflected hash.
//
// - `ColorGrading` (4 fields): built from any struct, starting from the default, each part taken
//   where it converts (a section that does not convert stays neutral, whole); no result for
//   anything but a struct. Equality with a struct of exactly four fields, by name and each field's
//   own equality, so never true (see the global part). Reflected debug text: its debug text.
//   Registered: pointer views, conversion, component, default.
// - `ColorGradingGlobal` (6 fields): built from any struct, each scalar taken only from exactly an
//   `f32` and the range only from a concrete `platform::base::Range<f32>` ("core::ops::Range<f32>",
//   which has no equality), the rest defaulted. Equality with a struct of six fields: false at the
//   first unequal scalar, else undetermined. Debug text headed by the full type path, the range as
//   "Reflect(core::ops::Range<f32>)". Registered: pointer views, conversion, default; dependencies
//   `f32` and the range.
// - `ColorGradingSection` (5 fields): built only from a struct holding all five as exactly `f32`.
//   Equal only to a concrete section with equal floats. Debug text headed by the full type path.
//   Registered: pointer views, conversion (no default); dependency `f32`.
// `try_apply` of each is the struct patch: the source's fields in its order, by name, the first
// error returned with the fields before it already changed. Each has a start-up node. The
// operations are compiled once, in the library; this header only names them.

#include "kelvra_render/view/color_grading.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::view {

KELVRA_REFLECT_STRUCT(ColorGradingGlobal, KELVRA_NAMED_PATH("kelvra_render::view", "ColorGradingGlobal"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone,
                      field("exposure", &ColorGradingGlobal::exposure),
                      field("temperature", &ColorGradingGlobal::temperature),
                      field("tint", &ColorGradingGlobal::tint), field("hue", &ColorGradingGlobal::hue),
                      field("post_saturation", &ColorGradingGlobal::post_saturation),
                      field("midtones_range", &ColorGradingGlobal::midtones_range))
KELVRA_REFLECT_STRUCT(ColorGradingSection, KELVRA_NAMED_PATH("kelvra_render::view", "ColorGradingSection"),
                      kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::PartialEq,
                      field("saturation", &ColorGradingSection::saturation),
                      field("contrast", &ColorGradingSection::contrast),
                      field("gamma", &ColorGradingSection::gamma), field("gain", &ColorGradingSection::gain),
                      field("lift", &ColorGradingSection::lift))
KELVRA_REFLECT_STRUCT(ColorGrading, KELVRA_NAMED_PATH("kelvra_render::view", "ColorGrading"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone,
                      field("global", &ColorGrading::global), field("shadows", &ColorGrading::shadows),
                      field("midtones", &ColorGrading::midtones),
                      field("highlights", &ColorGrading::highlights))

namespace color_grading_reflect {
extern const kelvra_reflect::ReflectTable COLOR_GRADING_GLOBAL_TABLE;
extern const kelvra_reflect::ReflectTable COLOR_GRADING_SECTION_TABLE;
extern const kelvra_reflect::ReflectTable COLOR_GRADING_TABLE;
}  // namespace color_grading_reflect

}  // namespace kelvra_render::view

KELVRA_REFLECT_LINK(kelvra_render::view::ColorGradingGlobal,
                    kelvra_render::view::color_grading_reflect::COLOR_GRADING_GLOBAL_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::view::ColorGradingSection,
                    kelvra_render::view::color_grading_reflect::COLOR_GRADING_SECTION_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::view::ColorGrading,
                    kelvra_render::view::color_grading_reflect::COLOR_GRADING_TABLE)
