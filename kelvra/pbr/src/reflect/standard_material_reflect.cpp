// The reflection of the standard material types: the material's struct operations with its own debug
// text and a conversion that keeps the default for undeclared variant names, the two enums, the
// forward-decal marker, and their registrations.

#include "kelvra_pbr/reflect/standard_material.hpp"

#include "kelvra_pbr/reflect/mesh_material.hpp"

#include <kelvra_asset/reflect/handle_registration.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

namespace kelvra_pbr::pbr_material::standard_material_reflect {

namespace {

using kelvra_reflect::EnumForm;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;

// Gives OwnStructOps the parts it can't derive for StandardMaterial: the table, the short name and
// the debug text. `debug` hands over to StandardMaterial::debug, which in turn walks the fields
// through StandardMaterialOps, so the two depend on each other. TABLE is a reference bound to an
// object defined further down, which works because only its address is needed here.
struct StandardMaterialOwn {
  static constexpr const ReflectTable& TABLE = STANDARD_MATERIAL_TABLE;
  static std::string_view debug_name() { return "StandardMaterial"; }
  static kelvra_reflect::FmtResult debug(const StandardMaterial& value, kelvra_reflect::Formatter& f) {
    return value.debug(f);
  }
};
using StandardMaterialOps = kelvra_reflect::OwnStructOps<StandardMaterial, StandardMaterialOwn>;

// UvChannelDesc::NAMES is a span over this array and owns nothing, so the array has to keep static
// storage.
constexpr std::array<std::string_view, 2> UV_CHANNEL_NAMES = {"Uv0", "Uv1"};

// The one description from which the operations, type info, conversion and registration of
// UvChannel are made, so a change here reaches them all together. Equality and debug text use the
// Own form while the hash uses the Reflected one.
struct UvChannelDesc {
  using Type = UvChannel;
  static constexpr std::span<const std::string_view> NAMES{UV_CHANNEL_NAMES};
  static constexpr const ReflectTable& TABLE = UV_CHANNEL_TABLE;
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = true;
};
using UvChannelOps = kelvra_reflect::UnitEnumOps<UvChannelDesc>;

// Filled on the first request for the type info. `constinit` makes the empty cell ready before any
// dynamic initialiser runs, so a request made during static start-up still finds a usable cell.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> standard_material_type_info_cell;

}  // namespace

// `constinit` refuses to compile if a table needs run-time code to be built. Static initialisers
// in other translation units can therefore refer to these tables without depending on the order of
// initialisation.
constinit const ReflectTable STANDARD_MATERIAL_TABLE = kelvra_reflect::make_reflect_table<StandardMaterialOps>();
constinit const ReflectTable UV_CHANNEL_TABLE = kelvra_reflect::make_reflect_table<UvChannelOps>();

// Passes the same cell on each call, so the info is described once and callers share one object.
// The conversion below also reads its field types from here.
const kelvra_reflect::TypeInfo& standard_material_type_info() {
  return kelvra_reflect::declared_type_info<StandardMaterial>(standard_material_type_info_cell);
}

// The default record, then each same-named source field that converts and names only declared
// variants; none for a source that is no struct.
std::optional<StandardMaterial> standard_material_from_reflect(PartialReflectRef value) {
  // Only the kind of the source is tested, not its type: a dynamic struct or another struct type
  // with matching field names is accepted as well.
  const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
  if (!source) return std::nullopt;
  // The dereference relies on StandardMaterial being declared as a struct; it concerns this type's
  // own info and not the source value.
  const kelvra_reflect::StructInfo& info = *standard_material_type_info().as_struct();
  // The index `i` selects both the name in NAMES and the declared type in `info`, so the two must
  // list the fields in the same order. The source is asked by name, so its own field order doesn't
  // matter and extra fields in it are never looked at. An empty answer leaves that field at its
  // default.
  return StandardMaterialOps::from_fields([&](kelvra_reflect::usize i) -> std::optional<PartialReflectRef> {
    // The check has to come before the conversion of the field, because converting an enum such as
    // UvChannel with an unknown variant name stops the program. A source whose channel field names
    // "Uv7" therefore keeps the default channel, and its other fields are still taken.
    return kelvra_reflect::checked_field(kelvra_reflect::TypePath<StandardMaterial>::type_path(),
                                         StandardMaterialOps::NAMES[i], info.field_at(i)->type_info(),
                                         source->field(StandardMaterialOps::NAMES[i]));
  });
}

void register_standard_material_asset_reflect(kelvra_app::App& app) {
  kelvra_asset::register_asset_reflect<StandardMaterial>(app);
}

}  // namespace kelvra_pbr::pbr_material::standard_material_reflect

