#pragma once

// Reflection of `VedevEdedu`: the struct "ostrel_client::environment::VedevEdedu" (short path and
// ident "VedevEdedu", crate "ostrel_client") of "phase" (`Vec4`) and "height_validity"
// (`Handle<Image>`), in that order.
//
// - `from_reflect` takes a struct with both fields converting to their types, else none (there is
//   no default value); a grid handle naming no handle variant counts as one that does not convert,
//   rather than stopping the program in the handle's own conversion. Other names are ignored.
// - The clone copies the value (the grid handle counts once more); debug text the struct form
//   under the full type path.
// - Registration: pointer views and conversion; registering it registers `Vec4` and
//   `Handle<Image>`. It has a start-up node (src/environment/automatic_water.cpp); no plugin
//   registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include "ostrel_client/environment/water.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace ostrel_client::environment {

KELVRA_REFLECT_STRUCT(VedevEdedu, KELVRA_NAMED_PATH("ostrel_client::environment", "VedevEdedu"), Traits::Clone,
                      field("phase", &VedevEdedu::phase), field("height_validity", &VedevEdedu::height_validity))

namespace water_reflect {
extern const kelvra_reflect::ReflectTable VEDEV_EDEDU_TABLE;
}  // namespace water_reflect

}  // namespace ostrel_client::environment

KELVRA_REFLECT_LINK(ostrel_client::environment::VedevEdedu, ostrel_client::environment::water_reflect::VEDEV_EDEDU_TABLE)
