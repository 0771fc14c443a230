#pragma once

// Reflection of the target id and the target component, module "kelvra_animation" (package
// "kelvra_animation"; short path and ident the type name):
//
// - `AnimationTargetId`: the tuple struct "kelvra_animation::AnimationTargetId" of one field, the
//   UUID. Clone is the type's own copy; equality is the tuple-struct form (a tuple struct of exactly
//   one field whose field 0 equals the UUID); no reflected hash, so a dynamic map keeps target-id
//   keys in its unhashed bucket and the text reader refuses a map keyed by them; debug text is the
//   tuple form under the full type path. `from_reflect` takes any tuple struct whose field 0 converts
//   to a UUID (further fields are passed over); `try_apply` needs a tuple struct (else
//   MismatchedKinds to TupleStruct) and applies its field 0 onto the UUID. No serialisation records:
//   the text reader reads the id by shape, as a newtype record named `AnimationTargetId`.
// - `AnimationTarget`: the struct "kelvra_animation::AnimationTarget" of `id` and `player`. Clone is
//   the type's own copy; equality and debug text are the struct forms (debug under the full type
//   path); no hash. `from_reflect` needs both fields, each converting; there is no default.
//   `ReflectComponent`'s entity mapping replaces `player` by the mapper's image and leaves `id`.
// - Registrations: the pointer views and conversion; the target adds `ReflectComponent`.
//   Dependencies: the id registers the UUID, the target the id and then `Entity`. Both have
//   start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/animation_target.hpp"
#include "kelvra_animation/animation_target_id.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_animation {

inline constexpr kelvra_reflect::NamedPath ANIMATION_TARGET_ID_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "AnimationTargetId");
inline constexpr kelvra_reflect::NamedPath ANIMATION_TARGET_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "AnimationTarget");

KELVRA_REFLECT_TUPLE_STRUCT(AnimationTargetId, ANIMATION_TARGET_ID_PATH, Traits::Clone,
                            field(&AnimationTargetId::uuid))
KELVRA_REFLECT_STRUCT(AnimationTarget, ANIMATION_TARGET_PATH, Traits::Clone, field("id", &AnimationTarget::id),
                      field("player", &AnimationTarget::player))

namespace target_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_TARGET_ID_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_TARGET_TABLE;
}  // namespace target_reflect

}  // namespace kelvra_animation

KELVRA_REFLECT_LINK(kelvra_animation::AnimationTargetId, kelvra_animation::target_reflect::ANIMATION_TARGET_ID_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::AnimationTarget, kelvra_animation::target_reflect::ANIMATION_TARGET_TABLE)
