/*
 * Checks how the 3D mesh builders and their enums behave through reflection: type information,
 * registry entries, conversion from dynamic values, patching in place, equality, hashing and debug
 * text. Small helpers build dynamic structs and enums by name, and a table of rows supplies the
 * expected paths, member names and type ids to the first two tests. The later tests feed those
 * dynamic values to conversion and to apply. Conversion falls back to a default for a record field
 * it cannot use, while apply reports an error and leaves the enum as it was. The tests share no
 * mutable state, so they can run in any order.
 */
#include "kelvra_mesh/primitives/dim3/reflect.hpp"
#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_math/reflect/primitives.hpp>

#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_mesh::primitives::dim3_builders_test {

namespace kr = kelvra_reflect;
using namespace kelvra_mesh::primitives::dim3;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::checks::debug_of;
using kr::checks::error_as;
using kr::DynamicEnum;
using kr::DynamicStruct;
using kr::PartialReflectRef;
using vecmath::Vec3;
using Range = platform::base::RangeInclusive<float>;

// The name is not checked against an enum here; a wrong one shows up when the value is converted
// or applied, which the tests use on purpose with names such as Cube.
DynamicEnum unit(std::string_view name) { return DynamicEnum(name, kr::DynamicVariant()); }
// The field is stored as a 32-bit value because conversion compares widths exactly; the same
// number held as u64 is refused further down.
DynamicEnum ico(std::uint32_t subdivisions) {
  DynamicStruct fields;
  fields.insert("subdivisions", subdivisions);
  return DynamicEnum("Ico", std::move(fields));
}
// An absent argument leaves its field out altogether instead of storing a placeholder, so uv(32,
// nullopt) carries sectors alone and can stand for an incomplete variant.
DynamicEnum uv(std::optional<std::uint32_t> sectors, std::optional<std::uint32_t> stacks) {
  DynamicStruct fields;
  if (sectors) fields.insert("sectors", *sectors);
  if (stacks) fields.insert("stacks", *stacks);
  return DynamicEnum("Uv", std::move(fields));
}
// Builds a struct with a single named field, the usual way here to change one thing and watch the
// remaining fields. Results can be nested, as with the vertices inside a triangle.
template <class T>
DynamicStruct one_field(std::string_view name, T value) {
  DynamicStruct out;
  // Dynamic lists and arrays go in already boxed, through insert_boxed; other values use the typed
  // insert. The choice is made at compile time, so the branch not taken is never instantiated for
  // T.
  if constexpr (std::is_same_v<T, kr::DynamicList> || std::is_same_v<T, kr::DynamicArray>) {
    out.insert_boxed(name, kr::partial_reflect_box(std::move(value)));
  } else {
    out.insert(name, std::move(value));
  }
  return out;
}
// An empty result means the value as a whole did not convert. The result owns its T, so callers
// may pass a view of a temporary, which lives until the end of the full expression.
template <class T>
std::optional<T> convert(PartialReflectRef value) {
  return kr::FromReflect<T>::from_reflect(value);
}

// One row per type: what reflection answers about it, and its default seen through the registry.
struct Row {
  std::string_view path;
  std::vector<std::string_view> names;  // fields of a record, variants of an enum
  // Compared with the id in the registration found by path, which ties the path string to the C++
  // type.
  kr::TypeId id;
  // A callable rather than a stored reference, so a test can ask twice and compare the two
  // addresses.
  std::function<const kr::TypeInfo&()> info;
};

