// The start-up registration nodes of `Color` and the ten records, in one unit.

#include "kelvra_color/reflect/color.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// One line is needed per type. The ten record types are also the ones register_color_dependencies
// registers for Color, so a record can reach a registry both by its own node and as a dependency.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Color);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Srgba);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::LinearRgba);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Hsla);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Hsva);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Hwba);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Laba);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Lcha);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Oklaba);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Oklcha);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_color::Xyza);
