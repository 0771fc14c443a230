#pragma once

#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/entity.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

// The reflection of the two hierarchy components, as the component type data
// and the construction fallbacks need them: tuple structs of one field.
namespace kelvra_ecs {

KELVRA_REFLECT_TUPLE_STRUCT(ChildOf, KELVRA_NAMED_PATH("kelvra_ecs::hierarchy", "ChildOf"),
                            Traits::Clone | Traits::PartialEq, field(&ChildOf::parent_))
KELVRA_REFLECT_TUPLE_STRUCT(Children, KELVRA_NAMED_PATH("kelvra_ecs::hierarchy", "Children"),
                            Traits::Default | Traits::Clone | Traits::PartialEq, field(&Children::entities_))

}  // namespace kelvra_ecs

// ChildOf has no default value, so it is built from a tuple struct whose
// field 0 is an entity.
template <>
struct kelvra_reflect::FromReflect<kelvra_ecs::ChildOf> {
  static std::optional<kelvra_ecs::ChildOf> from_reflect(PartialReflectRef value) {
    const std::optional<TupleStructRef> from = as_tuple_struct(value);
    if (!from) return std::nullopt;
    const std::optional<PartialReflectRef> parent = from->field(0);
    if (!parent) return std::nullopt;
    const std::optional<ReflectRef> reflect = parent->try_as_reflect();
    if (!reflect) return std::nullopt;
    const auto* entity = reflect->downcast_ref<kelvra_ecs::Entity>();
    if (entity == nullptr) return std::nullopt;
    return kelvra_ecs::ChildOf(*entity);
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_ecs::ChildOf> : DeclaredRegistration<kelvra_ecs::ChildOf> {
  static TypeRegistration get_type_registration() {
    TypeRegistration registration = DeclaredRegistration::get_type_registration();
    registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<kelvra_ecs::ChildOf>());
    registration.insert(kelvra_ecs::reflect::ReflectFromWorld::from_type<kelvra_ecs::ChildOf>());
    return registration;
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_ecs::Children> : DeclaredRegistration<kelvra_ecs::Children> {
  static TypeRegistration get_type_registration() {
    TypeRegistration registration = DeclaredRegistration::get_type_registration();
    registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<kelvra_ecs::Children>());
    registration.insert(kelvra_ecs::reflect::ReflectFromWorld::from_type<kelvra_ecs::Children>());
    return registration;
  }
};
