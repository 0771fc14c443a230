/*
 * Checks the reflection of the 2D mesh builders, their UV mode enum and the 3D polyline builder.
 * `rows` gathers type information, paths and the start-up registration of each type in a table,
 * and the first tests walk it. The later tests build dynamic values with the small helpers and
 * push them through conversion, apply, equality and cloning. Two rules separate these operations:
 * conversion replaces an unusable field with the default where the type has one, while apply
 * reports an error and keeps what it had already written. The convex polygon has no default, and
 * so is the exception in several tests.
 */
#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_mesh::primitives::dim2::dim2_builders_test {

namespace kr = kelvra_reflect;
using kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder;
using kr::as_partial_reflect;
using kr::as_partial_reflect_mut;
using kr::DynamicEnum;
using kr::DynamicList;
using kr::DynamicStruct;
using kr::PartialReflectRef;
using kr::ReflectKind;
using kr::checks::debug_of;
using kr::checks::error_as;
using vecmath::Vec2;
using vecmath::Vec3;

// The caller's value type selects the branch: dynamic lists and arrays are boxed first and go in
// through `insert_boxed`, other values through `insert`. As the result is itself a
// `DynamicStruct`, calls nest to describe a path such as polyline, then vertices.
template <class T>
DynamicStruct one_field(std::string_view name, T value) {
  DynamicStruct out;
  if constexpr (std::is_same_v<T, DynamicList> || std::is_same_v<T, kr::DynamicArray>) {
    out.insert_boxed(name, kr::partial_reflect_box(std::move(value)));
  } else {
    out.insert(name, std::move(value));
  }
  return out;
}

// Takes the boxes by value and moves them on, so a caller hands its vector over and must not read
// it afterwards. The order of the items is kept.
DynamicList list_of(std::vector<kr::PartialReflectBox> items) {
  DynamicList out;
  for (kr::PartialReflectBox& item : items) out.push_box(std::move(item));
  return out;
}

// The box holds the dynamic form of the vector and not a `Vec2`, so code that receives it has to
// convert by fields.
kr::PartialReflectBox dynamic_vec2(float x, float y) { return as_partial_reflect(Vec2(x, y)).to_dynamic(); }

