#pragma once

// Reflection of the scene root components: the tuple structs "kelvra_scene::components::SceneRoot" and
// "kelvra_scene::components::DynamicSceneRoot" (short path and ident the type name, package
// "kelvra_scene") of one handle, to a `Scene` and to a `DynamicScene`.
//
// - Equality is the type's own: equal only to a concrete root of the same type whose handle names the
//   same asset id; a dynamic value never equals a root, not even its own `to_dynamic`. No hash.
// - Clone is the type's own copy (a strong handle's asset gains a share); debug text is the tuple form
//   under the type name: "SceneRoot(StrongHandle<Scene>{ ... })".
// - `try_apply` takes a tuple struct of any type: field 0 goes onto the handle, further fields are
//   passed over; another kind is `MismatchedKinds` and leaves the root as it was.
// - `from_reflect` takes any tuple struct (its type path is not looked at) and starts from the default
//   root; field 0 replaces the default handle where it converts. Other kinds give none.
// - Registration: the pointer views, conversion, `ReflectComponent` and the default, in that order;
//   registering one registers its handle type (and with it the strong-handle pointer and the UUID).
//   Both have start-up nodes, so every registry made with the derived types holds them.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_scene/components.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_scene::components {

inline constexpr kelvra_reflect::Traits ROOT_REFLECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::PartialEq;

KELVRA_REFLECT_TUPLE_STRUCT(SceneRoot, KELVRA_NAMED_PATH("kelvra_scene::components", "SceneRoot"),
                            ROOT_REFLECT_TRAITS, field(&SceneRoot::handle))
KELVRA_REFLECT_TUPLE_STRUCT(DynamicSceneRoot, KELVRA_NAMED_PATH("kelvra_scene::components", "DynamicSceneRoot"),
                            ROOT_REFLECT_TRAITS, field(&DynamicSceneRoot::handle))

// Registers both roots (with what they depend on) in a registry that was not made with the derived
// types; a registry that was already holds them.
void register_scene_root_reflection(kelvra_reflect::TypeRegistry& registry);

namespace components_reflect {
extern const kelvra_reflect::ReflectTable SCENE_ROOT_TABLE;
extern const kelvra_reflect::ReflectTable DYNAMIC_SCENE_ROOT_TABLE;
}  // namespace components_reflect

}  // namespace kelvra_scene::components

KELVRA_REFLECT_LINK(kelvra_scene::components::SceneRoot,
                    kelvra_scene::components::components_reflect::SCENE_ROOT_TABLE)
KELVRA_REFLECT_LINK(kelvra_scene::components::DynamicSceneRoot,
                    kelvra_scene::components::components_reflect::DYNAMIC_SCENE_ROOT_TABLE)
