// The start-up registration nodes of the view settings: the sample count, the HDR marker and the
// colour grading with its two parts.

#include "kelvra_render/view/color_grading_reflect.hpp"
#include "kelvra_render/view/msaa_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::Msaa);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::Hdr);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::ColorGrading);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::ColorGradingGlobal);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::ColorGradingSection);
