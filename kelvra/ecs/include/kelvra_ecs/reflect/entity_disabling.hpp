#pragma once

// Reflection of the entity-disabling types, all structs in the module
// "kelvra_ecs::entity_disabling":
//
// - `Disabled` and `Internal`, structs without fields. Their debug forms are
//   "Disabled" and "Internal". Any struct applies to them (changing nothing),
//   compares equal to them when it has no fields (the type is not compared, so
//   `Disabled` equals `Internal`) and converts into them. Their registrations
//   carry the component record and the default value.
// - `DefaultQueryFilters`, a struct of one field "disabling", the list of
//   component ids (reflect/tick.hpp). It is built only from a struct whose
//   "disabling" converts; its debug form is named by its full type path. Its
//   registration holds the pointer views and the conversion alone: no
//   component, resource or default record.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/reflect/tick.hpp"

#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_ecs {

KELVRA_REFLECT_STRUCT(Disabled, KELVRA_NAMED_PATH("kelvra_ecs::entity_disabling", "Disabled"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_STRUCT(Internal, KELVRA_NAMED_PATH("kelvra_ecs::entity_disabling", "Internal"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_STRUCT(DefaultQueryFilters,
                      KELVRA_NAMED_PATH("kelvra_ecs::entity_disabling", "DefaultQueryFilters"), Traits::None,
                      field("disabling", &DefaultQueryFilters::disabling_))

}  // namespace kelvra_ecs

// The Reflect tables, defined with the operations in the library.
namespace kelvra_ecs::reflect::entity_disabling_reflection {
extern const kelvra_reflect::ReflectTable DISABLED_TABLE;
extern const kelvra_reflect::ReflectTable INTERNAL_TABLE;
extern const kelvra_reflect::ReflectTable DEFAULT_QUERY_FILTERS_TABLE;
}  // namespace kelvra_ecs::reflect::entity_disabling_reflection

KELVRA_REFLECT_LINK(kelvra_ecs::Disabled, kelvra_ecs::reflect::entity_disabling_reflection::DISABLED_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::Internal, kelvra_ecs::reflect::entity_disabling_reflection::INTERNAL_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::DefaultQueryFilters,
                    kelvra_ecs::reflect::entity_disabling_reflection::DEFAULT_QUERY_FILTERS_TABLE)
