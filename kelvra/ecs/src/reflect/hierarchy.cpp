// The reflection of ChildOf, Children and ObservedBy
// (kelvra_ecs/reflect/hierarchy.hpp).

#include "kelvra_ecs/reflect/hierarchy.hpp"

#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"
#include "own_type_ops.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>

#include <string>
#include <utility>

namespace kelvra_ecs::reflect::own_type_detail {

// "ChildOf(5v1)".
template <>
kr::FmtResult TupleStructValueOps<ChildOf>::debug(const void* p, kr::Formatter& f) {
  // The entity is copied out and captured by value, so the writer lambda does not depend on p.
  const Entity parent = Base::self(p).parent();
  kr::DebugTuple out = f.debug_tuple(kr::TypePath<ChildOf>::short_type_path());
  out.field_with([parent](kr::Formatter& inner) { return write_entity(inner, parent); });
  return out.finish();
}

// ChildOf has no default value: it is built only from a tuple struct whose
// field 0 is an entity; further fields are not looked at.
template <>
std::optional<ChildOf> TupleStructValueOps<ChildOf>::from_reflect(kr::PartialReflectRef value) {
  // Each step that fails gives nullopt: not a tuple struct, no field 0, a field without a full
  // reflect view, or a field of another type. The tuple struct itself may be of any type, but its
  // field must be a concrete Entity, because the downcast converts nothing.
  const std::optional<kr::TupleStructRef> from = kr::as_tuple_struct(value);
  if (!from) return std::nullopt;
  const std::optional<kr::PartialReflectRef> parent = from->field(0);
  if (!parent) return std::nullopt;
  const std::optional<kr::ReflectRef> reflect = parent->try_as_reflect();
  if (!reflect) return std::nullopt;
  const auto* entity = reflect->downcast_ref<Entity>();
  if (entity == nullptr) return std::nullopt;
  return ChildOf(*entity);
}

// "kelvra_ecs::hierarchy::Children([3v0, 4v0])".
template <>
kr::FmtResult TupleStructValueOps<Children>::debug(const void* p, kr::Formatter& f) {
  const Children& children = Base::self(p);
  // Children prints its full type path, while ChildOf and ObservedBy print the short one; code
  // that compares debug text depends on this difference.
  kr::DebugTuple out = f.debug_tuple(kr::TypePath<Children>::type_path());
  // The list is captured by reference, so the value behind p must stay alive and unchanged while
  // it is written.
  out.field_with([&children](kr::Formatter& inner) { return write_entity_list(inner, children.sources()); });
  return out.finish();
}

// "ObservedBy([7v0])".
template <>
kr::FmtResult TupleStructValueOps<ObservedBy>::debug(const void* p, kr::Formatter& f) {
  const ObservedBy& observed = Base::self(p);
  kr::DebugTuple out = f.debug_tuple(kr::TypePath<ObservedBy>::short_type_path());
  out.field_with([&observed](kr::Formatter& inner) { return write_entity_list(inner, observed.observers); });
  return out.finish();
}

}  // namespace kelvra_ecs::reflect::own_type_detail

