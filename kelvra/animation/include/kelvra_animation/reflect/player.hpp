#pragma once

// Reflection of the playback types, module "kelvra_animation" (short paths and idents the type names):
//
// - `RepeatAnimation`: the enum "kelvra_animation::RepeatAnimation" of the unit variant "Never", the
//   tuple variant "Count" (one u32, field ".0") and the unit variant "Forever", default `Never`.
//   Hash, equality and debug text ("Never", "Count(3)") are the generic enum forms; every value has
//   a hash, as the count does. Applying another variant by name needs a u32 at ".0" for "Count"
//   (MissingEnumField, MismatchedTypes to "u32") and leaves the value as it was on failure.
//   `from_reflect` goes by the variant name alone (kind not looked at); an unknown name, or a "Count"
//   without a convertible ".0", gives none.
// - `ActiveAnimation`: the struct "kelvra_animation::ActiveAnimation" of its nine fields in
//   declaration order; `from_reflect` takes any struct, starts from the default and takes each field
//   of the same name that converts (others keep the default, unknown names are passed over).
// - `AnimationPlayer`: the struct "kelvra_animation::AnimationPlayer" of the one field
//   "active_animations", the fixed-seed map "kelvra_platform::collections::HashMap<
//   platform_base::graph::NodeIndex, kelvra_animation::ActiveAnimation,
//   kelvra_platform::hash::FixedHasher>". The map converts only as a whole (one entry that does not
//   convert gives none, so the player keeps an empty map); applying a map leaves exactly its keys.
// - The structs: clone is the plain copy, equality the generic struct rule, debug text the struct
//   form under the full type path; no hash.
// - Registrations: `RepeatAnimation` and `ActiveAnimation` hold the pointer views, conversion and
//   the default; `AnimationPlayer` the pointer views, conversion, the component functions and the
//   default. Dependencies: u32; the field types in field order; the map (with the node index and
//   `ActiveAnimation`). The three named types have start-up nodes; the map comes in with the player.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/player.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_animation::player {

inline constexpr kelvra_reflect::NamedPath REPEAT_ANIMATION_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "RepeatAnimation");

inline constexpr kelvra_reflect::Traits PLAYBACK_REFLECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(ActiveAnimation, KELVRA_NAMED_PATH("kelvra_animation", "ActiveAnimation"),
                      PLAYBACK_REFLECT_TRAITS, field("weight", &ActiveAnimation::weight),
                      field("repeat", &ActiveAnimation::repeat), field("speed", &ActiveAnimation::speed),
                      field("elapsed", &ActiveAnimation::elapsed),
                      field("seek_time", &ActiveAnimation::seek_time),
                      field("last_seek_time", &ActiveAnimation::last_seek_time),
                      field("completions", &ActiveAnimation::completions),
                      field("just_completed", &ActiveAnimation::just_completed),
                      field("paused", &ActiveAnimation::paused))

KELVRA_REFLECT_STRUCT(AnimationPlayer, KELVRA_NAMED_PATH("kelvra_animation", "AnimationPlayer"),
                      PLAYBACK_REFLECT_TRAITS,
                      field("active_animations", &AnimationPlayer::active_animations))

namespace player_reflect {
extern const kelvra_reflect::ReflectTable REPEAT_ANIMATION_TABLE;
extern const kelvra_reflect::ReflectTable ACTIVE_ANIMATION_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_PLAYER_TABLE;
}  // namespace player_reflect

}  // namespace kelvra_animation::player

template <>
struct kelvra_reflect::TypePath<kelvra_animation::player::RepeatAnimation>
    : NamedTypePath<kelvra_animation::player::REPEAT_ANIMATION_PATH> {};

KELVRA_REFLECT_LINK(kelvra_animation::player::RepeatAnimation,
                    kelvra_animation::player::player_reflect::REPEAT_ANIMATION_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::player::ActiveAnimation,
                    kelvra_animation::player::player_reflect::ACTIVE_ANIMATION_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::player::AnimationPlayer,
                    kelvra_animation::player::player_reflect::ANIMATION_PLAYER_TABLE)