// Names are compared as whole vectors, so their order within a row matters as much as their
// spelling. A new field or variant has to be added at its declared position.
std::vector<Row> rows() {
  // The type_identity argument lets T be deduced without constructing a T; the lambda then works
  // the same for records and enums.
  auto row = []<class T>(std::type_identity<T>, std::string_view path, std::vector<std::string_view> names) {
    // The explicit reference return type is needed: with plain deduction the lambda would return a
    // copy, and the address comparison would no longer concern the shared object.
    return Row{path, std::move(names), kr::type_id_of<T>(), [] -> const kr::TypeInfo& {
                 return kr::Typed<T>::type_info();
               }};
  };
  return {
      row(std::type_identity<PlaneMeshBuilder>{}, "kelvra_mesh::primitives::dim3::plane::PlaneMeshBuilder",
          {"plane", "subdivisions"}),
      row(std::type_identity<CuboidMeshBuilder>{}, "kelvra_mesh::primitives::dim3::cuboid::CuboidMeshBuilder",
          {"half_size"}),
      row(std::type_identity<SphereMeshBuilder>{}, "kelvra_mesh::primitives::dim3::sphere::SphereMeshBuilder",
          {"sphere", "kind"}),
      row(std::type_identity<SphereKind>{}, "kelvra_mesh::primitives::dim3::sphere::SphereKind", {"Ico", "Uv"}),
      row(std::type_identity<TetrahedronMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::tetrahedron::TetrahedronMeshBuilder", {"tetrahedron"}),
      row(std::type_identity<Triangle3dMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::triangle3d::Triangle3dMeshBuilder", {"triangle"}),
      row(std::type_identity<Segment3dMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::segment3d::Segment3dMeshBuilder", {"segment"}),
      row(std::type_identity<CylinderMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::cylinder::CylinderMeshBuilder",
          {"cylinder", "resolution", "segments", "caps", "anchor"}),
      row(std::type_identity<CylinderAnchor>{}, "kelvra_mesh::primitives::dim3::cylinder::CylinderAnchor",
          {"MidPoint", "Top", "Bottom"}),
      row(std::type_identity<ConeMeshBuilder>{}, "kelvra_mesh::primitives::dim3::cone::ConeMeshBuilder",
          {"cone", "resolution", "anchor"}),
      row(std::type_identity<ConeAnchor>{}, "kelvra_mesh::primitives::dim3::cone::ConeAnchor",
          {"MidPoint", "Tip", "Base"}),
      row(std::type_identity<ConicalFrustumMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::conical_frustum::ConicalFrustumMeshBuilder",
          {"frustum", "resolution", "segments"}),
      row(std::type_identity<Capsule3dMeshBuilder>{},
          "kelvra_mesh::primitives::dim3::capsule::Capsule3dMeshBuilder",
          {"capsule", "rings", "longitudes", "latitudes", "uv_profile"}),
      row(std::type_identity<CapsuleUvProfile>{}, "kelvra_mesh::primitives::dim3::capsule::CapsuleUvProfile",
          {"Aspect", "Uniform", "Fixed"}),
      row(std::type_identity<TorusMeshBuilder>{}, "kelvra_mesh::primitives::dim3::torus::TorusMeshBuilder",
          {"torus", "minor_resolution", "major_resolution", "angle_range"}),
  };
}

// Walks the table, telling records from enums by which of as_struct and as_enum answers, then
// spot-checks parts of paths and the types of single fields.
TEST(MeshBuilderDim3, PathsAndTypeInformationInDeclarationOrder) {
  for (const Row& row : rows()) {
    const kr::TypeInfo& info = row.info();
    EXPECT_EQ(info.type_path(), row.path);
    EXPECT_EQ(&info, &row.info()) << row.path;  // built once
    // Takes what follows the last separator, the 2 skipping the colons themselves: a path ending
    // in cone::ConeAnchor gives ConeAnchor.
    const std::string_view ident = row.path.substr(row.path.rfind("::") + 2);
    EXPECT_EQ(info.ty().short_path(), ident);
    if (const kr::StructInfo* record = info.as_struct()) {
      EXPECT_EQ(record->field_names(), row.names) << row.path;
    } else {
      const kr::EnumInfo* variants = info.as_enum();
      // An assertion that ends the test, since the next line dereferences the pointer. Reaching it
      // with null means the type is neither a struct nor an enum.
      ASSERT_NE(variants, nullptr) << row.path;
      EXPECT_EQ(variants->variant_names(), row.names) << row.path;
    }
  }
  // The module path is the full path without its last segment, and the crate name is the first
  // segment alone.
  EXPECT_EQ(*kr::TypePath<Triangle3dMeshBuilder>::module_path(), "kelvra_mesh::primitives::dim3::triangle3d");
  EXPECT_EQ(*kr::TypePath<Triangle3dMeshBuilder>::crate_name(), "kelvra_mesh");
  EXPECT_EQ(*kr::TypePath<ConeAnchor>::type_ident(), "ConeAnchor");
  const kr::StructInfo& torus = *kr::Typed<TorusMeshBuilder>::type_info().as_struct();
  // Field types are reported by their reflected paths, not their C++ spelling: index 1,
  // minor_resolution, is usize, and index 3, angle_range, is the inclusive range over f32.
  EXPECT_EQ(torus.field_at(0)->type_path(), "kelvra_math::primitives::dim3::Torus");
  EXPECT_EQ(torus.field_at(1)->type_path(), "usize");
  EXPECT_EQ(torus.field_at(3)->type_path(), "std::RangeInclusive<f32>");
  EXPECT_EQ(kr::Typed<CylinderMeshBuilder>::type_info().as_struct()->field_at(4)->type_path(),
            "kelvra_mesh::primitives::dim3::cylinder::CylinderAnchor");
  const kr::EnumInfo& kind = *kr::Typed<SphereKind>::type_info().as_enum();
  // Index 1 is Uv, the second declared variant; the null check comes first because the next line
  // reads through the pointer.
  ASSERT_NE(kind.variant_at(1), nullptr);
  EXPECT_EQ(kind.variant_at(1)->as_struct()->field_names(), (std::vector<std::string_view>{"sectors", "stacks"}));
}

// Looks each row up by path after the bulk registration, then compares defaults built through the
// registry with literal values, and finally counts what single registrations pull in.
TEST(MeshBuilderDim3, StartUpRegistrationHoldsEveryTypeWithItsDefault) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  for (const Row& row : rows()) {
    const kr::TypeRegistration* registration = registry.get_with_type_path(row.path);
    ASSERT_NE(registration, nullptr) << row.path;
    EXPECT_EQ(registration->type_id(), row.id) << row.path;
    // The three entries are the pointer view, the conversion and the default checked below. Giving
    // a type another piece of type data changes this count, even if it is not a serialization
    // entry.
    EXPECT_EQ(registration->len(), 3U) << row.path;
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>()) << row.path;
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>()) << row.path;
    EXPECT_TRUE(registration->contains<kr::ReflectDefault>()) << row.path;
    EXPECT_FALSE(registration->contains<kr::ReflectSerialize>()) << row.path;
    EXPECT_FALSE(registration->contains<kr::ReflectDeserialize>()) << row.path;
  }
  // Builds a default through the type-erased registry data and copies it out as a T. The copy
  // matters because the created box is a temporary that dies with the return statement. T must be
  // registered and have default data, as the pointers are dereferenced unchecked.
  const auto made = [&]<class T>(std::type_identity<T>) {
    return *registry.get<T>()->template data<kr::ReflectDefault>()->create_default().as_ref().template downcast_ref<T>();
  };
  const CylinderMeshBuilder cylinder = made(std::type_identity<CylinderMeshBuilder>{});
  EXPECT_EQ(cylinder.cylinder.radius, 0.5F);
  EXPECT_EQ(cylinder.cylinder.half_height, 0.5F);
  EXPECT_EQ(cylinder.resolution, 32U);
  EXPECT_EQ(cylinder.segments, 1U);
  EXPECT_TRUE(cylinder.caps);
  EXPECT_EQ(cylinder.anchor, CylinderAnchor::MidPoint);
  const Capsule3dMeshBuilder capsule = made(std::type_identity<Capsule3dMeshBuilder>{});
  EXPECT_EQ(capsule.rings, 0U);
  EXPECT_EQ(capsule.longitudes, 32U);
  EXPECT_EQ(capsule.latitudes, 16U);
  EXPECT_EQ(capsule.uv_profile, CapsuleUvProfile::Aspect);
  const SphereMeshBuilder sphere = made(std::type_identity<SphereMeshBuilder>{});
  EXPECT_EQ(sphere.sphere.radius, 0.5F);
  // The default kind is Ico with 5 subdivisions; later tests rely on it when they compare against
  // a plain SphereKind().
  EXPECT_EQ(sphere.kind, SphereKind(SphereKind::Ico{5}));
  const TorusMeshBuilder torus = made(std::type_identity<TorusMeshBuilder>{});
  EXPECT_EQ(torus.minor_resolution, 24U);
  EXPECT_EQ(torus.major_resolution, 32U);
  EXPECT_EQ(torus.angle_range, (Range{0.0F, 6.2831855F}));
  EXPECT_EQ(torus.torus.minor_radius, 0.25F);
  const ConeMeshBuilder cone = made(std::type_identity<ConeMeshBuilder>{});
  EXPECT_EQ(cone.cone.height, 1.0F);
  EXPECT_EQ(made(std::type_identity<ConicalFrustumMeshBuilder>{}).frustum.radius_top, 0.25F);
  EXPECT_EQ(made(std::type_identity<Segment3dMeshBuilder>{}).segment.vertices[0], Vec3(-0.5F, 0.0F, 0.0F));
  EXPECT_EQ(made(std::type_identity<Triangle3dMeshBuilder>{}).triangle.vertices[0], Vec3(0.0F, 0.5F, 0.0F));
  EXPECT_EQ(made(std::type_identity<TetrahedronMeshBuilder>{}).tetrahedron.vertices[3], Vec3(0.5F, -0.5F, -0.5F));
  EXPECT_EQ(made(std::type_identity<PlaneMeshBuilder>{}).subdivisions, 0U);

  // Each registration brings its field types; a second registration changes nothing.
  kr::TypeRegistry torus_alone = kr::TypeRegistry::empty();
  // Five entries result: the builder, Torus, usize, the range and f32. The two resolution fields
  // share usize, which is counted once.
  torus_alone.register_type<TorusMeshBuilder>();
  EXPECT_TRUE(torus_alone.contains<kelvra_math::primitives::dim3::Torus>());
  EXPECT_TRUE(torus_alone.contains<kr::usize>());
  EXPECT_TRUE(torus_alone.contains<Range>());
  EXPECT_TRUE(torus_alone.contains<kr::f32>());
  EXPECT_EQ(torus_alone.len(), 5U);
  EXPECT_EQ(torus_alone.get<Range>()->len(), 2U);  // pointer views and conversion
  torus_alone.register_type<TorusMeshBuilder>();
  EXPECT_EQ(torus_alone.len(), 5U);
  kr::TypeRegistry cylinder_alone = kr::TypeRegistry::empty();
  // Here f32 is not the type of a direct field; it arrives through Cylinder, so registration
  // follows field types to their own fields.
  cylinder_alone.register_type<CylinderMeshBuilder>();
  EXPECT_EQ(cylinder_alone.len(), 6U);  // itself, Cylinder, u32, bool, CylinderAnchor and f32
  kr::TypeRegistry sphere_alone = kr::TypeRegistry::empty();
  sphere_alone.register_type<SphereMeshBuilder>();
  EXPECT_TRUE(sphere_alone.contains<SphereKind>());
  EXPECT_TRUE(sphere_alone.contains<kr::u32>());
  EXPECT_EQ(sphere_alone.len(), 5U);  // itself, Sphere, SphereKind, f32 and u32
  // The bulk registration is repeated on a full registry, and the unchanged length shows that no
  // type is added twice.
  const kr::usize before = registry.len();
  registry.register_derived_types();
  EXPECT_EQ(registry.len(), before);
}

