// The reflection of the entity name (kelvra_ecs/reflect/name.hpp).

#include "kelvra_ecs/reflect/name.hpp"

#include "kelvra_ecs/reflect/component.hpp"
#include "own_type_ops.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>

#include <string>
#include <utility>

namespace kelvra_ecs::reflect::own_type_detail {

// The quoted text; the cached hash is not shown.
template <>
kr::FmtResult StructValueOps<Name>::debug(const void* p, kr::Formatter& f) {
  // The text is read from the live value through as_str(), so this needs p to point at a Name;
  // nothing here checks the type behind the pointer.
  return kr::write_debug_str(f, Base::self(p).as_str());
}

// The type id and the text: names with the same text hash alike, whatever
// hash they cache.
template <>
std::optional<kr::u64> StructValueOps<Name>::reflect_hash(const void* p) {
  kr::ReflectHasher hasher;
  // The type id goes in first, so another type holding the same text does not feed the hasher the
  // same input.
  hasher.write_type_id(kr::type_id_of<Name>());
  kr::feed_hash(hasher, Base::self(p).as_str());
  return hasher.finish();
}

}  // namespace kelvra_ecs::reflect::own_type_detail

// Emits the table, type_info and from_reflect for Name. It stands after the two specialisations
// above because the table is built from their addresses.
template struct kelvra_ecs::reflect::OwnTypeReflection<kelvra_ecs::Name>;

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_ecs::Name>::get_type_registration() {
  using kelvra_ecs::Name;
  TypeRegistration registration = TypeRegistration::of<Name>();
  registration.insert(ReflectFromPtr::from_type<Name>());
  registration.insert(ReflectFromReflect::from_type<Name>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<Name>());
  registration.insert(ReflectDefault::from_type<Name>());
  registration.insert(ReflectDeserialize::from_type<Name>());
  registration.insert(ReflectSerialize::from_type<Name>());
  return registration;
}

void kelvra_reflect::GetTypeRegistration<kelvra_ecs::Name>::register_type_dependencies(
    TypeRegistry& registry) {
  DeclaredRegistration<kelvra_ecs::Name>::register_type_dependencies(registry);
}

namespace kelvra_ecs {

std::string NameVisitor::expecting() const { return std::string(NAME_EXPECTING); }

// The view is only borrowed, so its text is copied into a new string that the Name then owns.
platform::serial::Status NameVisitor::visit_str(std::string_view value) {
  return done(Name(std::string(value)));
}

// Here the reader gives up its string, so the buffer is moved into the Name and no second copy of
// the text is made.
platform::serial::Status NameVisitor::visit_string(std::string&& value) {
  return done(Name(std::move(value)));
}

}  // namespace kelvra_ecs

// Only the text is written, as a plain string and not as a struct with fields; read builds a fresh
// Name from it.
platform::serial::Status platform::serial::Form<kelvra_ecs::Name>::write(const kelvra_ecs::Name& value,
                                                                         Writer& writer) {
  return writer.write_str(value.as_str());
}

platform::serial::Result<kelvra_ecs::Name> platform::serial::Form<kelvra_ecs::Name>::read(Reader& reader) {
  kelvra_ecs::NameVisitor visitor;
  // The reader hands the string it finds to the visitor, whose visit methods build the Name. The
  // visitor is a local captured by reference, which is enough because read_with is called and
  // finished within this statement.
  return read_with<kelvra_ecs::Name>(visitor, [&](Visitor& v) { return reader.read_str(v); });
}
