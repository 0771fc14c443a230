#pragma once

// The one generated pattern behind every reflected mesh builder record: the declared struct
// operations under the record's short name, its type-information cell, and its registration (the
// pointer views, conversion and, where the record declares one, its default; then its field types
// in order of first appearance). A record's source instantiates these for its own types only.
//
//   KELVRA_MESH_BUILDER_TABLE(Record, RECORD_TABLE)   in the namespace of the table's declaration
//   KELVRA_MESH_BUILDER_OPERATIONS(ns::Record)        at global scope

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_mesh::builder_reflect_ops {

template <class T>
struct Own {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<T>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::short_type_path(); }
};

template <class T>
using Ops = kelvra_reflect::OwnStructOps<T, Own<T>>;

template <class T>
inline constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> type_info_cell{};

}  // namespace kelvra_mesh::builder_reflect_ops

#define KELVRA_MESH_BUILDER_TABLE(TYPE, TABLE_NAME)           \
  constinit const ::kelvra_reflect::ReflectTable TABLE_NAME = \
      ::kelvra_reflect::make_reflect_table<::kelvra_mesh::builder_reflect_ops::Ops<TYPE>>();

#define KELVRA_MESH_BUILDER_OPERATIONS(TYPE)                                                              \
  const ::kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                            \
    return declared_type_info<TYPE>(::kelvra_mesh::builder_reflect_ops::type_info_cell<TYPE>);            \
  }                                                                                                       \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {          \
    return ::kelvra_mesh::builder_reflect_ops::Ops<TYPE>::from_reflect(value);                            \
  }                                                                                                       \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return DeclaredRegistration<TYPE>::get_type_registration();                                           \
  }                                                                                                       \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {    \
    DeclaredRegistration<TYPE>::register_type_dependencies(registry);                                     \
  }