// Converting to a record is lenient and to an enum strict. A struct source yields a record even
// when its fields are missing or unusable, while an enum needs a known variant name and all the
// fields of that variant.
TEST(MeshBuilderDim3, FromReflectKeepsDefaultsForWhatIsMissingOrDoesNotConvert) {
  const DynamicStruct empty;
  // An empty struct still gives a value, here with the default resolution of 32, because the
  // source has the right kind.
  EXPECT_EQ(convert<CylinderMeshBuilder>(empty.as_partial())->resolution, 32U);
  EXPECT_EQ(convert<TorusMeshBuilder>(empty.as_partial())->angle_range.end, 6.2831855F);

  // Only resolution is taken from the source; caps and segments show that the untouched fields
  // hold their defaults.
  const std::optional<CylinderMeshBuilder> resolution =
      convert<CylinderMeshBuilder>(one_field("resolution", std::uint32_t{64}).as_partial());
  EXPECT_EQ(resolution->resolution, 64U);
  EXPECT_TRUE(resolution->caps);
  EXPECT_EQ(resolution->segments, 1U);
  // No numeric conversion between widths, nor into a flag.
  EXPECT_EQ(convert<CylinderMeshBuilder>(one_field("resolution", kr::u64{64}).as_partial())->resolution, 32U);
  // A zero is not read as false: the u32 does not convert to bool, so caps keeps its default of
  // true.
  EXPECT_TRUE(convert<CylinderMeshBuilder>(one_field("caps", std::uint32_t{0}).as_partial())->caps);
  // The torus counts in usize, so a u32 of 3 is dropped and 24 stays, whereas the usize 3 in the
  // next check is taken.
  EXPECT_EQ(convert<TorusMeshBuilder>(one_field("minor_resolution", std::uint32_t{3}).as_partial())
                ->minor_resolution,
            24U);
  EXPECT_EQ(convert<TorusMeshBuilder>(one_field("minor_resolution", kr::usize{3}).as_partial())->minor_resolution,
            3U);
  // The range converts only from itself.
  EXPECT_EQ(convert<TorusMeshBuilder>(one_field("angle_range", Range{1.0F, 2.0F, true}).as_partial())->angle_range,
            (Range{1.0F, 2.0F, true}));
  // The half-open range is a different type, even with the same bounds, so the default angle range
  // remains.
  EXPECT_EQ(convert<TorusMeshBuilder>(one_field("angle_range", platform::base::Range<float>{1.0F, 2.0F}).as_partial())
                ->angle_range,
            (Range{0.0F, 6.2831855F}));

  // The enum field: by variant name, every field of the variant needed; otherwise the default stays.
  EXPECT_EQ(convert<SphereMeshBuilder>(one_field("kind", uv(32, 18)).as_partial())->kind,
            SphereKind(SphereKind::Uv{32, 18}));
  // The sectors value of 32 is not kept on its own: without stacks the whole enum fails to
  // convert, and kind returns to Ico with 5 subdivisions.
  EXPECT_EQ(convert<SphereMeshBuilder>(one_field("kind", uv(32, std::nullopt)).as_partial())->kind, SphereKind());
  // Converted directly there is no enclosing record to supply a default, so the same incomplete
  // variant gives an empty result.
  EXPECT_FALSE(convert<SphereKind>(uv(32, std::nullopt).as_partial()));
  // The field name is right but the width is wrong, which fails the enum just as a missing field
  // does.
  DynamicStruct wide;
  wide.insert("subdivisions", kr::u64{3});
  EXPECT_FALSE(convert<SphereKind>(DynamicEnum("Ico", std::move(wide)).as_partial()));
  // A name the enum lacks gives none, and the record keeps its default.
  EXPECT_FALSE(convert<SphereKind>(unit("Cube").as_partial()));
  // Top is a variant of CylinderAnchor, but names are looked up in the target enum, and ConeAnchor
  // has Tip and Base instead.
  EXPECT_FALSE(convert<ConeAnchor>(unit("Top").as_partial()));
  EXPECT_EQ(convert<ConeMeshBuilder>(one_field("anchor", unit("Top")).as_partial())->anchor, ConeAnchor::MidPoint);
  EXPECT_EQ(convert<ConeMeshBuilder>(one_field("anchor", unit("Tip")).as_partial())->anchor, ConeAnchor::Tip);
  // A unit variant is taken by name whatever the source's variant kind.
  EXPECT_EQ(convert<CapsuleUvProfile>(ico(1).as_partial()), std::nullopt);
  EXPECT_EQ(convert<CapsuleUvProfile>(DynamicEnum("Fixed", one_field("x", 1.0F)).as_partial()),
            CapsuleUvProfile::Fixed);

  // Wrong kinds give none.
  EXPECT_FALSE(convert<CylinderMeshBuilder>(unit("MidPoint").as_partial()));
  // An empty struct is enough for a record but not for an enum, since it names no variant.
  EXPECT_FALSE(convert<CylinderAnchor>(empty.as_partial()));
  EXPECT_FALSE(convert<Triangle3dMeshBuilder>(as_partial_reflect(1.0F)));

  // Through the registry's conversion as well.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // Registering the sphere builder also registers SphereKind, which is what the lookup in the next
  // line depends on.
  registry.register_type<SphereMeshBuilder>();
  EXPECT_FALSE(registry.get<SphereKind>()->data<kr::ReflectFromReflect>()->from_reflect(unit("Cube").as_partial()));
}

