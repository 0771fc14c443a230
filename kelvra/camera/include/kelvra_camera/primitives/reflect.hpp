#pragma once

// Reflection of the culling primitives, module path "kelvra_camera::primitives".
//
// - `Aabb` ("kelvra_camera::primitives::Aabb") is a struct of "center" and "half_extents" (`Vec3A`).
//   Equal by reflection only to a concrete `Aabb` with equal components; no hash; debug text
//   "Aabb { center: Vec3A(..), half_extents: Vec3A(..) }". `from_reflect` takes any struct, starting
//   from the zero box and taking each field that converts; other kinds give none. Registering it
//   registers `Vec3A`.
// - `Frustum`, `CubemapFrusta` and `CascadesFrusta` are structs without fields: their geometry is
//   computed by their owners and stays out of scenes. Any struct value builds the default, applies
//   without changing anything and compares equal to them (so do two values with different frusta);
//   other kinds give none, fail to apply with a kind mismatch and compare unequal. No hash. A clone
//   copies the whole value. Their debug text shows the geometry: "Frustum { half_spaces:
//   [HalfSpace { normal_d: Vec4(..) }, ..] }", "CubemapFrusta { frusta: [..] }" and
//   "CascadesFrusta { frusta: {entity: [..]} }".
// - Each of the four is registered with the pointer views, conversion, `ReflectComponent` and the
//   default, in that order.
// - `CubemapLayout` ("kelvra_camera::primitives::CubemapLayout") is an enum of the unit variants
//   "CrossVertical", "CrossHorizontal", "SequenceVertical", "SequenceHorizontal". Equal to any enum
//   value of the same unit variant name and hashed by the generic enum rule; debug text the variant
//   name. `try_apply` goes by the variant name (an unknown name is the unknown-variant error);
//   `from_reflect` of an unknown name stops the program. Registered with the pointer views and
//   conversion only.
//
// Each has a start-up registration node; no plugin registers them. The operations are compiled
// once, in the library; this header only names them.

#include "kelvra_camera/primitives/aabb.hpp"
#include "kelvra_camera/primitives/cascades_frusta.hpp"
#include "kelvra_camera/primitives/cubemap.hpp"
#include "kelvra_camera/primitives/frustum.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include <optional>

namespace kelvra_camera::primitives {

KELVRA_REFLECT_STRUCT(Aabb, KELVRA_NAMED_PATH("kelvra_camera::primitives", "Aabb"),
                      Traits::Default | Traits::PartialEq | Traits::Clone, field("center", &Aabb::center),
                      field("half_extents", &Aabb::half_extents))
KELVRA_REFLECT_STRUCT(Frustum, KELVRA_NAMED_PATH("kelvra_camera::primitives", "Frustum"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_STRUCT(CubemapFrusta, KELVRA_NAMED_PATH("kelvra_camera::primitives", "CubemapFrusta"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_STRUCT(CascadesFrusta, KELVRA_NAMED_PATH("kelvra_camera::primitives", "CascadesFrusta"),
                      Traits::Default | Traits::Clone)

namespace primitives_reflect {
extern const kelvra_reflect::ReflectTable AABB_TABLE;
extern const kelvra_reflect::ReflectTable FRUSTUM_TABLE;
extern const kelvra_reflect::ReflectTable CUBEMAP_FRUSTA_TABLE;
extern const kelvra_reflect::ReflectTable CASCADES_FRUSTA_TABLE;
extern const kelvra_reflect::ReflectTable CUBEMAP_LAYOUT_TABLE;

inline constexpr kelvra_reflect::NamedPath CUBEMAP_LAYOUT_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::primitives", "CubemapLayout");
const kelvra_reflect::TypeInfo& cubemap_layout_type_info();
std::optional<CubemapLayout> cubemap_layout_from_reflect(kelvra_reflect::PartialReflectRef value);
kelvra_reflect::TypeRegistration cubemap_layout_registration();
}  // namespace primitives_reflect

}  // namespace kelvra_camera::primitives

KELVRA_REFLECT_LINK(kelvra_camera::primitives::Aabb,
                    kelvra_camera::primitives::primitives_reflect::AABB_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::primitives::Frustum,
                    kelvra_camera::primitives::primitives_reflect::FRUSTUM_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::primitives::CubemapFrusta,
                    kelvra_camera::primitives::primitives_reflect::CUBEMAP_FRUSTA_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::primitives::CascadesFrusta,
                    kelvra_camera::primitives::primitives_reflect::CASCADES_FRUSTA_TABLE)

template <>
struct kelvra_reflect::TypePath<kelvra_camera::primitives::CubemapLayout>
    : NamedTypePath<kelvra_camera::primitives::primitives_reflect::CUBEMAP_LAYOUT_PATH> {};
template <>
struct kelvra_reflect::Typed<kelvra_camera::primitives::CubemapLayout> {
  static const TypeInfo& type_info() {
    return kelvra_camera::primitives::primitives_reflect::cubemap_layout_type_info();
  }
};
template <>
struct kelvra_reflect::ReflectTableOf<kelvra_camera::primitives::CubemapLayout> {
  static constexpr const ReflectTable* get() {
    return &kelvra_camera::primitives::primitives_reflect::CUBEMAP_LAYOUT_TABLE;
  }
};
template <>
struct kelvra_reflect::FromReflect<kelvra_camera::primitives::CubemapLayout> {
  static std::optional<kelvra_camera::primitives::CubemapLayout> from_reflect(PartialReflectRef value) {
    return kelvra_camera::primitives::primitives_reflect::cubemap_layout_from_reflect(value);
  }
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_camera::primitives::CubemapLayout> {
  static TypeRegistration get_type_registration() {
    return kelvra_camera::primitives::primitives_reflect::cubemap_layout_registration();
  }
  static void register_type_dependencies(TypeRegistry&) {}
};
