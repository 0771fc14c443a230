// The reflection of the target id and the target component: the generated tuple-struct and struct
// operations with the debug text under the full type path, and their registrations.

#include "kelvra_animation/reflect/animation_target.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_animation::target_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// The id: one UUID, printed as "kelvra_animation::AnimationTargetId(<uuid>)".
struct TargetIdOps : kelvra_reflect::OwnTupleStructBase<AnimationTargetId, TargetIdOps> {
  // Only the address of the table is bound here. The table itself is built further down from this
  // struct, so a reference is what lets the two name each other.
  static constexpr const ReflectTable& TABLE = ANIMATION_TARGET_ID_TABLE;
  // The pointer is type-erased and must point at an AnimationTargetId. The default tuple-struct
  // printer writes the fields, and the only thing chosen here is the name in front of them: the
  // full type path.
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(
        tuple_struct_ref(p), kelvra_reflect::TypePath<AnimationTargetId>::type_path(), f);
  }
};

// What OwnStructOps needs to know about AnimationTarget beyond its fields: which table describes
// it and which name opens its debug text.
struct TargetOwn {
  static constexpr const ReflectTable& TABLE = ANIMATION_TARGET_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<AnimationTarget>::type_path(); }
};
using TargetOps = kelvra_reflect::OwnStructOps<AnimationTarget, TargetOwn>;

// constinit guarantees that both cells are ready before any dynamic initialiser runs, so a
// registration made at start-up in another source file can call type_info() without depending on
// initialisation order.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> target_id_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> target_info_cell;

}  // namespace

// The table is computed at compile time, and the build stops if it cannot be. It therefore needs
// no initialisation at run time.
constinit const ReflectTable ANIMATION_TARGET_ID_TABLE = kelvra_reflect::make_reflect_table<TargetIdOps>();
constinit const ReflectTable ANIMATION_TARGET_TABLE = kelvra_reflect::make_reflect_table<TargetOps>();

}  // namespace kelvra_animation::target_reflect

namespace kelvra_reflect {

using kelvra_animation::AnimationTarget;
using kelvra_animation::AnimationTargetId;
namespace target_reflect = kelvra_animation::target_reflect;

const TypeInfo& Typed<AnimationTargetId>::type_info() {
  return declared_type_info<AnimationTargetId>(target_reflect::target_id_info_cell);
}
// Any tuple struct whose field 0 converts to a UUID; further fields are passed over.
std::optional<AnimationTargetId> FromReflect<AnimationTargetId>::from_reflect(PartialReflectRef value) {
  // A value of another kind, such as a struct or an enum, ends here with none; its fields are not
  // looked at.
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // from_fields asks for each field by its index through the callback. The lambda borrows `from`,
  // which stays alive until the call has returned.
  return target_reflect::TargetIdOps::from_fields([&](usize i) { return from->field(i); });
}
TypeRegistration GetTypeRegistration<AnimationTargetId>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AnimationTargetId>();
  // These two entries let code that holds only the registration view a raw pointer as this type
  // and convert a reflected value into it.
  registration.insert(ReflectFromPtr::from_type<AnimationTargetId>());
  registration.insert(ReflectFromReflect::from_type<AnimationTargetId>());
  return registration;
}
// The type of the one field, so that a registry that knows the id can also describe what it holds.
void GetTypeRegistration<AnimationTargetId>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<platform::base::Uuid>();
}

const TypeInfo& Typed<AnimationTarget>::type_info() {
  return declared_type_info<AnimationTarget>(target_reflect::target_info_cell);
}
// A struct with `id` and `player`, both converting; no default stands in for either.
std::optional<AnimationTarget> FromReflect<AnimationTarget>::from_reflect(PartialReflectRef value) {
  return target_reflect::TargetOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationTarget>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AnimationTarget>();
  registration.insert(ReflectFromPtr::from_type<AnimationTarget>());
  registration.insert(ReflectFromReflect::from_type<AnimationTarget>());
  // The entry that the id's registration does not have: the target is a component, and this makes
  // it reachable as one through reflection.
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<AnimationTarget>());
  return registration;
}
// The types of the two fields. The UUID is not named here because it is a dependency of
// AnimationTargetId.
void GetTypeRegistration<AnimationTarget>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<AnimationTargetId>();
  registry.register_type<kelvra_ecs::Entity>();
}

}  // namespace kelvra_reflect