// The name is not tied to an enum here, which lets the tests build variants that the target does
// not have.
DynamicEnum mask_variant(std::string_view name, DynamicStruct fields) {
  return DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// One reflected type of the module: its type information, path and registration in one place.
struct Row {
  std::string_view name;
  kr::TypeId id;
  const kr::TypeInfo& info;
  std::string_view path;
  std::string_view short_path;
  std::string_view module;
  // The address of the type's start-up registration. It is compared as a pointer to find the
  // type's place in the start-up list.
  const kr::AutomaticReflectRegistrations* start_up;
  // False for a type without a default. It decides the expected amount of type data and whether an
  // empty struct converts.
  bool has_default;
};

// `has_default` is stated by the caller rather than derived from `T`, so the registration can be
// checked against it.
template <class T>
Row row_of(std::string_view name, bool has_default = true) {
  return {name,
          kr::type_id_of<T>(),
          kr::Typed<T>::type_info(),
          kr::TypePath<T>::type_path(),
          kr::TypePath<T>::short_type_path(),
          *kr::TypePath<T>::module_path(),
          &kr::AUTOMATIC_REGISTRATION<T>,
          has_default};
}

// The thirteen in start-up order, then the 3D polyline of its own module.
std::vector<Row> rows() {
  // The order carries meaning: the field table is matched to it by index, and the start-up test
  // expects the registrations in the same sequence, with the 3D polyline last.
  return {
      row_of<CircleMeshBuilder>("CircleMeshBuilder"),
      row_of<CircularSectorMeshBuilder>("CircularSectorMeshBuilder"),
      row_of<CircularSegmentMeshBuilder>("CircularSegmentMeshBuilder"),
      row_of<ConvexPolygonMeshBuilder>("ConvexPolygonMeshBuilder", false),
      row_of<RegularPolygonMeshBuilder>("RegularPolygonMeshBuilder"),
      row_of<EllipseMeshBuilder>("EllipseMeshBuilder"),
      row_of<Polyline2dMeshBuilder>("Polyline2dMeshBuilder"),
      row_of<AnnulusMeshBuilder>("AnnulusMeshBuilder"),
      row_of<RhombusMeshBuilder>("RhombusMeshBuilder"),
      row_of<Triangle2dMeshBuilder>("Triangle2dMeshBuilder"),
      row_of<RectangleMeshBuilder>("RectangleMeshBuilder"),
      row_of<CircularMeshUvMode>("CircularMeshUvMode"),
      row_of<Capsule2dMeshBuilder>("Capsule2dMeshBuilder"),
      row_of<Polyline3dMeshBuilder>("Polyline3dMeshBuilder"),
  };
}

// Gives an empty list for a type that is not a struct, which is what the enum's row expects.
std::vector<std::string_view> field_names(const kr::TypeInfo& info) {
  std::vector<std::string_view> out;
  if (const kr::StructInfo* s = info.as_struct()) {
    for (kr::usize i = 0; i < s->field_len(); ++i) out.push_back(s->field_at(i)->name());
  }
  return out;
}

TEST(Dim2Builders, PathsAndFieldsOfEveryType) {
  // Runs parallel to `rows()`. The empty entry stands for `CircularMeshUvMode`, so a type added to
  // one table needs its entry at the same index in the other.
  const std::vector<std::vector<std::string_view>> fields = {
      {"circle", "resolution"},
      {"sector", "resolution", "uv_mode"},
      {"segment", "resolution", "uv_mode"},
      {"vertices"},
      {"circumradius", "sides"},
      {"ellipse", "resolution"},
      {"polyline"},
      {"annulus", "resolution"},
      {"half_diagonals"},
      {"triangle"},
      {"half_size"},
      {},
      {"capsule", "resolution"},
      {"polyline"},
  };
  const std::vector<Row> table = rows();
  // Fatal, because the loop indexes both tables with one counter.
  ASSERT_EQ(table.size(), fields.size());
  for (kr::usize i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    SCOPED_TRACE(row.name);
    const std::string module = row.name == "Polyline3dMeshBuilder"
                                   ? "kelvra_mesh::primitives::dim3::polyline3d"
                                   : "kelvra_mesh::primitives::dim2";
    EXPECT_EQ(row.path, module + "::" + std::string(row.name));
    EXPECT_EQ(row.short_path, row.name);
    EXPECT_EQ(row.module, module);
    EXPECT_EQ(row.info.type_path(), row.path);
    EXPECT_EQ(field_names(row.info), fields[i]);
  }

  const kr::StructInfo& sector = *kr::Typed<CircularSectorMeshBuilder>::type_info().as_struct();
  // Fields are addressed by index, so this also fixes their declared order.
  EXPECT_EQ(sector.field_at(0)->type_path(), "kelvra_math::primitives::dim2::CircularSector");
  EXPECT_EQ(sector.field_at(1)->type_path(), "u32");
  EXPECT_EQ(sector.field_at(2)->type_path(), "kelvra_mesh::primitives::dim2::CircularMeshUvMode");
  EXPECT_EQ(kr::Typed<RegularPolygonMeshBuilder>::type_info().as_struct()->field_at(0)->type_path(), "f32");
  // The expected path comes from the vector type's own `TypePath`, so this check does not depend
  // on how that path is spelled.
  EXPECT_EQ(kr::Typed<ConvexPolygonMeshBuilder>::type_info().as_struct()->field_at(0)->type_path(),
            kr::TypePath<std::vector<Vec2>>::type_path());

  const kr::EnumInfo& uv_mode = *kr::Typed<CircularMeshUvMode>::type_info().as_enum();
  // With a single variant, the other tests can read the mode through `std::get<0>`.
  ASSERT_EQ(uv_mode.variant_len(), 1U);
  EXPECT_EQ(uv_mode.variant_at(0)->name(), "Mask");
  EXPECT_EQ(as_partial_reflect(CircularMeshUvMode{}).reflect_kind(), ReflectKind::Enum);
}

TEST(Dim2Builders, DefaultsAsTheirDebugTexts) {
  // Pairs of the text produced and the text expected. Nested shapes are printed in full, so a
  // changed default inside a shape shows up here too. The convex polygon is given a vertex, since
  // it has no default to print.
  const std::vector<std::pair<std::string, std::string>> table = {
      {debug_of(as_partial_reflect(CircleMeshBuilder{})),
       "CircleMeshBuilder { circle: Circle { radius: 0.5 }, resolution: 32 }"},
      {debug_of(as_partial_reflect(CircularSectorMeshBuilder{})),
       "CircularSectorMeshBuilder { sector: CircularSector { arc: Arc2d { radius: 0.5, half_angle: 2.0943952 "
       "} }, "
       "resolution: 32, uv_mode: Mask { angle: 0.0 } }"},
      {debug_of(as_partial_reflect(CircularSegmentMeshBuilder{})),
       "CircularSegmentMeshBuilder { segment: CircularSegment { arc: Arc2d { radius: 0.5, half_angle: "
       "2.0943952 } "
       "}, resolution: 32, uv_mode: Mask { angle: 0.0 } }"},
      {debug_of(as_partial_reflect(RegularPolygonMeshBuilder{})),
       "RegularPolygonMeshBuilder { circumradius: 0.5, sides: 6 }"},
      {debug_of(as_partial_reflect(EllipseMeshBuilder{})),
       "EllipseMeshBuilder { ellipse: Ellipse { half_size: Vec2(1.0, 0.5) }, resolution: 32 }"},
      {debug_of(as_partial_reflect(Polyline2dMeshBuilder{})),
       "Polyline2dMeshBuilder { polyline: Polyline2d { vertices: [Vec2(-0.5, 0.0), Vec2(0.5, 0.0)] } }"},
      {debug_of(as_partial_reflect(AnnulusMeshBuilder{})),
       "AnnulusMeshBuilder { annulus: Annulus { inner_circle: Circle { radius: 0.5 }, outer_circle: Circle { "
       "radius: 1.0 } }, resolution: 32 }"},
      {debug_of(as_partial_reflect(RhombusMeshBuilder{})),
       "RhombusMeshBuilder { half_diagonals: Vec2(0.5, 0.5) }"},
      {debug_of(as_partial_reflect(Triangle2dMeshBuilder{})),
       "Triangle2dMeshBuilder { triangle: Triangle2d { vertices: [Vec2(0.0, 0.5), Vec2(-0.5, -0.5), "
       "Vec2(0.5, "
       "-0.5)] } }"},
      {debug_of(as_partial_reflect(RectangleMeshBuilder{})),
       "RectangleMeshBuilder { half_size: Vec2(0.5, 0.5) }"},
      {debug_of(as_partial_reflect(CircularMeshUvMode{})), "Mask { angle: 0.0 }"},
      {debug_of(as_partial_reflect(Capsule2dMeshBuilder{})),
       "Capsule2dMeshBuilder { capsule: Capsule2d { radius: 0.5, half_length: 0.5 }, resolution: 16 }"},
      {debug_of(as_partial_reflect(ConvexPolygonMeshBuilder({Vec2(1.0F, 2.0F)}))),
       "ConvexPolygonMeshBuilder { vertices: [Vec2(1.0, 2.0)] }"},
      {debug_of(as_partial_reflect(Polyline3dMeshBuilder{})),
       "Polyline3dMeshBuilder { polyline: Polyline3d { vertices: [Vec3(-0.5, 0.0, 0.0), Vec3(0.5, 0.0, 0.0)] "
       "} }"},
  };
  // The pairs hold strings made while the table was built, so the temporary builders are no longer
  // needed here.
  for (const auto& [got, want] : table) EXPECT_EQ(got, want);
  // The half angle is the float nearest to 2π/3, bit for bit.
  EXPECT_EQ(CircularSectorMeshBuilder{}.sector.arc.half_angle, 2.0943952F);
  EXPECT_EQ(CircularSegmentMeshBuilder{}.segment.arc.half_angle, 2.0943952F);
  // The path of a variant is the path of its enum followed by the variant's name.
  EXPECT_EQ(kr::EnumRef(*kr::as_enum(as_partial_reflect(CircularMeshUvMode{}))).variant_path(),
            "kelvra_mesh::primitives::dim2::CircularMeshUvMode::Mask");
}

TEST(Dim2Builders, StartUpRegistrationInTheModulesOrder) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_derived_types();
  const std::vector<Row> table = rows();
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const kr::TypeRegistration* registration = registry.get(row.id);
    ASSERT_NE(registration, nullptr);
    // The pointer and from-reflect data are there for each row; the default is the third entry
    // where the type has one. The convex polygon therefore has 2.
    EXPECT_EQ(registration->len(), row.has_default ? 3U : 2U);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
    EXPECT_EQ(registration->contains<kr::ReflectDefault>(), row.has_default);
    EXPECT_FALSE(registration->contains<kr::ReflectSerialize>());
    EXPECT_FALSE(registration->contains<kr::ReflectDeserialize>());
    // An empty struct converts to the default (none for the convex polygon); the enum needs a variant.
    if (row.name == "CircularMeshUvMode") continue;
    // Goes through the type data, so the conversion is found from the type id alone, with no
    // builder type named in the loop.
    auto from_empty =
        registration->data<kr::ReflectFromReflect>()->from_reflect(DynamicStruct().as_partial());
    ASSERT_EQ(from_empty.has_value(), row.has_default);
    if (row.has_default) {
      const kr::ReflectBox made = registration->data<kr::ReflectDefault>()->create_default();
      // Compares the two results through reflection because their C++ type is not known here. A
      // comparison that gives no answer fails as well, since it is not `true`.
      EXPECT_EQ(from_empty->as_ref().as_partial().reflect_partial_eq(made.as_ref().as_partial()),
                std::optional<bool>(true));
    }
  }

  // The list is walked newest first: the module's nodes, reversed, in their declared order.
  std::vector<const kr::AutomaticReflectRegistrations*> walked;
  // Follows the linked list from its head, which is the registration added last.
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    walked.push_back(node->value);
  }
  std::reverse(walked.begin(), walked.end());
  std::vector<kr::usize> positions;
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    // Exactly once: a type missing from the list would make the position below meaningless, and a
    // second entry would make it ambiguous.
    ASSERT_EQ(std::count(walked.begin(), walked.end(), row.start_up), 1);
    positions.push_back(
        static_cast<kr::usize>(std::find(walked.begin(), walked.end(), row.start_up) - walked.begin()));
  }
  // The positions are compared relative to the circle's, so other registrations may stand before
  // or after the block but not inside it. If the circle were at 40, the rectangle at row 10 would
  // have to be at 50. The bound `i + 1 < size` stops at row 12 and leaves out the 3D polyline in
  // row 13.
  for (kr::usize i = 1; i + 1 < positions.size(); ++i)
    EXPECT_EQ(positions[i], positions[0] + i) << table[i].name;
}

