// The reflection of the 3D mesh builders' option enums: `SphereKind` through the variant-enum
// operations, the anchors and the capsule's texture profile through the unit-enum operations, all
// with the generic equality, hash and debug text and a conversion that gives none for an unknown
// variant name.

#include "kelvra_mesh/primitives/dim3/reflect.hpp"

#include "builder_registration.hpp"

#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>

#include <array>
#include <span>
#include <string_view>
#include <tuple>

namespace kelvra_mesh::primitives::dim3_enums_reflect {

namespace kr = kelvra_reflect;
using dim3::SphereKind;

struct SphereKindDesc {
  using Type = SphereKind;
  static constexpr const kr::ReflectTable& TABLE = dim3_tables::SphereKind;
  static constexpr auto VARIANTS = std::tuple(
      kr::struct_variant("Ico", kr::field("subdivisions", &SphereKind::Ico::subdivisions)),
      kr::struct_variant("Uv", kr::field("sectors", &SphereKind::Uv::sectors),
                         kr::field("stacks", &SphereKind::Uv::stacks)));
  static constexpr kr::EnumForm HASH = kr::EnumForm::Reflected;
  static constexpr kr::EnumForm EQUALITY = kr::EnumForm::Reflected;
  static constexpr kr::EnumForm DEBUG = kr::EnumForm::Reflected;
};
using SphereKindOps = kr::VariantEnumOps<SphereKindDesc>;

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

using CylinderAnchorDesc = UnitDesc<dim3::CylinderAnchor, dim3_tables::CylinderAnchor, CYLINDER_ANCHOR_NAMES>;
using ConeAnchorDesc = UnitDesc<dim3::ConeAnchor, dim3_tables::ConeAnchor, CONE_ANCHOR_NAMES>;
using CapsuleUvProfileDesc =
    UnitDesc<dim3::CapsuleUvProfile, dim3_tables::CapsuleUvProfile, CAPSULE_UV_PROFILE_NAMES>;

template <class Desc>
std::optional<typename Desc::Type> unit_from_reflect(kr::PartialReflectRef value) {
  std::optional<kr::EnumRef> source = kr::as_enum(value);
  if (!source) return std::nullopt;
  return kr::unit_enum_named<Desc>(source->variant_name());
}

}  // namespace kelvra_mesh::primitives::dim3_enums_reflect

namespace dim3_enums = kelvra_mesh::primitives::dim3_enums_reflect;

constinit const kelvra_reflect::ReflectTable kelvra_mesh::primitives::dim3_tables::SphereKind =
    kelvra_reflect::make_reflect_table<dim3_enums::SphereKindOps>();

const kelvra_reflect::TypeInfo& kelvra_reflect::Typed<kelvra_mesh::primitives::dim3::SphereKind>::type_info() {
  return dim3_enums::SphereKindOps::type_info();
}
std::optional<kelvra_mesh::primitives::dim3::SphereKind>
kelvra_reflect::FromReflect<kelvra_mesh::primitives::dim3::SphereKind>::from_reflect(PartialReflectRef value) {
  return kelvra_mesh::primitives::known_variant_from_reflect<kelvra_mesh::primitives::dim3::SphereKind>(
      value, [](std::string_view name) { return dim3_enums::SphereKindOps::variant_named(name).has_value(); },
      [](PartialReflectRef known) { return dim3_enums::SphereKindOps::from_reflect(known); });
}
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_mesh::primitives::dim3::SphereKind>::get_type_registration() {
  return kelvra_mesh::primitives::builder_registration<kelvra_mesh::primitives::dim3::SphereKind>();
}
void kelvra_reflect::GetTypeRegistration<kelvra_mesh::primitives::dim3::SphereKind>::register_type_dependencies(
    TypeRegistry& registry) {
  registry.register_type<u32>();
}

// The three unit enums alike.
#define KELVRA_MESH_DIM3_UNIT_ENUM(TYPE, NAME)                                                                 \
  constinit const ::kelvra_reflect::ReflectTable kelvra_mesh::primitives::dim3_tables::NAME =                 \
      ::kelvra_reflect::make_reflect_table<::kelvra_reflect::UnitEnumOps<dim3_enums::NAME##Desc>>();          \
  const ::kelvra_reflect::TypeInfo& kelvra_reflect::Typed<TYPE>::type_info() {                                 \
    return unit_enum_type_info<dim3_enums::NAME##Desc>();                                                      \
  }                                                                                                            \
  std::optional<TYPE> kelvra_reflect::FromReflect<TYPE>::from_reflect(PartialReflectRef value) {               \
    return dim3_enums::unit_from_reflect<dim3_enums::NAME##Desc>(value);                                       \
  }                                                                                                            \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() {     \
    return ::kelvra_mesh::primitives::builder_registration<TYPE>();                                            \
  }                                                                                                            \
  void kelvra_reflect::GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry&) {}
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::CylinderAnchor, CylinderAnchor)
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::ConeAnchor, ConeAnchor)
KELVRA_MESH_DIM3_UNIT_ENUM(kelvra_mesh::primitives::dim3::CapsuleUvProfile, CapsuleUvProfile)
#undef KELVRA_MESH_DIM3_UNIT_ENUM
