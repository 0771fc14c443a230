// The start-up registration nodes of the imported keyframe curves: the rotation curve and the
// morph-weight enum (which brings in the wide curves and the constant curve).

#include "kelvra_animation/reflect/gltf_curves.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::gltf_curves::CubicRotationCurve);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_animation::gltf_curves::WeightsCurve);