TEST(Dim2Builders, RegisteringBringsTheFieldTypesOnce) {
  kr::TypeRegistry triangle = kr::TypeRegistry::empty();
  triangle.register_type<Triangle2dMeshBuilder>();
  EXPECT_TRUE(triangle.contains<kelvra_math::primitives::dim2::Triangle2d>());
  // The extra parentheses keep the comma in `std::array<Vec2, 3>` from splitting the macro's
  // arguments.
  EXPECT_TRUE((triangle.contains<std::array<Vec2, 3>>()));
  EXPECT_TRUE(triangle.contains<Vec2>());
  EXPECT_TRUE(triangle.contains<float>());
  // The five are the builder, the triangle, its array, `Vec2` and `float`. `float` is reached
  // through the vector, three levels below the builder's own field.
  EXPECT_EQ(triangle.len(), 5U);
  // Registering the same type again adds no entry.
  triangle.register_type<Triangle2dMeshBuilder>();
  EXPECT_EQ(triangle.len(), 5U);

  kr::TypeRegistry sector = kr::TypeRegistry::empty();
  sector.register_type<CircularSectorMeshBuilder>();
  for (kr::TypeId id :
       {kr::type_id_of<kelvra_math::primitives::dim2::CircularSector>(), kr::type_id_of<std::uint32_t>(),
        kr::type_id_of<CircularMeshUvMode>(), kr::type_id_of<float>()}) {
    EXPECT_NE(sector.get(id), nullptr);
  }
  // The enum was reached as a field and still has its full type data, the same 3 entries that
  // start-up registration gives it.
  EXPECT_EQ(sector.get(kr::type_id_of<CircularMeshUvMode>())->len(), 3U);

  kr::TypeRegistry convex = kr::TypeRegistry::empty();
  convex.register_type<ConvexPolygonMeshBuilder>();
  EXPECT_TRUE(convex.contains<std::vector<Vec2>>());
  EXPECT_TRUE(convex.contains<Vec2>());
}

