#pragma once

// Reflection of the cross-fade types, module "kelvra_animation::transition" (package
// "kelvra_animation", short paths and idents the type names):
//
// - `AnimationTransition`: the struct "kelvra_animation::transition::AnimationTransition" of
//   "current_weight" (f32), "weight_decline_per_sec" (f32) and "animation" (the node index).
//   `from_reflect` needs all three fields present and converting, else none. Registration: the
//   pointer views and conversion, no default; it registers f32 and the node index.
// - `AnimationTransitions`: the struct "kelvra_animation::transition::AnimationTransitions" of
//   "main_animation" (an optional node index) and "transitions" (the list
//   "std::Vec<kelvra_animation::transition::AnimationTransition>"). `from_reflect` takes any struct,
//   starts from the default (no main node, no fades) and takes each field that converts.
//   Registration: the pointer views, conversion, the component functions and the default; it
//   registers the optional node index and the list (with the transition under it).
// - Both: clone is the plain copy, equality the generic struct rule, debug text the struct form
//   under the full type path; no hash. Both have start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/transition.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_animation::transition {

KELVRA_REFLECT_STRUCT(AnimationTransition,
                      KELVRA_NAMED_PATH("kelvra_animation::transition", "AnimationTransition"), Traits::Clone,
                      field("current_weight", &AnimationTransition::current_weight),
                      field("weight_decline_per_sec", &AnimationTransition::weight_decline_per_sec),
                      field("animation", &AnimationTransition::animation))

KELVRA_REFLECT_STRUCT(AnimationTransitions,
                      KELVRA_NAMED_PATH("kelvra_animation::transition", "AnimationTransitions"),
                      Traits::Default | Traits::Clone,
                      field("main_animation", &AnimationTransitions::main_animation),
                      field("transitions", &AnimationTransitions::transitions))

namespace transition_reflect {
extern const kelvra_reflect::ReflectTable ANIMATION_TRANSITION_TABLE;
extern const kelvra_reflect::ReflectTable ANIMATION_TRANSITIONS_TABLE;
}  // namespace transition_reflect

}  // namespace kelvra_animation::transition

KELVRA_REFLECT_LINK(kelvra_animation::transition::AnimationTransition,
                    kelvra_animation::transition::transition_reflect::ANIMATION_TRANSITION_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::transition::AnimationTransitions,
                    kelvra_animation::transition::transition_reflect::ANIMATION_TRANSITIONS_TABLE)
