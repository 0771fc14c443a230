#pragma once

// Reflection of `Skybox`: the struct "kelvra_core_pipeline::skybox::Skybox" (short path and ident
// "Skybox") of "image" (`Handle<Image>`), "brightness" (f32) and "rotation" (`Quat`), in that order.
//
// - `from_reflect` takes any struct, starting from the default and replacing each field that is
//   present and converts to its type (a field of another type keeps the default); other kinds give
//   none. Field lookup by name is exact (case matters).
// - Equality field by field by name; no hash; debug text the struct form.
// - Registration: pointer views, conversion, component, default, in that order; registering it
//   registers `Handle<Image>`, "f32" and `Quat`. It has a start-up node; no plugin registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_core_pipeline/skybox/skybox.hpp"

namespace kelvra_core_pipeline::skybox {

KELVRA_REFLECT_STRUCT(Skybox, KELVRA_NAMED_PATH("kelvra_core_pipeline::skybox", "Skybox"),
                      Traits::Default | Traits::Clone, field("image", &Skybox::image),
                      field("brightness", &Skybox::brightness), field("rotation", &Skybox::rotation))

namespace skybox_reflect {
extern const kelvra_reflect::ReflectTable SKYBOX_TABLE;
}  // namespace skybox_reflect

}  // namespace kelvra_core_pipeline::skybox

KELVRA_REFLECT_LINK(kelvra_core_pipeline::skybox::Skybox, kelvra_core_pipeline::skybox::skybox_reflect::SKYBOX_TABLE)