TEST(Dim2Builders, FromReflectStartsFromTheDefault) {
  const DynamicStruct empty;
  // The capsule's 16 differs from the 32 of the other resolutions, so it shows that the builder's
  // own default is used.
  EXPECT_EQ(kr::FromReflect<Capsule2dMeshBuilder>::from_reflect(empty.as_partial())->resolution, 16U);
  EXPECT_EQ(kr::FromReflect<RegularPolygonMeshBuilder>::from_reflect(empty.as_partial())->sides, 6U);
  // Without a default there is nothing to stand in for the missing `vertices`, so the whole
  // conversion gives none.
  EXPECT_FALSE(kr::FromReflect<ConvexPolygonMeshBuilder>::from_reflect(empty.as_partial()));

  // Only a u32 converts to the resolution: a u64 or a float keeps the default.
  EXPECT_EQ(kr::FromReflect<CircleMeshBuilder>::from_reflect(
                one_field("resolution", std::uint32_t{64}).as_partial())
                ->resolution,
            64U);
  // The value 64 would fit a `u32`; the type decides, not the number.
  EXPECT_EQ(kr::FromReflect<CircleMeshBuilder>::from_reflect(
                one_field("resolution", std::uint64_t{64}).as_partial())
                ->resolution,
            32U);
  // The same rule for a float, tried on another builder.
  EXPECT_EQ(kr::FromReflect<AnnulusMeshBuilder>::from_reflect(one_field("resolution", 64.0F).as_partial())
                ->resolution,
            32U);

  // The vector's own rule fills a missing component with 0.0, not the record's 0.5.
  EXPECT_EQ(kr::FromReflect<RhombusMeshBuilder>::from_reflect(
                one_field("half_diagonals", one_field("x", 2.0F)).as_partial())
                ->half_diagonals,
            Vec2(2.0F, 0.0F));

  // A triangle given a list where its array belongs keeps its default vertices.
  const DynamicStruct triangle_from_list =
      one_field("triangle", one_field("vertices", list_of([] {
                                        // Three vertices, the right count, at (9, 9): the
                                        // container kind is the reason for refusal, and a vertex
                                        // that slipped through would be easy to see.
                                        std::vector<kr::PartialReflectBox> v;
                                        for (int i = 0; i < 3; ++i) v.push_back(dynamic_vec2(9.0F, 9.0F));
                                        return v;
                                      }())));
  EXPECT_EQ(kr::FromReflect<Triangle2dMeshBuilder>::from_reflect(triangle_from_list.as_partial())->triangle,
            kelvra_math::primitives::dim2::Triangle2d{});

  // A vertex that is not a struct: the polyline keeps its default, the convex polygon gives none.
  std::vector<kr::PartialReflectBox> bad;
  // A usable vertex comes before the bad one, so the expected default shows that a list is taken
  // whole or not at all.
  bad.push_back(dynamic_vec2(1.0F, 1.0F));
  bad.push_back(as_partial_reflect(1.0F).to_dynamic());
  const DynamicStruct bad_polyline = one_field("polyline", one_field("vertices", list_of(std::move(bad))));
  EXPECT_EQ(kr::FromReflect<Polyline2dMeshBuilder>::from_reflect(bad_polyline.as_partial())->polyline,
            kelvra_math::primitives::dim2::Polyline2d{});
  std::vector<kr::PartialReflectBox> bad_again;
  // For the convex polygon the same kind of vertex ends the conversion, as there is no default to
  // fall back on.
  bad_again.push_back(as_partial_reflect(1.0F).to_dynamic());
  EXPECT_FALSE(kr::FromReflect<ConvexPolygonMeshBuilder>::from_reflect(
      one_field("vertices", list_of(std::move(bad_again))).as_partial()));
  std::vector<kr::PartialReflectBox> good;
  good.push_back(dynamic_vec2(1.0F, 2.0F));
  // The accepted case: the list's one dynamic vertex becomes a real `Vec2`.
  EXPECT_EQ(kr::FromReflect<ConvexPolygonMeshBuilder>::from_reflect(
                one_field("vertices", list_of(std::move(good))).as_partial())
                ->vertices,
            std::vector<Vec2>{Vec2(1.0F, 2.0F)});

  // Anything but a struct gives none.
  const DynamicList a_list;
  EXPECT_FALSE(kr::FromReflect<CircleMeshBuilder>::from_reflect(as_partial_reflect(a_list)));
  EXPECT_FALSE(kr::FromReflect<RhombusMeshBuilder>::from_reflect(as_partial_reflect(1.0F)));
  EXPECT_FALSE(kr::FromReflect<Polyline3dMeshBuilder>::from_reflect(DynamicEnum().as_partial()));
}