// These instantiations must follow the specialisations above. A member specialised after its
// template has already been instantiated for that type makes the program ill-formed.
template struct kelvra_ecs::reflect::OwnTypeReflection<kelvra_ecs::ChildOf>;
template struct kelvra_ecs::reflect::OwnTypeReflection<kelvra_ecs::Children>;
template struct kelvra_ecs::reflect::OwnTypeReflection<kelvra_ecs::ObservedBy>;

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_ecs::ChildOf>::get_type_registration() {
  using kelvra_ecs::ChildOf;
  // Starts from the bare registration and adds one record per capability. ChildOf gets no
  // ReflectDefault, so when its conversion fails, the fallback in from_world.cpp goes on to the
  // FromWorld record.
  TypeRegistration registration = TypeRegistration::of<ChildOf>();
  registration.insert(ReflectFromPtr::from_type<ChildOf>());
  registration.insert(ReflectFromReflect::from_type<ChildOf>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<ChildOf>());
  registration.insert(kelvra_ecs::reflect::ReflectFromWorld::from_type<ChildOf>());
  // Of the three types here, ChildOf alone is registered with serialization records; they go with
  // the Form<ChildOf> defined at the end of the file.
  registration.insert(ReflectSerialize::from_type<ChildOf>());
  registration.insert(ReflectDeserialize::from_type<ChildOf>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_ecs::ChildOf>::register_type_dependencies(
    TypeRegistry& registry) {
  // The records are listed by hand above, but the dependencies still come from the declared
  // registration.
  DeclaredRegistration<kelvra_ecs::ChildOf>::register_type_dependencies(registry);
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_ecs::Children>::get_type_registration() {
  using kelvra_ecs::Children;
  // Children carries both Default and FromWorld. The fallback in from_world.cpp asks for Default
  // first, so there FromWorld is not reached for this type.
  TypeRegistration registration = TypeRegistration::of<Children>();
  registration.insert(ReflectFromPtr::from_type<Children>());
  registration.insert(ReflectFromReflect::from_type<Children>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<Children>());
  registration.insert(kelvra_ecs::reflect::ReflectFromWorld::from_type<Children>());
  registration.insert(ReflectDefault::from_type<Children>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_ecs::Children>::register_type_dependencies(
    TypeRegistry& registry) {
  DeclaredRegistration<kelvra_ecs::Children>::register_type_dependencies(registry);
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_ecs::ObservedBy>::get_type_registration() {
  using kelvra_ecs::ObservedBy;
  // ObservedBy has neither Default nor FromWorld. A value that its FromReflect cannot convert
  // therefore ends in a NoWayToBuild error when built through from_world.cpp.
  TypeRegistration registration = TypeRegistration::of<ObservedBy>();
  registration.insert(ReflectFromPtr::from_type<ObservedBy>());
  registration.insert(ReflectFromReflect::from_type<ObservedBy>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<ObservedBy>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_ecs::ObservedBy>::register_type_dependencies(
    TypeRegistry& registry) {
  DeclaredRegistration<kelvra_ecs::ObservedBy>::register_type_dependencies(registry);
}

namespace kelvra_ecs {

std::string ChildOfVisitor::expecting() const { return std::string(CHILD_OF_EXPECTING); }

// Handles the form in which the reader presents the wrapper itself: the entity is read directly
// from the inner reader, and a read error is passed on as it is.
platform::serial::Status ChildOfVisitor::visit_newtype_struct(platform::serial::Reader& reader) {
  platform::serial::Result<Entity> parent = platform::serial::Form<Entity>::read(reader);
  if (!parent) return platform::serial::fail(std::move(parent).error());
  return done(ChildOf(*parent));
}

// Handles the form in which the wrapper arrives as a sequence. One element is asked for, and it
// becomes the parent.
platform::serial::Status ChildOfVisitor::visit_seq(platform::serial::SeqAccess& seq) {
  platform::serial::Result<std::optional<Entity>> parent = seq.next_element<Entity>();
  // Two layers are told apart: a failed result means the element could not be read, while an empty
  // optional means the sequence ended before it. The failure must be tested first, since the next
  // test dereferences the result.
  if (!parent) return platform::serial::fail(std::move(parent).error());
  if (!*parent) {
    // The length reported is 0, because the sequence ended before its first element.
    return platform::serial::fail(platform::serial::Error::invalid_length(0, CHILD_OF_LENGTH_EXPECTING));
  }
  // The first star opens the result and the second the optional; both were tested above.
  return done(ChildOf(**parent));
}

}  // namespace kelvra_ecs

platform::serial::Status platform::serial::Form<kelvra_ecs::ChildOf>::write(const kelvra_ecs::ChildOf& value,
                                                                            Writer& writer) {
  // Held in a named local so that it outlives the serialize view made from it in the call below.
  const kelvra_ecs::Entity parent = value.parent();
  // The name written here is the same short type path that read passes to the reader; change both
  // together, or a format that stores the name will no longer match.
  return writer.write_newtype_struct(kelvra_reflect::TypePath<kelvra_ecs::ChildOf>::short_type_path(),
                                     Serialize::of(parent));
}

platform::serial::Result<kelvra_ecs::ChildOf> platform::serial::Form<kelvra_ecs::ChildOf>::read(
    Reader& reader) {
  kelvra_ecs::ChildOfVisitor visitor;
  // The visitor is offered to the reader, and the reader's format decides which of its visit
  // methods runs. Both accepted forms end in a ChildOf made from a single entity.
  return read_with<kelvra_ecs::ChildOf>(visitor, [&](Visitor& v) {
    return reader.read_newtype_struct(kelvra_reflect::TypePath<kelvra_ecs::ChildOf>::short_type_path(), v);
  });
}