// Follows values through successful and failed patches, checking after a failure that the target
// still holds what it held before.
TEST(MeshBuilderDim3, ApplySwitchesVariantsOnlyWhenEveryFieldConverts) {
  SphereKind kind;
  // The target starts as Ico, so this is a switch of variant and needs both sectors and stacks in
  // the source.
  ASSERT_TRUE(as_partial_reflect_mut(kind).try_apply(uv(8, 4).as_partial()));
  EXPECT_EQ(kind, SphereKind(SphereKind::Uv{8, 4}));
  // The target is already Uv, so a partial source is enough: stacks becomes 9 and sectors stays 8.
  ASSERT_TRUE(as_partial_reflect_mut(kind).try_apply(uv(std::nullopt, 9).as_partial()));  // same variant: in place
  EXPECT_EQ(kind, SphereKind(SphereKind::Uv{8, 9}));

  SphereKind ico5;
  // The same kind of partial source fails when the target is Ico, because a new Uv has no old
  // value to take stacks from. The failure leaves Ico in place.
  const kr::ApplyResult missing = as_partial_reflect_mut(ico5).try_apply(uv(8, std::nullopt).as_partial());
  const auto missing_field = error_as<kr::ApplyError::MissingEnumField>(missing);
  EXPECT_EQ(missing_field.variant_name, "Uv");
  EXPECT_EQ(missing_field.field_name, "stacks");
  EXPECT_EQ(missing.error().message(), "enum variant `Uv` doesn't have a field named `stacks`");
  EXPECT_EQ(ico5, SphereKind());

  // An unknown name is a different error from a missing field, and it carries the full path of the
  // target enum.
  const kr::ApplyResult cube = as_partial_reflect_mut(ico5).try_apply(unit("Cube").as_partial());
  EXPECT_EQ(error_as<kr::ApplyError::UnknownVariant>(cube).enum_name,
            "kelvra_mesh::primitives::dim3::sphere::SphereKind");
  EXPECT_EQ(ico5, SphereKind());

  ConeAnchor anchor = ConeAnchor::MidPoint;
  ASSERT_TRUE(as_partial_reflect_mut(anchor).try_apply(unit("Tip").as_partial()));
  EXPECT_EQ(anchor, ConeAnchor::Tip);
  const kr::ApplyResult top = as_partial_reflect_mut(anchor).try_apply(unit("Top").as_partial());
  EXPECT_EQ(top.error().message(),
            "variant with name `Top` does not exist on enum `kelvra_mesh::primitives::dim3::cone::ConeAnchor`");
  // Still the value set by the earlier successful patch, not the MidPoint it was declared with.
  EXPECT_EQ(anchor, ConeAnchor::Tip);
  CapsuleUvProfile profile = CapsuleUvProfile::Aspect;
  EXPECT_EQ(as_partial_reflect_mut(profile).try_apply(DynamicStruct().as_partial()).error().message(),
            "attempted to apply `struct` to `enum`");

  // A record applies its fields by name, each by its own rule; the first error is returned.
  ConeMeshBuilder cone;
  DynamicStruct patch;
  patch.insert("resolution", std::uint32_t{7});
  patch.insert("anchor", unit("Base"));
  // The cone has no field of this name; the patch still succeeds, so unmatched source fields are
  // ignored.
  patch.insert("unknown", 1.0F);
  ASSERT_TRUE(as_partial_reflect_mut(cone).try_apply(patch.as_partial()));
  EXPECT_EQ(cone.resolution, 7U);
  EXPECT_EQ(cone.anchor, ConeAnchor::Base);

  Triangle3dMeshBuilder triangle;
  // The kinds are those of the nested field, a list offered to a struct, not of the outer values,
  // which are both structs.
  const auto wrong = error_as<kr::ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(triangle).try_apply(one_field("triangle", kr::DynamicList()).as_partial()));
  EXPECT_EQ(wrong.from_kind, kr::ReflectKind::List);
  EXPECT_EQ(wrong.to_kind, kr::ReflectKind::Struct);
  // Two points for a field that holds three. Array lengths must match exactly, and the values
  // differ from the default so that a partial write would show in the comparison below.
  std::vector<kr::PartialReflectBox> two;
  two.push_back(kr::partial_reflect_box(Vec3(1.0F, 1.0F, 1.0F)));
  two.push_back(kr::partial_reflect_box(Vec3(2.0F, 2.0F, 2.0F)));
  const kr::ApplyResult short_array = as_partial_reflect_mut(triangle).try_apply(
      one_field("triangle", one_field("vertices", kr::DynamicArray(std::move(two)))).as_partial());
  EXPECT_EQ(short_array.error().message(), "attempted to apply type with 2 size to a type with 3 size");
  EXPECT_EQ(triangle.triangle, kelvra_math::primitives::dim3::Triangle3d{});

  // `apply` stops with the error's debug form.
  try {
    // Unlike try_apply, apply returns no result to inspect and reports failure by a panic, which
    // arrives here as an exception.
    as_partial_reflect_mut(anchor).apply(unit("Top").as_partial());
    ADD_FAILURE() << "apply did not stop";
  } catch (const platform::base::Panic& panic) {
    // The prefix is 27 characters long, counting the trailing space; the debug text after it is
    // not compared.
    EXPECT_EQ(std::string_view(panic.what()).substr(0, 27), "unexpected failure result: ");
  }
}