TEST(Dim2Builders, UvModeConversionNeedsMaskWithAFloatAngle) {
  using Mode = kr::FromReflect<CircularMeshUvMode>;
  // The literal is a `float`, matching the field's type; the result is an optional because the
  // conversion can fail.
  const std::optional<CircularMeshUvMode> turned =
      Mode::from_reflect(mask_variant("Mask", one_field("angle", 1.5F)).as_partial());
  ASSERT_TRUE(turned);
  EXPECT_EQ(std::get<0>(*turned).angle, 1.5F);
  // A missing angle is not filled in with 0.0 here, although that is the default mode's angle. The
  // enum's conversion has no default to start from, unlike that of a record.
  EXPECT_FALSE(Mode::from_reflect(mask_variant("Mask", DynamicStruct()).as_partial()));
  // `1.5` without the suffix is a `double`, and it is refused even though the value fits a `float`
  // exactly.
  EXPECT_FALSE(Mode::from_reflect(mask_variant("Mask", one_field("angle", 1.5)).as_partial()));
  EXPECT_FALSE(Mode::from_reflect(mask_variant("Stretch", one_field("angle", 1.5F)).as_partial()));
  // The field is right, but a plain struct is not an enum.
  EXPECT_FALSE(Mode::from_reflect(one_field("angle", 1.5F).as_partial()));

  // Inside a record an unknown variant keeps the record's default mode; the other fields convert.
  DynamicStruct sector = one_field("uv_mode", mask_variant("Stretch", one_field("angle", 1.5F)));
  // Placed beside the bad mode to show that one field's failure does not keep another from
  // converting.
  sector.insert("resolution", std::uint32_t{8});
  const std::optional<CircularSectorMeshBuilder> built =
      kr::FromReflect<CircularSectorMeshBuilder>::from_reflect(sector.as_partial());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->resolution, 8U);
  EXPECT_EQ(std::get<0>(built->uv_mode).angle, 0.0F);
}

