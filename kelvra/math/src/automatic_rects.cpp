// The rectangles' start-up registration nodes.

#include "kelvra_math/reflect/rects.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// As nodes are walked last pushed first, URect is registered before IRect and Rect.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Rect);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::IRect);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::URect);
