#pragma once

// Reflection of the material binding ids, module "kelvra_pbr::material_bind_groups" (crate
// "kelvra_pbr"; short path and ident the type name):
//
// - `MaterialBindGroupIndex`: the tuple struct of one `u32`. Clone copies; equal only to a concrete
//   index of the same number; hashed (type id, then the number) with the reflection hasher, so equal
//   numbers hash equally.
// - `MaterialBindGroupSlot`: the tuple struct of one `u32`. Clone copies; equal only to a concrete
//   slot of the same number; no hash.
// - `MaterialBindingId`: the struct of `group` (an index) and `slot` (a slot). Clone copies;
//   equality is the generic field-by-field comparison; no hash.
// - Debug text is the reflected form under the full type path, e.g.
//   "kelvra_pbr::material_bind_groups::MaterialBindGroupSlot(3)".
// - All three declare their default (zeros), so a conversion keeps the default for a missing or
//   unconvertible field.
// - Registrations: the pointer views, the conversion and the default. The binding id registers the
//   index and the slot; each of those registers `u32`. All three have start-up nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_pbr/material_bind_groups.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_pbr::material_bind_groups {

KELVRA_REFLECT_TUPLE_STRUCT(MaterialBindGroupIndex,
                            KELVRA_NAMED_PATH("kelvra_pbr::material_bind_groups", "MaterialBindGroupIndex"),
                            Traits::Default | Traits::Clone | Traits::PartialEq,
                            field(&MaterialBindGroupIndex::value))
KELVRA_REFLECT_TUPLE_STRUCT(MaterialBindGroupSlot,
                            KELVRA_NAMED_PATH("kelvra_pbr::material_bind_groups", "MaterialBindGroupSlot"),
                            Traits::Default | Traits::Clone | Traits::PartialEq,
                            field(&MaterialBindGroupSlot::value))
KELVRA_REFLECT_STRUCT(MaterialBindingId,
                      KELVRA_NAMED_PATH("kelvra_pbr::material_bind_groups", "MaterialBindingId"),
                      Traits::Default | Traits::Clone, field("group", &MaterialBindingId::group),
                      field("slot", &MaterialBindingId::slot))

namespace binding_id_reflect {
extern const kelvra_reflect::ReflectTable MATERIAL_BIND_GROUP_INDEX_TABLE;
extern const kelvra_reflect::ReflectTable MATERIAL_BIND_GROUP_SLOT_TABLE;
extern const kelvra_reflect::ReflectTable MATERIAL_BINDING_ID_TABLE;
}  // namespace binding_id_reflect

}  // namespace kelvra_pbr::material_bind_groups

KELVRA_REFLECT_LINK(kelvra_pbr::material_bind_groups::MaterialBindGroupIndex,
                    kelvra_pbr::material_bind_groups::binding_id_reflect::MATERIAL_BIND_GROUP_INDEX_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::material_bind_groups::MaterialBindGroupSlot,
                    kelvra_pbr::material_bind_groups::binding_id_reflect::MATERIAL_BIND_GROUP_SLOT_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::material_bind_groups::MaterialBindingId,
                    kelvra_pbr::material_bind_groups::binding_id_reflect::MATERIAL_BINDING_ID_TABLE)