TEST(Dim2Builders, ApplyWalksTheGivenFields) {
  CircleMeshBuilder circle;
  DynamicStruct patch = one_field("resolution", std::uint32_t{64});
  // A field that the builder does not have is skipped and does not count as a failure.
  patch.insert("extra", 1.0F);
  ASSERT_TRUE(as_partial_reflect_mut(circle).try_apply(patch.as_partial()));
  EXPECT_EQ(circle.resolution, 64U);

  // The first failing field stops the walk; what came before stays applied.
  CircularSegmentMeshBuilder segment;
  // The patch is walked in the order of insertion: `resolution` is written, `uv_mode` fails and
  // `segment` is not reached. The builder declares `segment` first, so a walk in declared order
  // would have set the radius to 3.0.
  DynamicStruct failing = one_field("resolution", std::uint32_t{7});
  failing.insert("uv_mode", mask_variant("Stretch", DynamicStruct()));
  failing.insert("segment", one_field("arc", one_field("radius", 3.0F)));
  const auto unknown = error_as<kr::ApplyError::UnknownVariant>(
      as_partial_reflect_mut(segment).try_apply(failing.as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_mesh::primitives::dim2::CircularMeshUvMode");
  EXPECT_EQ(unknown.variant_name, "Stretch");
  EXPECT_EQ(segment.resolution, 7U);
  // Still the default 0.5, as the radius came after the failing field.
  EXPECT_EQ(segment.segment.arc.radius, 0.5F);

  // Where conversion would have kept the default without a word, apply reports the float as an
  // error naming the type it needed.
  const auto types = error_as<kr::ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(circle).try_apply(one_field("resolution", 2.0F).as_partial()));
  EXPECT_EQ(types.to_type, "u32");

  const DynamicList a_list;
  const kr::ApplyResult kinds = as_partial_reflect_mut(circle).try_apply(as_partial_reflect(a_list));
  ASSERT_FALSE(kinds);
  // The message names kinds and not types, since the mismatch is found at the outermost value.
  EXPECT_EQ(kinds.error().message(), "attempted to apply `list` to `struct`");

  // apply stops where try_apply fails, as a failed unwrap of the error, and changes nothing after it.
  const std::string stop = platform::testing::panic_text(
      [&] { as_partial_reflect_mut(circle).apply(one_field("resolution", 2.0F).as_partial()); });
  // The text begins with the common failure message, then a colon and the error. The error is
  // searched for by name, so the rest of its wording is left open.
  EXPECT_TRUE(stop.starts_with(std::string(kr::UNEXPECTED_FAILURE_MESSAGE) + ": ")) << stop;
  EXPECT_NE(stop.find("MismatchedTypes"), std::string::npos) << stop;
  // Neither the refused `try_apply` nor the stopped `apply` has touched the 64 set at the start.
  EXPECT_EQ(circle.resolution, 64U);
}

TEST(Dim2Builders, UvModeApplyStaysOnMask) {
  // One mode is carried through the whole test, so each step starts from the angle the previous
  // one left.
  CircularMeshUvMode mode;
  ASSERT_TRUE(
      as_partial_reflect_mut(mode).try_apply(mask_variant("Mask", one_field("angle", 0.25F)).as_partial()));
  EXPECT_EQ(std::get<0>(mode).angle, 0.25F);
  // A tuple variant has no field names, so its first value goes to the first field, the angle.
  kr::DynamicTuple positional;
  positional.insert(0.75F);
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(
      DynamicEnum("Mask", kr::DynamicVariant(std::move(positional))).as_partial()));
  EXPECT_EQ(std::get<0>(mode).angle, 0.75F);
  // A variant without fields matches by name and has nothing to write: it succeeds and the angle
  // stays 0.75, not back at 0.0.
  ASSERT_TRUE(as_partial_reflect_mut(mode).try_apply(DynamicEnum("Mask", kr::DynamicVariant()).as_partial()));
  EXPECT_EQ(std::get<0>(mode).angle, 0.75F);

  const kr::ApplyResult unknown =
      as_partial_reflect_mut(mode).try_apply(mask_variant("Cube", DynamicStruct()).as_partial());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(
      unknown.error().message(),
      "variant with name `Cube` does not exist on enum `kelvra_mesh::primitives::dim2::CircularMeshUvMode`");
  // The unknown name is refused before the angle is changed.
  EXPECT_EQ(std::get<0>(mode).angle, 0.75F);
  EXPECT_EQ(as_partial_reflect_mut(mode).try_apply(one_field("angle", 1.0F).as_partial()).error().message(),
            "attempted to apply `struct` to `enum`");
}