namespace kelvra_pbr::pbr_material {

namespace {

// Spells the optional as reflected options are written: an empty one gives "None", Front gives
// "Some(Front)". Whatever is not Front prints as "Some(Back)", which relies on Face having just
// these two values. The views point at string literals and so never dangle.
constexpr std::string_view cull_mode_text(const std::optional<platform::gpu::Face>& cull_mode) {
  if (!cull_mode) return "None";
  return *cull_mode == platform::gpu::Face::Front ? "Some(Front)" : "Some(Back)";
}

}  // namespace

// Defined in this file because StandardMaterialOps sits in an unnamed namespace and can't be named
// from another one. Fields are printed in the order of Ops::NAMES, so the text follows the
// reflected declaration without a second list to maintain.
kelvra_reflect::FmtResult StandardMaterial::debug(kelvra_reflect::Formatter& f) const {
  using Ops = standard_material_reflect::StandardMaterialOps;
  kelvra_reflect::DebugStruct out = f.debug_struct("StandardMaterial");
  // `cull_mode` is not among the N reflected names; it is added when the loop passes
  // "double_sided". If that field were renamed, the comparison would never match and `cull_mode`
  // would silently drop out of the text.
  for (kelvra_reflect::usize i = 0; i < Ops::N; ++i) {
    // REFS[i] turns the material into a reflected view of field `i`, so the loop can print fields
    // of different types through one call.
    const kelvra_reflect::PartialReflectRef value = Ops::REFS[i](this);
    out.field_with(Ops::NAMES[i], [&](kelvra_reflect::Formatter& inner) { return value.debug(inner); });
    // The one field reflection leaves out is printed in its declared place.
    if (Ops::NAMES[i] == "double_sided") {
      out.field_with("cull_mode", [&](kelvra_reflect::Formatter& inner) {
        return inner.write_str(cull_mode_text(cull_mode));
      });
    }
  }
  return out.finish();
}

}  // namespace kelvra_pbr::pbr_material

namespace kelvra_pbr::parallax::parallax_reflect {

namespace {

using kelvra_reflect::EnumForm;

// Describes an enum whose variants may carry data, hence VariantEnumOps and a tuple of variants in
// place of the plain name list UvChannel uses. Its debug text takes the Reflected form, unlike
// that of UvChannel.
struct ParallaxMappingMethodDesc {
  using Type = ParallaxMappingMethod;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = PARALLAX_MAPPING_METHOD_TABLE;
  // Ties each reflected name to its C++ alternative. Relief reaches its payload through a member
  // pointer, so renaming the C++ member breaks the build, while changing the quoted name changes
  // what from_reflect accepts.
  static constexpr auto VARIANTS = std::tuple(
      kelvra_reflect::unit_variant<parallax_mapping_method::Occlusion>("Occlusion"),
      kelvra_reflect::struct_variant("Relief",
                                     kelvra_reflect::field("max_steps", &parallax_mapping_method::Relief::max_steps)));
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Reflected;
  static constexpr bool DEFAULT = true;
};

}  // namespace

using ParallaxMappingMethodOps = kelvra_reflect::VariantEnumOps<ParallaxMappingMethodDesc>;

constinit const kelvra_reflect::ReflectTable PARALLAX_MAPPING_METHOD_TABLE =
    kelvra_reflect::make_reflect_table<ParallaxMappingMethodOps>();

}  // namespace kelvra_pbr::parallax::parallax_reflect

namespace kelvra_pbr::decal::forward::forward_decal_reflect {

namespace {

// Uses the full type path as its debug name, where StandardMaterialOwn gives a short one, and
// supplies no debug function of its own.
struct ForwardDecalOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = FORWARD_DECAL_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<ForwardDecal>::type_path(); }
};

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> forward_decal_type_info_cell;

}  // namespace

using ForwardDecalOps = kelvra_reflect::OwnStructOps<ForwardDecal, ForwardDecalOwn>;

constinit const kelvra_reflect::ReflectTable FORWARD_DECAL_TABLE =
    kelvra_reflect::make_reflect_table<ForwardDecalOps>();

