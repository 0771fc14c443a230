// The reflection of the material binding ids: the generated tuple-struct and struct operations with
// the debug text under the full type path, the index's hash, and the registrations.

#include "kelvra_pbr/reflect/material_bind_groups.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_pbr::material_bind_groups::binding_id_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// "kelvra_pbr::material_bind_groups::MaterialBindGroupIndex(2)"; hashed by type id, then number.
struct BindGroupIndexOps : kelvra_reflect::OwnTupleStructBase<MaterialBindGroupIndex, BindGroupIndexOps> {
  // Binds to the table defined below, which is in turn made from this struct; only the address is
  // needed at this point.
  static constexpr const ReflectTable& TABLE = MATERIAL_BIND_GROUP_INDEX_TABLE;
  // Writing the type id first keeps an index of 2 from feeding the hasher the same input as a 2
  // held by another type. Equal indices write identical input, so they hash alike.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<MaterialBindGroupIndex>());
    hasher.write_u64(self(p).value);
    return hasher.finish();
  }
  // Passes the full type path explicitly as the printed name, and the single number is then read
  // through the tuple-struct interface.
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(
        tuple_struct_ref(p), kelvra_reflect::TypePath<MaterialBindGroupIndex>::type_path(), f);
  }
};

// "kelvra_pbr::material_bind_groups::MaterialBindGroupSlot(5)"; no hash.
struct BindGroupSlotOps : kelvra_reflect::OwnTupleStructBase<MaterialBindGroupSlot, BindGroupSlotOps> {
  static constexpr const ReflectTable& TABLE = MATERIAL_BIND_GROUP_SLOT_TABLE;
  // The empty result means that hashing is unsupported, not that the hash is zero. Code that needs
  // a key from reflected values can use the index but not the slot.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(
        tuple_struct_ref(p), kelvra_reflect::TypePath<MaterialBindGroupSlot>::type_path(), f);
  }
};

// The struct form under the full type path; no hash.
struct BindingIdOwn {
  // Only the table and the printed name are given here. The remaining operations come from
  // OwnStructOps, including the from_reflect that the conversion of MaterialBindingId calls.
  static constexpr const ReflectTable& TABLE = MATERIAL_BINDING_ID_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<MaterialBindingId>::type_path(); }
};
using BindingIdOps = kelvra_reflect::OwnStructOps<MaterialBindingId, BindingIdOwn>;

// Storage for type information built on first request, one cell for each type. The type_info
// functions below return references into these cells, which live as long as the program.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> bind_group_index_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> bind_group_slot_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> binding_id_info_cell;

}  // namespace

// The three tables are constant-initialised, so start-up code can use them whatever the order in
// which translation units are initialised.
constinit const ReflectTable MATERIAL_BIND_GROUP_INDEX_TABLE =
    kelvra_reflect::make_reflect_table<BindGroupIndexOps>();
constinit const ReflectTable MATERIAL_BIND_GROUP_SLOT_TABLE =
    kelvra_reflect::make_reflect_table<BindGroupSlotOps>();
constinit const ReflectTable MATERIAL_BINDING_ID_TABLE = kelvra_reflect::make_reflect_table<BindingIdOps>();

}  // namespace kelvra_pbr::material_bind_groups::binding_id_reflect

namespace kelvra_reflect {

using kelvra_pbr::material_bind_groups::MaterialBindGroupIndex;
using kelvra_pbr::material_bind_groups::MaterialBindGroupSlot;
using kelvra_pbr::material_bind_groups::MaterialBindingId;
namespace binding_id_reflect = kelvra_pbr::material_bind_groups::binding_id_reflect;

namespace {

// The records every binding-id type carries.
template <class T>
TypeRegistration binding_id_registration() {
  // A plain registration rather than a component one, because these ids are values held by other
  // data. The ReflectDefault record requires T to have a default, the same zero state that the
  // conversions below fall back to.
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace

// ---- MaterialBindGroupIndex ----

const TypeInfo& Typed<MaterialBindGroupIndex>::type_info() {
  return declared_type_info<MaterialBindGroupIndex>(binding_id_reflect::bind_group_index_info_cell);
}
// Any tuple struct; a missing or unconvertible field 0 keeps 0.
std::optional<MaterialBindGroupIndex> FromReflect<MaterialBindGroupIndex>::from_reflect(
    PartialReflectRef value) {
  // The kind is checked before any field is read. A tuple struct holding 2 gives index 2 and one
  // without fields gives index 0, but a bare number or a named struct gives no value at all.
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  return binding_id_reflect::BindGroupIndexOps::from_fields([&](usize i) { return from->field(i); });
}
TypeRegistration GetTypeRegistration<MaterialBindGroupIndex>::get_type_registration() {
  return binding_id_registration<MaterialBindGroupIndex>();
}
void GetTypeRegistration<MaterialBindGroupIndex>::register_type_dependencies(TypeRegistry& registry) {
  // The type of the only field, the number itself.
  registry.register_type<u32>();
}

// ---- MaterialBindGroupSlot ----

const TypeInfo& Typed<MaterialBindGroupSlot>::type_info() {
  return declared_type_info<MaterialBindGroupSlot>(binding_id_reflect::bind_group_slot_info_cell);
}
// Any tuple struct; a missing or unconvertible field 0 keeps 0.
std::optional<MaterialBindGroupSlot> FromReflect<MaterialBindGroupSlot>::from_reflect(
    PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // The closure borrows the source and looks fields up by position, since tuple-struct fields have
  // no names. It is used only during this call, while the source is still in scope.
  return binding_id_reflect::BindGroupSlotOps::from_fields([&](usize i) { return from->field(i); });
}
TypeRegistration GetTypeRegistration<MaterialBindGroupSlot>::get_type_registration() {
  return binding_id_registration<MaterialBindGroupSlot>();
}
void GetTypeRegistration<MaterialBindGroupSlot>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
}

// ---- MaterialBindingId ----

const TypeInfo& Typed<MaterialBindingId>::type_info() {
  return declared_type_info<MaterialBindingId>(binding_id_reflect::binding_id_info_cell);
}
// Any struct; a missing or unconvertible `group` or `slot` keeps 0.
std::optional<MaterialBindingId> FromReflect<MaterialBindingId>::from_reflect(PartialReflectRef value) {
  // Both fields are themselves tuple structs, so a `group` supplied as a bare number does not
  // convert and stays 0, while one wrapped as a tuple struct is taken. A bad field therefore does
  // not fail the whole conversion; only a value that is not a struct does.
  return binding_id_reflect::BindingIdOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<MaterialBindingId>::get_type_registration() {
  return binding_id_registration<MaterialBindingId>();
}
void GetTypeRegistration<MaterialBindingId>::register_type_dependencies(TypeRegistry& registry) {
  // The number type is not repeated here, as the dependency lists of both ids already name it.
  registry.register_type<MaterialBindGroupIndex>();
  registry.register_type<MaterialBindGroupSlot>();
}

}  // namespace kelvra_reflect