TEST(Dim2Builders, VertexApplyGrowsListsAndChecksTheTriangle) {
  // Starts with the two default vertices, (-0.5, 0) and (0.5, 0).
  Polyline2dMeshBuilder polyline;
  std::vector<kr::PartialReflectBox> one;
  one.push_back(dynamic_vec2(-2.0F, 0.0F));
  ASSERT_TRUE(as_partial_reflect_mut(polyline).try_apply(
      one_field("polyline", one_field("vertices", list_of(std::move(one)))).as_partial()));
  // The list is applied index by index. One item overwrites the first vertex, and the second stays
  // because a shorter list does not cut the target down.
  EXPECT_EQ(polyline.polyline.vertices, (std::vector<Vec2>{Vec2(-2.0F, 0.0F), Vec2(0.5F, 0.0F)}));
  std::vector<kr::PartialReflectBox> three;
  // Three items against two vertices: the first two are overwritten and the third is appended.
  for (float x : {1.0F, 2.0F, 3.0F}) three.push_back(dynamic_vec2(x, x));
  ASSERT_TRUE(as_partial_reflect_mut(polyline).try_apply(
      one_field("polyline", one_field("vertices", list_of(std::move(three)))).as_partial()));
  EXPECT_EQ(polyline.polyline.vertices,
            (std::vector<Vec2>{Vec2(1.0F, 1.0F), Vec2(2.0F, 2.0F), Vec2(3.0F, 3.0F)}));

  // An appended vertex that does not convert: MismatchedTypes, the vertices before it applied.
  ConvexPolygonMeshBuilder convex({Vec2(0.0F, 0.0F)});
  std::vector<kr::PartialReflectBox> appended;
  // With one vertex in the target, this item overwrites index 0 and the `u32` after it would have
  // to be appended, which needs a conversion to `Vec2` that fails.
  appended.push_back(dynamic_vec2(5.0F, 5.0F));
  appended.push_back(as_partial_reflect(std::uint32_t{1}).to_dynamic());
  const kr::ApplyResult bad = as_partial_reflect_mut(convex).try_apply(
      one_field("vertices", list_of(std::move(appended))).as_partial());
  (void)error_as<kr::ApplyError::MismatchedTypes>(bad);
  EXPECT_EQ(convex.vertices.front(), Vec2(5.0F, 5.0F));

  Triangle2dMeshBuilder triangle;
  std::vector<kr::PartialReflectBox> two;
  // Two vertices for an array of three. Both would convert, so the length alone is the reason for
  // the error.
  two.push_back(dynamic_vec2(1.0F, 1.0F));
  two.push_back(dynamic_vec2(2.0F, 2.0F));
  const kr::ApplyResult short_array = as_partial_reflect_mut(triangle).try_apply(
      one_field("triangle", one_field("vertices", kr::DynamicArray(std::move(two)))).as_partial());
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message(), "attempted to apply type with 2 size to a type with 3 size");
  // The length is checked before an element is written; otherwise the first vertex would now be
  // (1, 1).
  EXPECT_EQ(triangle.triangle, kelvra_math::primitives::dim2::Triangle2d{});
  // The list is empty, so the error can come from its kind and not from its items.
  const kr::ApplyResult as_list = as_partial_reflect_mut(triangle).try_apply(
      one_field("triangle", one_field("vertices", DynamicList())).as_partial());
  EXPECT_EQ(as_list.error().message(), "attempted to apply `list` to `array`");
}