// Works like standard_material_type_info, with a cell of its own; a cell holds the info of one
// type and must not be shared between two.
const kelvra_reflect::TypeInfo& forward_decal_type_info() {
  return kelvra_reflect::declared_type_info<ForwardDecal>(forward_decal_type_info_cell);
}

}  // namespace kelvra_pbr::decal::forward::forward_decal_reflect

namespace kelvra_reflect {

using kelvra_pbr::decal::forward::ForwardDecal;
using kelvra_pbr::parallax::ParallaxMappingMethod;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::UvChannel;
namespace material_reflect = kelvra_pbr::pbr_material::standard_material_reflect;
namespace parallax_reflect = kelvra_pbr::parallax::parallax_reflect;
namespace decal_reflect = kelvra_pbr::decal::forward::forward_decal_reflect;

// ---- StandardMaterial ----

const TypeInfo& Typed<StandardMaterial>::type_info() { return material_reflect::standard_material_type_info(); }
// Goes to the tolerant conversion above and not to the generic one of the operations, so that one
// bad field costs only that field and not the whole material.
std::optional<StandardMaterial> FromReflect<StandardMaterial>::from_reflect(PartialReflectRef value) {
  return material_reflect::standard_material_from_reflect(value);
}
// Pointer views, conversion, default; the field types in first-appearance order.
TypeRegistration GetTypeRegistration<StandardMaterial>::get_type_registration() {
  return DeclaredRegistration<StandardMaterial>::get_type_registration();
}
void GetTypeRegistration<StandardMaterial>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<StandardMaterial>::register_type_dependencies(registry);
}

// ---- UvChannel ----

const TypeInfo& Typed<UvChannel>::type_info() {
  return unit_enum_type_info<material_reflect::UvChannelDesc>();
}
// None for a value that is no enum; an unknown variant name stops the program.
std::optional<UvChannel> FromReflect<UvChannel>::from_reflect(PartialReflectRef value) {
  return unit_enum_from_reflect<material_reflect::UvChannelDesc>(value);
}
TypeRegistration GetTypeRegistration<UvChannel>::get_type_registration() {
  return enum_registration<material_reflect::UvChannelDesc>();
}
// The variants carry no data, so there is no field type to register.
void GetTypeRegistration<UvChannel>::register_type_dependencies(TypeRegistry&) {}

// ---- ParallaxMappingMethod ----

const TypeInfo& Typed<ParallaxMappingMethod>::type_info() {
  return parallax_reflect::ParallaxMappingMethodOps::type_info();
}
// None for a value that is no enum or a `Relief` without a convertible "max_steps"; an unknown
// variant name stops the program.
std::optional<ParallaxMappingMethod> FromReflect<ParallaxMappingMethod>::from_reflect(PartialReflectRef value) {
  return parallax_reflect::ParallaxMappingMethodOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ParallaxMappingMethod>::get_type_registration() {
  return enum_registration<parallax_reflect::ParallaxMappingMethodDesc>();
}
// Covers the payload of Relief; Occlusion has none. A new variant field of another type needs its
// type added here, since this list is not derived from VARIANTS.
void GetTypeRegistration<ParallaxMappingMethod>::register_type_dependencies(TypeRegistry& registry) {
  registration_detail::register_distinct<u32>(registry);
}

// ---- ForwardDecal ----

const TypeInfo& Typed<ForwardDecal>::type_info() { return decal_reflect::forward_decal_type_info(); }
// The marker from any struct; none for another kind.
std::optional<ForwardDecal> FromReflect<ForwardDecal>::from_reflect(PartialReflectRef value) {
  return decal_reflect::ForwardDecalOps::from_reflect(value);
}
// Pointer views and conversion only.
TypeRegistration GetTypeRegistration<ForwardDecal>::get_type_registration() {
  // Assembled by hand, unlike the StandardMaterial registration, which goes through
  // DeclaredRegistration. No default is inserted, so a lookup of default data for this type in the
  // registry finds nothing from here.
  TypeRegistration registration = TypeRegistration::of<ForwardDecal>();
  registration.insert(ReflectFromPtr::from_type<ForwardDecal>());
  registration.insert(ReflectFromReflect::from_type<ForwardDecal>());
  return registration;
}
// The marker has no fields, so it brings no further types with it.
void GetTypeRegistration<ForwardDecal>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
