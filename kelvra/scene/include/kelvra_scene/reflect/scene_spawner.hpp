#pragma once

// Reflection of the instance id and the ready event (package "kelvra_scene", module
// "kelvra_scene::scene_spawner"; short path and ident the type name).
//
// - `InstanceId` is the tuple struct "kelvra_scene::scene_spawner::InstanceId" of one UUID.
//   - Equal only to a concrete id with the same 16 bytes. Its hash is the reflection hasher fed with
//     the type id and then the UUID, so equal ids hash equal. Clone is a plain copy; debug text
//     "InstanceId(<hyphenated UUID>)".
//   - `try_apply` takes a tuple struct: field 0 goes onto the UUID (which takes only a UUID), further
//     fields are passed over; another kind is `MismatchedKinds`.
//   - `from_reflect` needs a tuple struct whose field 0 is a UUID; there is no default to fall back on.
// - `SceneInstanceReady` is the struct "kelvra_scene::scene_spawner::SceneInstanceReady" of `entity`
//   and `instance_id`, in that order.
//   - Equal only to a concrete event with the same entity and id; no hash. Clone is a plain copy;
//     debug text "SceneInstanceReady { entity: 5v1, instance_id: InstanceId(...) }".
//   - `try_apply` takes a struct and matches its fields by name: "entity" and "instance_id" go onto
//     theirs, other names are passed over, fields the value lacks keep their values; the first field
//     error is answered. Another kind is `MismatchedKinds`.
//   - `from_reflect` needs both fields, each converting to its type.
// - Registration of each: the pointer views and conversion only (no default, no component or
//   resource records); the id registers the UUID, the event `Entity` and then `InstanceId`. Both have
//   start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_scene/scene_spawner.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_scene::scene_spawner {

// The id declares a hash; its operations feed the type id and then the UUID's bits themselves.
KELVRA_REFLECT_TUPLE_STRUCT(InstanceId, KELVRA_NAMED_PATH("kelvra_scene::scene_spawner", "InstanceId"),
                            Traits::Clone | Traits::PartialEq | Traits::Hash, field(&InstanceId::uuid))
KELVRA_REFLECT_STRUCT(SceneInstanceReady,
                      KELVRA_NAMED_PATH("kelvra_scene::scene_spawner", "SceneInstanceReady"),
                      Traits::Clone | Traits::PartialEq, field("entity", &SceneInstanceReady::entity),
                      field("instance_id", &SceneInstanceReady::instance_id))

namespace scene_spawner_reflect {
extern const kelvra_reflect::ReflectTable INSTANCE_ID_TABLE;
extern const kelvra_reflect::ReflectTable SCENE_INSTANCE_READY_TABLE;
}  // namespace scene_spawner_reflect

}  // namespace kelvra_scene::scene_spawner

KELVRA_REFLECT_LINK(kelvra_scene::scene_spawner::InstanceId,
                    kelvra_scene::scene_spawner::scene_spawner_reflect::INSTANCE_ID_TABLE)
KELVRA_REFLECT_LINK(kelvra_scene::scene_spawner::SceneInstanceReady,
                    kelvra_scene::scene_spawner::scene_spawner_reflect::SCENE_INSTANCE_READY_TABLE)