TEST(Dim2Builders, EqualityCloneAndDynamicCopies) {
  // Without a vertex there is no vector inside, which is why this polygon equals its dynamic copy
  // while the one with a vertex does not. The table below holds references to these locals, so
  // they must outlive it.
  const ConvexPolygonMeshBuilder empty_convex({});
  const ConvexPolygonMeshBuilder convex({Vec2(1.0F, 2.0F)});
  const CircleMeshBuilder circle;
  const RegularPolygonMeshBuilder polygon;
  const CircularMeshUvMode mode;
  const Polyline3dMeshBuilder polyline;
  const RhombusMeshBuilder rhombus;
  // Each against its clone (equal) and its dynamic copy (equal only where no shape or vector is held).
  const std::vector<std::pair<PartialReflectRef, bool>> table = {
      {as_partial_reflect(circle), false},  {as_partial_reflect(polygon), true},
      {as_partial_reflect(mode), true},     {as_partial_reflect(empty_convex), true},
      {as_partial_reflect(convex), false},  {as_partial_reflect(polyline), false},
      {as_partial_reflect(rhombus), false},
  };
  for (const auto& [value, equal_to_dynamic] : table) {
    SCOPED_TRACE(debug_of(value));
    auto clone = value.reflect_clone();
    ASSERT_TRUE(clone);
    // A clone keeps the concrete types inside the value, so it compares equal even where the
    // dynamic copy does not.
    EXPECT_EQ(value.reflect_partial_eq(clone->as_partial()), std::optional<bool>(true));
    // `value_or(false)` counts a comparison without an answer as unequal, so a row marked true
    // needs a definite `true`. The temporary copy lives until the end of this statement.
    EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()).value_or(false), equal_to_dynamic);
    EXPECT_EQ(value.reflect_hash(), std::nullopt);
  }

  // Another field count is unequal, whatever the names.
  DynamicStruct two_fields = one_field("half_diagonals", Vec2(0.5F, 0.5F));
  two_fields.insert("extra", 1.0F);
  EXPECT_EQ(as_partial_reflect(RhombusMeshBuilder{}).reflect_partial_eq(two_fields.as_partial()),
            std::optional<bool>(false));
  // Equal here because the field holds a real `Vec2`. The rhombus's dynamic copy in the table
  // carries the same numbers but holds its vector in dynamic form, and compares unequal.
  EXPECT_EQ(as_partial_reflect(RhombusMeshBuilder{})
                .reflect_partial_eq(one_field("half_diagonals", Vec2(0.5F, 0.5F)).as_partial()),
            std::optional<bool>(true));
  // An angle that is not a number never compares equal.
  const CircularMeshUvMode nan_mode{circular_mesh_uv_mode::Mask{std::numeric_limits<float>::quiet_NaN()}};
  // Both sides refer to the same object, so a shortcut by address would wrongly answer `true`. The
  // check leaves open whether the answer is `false` or none.
  EXPECT_NE(as_partial_reflect(nan_mode).reflect_partial_eq(as_partial_reflect(nan_mode)),
            std::optional<bool>(true));
}

}  // namespace kelvra_mesh::primitives::dim2::dim2_builders_test
