// The reflection of the lifecycle events and the removed-component message
// (kelvra_ecs/reflect/lifecycle.hpp).

#include "kelvra_ecs/reflect/lifecycle.hpp"

#include "own_type_ops.hpp"

namespace kelvra_ecs::reflect::own_type_detail {

// "Add { entity: 5v1 }": the struct form named by the ident.
template <class E>
kr::FmtResult write_lifecycle_event(kr::Formatter& f, const E& event) {
  // Works for any event type with a member called `entity`; the field name in the text is fixed,
  // not taken from the type's info.
  return f.debug_struct(kr::TypePath<E>::short_type_path())
      .field_with("entity", [&event](kr::Formatter& inner) { return write_entity(inner, event.entity); })
      .finish();
}

// Specialises the debug member for one event and forwards to the shared writer. It has to be
// expanded inside own_type_detail, where StructValueOps and kr are visible.
#define KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(EVENT)                                 \
  template <>                                                                   \
  kr::FmtResult StructValueOps<EVENT>::debug(const void* p, kr::Formatter& f) { \
    return write_lifecycle_event(f, Base::self(p));                             \
  }

// These specialisations must come before the explicit instantiations at the end of the file, which
// would otherwise instantiate the general member first.
KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(Add)
KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(Insert)
KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(Replace)
KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(Remove)
KELVRA_ECS_LIFECYCLE_EVENT_DEBUG(Despawn)

#undef KELVRA_ECS_LIFECYCLE_EVENT_DEBUG

// "RemovedComponentEntity(5v1)".
template <>
kr::FmtResult TupleStructValueOps<RemovedComponentEntity>::debug(const void* p, kr::Formatter& f) {
  const Entity entity = Base::self(p).entity;
  // Printed as a tuple struct, so the member name `entity` does not appear in the text, unlike in
  // the events above.
  kr::DebugTuple out = f.debug_tuple(kr::TypePath<RemovedComponentEntity>::short_type_path());
  out.field_with([entity](kr::Formatter& inner) { return write_entity(inner, entity); });
  return out.finish();
}

// The six share their registration: the pointer views and the conversion,
// then Entity.
template <class T>
kr::TypeRegistration lifecycle_registration() {
  // No Default or FromWorld record is added. When one of these types is built through
  // from_world.cpp, a failed conversion therefore has no fallback and is reported as NoWayToBuild.
  kr::TypeRegistration registration = kr::TypeRegistration::of<T>();
  registration.insert(kr::ReflectFromPtr::from_type<T>());
  registration.insert(kr::ReflectFromReflect::from_type<T>());
  return registration;
}

// Registering Entity lets lookups by the field's type id succeed. In from_world.cpp an
// unregistered part type counts as fine, so a bad entity field would not be named in the error.
void register_lifecycle_dependencies(kr::TypeRegistry& registry) { registry.register_type<Entity>(); }

}  // namespace kelvra_ecs::reflect::own_type_detail

// Must be expanded at global scope with a fully qualified type, since it defines members that
// belong to two different namespaces. The GetTypeRegistration members take no `template <>`
// because they belong to an explicit specialisation that is already declared.
#define KELVRA_ECS_LIFECYCLE_REFLECTION(TYPE)                                                           \
  template struct kelvra_ecs::reflect::OwnTypeReflection<TYPE>;                                         \
  kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return kelvra_ecs::reflect::own_type_detail::lifecycle_registration<TYPE>();                        \
  }                                                                                                     \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {  \
    kelvra_ecs::reflect::own_type_detail::register_lifecycle_dependencies(registry);                    \
  }

// A new lifecycle event needs a line here and one in the debug list above.
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::Add)
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::Insert)
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::Replace)
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::Remove)
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::Despawn)
KELVRA_ECS_LIFECYCLE_REFLECTION(kelvra_ecs::RemovedComponentEntity)

#undef KELVRA_ECS_LIFECYCLE_REFLECTION
