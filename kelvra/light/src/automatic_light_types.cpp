// The start-up registration nodes of the light sources and their shadow-map sizes.

#include "kelvra_light/reflect/lights.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::DirectionalLight);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::DirectionalLightShadowMap);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::DirectionalLightTexture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::SpotLight);
// Adding SpotLightTexture brings a default SpotLight where none is present, so the two types can
// meet on one entity; they stay separate components and are registered one by one.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::SpotLightTexture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::PointLight);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::PointLightShadowMap);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::PointLightTexture);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::AmbientLight);
