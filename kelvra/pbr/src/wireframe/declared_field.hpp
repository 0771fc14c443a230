#pragma once

// The field check of the wireframe types' conversions from reflected data.

#include "kelvra_pbr/reflect/mesh_material.hpp"

#include <kelvra_reflect/refs.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>

namespace kelvra_pbr::wireframe::wireframe_reflect_detail {

// `field` when it may go to the conversion of its declared type, none otherwise: a value that names
// an enum variant its type does not declare (a colour or handle variant, at any depth) would stop
// the program in that conversion, so it is treated as a field that does not convert.
inline std::optional<kelvra_reflect::PartialReflectRef> declared_field(
    const kelvra_reflect::TypeInfo& declared, std::optional<kelvra_reflect::PartialReflectRef> field) {
  if (!field || !mesh_material::mesh_material_reflect::names_declared_variants(declared, *field)) {
    return std::nullopt;
  }
  return field;
}

}  // namespace kelvra_pbr::wireframe::wireframe_reflect_detail
