#pragma once

// What every reflected mesh builder settings record shares, for the sources that generate their
// operations: the record operations (`OwnStructOps`, debug text under the short type path unless
// the record's `Own` writes its own) and the registration its declaration implies (pointer views,
// conversion, then the default where the type has one; no text form; the field types as
// dependencies).

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

// The operations, type information, conversion and registration of one declared record, with the
// record operations `OWN` (`kelvra_reflect::DefaultOwn` or one derived from it). At global scope.
#define KELVRA_MESH_BUILDER_RECORD(TYPE, TABLE, OWN)                                                      \
  constinit const ::kelvra_reflect::ReflectTable TABLE =                                                  \
      ::kelvra_reflect::make_reflect_table<::kelvra_reflect::OwnStructOps<TYPE, OWN>>();                  \
  const ::kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                            \
    static constinit OnceCell<TypeInfo> cell{};                                                           \
    return declared_type_info<TYPE>(cell);                                                                \
  }                                                                                                       \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {          \
    return OwnStructOps<TYPE, OWN>::from_reflect(value);                                                  \
  }                                                                                                       \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return DeclaredRegistration<TYPE>::get_type_registration();                                           \
  }                                                                                                       \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {    \
    DeclaredRegistration<TYPE>::register_type_dependencies(registry);                                     \
  }