// Reflected equality has three outcomes: true, false and no answer. Comparing the optional with a
// plain bool therefore also fails when there is no answer.
TEST(MeshBuilderDim3, EqualityHashAndDebugText) {
  // The generic enum equality compares variant names, whatever the enum type.
  const ConeAnchor cone_mid = ConeAnchor::MidPoint;
  const CylinderAnchor cylinder_mid = CylinderAnchor::MidPoint;
  EXPECT_EQ(as_partial_reflect(cone_mid).reflect_partial_eq(as_partial_reflect(cylinder_mid)), true);
  EXPECT_EQ(as_partial_reflect(ConeAnchor::Tip).reflect_partial_eq(as_partial_reflect(ConeAnchor::Base)), false);
  // A dynamic enum equals a concrete one when the variant name and the fields agree: Ico with 5
  // matches the default, while Uv in the next check differs by name.
  EXPECT_EQ(as_partial_reflect(SphereKind()).reflect_partial_eq(ico(5).as_partial()), true);
  EXPECT_EQ(as_partial_reflect(SphereKind()).reflect_partial_eq(uv(5, 5).as_partial()), false);
  EXPECT_EQ(as_partial_reflect(SphereKind()).reflect_hash(), as_partial_reflect(SphereKind()).reflect_hash());
  // Needed beside the comparison above, because two empty hashes would also compare equal.
  EXPECT_TRUE(as_partial_reflect(SphereKind()).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(ConeAnchor::Tip).reflect_hash(), as_partial_reflect(ConeAnchor::Tip).reflect_hash());

  // Records equal their clones, and differ from structs of another field count or field name.
  const auto self_equal = [](auto value) {
    auto clone = as_partial_reflect(value).reflect_clone();
    EXPECT_TRUE(clone);
    EXPECT_FALSE(as_partial_reflect(value).reflect_hash());
    return as_partial_reflect(value).reflect_partial_eq(clone->as_ref().as_partial());
  };
  EXPECT_EQ(self_equal(PlaneMeshBuilder{}), true);
  EXPECT_EQ(self_equal(SphereMeshBuilder{}), true);
  EXPECT_EQ(self_equal(TetrahedronMeshBuilder{}), true);
  EXPECT_EQ(self_equal(Triangle3dMeshBuilder{}), true);
  EXPECT_EQ(self_equal(Segment3dMeshBuilder{}), true);
  EXPECT_EQ(self_equal(CylinderMeshBuilder{}), true);
  EXPECT_EQ(self_equal(ConeMeshBuilder{}), true);
  EXPECT_EQ(self_equal(ConicalFrustumMeshBuilder{}), true);
  EXPECT_EQ(self_equal(Capsule3dMeshBuilder{}), true);
  EXPECT_EQ(self_equal(TorusMeshBuilder{}), std::nullopt);  // the range has no reflected equality
  // The sphere field matches but kind is absent, so one field is compared with two and the answer
  // is false.
  EXPECT_EQ(as_partial_reflect(SphereMeshBuilder{})
                .reflect_partial_eq(one_field("sphere", kelvra_math::primitives::dim3::Sphere{}).as_partial()),
            false);
  // The opposite case: the shared field is equal, and the surplus one in the source makes the two
  // unequal.
  DynamicStruct extra = one_field("triangle", kelvra_math::primitives::dim3::Triangle3d{});
  extra.insert("extra", 1.0F);
  EXPECT_EQ(as_partial_reflect(Triangle3dMeshBuilder{}).reflect_partial_eq(extra.as_partial()), false);
  // Both field names and values match the default builder, so a dynamic struct can equal a
  // concrete record. Adding a third field afterwards breaks the equality.
  DynamicStruct plane = one_field("plane", kelvra_math::primitives::dim3::Plane3d{});
  plane.insert("subdivisions", std::uint32_t{0});
  EXPECT_EQ(as_partial_reflect(PlaneMeshBuilder{}).reflect_partial_eq(plane.as_partial()), true);
  plane.insert("third", std::uint32_t{0});
  EXPECT_EQ(as_partial_reflect(PlaneMeshBuilder{}).reflect_partial_eq(plane.as_partial()), false);
  // Same type and field count, with a single differing enum value, which is enough to make the
  // records unequal.
  ConeMeshBuilder other_cone;
  other_cone.anchor = ConeAnchor::Tip;
  EXPECT_EQ(as_partial_reflect(ConeMeshBuilder{}).reflect_partial_eq(as_partial_reflect(other_cone)), false);

  EXPECT_EQ(debug_of(as_partial_reflect(SphereKind())), "Ico { subdivisions: 5 }");
  EXPECT_EQ(debug_of(as_partial_reflect(CapsuleUvProfile::Uniform)), "Uniform");
  EXPECT_EQ(debug_of(as_partial_reflect(SphereMeshBuilder{})),
            "SphereMeshBuilder { sphere: Sphere { radius: 0.5 }, kind: Ico { subdivisions: 5 } }");
  EXPECT_EQ(debug_of(as_partial_reflect(TorusMeshBuilder{})),
            "TorusMeshBuilder { torus: Torus { minor_radius: 0.25, major_radius: 0.75 }, minor_resolution: 24, "
            "major_resolution: 32, angle_range: 0.0..=6.2831855 }");
  EXPECT_EQ(debug_of(as_partial_reflect(ConeMeshBuilder{})),
            "ConeMeshBuilder { cone: Cone { radius: 0.5, height: 1.0 }, resolution: 32, anchor: MidPoint }");
  // Compares the first 19 characters, up to the space after the brace, and leaves the field text
  // open.
  EXPECT_EQ(debug_of(as_partial_reflect(PlaneMeshBuilder{})).substr(0, 19), "PlaneMeshBuilder { ");
  // Printed on its own, the range shows its type path; within the torus record above, its bounds
  // appear instead.
  EXPECT_EQ(debug_of(as_partial_reflect(Range{})), "Reflect(std::RangeInclusive<f32>)");

  // Taken out of an owned value only when it is exactly the type; `set` likewise.
  EXPECT_TRUE(kr::take<SphereKind>(kr::reflect_box(SphereKind(SphereKind::Uv{1, 2}))));
  // Both types are anchor enums, but taking a value out goes by exact type, not by variant name as
  // equality does.
  EXPECT_FALSE(kr::take<ConeAnchor>(kr::reflect_box(CylinderAnchor::Top)));
  TorusMeshBuilder torus;
  TorusMeshBuilder wide_torus;
  wide_torus.major_resolution = 99;
  // Replaces the whole value, so a change to one field of the source is enough to see that the
  // assignment happened.
  EXPECT_TRUE(kr::as_reflect_mut(torus).set(kr::reflect_box(wide_torus)));
  EXPECT_EQ(torus.major_resolution, 99U);
  EXPECT_FALSE(kr::as_reflect_mut(torus).set(kr::reflect_box(ConeMeshBuilder{})));
  // Checked at compile time: the names in the outer namespace are the same types, not wrappers.
  // The local variable called plane does not interfere, since lookup before a double colon ignores
  // variables.
  static_assert(std::is_same_v<plane::PlaneMeshBuilder, kelvra_mesh::PlaneMeshBuilder>);
  static_assert(std::is_same_v<cuboid::CuboidMeshBuilder, kelvra_mesh::CuboidMeshBuilder>);

  // The variant path is the type path of the enum followed by the name of its current variant, so
  // SphereKind() ends in SphereKind::Ico.
  const auto enum_path = [](auto value) {
    return kr::as_enum(as_partial_reflect(value))->variant_path();
  };
  EXPECT_EQ(enum_path(SphereKind()), "kelvra_mesh::primitives::dim3::sphere::SphereKind::Ico");
  EXPECT_EQ(enum_path(CylinderAnchor::Bottom), "kelvra_mesh::primitives::dim3::cylinder::CylinderAnchor::Bottom");
  EXPECT_EQ(enum_path(ConeAnchor::Tip), "kelvra_mesh::primitives::dim3::cone::ConeAnchor::Tip");
}

}  // namespace kelvra_mesh::primitives::dim3_builders_test
