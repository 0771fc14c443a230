#pragma once

// Reflection of the scene root components: the tuple structs "kelvra_scene::components::SceneRoot"
// and "kelvra_scene::components::DynamicSceneRoot" of one handle, with their own equality (same
// asset), clone (shares the asset) and default (the default handle).
// `register_scene_root_reflection` registers both with their handle types, the pointer views,
// conversion from reflected data, the default and `ReflectComponent`. Included only where the
// roots are reflected: it brings the generic declaration machinery with it.

#include "kelvra_scene/components.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_reflect {
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_scene::components {

inline constexpr kelvra_reflect::Traits ROOT_REFLECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::PartialEq;

KELVRA_REFLECT_TUPLE_STRUCT(SceneRoot, KELVRA_NAMED_PATH("kelvra_scene::components", "SceneRoot"),
                            ROOT_REFLECT_TRAITS, field(&SceneRoot::handle))
KELVRA_REFLECT_TUPLE_STRUCT(DynamicSceneRoot, KELVRA_NAMED_PATH("kelvra_scene::components", "DynamicSceneRoot"),
                            ROOT_REFLECT_TRAITS, field(&DynamicSceneRoot::handle))

void register_scene_root_reflection(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_scene::components
