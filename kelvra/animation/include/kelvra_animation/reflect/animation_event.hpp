#pragma once

// Reflection of a clip's event records, module "kelvra_animation" (package "kelvra_animation"; short
// path and ident the type name):
//
// - `AnimationEventTarget`: the enum "kelvra_animation::AnimationEventTarget" of the unit variant
//   `Root` and the tuple variant `Node` (one field, the `AnimationTargetId`). Hash, equality and
//   debug text are the generic enum forms: `Root` hashes, `Node` does not (the id gives no reflected
//   hash). Clone is a copy. `try_apply` of the current variant's name applies the field in place;
//   another name builds that variant (MissingEnumField "Node" ".0", MismatchedTypes to the id's
//   path); an unknown name is UnknownVariant; another kind MismatchedKinds to Enum. `from_reflect`
//   builds by variant name; an unknown name, like any value that does not convert, gives none.
// - `TimedAnimationEvent`: the struct "kelvra_animation::TimedAnimationEvent" of `time` (f32) and
//   `event`. Clone is the type's own copy, which shares the event's function; equality and debug
//   text are the struct forms (debug under the full type path); no hash. `from_reflect` needs both
//   fields; the event then has the do-nothing function, the function not being reflected data.
// - `AnimationEventData`: the struct "kelvra_animation::AnimationEventData" without reflected fields
//   (`event_fn` is hidden). Clone shares the function; `from_reflect` of any struct gives the
//   do-nothing function; `try_apply` takes any struct and changes nothing; equal to any struct
//   without fields; debug text the full type path alone.
// - `AnimationEventFn`: the opaque value "kelvra_animation::AnimationEventFn". Clone and dynamic copy
//   share the function; `from_reflect` and `try_apply` take only an `AnimationEventFn` (sharing its
//   function; otherwise none, respectively MismatchedTypes to "kelvra_animation::AnimationEventFn");
//   equality gives no answer; no hash; debug text "AnimationEventFn"; the default is the do-nothing
//   function.
// - The event list is the core's `std::vector<TimedAnimationEvent>` ("std::Vec<...>"; push and
//   insert append where asked and never sort) and the event map `AnimationEvents` the fixed-seed
//   map "kelvra_platform::collections::HashMap<kelvra_animation::AnimationEventTarget,
//   std::Vec<kelvra_animation::TimedAnimationEvent>, kelvra_platform::hash::FixedHasher>".
// - Registrations: the pointer views and conversion; the function adds its default. Dependencies:
//   the enum registers the id, the timed event f32 and then the payload. The four have start-up
//   nodes; the list and the map enter a registry with the clip.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/animation_event.hpp"
#include "kelvra_animation/reflect/animation_target.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/hash_collections.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_animation {

inline constexpr kelvra_reflect::NamedPath ANIMATION_EVENT_TARGET_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "AnimationEventTarget");
inline constexpr kelvra_reflect::NamedPath TIMED_ANIMATION_EVENT_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "TimedAnimationEvent");
inline constexpr kelvra_reflect::NamedPath ANIMATION_EVENT_DATA_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "AnimationEventData");
inline constexpr kelvra_reflect::NamedPath ANIMATION_EVENT_FN_PATH =
    KELVRA_NAMED_PATH("kelvra_animation", "AnimationEventFn");

KELVRA_REFLECT_STRUCT(TimedAnimationEvent, TIMED_ANIMATION_EVENT_PATH, Traits::Clone,
                      field("time", &TimedAnimationEvent::time), field("event", &TimedAnimationEvent::event))
KELVRA_REFLECT_STRUCT(AnimationEventData, ANIMATION_EVENT_DATA_PATH, Traits::Clone)
KELVRA_REFLECT_OPAQUE(AnimationEventFn, ANIMATION_EVENT_FN_PATH, Traits::Clone | Traits::Default)

namespace event_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_EVENT_TARGET_TABLE;
extern const kelvra_reflect::ReflectTable TIMED_ANIMATION_EVENT_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_EVENT_DATA_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_EVENT_FN_TABLE;
}  // namespace event_reflect

}  // namespace kelvra_animation

template <>
struct kelvra_reflect::TypePath<kelvra_animation::AnimationEventTarget>
    : NamedTypePath<kelvra_animation::ANIMATION_EVENT_TARGET_PATH> {};

KELVRA_REFLECT_LINK(kelvra_animation::AnimationEventTarget,
                    kelvra_animation::event_reflect::ANIMATION_EVENT_TARGET_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::TimedAnimationEvent, kelvra_animation::event_reflect::TIMED_ANIMATION_EVENT_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::AnimationEventData, kelvra_animation::event_reflect::ANIMATION_EVENT_DATA_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::AnimationEventFn, kelvra_animation::event_reflect::ANIMATION_EVENT_FN_TABLE)
