// The reflection of the culling primitives: the generated struct operations with their own debug
// forms, the unit-enum operations of the cube-map layout, and registrations that carry the
// component type data.

#include "kelvra_camera/primitives/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelvra_camera::primitives::primitives_reflect {

namespace {

using kelvra_ecs::Entity;
using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;

// The vector is written by the reflection of its own type instead of a format spelled out here, so
// a change to how that vector prints shows up in this output as well.
FmtResult debug_half_space(const HalfSpace& h, Formatter& f) {
  return f.debug_struct("HalfSpace")
      .field_with("normal_d",
                  [&](Formatter& g) { return kelvra_reflect::as_partial_reflect(h.normal_d).debug(g); })
      .finish();
}

// Nests one list field inside the struct, with a whole HalfSpace struct per list entry. The
// entries follow array order, so their position tells which plane is which. The cube-map and
// cascade forms reach this function through debug_frusta, which keeps a frustum's text the same
// wherever it appears.
FmtResult debug_frustum(const Frustum& frustum, Formatter& f) {
  return f.debug_struct("Frustum")
      .field_with("half_spaces",
                  [&](Formatter& g) {
                    // The list belongs to the field, so it is opened on the formatter passed to
                    // the callback and finished before the callback returns. Its result becomes
                    // the result of writing the field.
                    auto list = g.debug_list();
                    for (const HalfSpace& h : frustum.half_spaces) {
                      list.entry_with([&](Formatter& e) { return debug_half_space(h, e); });
                    }
                    return list.finish();
                  })
      .finish();
}

// A template so that the frusta of a CubemapFrusta and the vectors inside a CascadesFrusta can
// share it. It needs nothing from the range but iteration over Frustum values, and an empty range
// runs no entry callback.
template <class Range>
FmtResult debug_frusta(const Range& frusta, Formatter& f) {
  auto list = f.debug_list();
  for (const Frustum& frustum : frusta) {
    list.entry_with([&](Formatter& e) { return debug_frustum(frustum, e); });
  }
  return list.finish();
}

// AABB_TABLE is defined further down from AabbOps, which is itself built on this struct. The cycle
// holds because binding the reference needs the table's address and not its contents. There is no
// debug function here because AabbOps uses OwnStructOps directly, without GeometryOps on top.
struct AabbOwn {
  static constexpr const ReflectTable& TABLE = AABB_TABLE;
  static std::string_view debug_name() { return "Aabb"; }
};
using AabbOps = kelvra_reflect::OwnStructOps<Aabb, AabbOwn>;

// The generated operations of a struct without reflected fields, with the debug form of its
// unreflected geometry.
template <class T, class Own>
struct GeometryOps : kelvra_reflect::OwnStructOps<T, Own> {
  // Being static, this is chosen by the type handed to make_reflect_table and not by virtual
  // dispatch, so the tables have to be built from GeometryOps and not from its base. The pointer
  // arrives untyped and the cast checks nothing: p must be non-null and point at a T.
  static FmtResult debug(const void* p, Formatter& f) { return Own::debug(*static_cast<const T*>(p), f); }
};

// Supplies the pieces that GeometryOps looks up by name. Its debug takes a typed value because
// GeometryOps::debug has already done the cast from the untyped pointer.
struct FrustumOwn {
  static constexpr const ReflectTable& TABLE = FRUSTUM_TABLE;
  static std::string_view debug_name() { return "Frustum"; }
  static FmtResult debug(const Frustum& value, Formatter& f) { return debug_frustum(value, f); }
};

struct CubemapFrustaOwn {
  static constexpr const ReflectTable& TABLE = CUBEMAP_FRUSTA_TABLE;
  static std::string_view debug_name() { return "CubemapFrusta"; }
  static FmtResult debug(const CubemapFrusta& value, Formatter& f) {
    return f.debug_struct("CubemapFrusta")
        .field_with("frusta", [&](Formatter& g) { return debug_frusta(value.frusta, g); })
        .finish();
  }
};

struct CascadesFrustaOwn {
  static constexpr const ReflectTable& TABLE = CASCADES_FRUSTA_TABLE;
  static std::string_view debug_name() { return "CascadesFrusta"; }
  static FmtResult debug(const CascadesFrusta& value, Formatter& f) {
    return f.debug_struct("CascadesFrusta")
        .field_with("frusta",
                    [&](Formatter& g) {
                      // Entries are written in the iteration order of value.frusta, with no
                      // sorting, so code that compares this text depends on the order of that
                      // container.
                      auto map = g.debug_map();
                      // Named copies: a lambda may not capture structured bindings on every compiler.
                      for (const auto& entry : value.frusta) {
                        const Entity view = entry.first;
                        const std::vector<Frustum>& frusta = entry.second;
                        // view is a local of this loop pass and both callbacks capture by
                        // reference, so this relies on entry_with running them before it returns.
                        // Keeping the callbacks for later would leave the key dangling.
                        map.entry_with(
                            [&](Formatter& k) { return kelvra_reflect::as_partial_reflect(view).debug(k); },
                            [&](Formatter& v) { return debug_frusta(frusta, v); });
                      }
                      return map.finish();
                    })
        .finish();
  }
};

using FrustumOps = GeometryOps<Frustum, FrustumOwn>;
using CubemapFrustaOps = GeometryOps<CubemapFrusta, CubemapFrustaOwn>;
using CascadesFrustaOps = GeometryOps<CascadesFrusta, CascadesFrustaOwn>;

// The descriptor below passes these on as a bare list with no enumerator values beside them, so
// position is what ties a name to a layout. Reordering or adding an enumerator has to be matched
// here.
constexpr std::array<std::string_view, 4> CUBEMAP_LAYOUT_NAMES{"CrossVertical", "CrossHorizontal",
                                                               "SequenceVertical", "SequenceHorizontal"};

// Compile-time description of the enum. The operations table, type information, conversion and
// registration all take it as their template argument, which keeps them in agreement on names and
// table.
struct CubemapLayoutDesc {
  using Type = CubemapLayout;
  // A span does not own its elements. It can be a constant here because the array it views has
  // static storage.
  static constexpr std::span<const std::string_view> NAMES{CUBEMAP_LAYOUT_NAMES};
  static constexpr const ReflectTable& TABLE = CUBEMAP_LAYOUT_TABLE;
  // Hash and equality name the same form. Keep them in step, since values that compare equal must
  // also hash equal.
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Own;
  static constexpr bool DEFAULT = false;
};

// constinit rules out a dynamic initialiser, so the cells are ready even if type information is
// requested while other static objects are still being constructed. The macro calls below give
// each of the four types its own cell.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> aabb_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> frustum_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cubemap_frusta_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cascades_frusta_type_info_cell;

}  // namespace

