#pragma once

// What every reflected mesh builder settings type shares, for the sources that generate their
// operations: the registration (pointer views, conversion, then the default where the type has one;
// no text form), the dependencies taken from the declaration, the record operations with the
// type's short path as debug name.

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <type_traits>

namespace kelvra_mesh::primitives {

// The pointer views, conversion and, unless `WITH_DEFAULT` is false, the default, in that order.
template <class T, bool WITH_DEFAULT = true>
kelvra_reflect::TypeRegistration builder_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  if constexpr (WITH_DEFAULT) registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

// The distinct field types of a declared record, in the order they first occur.
template <class T>
void register_field_types(kelvra_reflect::TypeRegistry& registry) {
  using Fields = std::remove_cvref_t<decltype(kelvra_reflect::DECLARATION<T>.fields)>;
  kelvra_reflect::registration_detail::FieldTypes<Fields>::register_all(registry);
}

// The record operations of a declared struct whose table its reflection header names: the
// generated struct operations, debug text under the short type path.
template <class T>
struct RecordOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<T>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::short_type_path(); }
};

}  // namespace kelvra_mesh::primitives

// The operations, type information, conversion and registration of one declared record, with the
// record operations `OWN` (a `RecordOwn` or one derived from it). At global scope.
#define KELVRA_MESH_BUILDER_RECORD(TYPE, TABLE, OWN)                                                        \
  constinit const ::kelvra_reflect::ReflectTable TABLE =                                                   \
      ::kelvra_reflect::make_reflect_table<::kelvra_reflect::OwnStructOps<TYPE, OWN>>();                   \
  const ::kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                             \
    static constinit OnceCell<TypeInfo> cell{};                                                            \
    return declared_type_info<TYPE>(cell);                                                                 \
  }                                                                                                        \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {           \
    return OwnStructOps<TYPE, OWN>::from_reflect(value);                                                   \
  }                                                                                                        \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return ::kelvra_mesh::primitives::builder_registration<TYPE, has_trait(DECLARATION<TYPE>.traits,       \
                                                                           Traits::Default)>();            \
  }                                                                                                        \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {     \
    ::kelvra_mesh::primitives::register_field_types<TYPE>(registry);                                       \
  }
