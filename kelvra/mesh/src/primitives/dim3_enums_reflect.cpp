// The reflection of the 3D mesh builders' unit enums, the anchors and the capsule's texture
// profile, through the unit-enum operations: the generic equality and hash, their own debug text
// and a conversion that gives none for an unknown variant name. (`SphereKind` is declared in the
// header and has the generic enum operations.)

#include "kelvra_mesh/primitives/dim3/reflect.hpp"

#include "builder_registration.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <array>
#include <span>
#include <string_view>

namespace kelvra_mesh::primitives::dim3_enums_reflect {

namespace kr = kelvra_reflect;

// A unit enum of three variants with its table and names.
template <class T, const kr::ReflectTable& T_TABLE, const std::array<std::string_view, 3>& T_NAMES>
struct UnitDesc {
  using Type = T;
  static constexpr std::span<const std::string_view> NAMES{T_NAMES};
  static constexpr const kr::ReflectTable& TABLE = T_TABLE;
  static constexpr kr::EnumForm HASH = kr::EnumForm::Reflected;
  static constexpr kr::EnumForm EQUALITY = kr::EnumForm::Reflected;
  static constexpr kr::EnumForm DEBUG = kr::EnumForm::Own;
  static constexpr bool DEFAULT = true;
};

constexpr std::array<std::string_view, 3> CYLINDER_ANCHOR_NAMES{"MidPoint", "Top", "Bottom"};
constexpr std::array<std::string_view, 3> CONE_ANCHOR_NAMES{"MidPoint", "Tip", "Base"};
constexpr std::array<std::string_view, 3> CAPSULE_UV_PROFILE_NAMES{"Aspect", "Uniform", "Fixed"};

using CylinderAnchorDesc =
    UnitDesc<dim3::CylinderAnchor, builder_tables::CylinderAnchor, CYLINDER_ANCHOR_NAMES>;
using ConeAnchorDesc = UnitDesc<dim3::ConeAnchor, builder_tables::ConeAnchor, CONE_ANCHOR_NAMES>;
using CapsuleUvProfileDesc =
    UnitDesc<dim3::CapsuleUvProfile, builder_tables::CapsuleUvProfile, CAPSULE_UV_PROFILE_NAMES>;

template <class Desc>
std::optional<typename Desc::Type> unit_from_reflect(kr::PartialReflectRef value) {
  std::optional<kr::EnumRef> source = kr::as_enum(value);
  if (!source) return std::nullopt;
  return kr::unit_enum_named<Desc>(source->variant_name());
}

}  // namespace kelvra_mesh::primitives::dim3_enums_reflect

namespace dim3_enums = kelvra_mesh::primitives::dim3_enums_reflect;

// The three unit enums alike.
#define KELVRA_MESH_DIM3_UNIT_ENUM(TYPE, NAME)                                                            \
  constinit const ::kelvra_reflect::ReflectTable kelvra_mesh::primitives::builder_tables::NAME =          \
      ::kelvra_reflect::make_reflect_table<::kelvra_reflect::UnitEnumOps<dim3_enums::NAME##Desc>>();      \
  const ::kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                            \
    return unit_enum_type_info<dim3_enums::NAME##Desc>();                                                 \
  }                                                                                                       \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {          \
    return dim3_enums::unit_from_reflect<dim3_enums::NAME##Desc>(value);                                  \
  }                                                                                                       \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return enum_registration<dim3_enums::NAME##Desc>();                                                   \
  }                                                                                                       \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry&) {}
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::CylinderAnchor, CylinderAnchor)
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::ConeAnchor, ConeAnchor)
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::CapsuleUvProfile, CapsuleUvProfile)
#undef KELVRA_MESH_DIM3_UNIT_ENUM
