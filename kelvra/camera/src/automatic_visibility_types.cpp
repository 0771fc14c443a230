// The start-up registration nodes of the reflected visibility components, pushed in this order.

#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// Registers the camera's visibility components with the reflection system at program start-up.
// Objects at namespace scope in one translation unit are initialised from top to bottom, so the
// order of these lines fixes the push order, and moving a line changes it.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::Visibility);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::VisibilityClass);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::ViewVisibility);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::NoFrustumCulling);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::VisibleEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::VisibleMeshEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::CubemapVisibleEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::CascadesVisibleEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::InheritedVisibility);
