// The registrations of the entity types: their records in insertion order and
// the types each registers after itself.

#include "kelvra_ecs/reflect/entity.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_ecs::reflect::entity_registrations_detail {

// The pointer views and the conversion from reflected data, which every one
// of these types carries first.
template <class T>
kelvra_reflect::TypeRegistration views_and_conversion() {
  // Callers that need further records append them to the returned registration, which keeps these
  // two in front.
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace kelvra_ecs::reflect::entity_registrations_detail

namespace kelvra_reflect {

// Entity is the one type here that also carries serialisation records, so it can be written and
// read as a single value rather than through its parts. They follow the two common records.
TypeRegistration GetTypeRegistration<kelvra_ecs::Entity>::get_type_registration() {
  TypeRegistration registration =
      kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<kelvra_ecs::Entity>();
  registration.insert(ReflectSerialize::from_type<kelvra_ecs::Entity>());
  registration.insert(ReflectDeserialize::from_type<kelvra_ecs::Entity>());
  return registration;
}
// Entity ends the dependency chain: other types bring it in, and it brings in nothing.
void GetTypeRegistration<kelvra_ecs::Entity>::register_type_dependencies(TypeRegistry&) {}

// The common records are all that a row needs; no default or serialisation record is added.
TypeRegistration GetTypeRegistration<kelvra_ecs::EntityRow>::get_type_registration() {
  return kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<kelvra_ecs::EntityRow>();
}
void GetTypeRegistration<kelvra_ecs::EntityRow>::register_type_dependencies(TypeRegistry&) {}

TypeRegistration GetTypeRegistration<kelvra_ecs::EntityGeneration>::get_type_registration() {
  return kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<
      kelvra_ecs::EntityGeneration>();
}
void GetTypeRegistration<kelvra_ecs::EntityGeneration>::register_type_dependencies(TypeRegistry&) {}

TypeRegistration GetTypeRegistration<kelvra_ecs::EntityHash>::get_type_registration() {
  TypeRegistration registration =
      kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<kelvra_ecs::EntityHash>();
  // The default record lets code that knows the type only through the registry create an
  // EntityHash without a source value. None of the other types here has one.
  registration.insert(ReflectDefault::from_type<kelvra_ecs::EntityHash>());
  return registration;
}
void GetTypeRegistration<kelvra_ecs::EntityHash>::register_type_dependencies(TypeRegistry&) {}

TypeRegistration GetTypeRegistration<kelvra_ecs::reflect::EntitySet>::get_type_registration() {
  return kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<
      kelvra_ecs::reflect::EntitySet>();
}
// Registering EntityHashSet reaches EntitySet, which in turn reaches Entity through this call.
// Both depend on that chain, as neither has a start-up registration of its own.
void GetTypeRegistration<kelvra_ecs::reflect::EntitySet>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::Entity>();
}

TypeRegistration GetTypeRegistration<kelvra_ecs::EntityHashSet>::get_type_registration() {
  return kelvra_ecs::reflect::entity_registrations_detail::views_and_conversion<kelvra_ecs::EntityHashSet>();
}
// Names only the direct dependency; Entity follows from the registration of EntitySet.
void GetTypeRegistration<kelvra_ecs::EntityHashSet>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::reflect::EntitySet>();
}

}  // namespace kelvra_reflect