// These are constant-initialised too, so a reference to a table can be used during start-up
// without depending on the order of initialisation between translation units. If building a table
// stops being a constant expression, the build fails here instead of falling back to start-up
// code.
constinit const ReflectTable AABB_TABLE = kelvra_reflect::make_reflect_table<AabbOps>();
constinit const ReflectTable FRUSTUM_TABLE = kelvra_reflect::make_reflect_table<FrustumOps>();
constinit const ReflectTable CUBEMAP_FRUSTA_TABLE = kelvra_reflect::make_reflect_table<CubemapFrustaOps>();
constinit const ReflectTable CASCADES_FRUSTA_TABLE = kelvra_reflect::make_reflect_table<CascadesFrustaOps>();
constinit const ReflectTable CUBEMAP_LAYOUT_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<CubemapLayoutDesc>>();

const kelvra_reflect::TypeInfo& cubemap_layout_type_info() {
  return kelvra_reflect::unit_enum_type_info<CubemapLayoutDesc>();
}
std::optional<CubemapLayout> cubemap_layout_from_reflect(kelvra_reflect::PartialReflectRef value) {
  return kelvra_reflect::unit_enum_from_reflect<CubemapLayoutDesc>(value);
}
kelvra_reflect::TypeRegistration cubemap_layout_registration() {
  return kelvra_reflect::enum_registration<CubemapLayoutDesc>();
}

}  // namespace kelvra_camera::primitives::primitives_reflect

namespace kelvra_reflect {

namespace primitives_reflect = kelvra_camera::primitives::primitives_reflect;

// The four share their shape: the generated type information, conversion from any struct (the
// geometry types only ever yield their default), and the component registration.
#define KELVRA_CAMERA_PRIMITIVE_REFLECTION(TYPE, OPS, CELL)                                               \
  const TypeInfo& Typed<TYPE>::type_info() { return declared_type_info<TYPE>(primitives_reflect::CELL); } \
  std::optional<TYPE> FromReflect<TYPE>::from_reflect(PartialReflectRef value) {                          \
    return primitives_reflect::OPS::from_reflect(value);                                                  \
  }                                                                                                       \
  TypeRegistration GetTypeRegistration<TYPE>::get_type_registration() {                                   \
    return kelvra_ecs::reflect::default_component_registration<TYPE>();                                   \
  }                                                                                                       \
  void GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {                    \
    DeclaredRegistration<TYPE>::register_type_dependencies(registry);                                     \
  }

// The type is spelled in full because the expansion sits in kelvra_reflect, while the operations
// and the cell are bare names that the macro prefixes with the primitives_reflect alias. Those
// names live in an unnamed namespace, so the expansions have to stay in this translation unit. A
// type containing a comma at top level would be split into two macro arguments.
KELVRA_CAMERA_PRIMITIVE_REFLECTION(kelvra_camera::primitives::Aabb, AabbOps, aabb_type_info_cell)
KELVRA_CAMERA_PRIMITIVE_REFLECTION(kelvra_camera::primitives::Frustum, FrustumOps, frustum_type_info_cell)
KELVRA_CAMERA_PRIMITIVE_REFLECTION(kelvra_camera::primitives::CubemapFrusta, CubemapFrustaOps,
                                   cubemap_frusta_type_info_cell)
KELVRA_CAMERA_PRIMITIVE_REFLECTION(kelvra_camera::primitives::CascadesFrusta, CascadesFrustaOps,
                                   cascades_frusta_type_info_cell)

#undef KELVRA_CAMERA_PRIMITIVE_REFLECTION

}  // namespace kelvra_reflect
