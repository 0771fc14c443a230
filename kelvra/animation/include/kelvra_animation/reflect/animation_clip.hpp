#pragma once

// Reflection of the clip asset, the mask-group map and the clip handle:
//
// - `AnimationClip`: the struct "kelvra_animation::AnimationClip" (short path and ident
//   "AnimationClip", package "kelvra_animation") of `events` (the event map) and `duration` (f32).
//   `curves` is no reflected field: it takes no part in field lookup, field count (2), dynamic
//   copies, equality, debug text or apply, and `from_reflect` and the default leave it empty. Clone
//   is the type's own deep copy and so the one reflected operation that carries the curves.
//   Equality and debug text are the struct forms (debug under the full type path); no hash.
//   `from_reflect` takes any struct: it starts from the default clip and takes `events` and
//   `duration` where they convert, so a struct never fails; another kind gives none. `try_apply`
//   needs a struct (else MismatchedKinds to Struct) and applies `events` and `duration` in the
//   source's order, passing other names over; the first failing field ends it.
// - The mask-group map `AnimationMaskGroups` is the fixed-seed map
//   "kelvra_platform::collections::HashMap<kelvra_animation::AnimationTargetId, u64,
//   kelvra_platform::hash::FixedHasher>" (short "HashMap<AnimationTargetId, u64, FixedHasher>").
// - The clip handle `Handle<AnimationClip>` is the asset system's handle enum
//   "kelvra_asset::handle::Handle<kelvra_animation::AnimationClip>" (short "Handle<AnimationClip>").
// - Registration of the clip: the pointer views, conversion and the default; `ReflectAsset` comes
//   with `kelvra_asset::register_asset_reflect<AnimationClip>`. It registers the event map (with the
//   event list, the event target and the timed event) and then f32. The clip has a start-up node;
//   the mask-group map and the clip handle enter a registry through the types that hold them.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_target_id_form.hpp"
#include "kelvra_animation/reflect/animation_event.hpp"
#include "kelvra_animation/reflect/animation_target.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_animation {

struct AnimationClipFields {
  static constexpr auto EVENTS = &AnimationClip::events_;
  static constexpr auto DURATION = &AnimationClip::duration_;
};

KELVRA_REFLECT_STRUCT(AnimationClip, INHERIT_PATH, Traits::Clone | Traits::Default,
                      field("events", AnimationClipFields::EVENTS), field("duration", AnimationClipFields::DURATION))

namespace clip_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_CLIP_TABLE;
}  // namespace clip_reflect

// Registers the clip's reflection (with the event types) and that of the mask-group map (with the
// target id) in a registry that was not made with the start-up types.
void register_animation_clip_reflection(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_animation

KELVRA_REFLECT_LINK(kelvra_animation::AnimationClip, kelvra_animation::clip_reflect::ANIMATION_CLIP_TABLE)
