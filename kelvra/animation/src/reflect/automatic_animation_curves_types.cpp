// The start-up registration nodes of the animation curve layer's reflected types.

#include "kelvra_animation/reflect/weights_curve.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::animation_curves::WeightsCurveEvaluator);
