// The reflection of the cross-fade types: the generated struct operations of AnimationTransition and
// AnimationTransitions (debug text under the full type path), their type information and
// registrations.

#include "kelvra_animation/reflect/transition.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace kelvra_animation::transition::transition_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// Both transition types share this policy, so their tables and debug names follow one pattern and
// differ just in S.
template <class S>
struct TransitionOwn {
  // Binding a constexpr reference needs an object with static storage, so get() has to yield the
  // address of such a table, not of a temporary.
  static constexpr const ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<S>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<S>::type_path(); }
};

template <class S>
using TransitionOps = kelvra_reflect::OwnStructOps<S, TransitionOwn<S>>;

// constinit rejects a cell that would need run-time initialization, so a static initializer
// elsewhere can call type_info() without meeting an unconstructed cell. The two types have
// separate cells because sharing one would mix up their infos.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> animation_transition_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> animation_transitions_info_cell;

}  // namespace

// The table is a compile-time constant. If an operation could no longer be set up in a constant
// expression, the build would fail here instead of leaving a dependency on initialization order.
constinit const ReflectTable ANIMATION_TRANSITION_TABLE =
    kelvra_reflect::make_reflect_table<TransitionOps<AnimationTransition>>();
constinit const ReflectTable ANIMATION_TRANSITIONS_TABLE =
    kelvra_reflect::make_reflect_table<TransitionOps<AnimationTransitions>>();

}  // namespace kelvra_animation::transition::transition_reflect

namespace kelvra_reflect {

using kelvra_animation::GraphNodeIndex;
using kelvra_animation::transition::AnimationTransition;
using kelvra_animation::transition::AnimationTransitions;
namespace transition_reflect = kelvra_animation::transition::transition_reflect;

const TypeInfo& Typed<AnimationTransition>::type_info() {
  return declared_type_info<AnimationTransition>(transition_reflect::animation_transition_info_cell);
}
// From any struct holding all three fields, each converting; otherwise none.
std::optional<AnimationTransition> FromReflect<AnimationTransition>::from_reflect(PartialReflectRef value) {
  return transition_reflect::TransitionOps<AnimationTransition>::from_reflect(value);
}
// This type is an element of the transition list, so it gets its pointer and from-reflect type
// data one by one. AnimationTransitions goes through the component registration instead.
TypeRegistration GetTypeRegistration<AnimationTransition>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AnimationTransition>();
  registration.insert(ReflectFromPtr::from_type<AnimationTransition>());
  registration.insert(ReflectFromReflect::from_type<AnimationTransition>());
  return registration;
}
// The struct's two floats and its node index come to two distinct types, so f32 is listed once.
void GetTypeRegistration<AnimationTransition>::register_type_dependencies(TypeRegistry& registry) {
  registration_detail::register_distinct<f32, GraphNodeIndex>(registry);
}

const TypeInfo& Typed<AnimationTransitions>::type_info() {
  return declared_type_info<AnimationTransitions>(transition_reflect::animation_transitions_info_cell);
}
// From any struct: the default, with each field that converts.
std::optional<AnimationTransitions> FromReflect<AnimationTransitions>::from_reflect(PartialReflectRef value) {
  return transition_reflect::TransitionOps<AnimationTransitions>::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationTransitions>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<AnimationTransitions>();
}
// These are the types of main_animation and transitions; a field of a new type has to be added
// here too.
void GetTypeRegistration<AnimationTransitions>::register_type_dependencies(TypeRegistry& registry) {
  registration_detail::register_distinct<std::optional<GraphNodeIndex>, std::vector<AnimationTransition>>(
      registry);
}

}  // namespace kelvra_reflect
