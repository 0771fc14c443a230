// The reflection of the entity-disabling markers and the default query filters.

#include "kelvra_ecs/reflect/entity_disabling.hpp"

#include "kelvra_ecs/reflect/component.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>

#include <string_view>

namespace kelvra_ecs::reflect {

namespace {

using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;

// Gives the shared struct operations their table and debug name. TABLE refers to the table that is
// itself built from DisabledOps further down; this works because binding the reference needs the
// table's address, not its contents.
struct DisabledOwn {
  static constexpr const ReflectTable& TABLE = entity_disabling_reflection::DISABLED_TABLE;
  static std::string_view debug_name() { return "Disabled"; }
};
using DisabledOps = kelvra_reflect::OwnStructOps<Disabled, DisabledOwn>;

// Follows the same pattern as DisabledOwn, with its own table and name.
struct InternalOwn {
  static constexpr const ReflectTable& TABLE = entity_disabling_reflection::INTERNAL_TABLE;
  static std::string_view debug_name() { return "Internal"; }
};
using InternalOps = kelvra_reflect::OwnStructOps<Internal, InternalOwn>;

// Named by the full type path in its debug form; the list clones, compares,
// applies and converts through its own reflection.
struct DefaultQueryFiltersOwn {
  static constexpr const ReflectTable& TABLE = entity_disabling_reflection::DEFAULT_QUERY_FILTERS_TABLE;
  static std::string_view debug_name() {
    // Read from the type information on each call, so the name follows the declared type path
    // instead of repeating it.
    return kelvra_reflect::Typed<DefaultQueryFilters>::type_info().type_path();
  }
};
using DefaultQueryFiltersOps = kelvra_reflect::OwnStructOps<DefaultQueryFilters, DefaultQueryFiltersOwn>;

// Each type needs a cell of its own, since a cell holds one TypeInfo. constinit guarantees that
// the cells are ready before any dynamic initialiser runs, so registration at start-up can already
// use them.
constinit kelvra_reflect::OnceCell<TypeInfo> disabled_type_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> internal_type_info_cell;
constinit kelvra_reflect::OnceCell<TypeInfo> default_query_filters_type_info_cell;

}  // namespace

namespace entity_disabling_reflection {

// These stand outside the unnamed namespace because the structs above name them through
// entity_disabling_reflection. Being constant-initialised, they can be read by start-up code in
// any order.
constinit const ReflectTable DISABLED_TABLE = kelvra_reflect::make_reflect_table<DisabledOps>();
constinit const ReflectTable INTERNAL_TABLE = kelvra_reflect::make_reflect_table<InternalOps>();
constinit const ReflectTable DEFAULT_QUERY_FILTERS_TABLE =
    kelvra_reflect::make_reflect_table<DefaultQueryFiltersOps>();

}  // namespace entity_disabling_reflection

}  // namespace kelvra_ecs::reflect

namespace kelvra_reflect {

using kelvra_ecs::DefaultQueryFilters;
using kelvra_ecs::Disabled;
using kelvra_ecs::Internal;

// ---- Disabled ----

const TypeInfo& Typed<Disabled>::type_info() {
  // The type information is kept in the cell, so callers share one object and may hold on to the
  // reference.
  return kelvra_reflect::declared_type_info<Disabled>(
      kelvra_ecs::reflect::disabled_type_info_cell);
}

// From any struct, whatever its fields.
std::optional<Disabled> FromReflect<Disabled>::from_reflect(PartialReflectRef value) {
  return kelvra_ecs::reflect::DisabledOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Disabled>::get_type_registration() {
  // Both markers get their records from the same helper, so a change to it affects Disabled and
  // Internal alike.
  return kelvra_ecs::reflect::default_component_registration<Disabled>();
}

// The marker has no field types to bring into the registry.
void GetTypeRegistration<Disabled>::register_type_dependencies(TypeRegistry&) {}

// ---- Internal ----

const TypeInfo& Typed<Internal>::type_info() {
  return kelvra_reflect::declared_type_info<Internal>(
      kelvra_ecs::reflect::internal_type_info_cell);
}

std::optional<Internal> FromReflect<Internal>::from_reflect(PartialReflectRef value) {
  return kelvra_ecs::reflect::InternalOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<Internal>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Internal>();
}

// Nothing to add here either, as with Disabled.
void GetTypeRegistration<Internal>::register_type_dependencies(TypeRegistry&) {}

// ---- DefaultQueryFilters ----

const TypeInfo& Typed<DefaultQueryFilters>::type_info() {
  return kelvra_reflect::declared_type_info<DefaultQueryFilters>(
      kelvra_ecs::reflect::default_query_filters_type_info_cell);
}

// From any struct whose "disabling" converts as a list of component ids.
std::optional<DefaultQueryFilters> FromReflect<DefaultQueryFilters>::from_reflect(PartialReflectRef value) {
  return kelvra_ecs::reflect::DefaultQueryFiltersOps::from_reflect(value);
}

// A resource, but without a resource record: pointer views and conversion.
TypeRegistration GetTypeRegistration<DefaultQueryFilters>::get_type_registration() {
  // Built by hand rather than with default_component_registration, which the two markers use. The
  // records inserted here are the whole addition to the basic registration.
  TypeRegistration registration = TypeRegistration::of<DefaultQueryFilters>();
  registration.insert(ReflectFromPtr::from_type<DefaultQueryFilters>());
  registration.insert(ReflectFromReflect::from_type<DefaultQueryFilters>());
  return registration;
}

// The list of component ids has no start-up registration of its own. Without this call the
// registry could hold DefaultQueryFilters but lack the type of its field.
void GetTypeRegistration<DefaultQueryFilters>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_ecs::reflect::ComponentIdList>();
}

}  // namespace kelvra_reflect
