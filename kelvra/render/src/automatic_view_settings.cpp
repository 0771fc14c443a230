// The start-up registration nodes of the view settings: the sample count and the HDR marker.

#include "kelvra_render/view/msaa_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::Msaa);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::Hdr);
