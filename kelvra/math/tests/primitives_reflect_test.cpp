/*
 * Checks the reflection side of the shapes: type paths and field tables, access by name and
 * position, dynamic copies, conversion back from dynamic values, patching, equality, cloning and
 * registration. Most tests build a small dynamic value with the helpers below, feed it to a
 * concrete shape and compare the outcome, with error_text and panic_text turning failures into
 * strings so that their exact wording is checked. The registry tests begin with an empty registry,
 * so whatever they find there was put in by the calls they make. The last two tests cover the
 * arrays and lists that hold vertices, whose rules for length and partial patches the shapes
 * inherit.
 */
#include "kelvra_math/reflect/primitives.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvra_math::primitives_reflect_test {

using namespace kelvra_math::primitives::dim2;
using namespace kelvra_math::primitives::dim3;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicArray;
using kelvra_reflect::DynamicList;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypePath;
using kelvra_reflect::u32;
using platform::testing::panic_text;

// Gives "success" or the debug form of the error, so one comparison covers both outcomes; it works
// for results of different value types because it touches just has_value and error.
template <class E>
std::string error_text(const E& result) {
  return result.has_value() ? std::string("success") : debug_string(result.error());
}

// Holds just the fields it is given, in the order listed, so a caller can leave components out to
// see how a partial vector is treated.
DynamicStruct vec_struct(std::initializer_list<std::pair<const char*, float>> fields) {
  DynamicStruct out;
  for (const auto& [name, value] : fields) out.insert(name, value);
  return out;
}

DynamicArray dyn_array(std::vector<PartialReflectBox> items) { return DynamicArray(std::move(items)); }

// to_dynamic turns each vector into a dynamic struct with x and y, not into a boxed Vec2. Such
// items can be applied or converted, but they do not compare equal to real vectors.
std::vector<PartialReflectBox> boxes_of_vec2(std::initializer_list<Vec2> vectors) {
  std::vector<PartialReflectBox> out;
  for (const Vec2& v : vectors) out.push_back(as_partial_reflect(v).to_dynamic());
  return out;
}

// The type path and the declared field names of each shape.
template <class T>
void expect_paths_and_fields(std::string_view module, std::string_view name,
                             std::vector<std::string_view> fields) {
  // The same checks run for every shape, so the trace puts the shape's name on a failure.
  SCOPED_TRACE(std::string(name));
  EXPECT_EQ(TypePath<T>::type_path(), std::string(module) + "::" + std::string(name));
  EXPECT_EQ(TypePath<T>::short_type_path(), name);
  EXPECT_EQ(TypePath<T>::type_ident(), kelvra_reflect::OptionalText(name));
  EXPECT_EQ(TypePath<T>::module_path(), kelvra_reflect::OptionalText(module));
  EXPECT_EQ(TypePath<T>::crate_name(), kelvra_reflect::OptionalText("kelvra_math"));
  const kelvra_reflect::StructInfo* info = kelvra_reflect::type_info<T>().as_struct();
  // The two fatal checks protect the pointer and the indexed loop below. They return from this
  // helper alone, so the calling test goes on with its next shape.
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), fields.size());
  EXPECT_TRUE(info->generics().is_empty());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The table is checked both ways: position to name and name back to position, which also fixes
    // the declaration order.
    EXPECT_EQ(info->field_at(i)->name(), fields[i]);
    EXPECT_EQ(info->index_of(fields[i]), std::optional<std::size_t>(i));
  }
}

TEST(PrimitiveShapes, PathsFieldsAndTypeInformation) {
  constexpr std::string_view D2 = "kelvra_math::primitives::dim2";
  constexpr std::string_view D3 = "kelvra_math::primitives::dim3";
  // The names must be listed in declaration order, since the helper compares them by position. A
  // renamed, added or reordered field needs its row changed here.
  expect_paths_and_fields<Circle>(D2, "Circle", {"radius"});
  expect_paths_and_fields<Arc2d>(D2, "Arc2d", {"radius", "half_angle"});
  expect_paths_and_fields<CircularSector>(D2, "CircularSector", {"arc"});
  expect_paths_and_fields<CircularSegment>(D2, "CircularSegment", {"arc"});
  expect_paths_and_fields<Ellipse>(D2, "Ellipse", {"half_size"});
  expect_paths_and_fields<Annulus>(D2, "Annulus", {"inner_circle", "outer_circle"});
  expect_paths_and_fields<Rhombus>(D2, "Rhombus", {"half_diagonals"});
  expect_paths_and_fields<Plane2d>(D2, "Plane2d", {"normal"});
  expect_paths_and_fields<Line2d>(D2, "Line2d", {"direction"});
  expect_paths_and_fields<Segment2d>(D2, "Segment2d", {"vertices"});
  expect_paths_and_fields<Polyline2d>(D2, "Polyline2d", {"vertices"});
  expect_paths_and_fields<Triangle2d>(D2, "Triangle2d", {"vertices"});
  expect_paths_and_fields<Rectangle>(D2, "Rectangle", {"half_size"});
  expect_paths_and_fields<Polygon>(D2, "Polygon", {"vertices"});
  expect_paths_and_fields<ConvexPolygon>(D2, "ConvexPolygon", {"vertices"});
  expect_paths_and_fields<RegularPolygon>(D2, "RegularPolygon", {"circumcircle", "sides"});
  expect_paths_and_fields<Capsule2d>(D2, "Capsule2d", {"radius", "half_length"});
  expect_paths_and_fields<Sphere>(D3, "Sphere", {"radius"});
  expect_paths_and_fields<Plane3d>(D3, "Plane3d", {"normal", "half_size"});
  expect_paths_and_fields<InfinitePlane3d>(D3, "InfinitePlane3d", {"normal"});
  expect_paths_and_fields<Line3d>(D3, "Line3d", {"direction"});
  expect_paths_and_fields<Segment3d>(D3, "Segment3d", {"vertices"});
  expect_paths_and_fields<Polyline3d>(D3, "Polyline3d", {"vertices"});
  expect_paths_and_fields<Cuboid>(D3, "Cuboid", {"half_size"});
  expect_paths_and_fields<Cylinder>(D3, "Cylinder", {"radius", "half_height"});
  expect_paths_and_fields<Capsule3d>(D3, "Capsule3d", {"radius", "half_length"});
  expect_paths_and_fields<Cone>(D3, "Cone", {"radius", "height"});
  expect_paths_and_fields<ConicalFrustum>(D3, "ConicalFrustum", {"radius_top", "radius_bottom", "height"});
  expect_paths_and_fields<Torus>(D3, "Torus", {"minor_radius", "major_radius"});
  expect_paths_and_fields<Triangle3d>(D3, "Triangle3d", {"vertices"});
  expect_paths_and_fields<Tetrahedron>(D3, "Tetrahedron", {"vertices"});

  // Field types as the type information names them; a nested shape's field points at its own record.
  const kelvra_reflect::StructInfo& annulus = *kelvra_reflect::type_info<Annulus>().as_struct();
  // A field reports the full path of its type, and its record is the very object type_info returns
  // for that type, which is why addresses are compared.
  EXPECT_EQ(annulus.field_at(1)->type_path(), "kelvra_math::primitives::dim2::Circle");
  EXPECT_EQ(annulus.field_at(1)->type_info(), &kelvra_reflect::type_info<Circle>());
  EXPECT_EQ(kelvra_reflect::type_info<Plane3d>().as_struct()->field_at(0)->type_path(),
            "kelvra_math::direction::Dir3");
  EXPECT_EQ(kelvra_reflect::type_info<RegularPolygon>().as_struct()->field_at(1)->type_path(), "u32");
  // An array's path is built from its element type and length, so arrays of different lengths are
  // different types; a list's path carries the element type alone.
  EXPECT_EQ(kelvra_reflect::type_info<Triangle2d>().as_struct()->field_at(0)->type_path(),
            "[vecmath::Vec2; 3]");
  EXPECT_EQ(kelvra_reflect::type_info<Polyline3d>().as_struct()->field_at(0)->type_path(),
            "std::Vec<vecmath::Vec3>");
  // Names are matched with case, so a capital M finds nothing.
  EXPECT_EQ(kelvra_reflect::type_info<Torus>().as_struct()->index_of("Minor_radius"), std::nullopt);

  // Dir3 as a field type: a tuple struct of one Vec3, without names.
  const kelvra_reflect::TupleStructInfo* dir = kelvra_reflect::type_info<direction::Dir3>().as_tuple_struct();
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(dir->field_len(), 1U);
  EXPECT_EQ(dir->field_at(0)->type_path(), "vecmath::Vec3");
}

TEST(PrimitiveShapes, TypeInformationIsBuiltOnceAcrossThreads) {
  // The vector has its full size before a thread starts and each thread writes its own slot, so no
  // lock is needed and the slots do not move.
  std::vector<const kelvra_reflect::TypeInfo*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &kelvra_reflect::type_info<ConicalFrustum>(); });
  }
  // Every thread must be joined before the slots are read, or the loop below would race with the
  // writes.
  for (std::thread& t : threads) t.join();
  for (const kelvra_reflect::TypeInfo* info : seen)
    EXPECT_EQ(info, &kelvra_reflect::type_info<ConicalFrustum>());
}

TEST(PrimitiveShapes, DefaultsAndShapesWithoutOne) {
  // The default half angle is checked as a literal and as a formula. Two thirds of pi is computed
  // in double and then narrowed, and both must land on the same float.
  EXPECT_EQ(Arc2d{}.half_angle, 2.0943952F);
  EXPECT_EQ(Arc2d{}.half_angle, static_cast<float>(2.0 * M_PI / 3.0));
  EXPECT_EQ(CircularSector{}.arc, Arc2d{});
  EXPECT_EQ(CircularSegment{}.arc, Arc2d{});
  EXPECT_EQ(Ellipse{}.half_size, Vec2(1.0F, 0.5F));
  EXPECT_EQ(Annulus{}.inner_circle.radius, 0.5F);
  EXPECT_EQ(Annulus{}.outer_circle.radius, 1.0F);
  EXPECT_EQ(RegularPolygon{}.sides, 6U);
  EXPECT_EQ(Plane2d{}.normal.as_vec(), Vec2(0.0F, 1.0F));
  EXPECT_EQ(Plane3d{}.normal.as_vec(), Vec3(0.0F, 1.0F, 0.0F));
  EXPECT_EQ(ConicalFrustum{}.radius_top, 0.25F);
  EXPECT_EQ(Tetrahedron{}.vertices[3], Vec3(0.5F, -0.5F, -0.5F));
  EXPECT_EQ(Triangle2d{}.vertices[0], Vec2(0.0F, 0.5F));
  // Two separate instances show that the default vertices are not shared: pushing a point into one
  // must leave the other with its two.
  Polyline2d one;
  const Polyline2d two;
  one.vertices.push_back(Vec2(9.0F, 9.0F));
  EXPECT_EQ(two.vertices, (std::vector<Vec2>{Vec2(-0.5F, 0.0F), Vec2(0.5F, 0.0F)}));
  // Checked when compiling: giving one of these shapes a default constructor would stop the build
  // here rather than fail at run time.
  static_assert(!std::is_default_constructible_v<Line2d>);
  static_assert(!std::is_default_constructible_v<Segment2d>);
  static_assert(!std::is_default_constructible_v<Polygon>);
  static_assert(!std::is_default_constructible_v<ConvexPolygon>);
  static_assert(!std::is_default_constructible_v<Line3d>);
}

TEST(PrimitiveShapes, FieldAccessByNameAndPosition) {
  Circle circle;
  // The view refers to circle and does not copy it, so circle must outlive the view.
  const kelvra_reflect::StructMut view = *kelvra_reflect::as_struct_mut(as_partial_reflect_mut(circle));
  // Near misses of "radius": wrong case, a trailing space, one letter short and empty. Lookup
  // needs the exact name and answers a miss with an empty result.
  for (std::string_view miss : {"Radius", "radius ", "radiu", ""}) {
    EXPECT_FALSE(view.as_ref().field(miss).has_value()) << miss;
  }
  *view.field_mut("radius")->try_as_reflect_mut()->downcast_mut<float>() = 2.0F;
  // The float written through the view has to arrive in circle itself, not in a copy.
  EXPECT_EQ(circle.radius, 2.0F);

  const ConicalFrustum frustum;
  const kelvra_reflect::StructRef frustum_view = *kelvra_reflect::as_struct(as_partial_reflect(frustum));
  EXPECT_EQ(frustum_view.field_len(), 3U);
  EXPECT_EQ(frustum_view.name_at(2), kelvra_reflect::OptionalText("height"));
  // Position 3 is one past the last of the three fields; both lookups answer with an empty result
  // instead of stopping.
  EXPECT_EQ(frustum_view.name_at(3), std::nullopt);
  EXPECT_FALSE(frustum_view.field_at(3).has_value());
  kelvra_reflect::FieldIter fields = frustum_view.iter_fields();
  int count = 0;
  while (fields.next()) ++count;
  EXPECT_EQ(count, 3);
  // Asking again after the end still gives nothing, so a caller may call next on an exhausted
  // iterator.
  EXPECT_FALSE(fields.next().has_value());

  const Plane3d plane;
  const kelvra_reflect::StructRef plane_view = *kelvra_reflect::as_struct(as_partial_reflect(plane));
  EXPECT_EQ(plane_view.field_at(0)->type_path(), "kelvra_math::direction::Dir3");
  EXPECT_EQ(plane_view.field_at(1)->type_path(), "vecmath::Vec2");

  // Dynamic copies: nested shapes as dynamic structs, directions as dynamic tuple structs.
  EXPECT_EQ(debug_string(*as_partial_reflect(Annulus{}).to_dynamic()),
            "DynamicStruct(kelvra_math::primitives::dim2::Annulus { inner_circle: "
            "DynamicStruct(kelvra_math::primitives::dim2::Circle { radius: 0.5 }), outer_circle: "
            "DynamicStruct(kelvra_math::primitives::dim2::Circle { radius: 1.0 }) })");
  // The copy goes down into the fields, and each keeps its kind: the direction becomes a tuple
  // struct and the size vector a struct.
  const DynamicStruct plane_copy = plane_view.to_dynamic_struct();
  EXPECT_EQ(plane_copy.name_at(0), kelvra_reflect::OptionalText("normal"));
  EXPECT_EQ(plane_copy.field_at(0)->reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(plane_copy.field_at(1)->reflect_kind(), ReflectKind::Struct);
}

TEST(PrimitiveShapes, FromReflectByDefaultsOrRequiredFields) {
  const DynamicStruct empty;
  // Fields absent from the source take the shape's default, so an empty struct gives the whole
  // default annulus.
  EXPECT_EQ(FromReflect<Annulus>::from_reflect(empty), Annulus{});
  DynamicStruct outer_empty;
  outer_empty.insert("outer_circle", DynamicStruct());
  // An outer circle that is present but empty is converted as a Circle of its own and gets
  // Circle's default 0.5, not the 1.0 that Annulus uses for its outer circle.
  EXPECT_EQ(FromReflect<Annulus>::from_reflect(outer_empty)->outer_circle.radius, 0.5F);
  DynamicStruct outer_number;
  outer_number.insert("outer_circle", 3.0F);
  // A number cannot become a Circle, so the entry counts as absent and the annulus default of 1.0
  // stays. No error is reported for it.
  EXPECT_EQ(FromReflect<Annulus>::from_reflect(outer_number)->outer_circle.radius, 1.0F);

  DynamicStruct half_x;
  half_x.insert("half_size", vec_struct({{"x", 2.0F}}));
  // Vectors follow another rule: a missing component becomes 0, so y is 0.0 although the default
  // ellipse has 0.5 there.
  EXPECT_EQ(FromReflect<Ellipse>::from_reflect(half_x)->half_size, Vec2(2.0F, 0.0F));
  DynamicStruct sides_float;
  sides_float.insert("sides", 3.0F);
  // A float is not converted to u32, so sides falls back to 6 instead of becoming 3.
  EXPECT_EQ(FromReflect<RegularPolygon>::from_reflect(sides_float)->sides, 6U);
  // The source's type does not matter, just its field names: a dynamic copy of a sphere has a
  // radius and so can become a circle.
  EXPECT_EQ(FromReflect<Circle>::from_reflect(*as_partial_reflect(Sphere{3.0F}).to_dynamic()), Circle{3.0F});

  // Without a default to fall back on, a missing field makes the whole conversion fail.
  EXPECT_EQ(FromReflect<Line3d>::from_reflect(empty), std::nullopt);
  DynamicTupleStruct zero;
  // A direction arrives as a tuple struct holding one vector. The zero vector is kept as given, so
  // the conversion neither normalizes nor rejects it.
  zero.insert(vec_struct({{"x", 0.0F}, {"y", 0.0F}, {"z", 0.0F}}));
  DynamicStruct zero_line;
  zero_line.insert("direction", std::move(zero));
  EXPECT_EQ(FromReflect<Line3d>::from_reflect(zero_line)->direction.as_vec(), Vec3(0.0F, 0.0F, 0.0F));
  // Polyline2d can be default-constructed in code, but conversion does not use that default, so
  // vertices is required here.
  EXPECT_EQ(FromReflect<Polyline2d>::from_reflect(empty), std::nullopt);
  // In this order the edge from (0, 0) to (1, 1) crosses the one from (1, 0) to (0, 1). The
  // outline is not convex, yet it comes back with the same points in the same order.
  const ConvexPolygon bowtie(std::vector<Vec2>{Vec2(0, 0), Vec2(1, 1), Vec2(1, 0), Vec2(0, 1)});
  EXPECT_EQ(FromReflect<ConvexPolygon>::from_reflect(*as_partial_reflect(bowtie).to_dynamic()), bowtie);

  DynamicStruct two_vertices;
  // The same two-item array is tried on two shapes. Triangle3d needs three vertices, so it drops
  // the field and keeps its default; Segment2d needs exactly two and takes them.
  two_vertices.insert_boxed(
      "vertices", kelvra_reflect::partial_reflect_box(dyn_array(boxes_of_vec2({Vec2(1, 1), Vec2(2, 2)}))));
  EXPECT_EQ(FromReflect<Triangle3d>::from_reflect(two_vertices), Triangle3d{});
  EXPECT_EQ(FromReflect<Segment2d>::from_reflect(two_vertices)->vertices[1], Vec2(2.0F, 2.0F));

  DynamicList list;
  list.push(1.0F);
  // A default helps with missing fields but not with a source of the wrong kind: a number or a
  // list is refused even by shapes that have one.
  EXPECT_EQ(FromReflect<Circle>::from_reflect(as_partial_reflect(2.0F)), std::nullopt);
  EXPECT_EQ(FromReflect<Polygon>::from_reflect(as_partial_reflect(list)), std::nullopt);
  EXPECT_EQ(FromReflect<Cuboid>::from_reflect(as_partial_reflect(list)), std::nullopt);

  // Owned conversions and the typed take hand back what they cannot use.
  auto sphere_back = kelvra_reflect::take<Circle>(kelvra_reflect::reflect_box(Sphere{}));
  // take wants the exact type. Sphere also has a radius, which was enough for from_reflect, but
  // here the box comes back with the sphere still in it.
  ASSERT_FALSE(sphere_back.has_value());
  EXPECT_EQ(sphere_back.error().as_partial().type_path(), "kelvra_math::primitives::dim3::Sphere");
  EXPECT_EQ(kelvra_reflect::take<Circle>(kelvra_reflect::reflect_box(Circle{2.0F})).value(), Circle{2.0F});
  // take_from_reflect may convert, so a dynamic struct with x, y and z is accepted where take
  // would insist on a real Vec3.
  auto vec =
      kelvra_reflect::take_from_reflect<Vec3>(vec_struct({{"x", 1.0F}, {"y", 2.0F}, {"z", 3.0F}}).into_box());
  EXPECT_EQ(vec.value(), Vec3(1.0F, 2.0F, 3.0F));
  auto text_back =
      kelvra_reflect::take_from_reflect<Vec3>(kelvra_reflect::partial_reflect_box(std::string("x")));
  EXPECT_FALSE(text_back.has_value());
}

TEST(PrimitiveShapes, TryApplyWalksTheValuesFields) {
  Circle circle;
  // Circle has no center, and that extra entry is passed over without an error while radius is
  // applied.
  DynamicStruct radius_and_center = vec_struct({{"radius", 2.0F}, {"center", 1.0F}});
  EXPECT_EQ(error_text(as_partial_reflect_mut(circle).try_apply(radius_and_center)), "success");
  EXPECT_EQ(circle.radius, 2.0F);
  // Patching matches names, not types, so a sphere's radius is copied into the circle.
  EXPECT_EQ(error_text(as_partial_reflect_mut(circle).try_apply(as_partial_reflect(Sphere{4.0F}))),
            "success");
  EXPECT_EQ(circle.radius, 4.0F);
  DynamicStruct wide;
  // The literal is a double. There is no narrowing to f32, so the patch fails and radius stays at
  // 4.0.
  wide.insert("radius", 1.0);
  EXPECT_EQ(error_text(as_partial_reflect_mut(circle).try_apply(wide)),
            "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }");
  EXPECT_EQ(circle.radius, 4.0F);
  DynamicList list;
  EXPECT_EQ(error_text(as_partial_reflect_mut(circle).try_apply(as_partial_reflect(list))),
            "MismatchedKinds { from_kind: List, to_kind: Struct }");
  // apply takes the same path as try_apply but panics, with the error's debug text inside its
  // message.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(circle).apply(as_partial_reflect(list)); }),
            "unexpected failure result: MismatchedKinds { from_kind: List, to_kind: Struct }");

  Annulus annulus;
  DynamicStruct outer;
  // The patch names one nested field, so the outer radius becomes 3.0 and the inner circle keeps
  // 0.5.
  outer.insert("outer_circle", vec_struct({{"radius", 3.0F}}));
  ASSERT_TRUE(as_partial_reflect_mut(annulus).try_apply(outer));
  EXPECT_EQ(annulus, (Annulus{Circle{0.5F}, Circle{3.0F}}));

  // The value's field order decides what a failing apply keeps.
  DynamicStruct circle_first;
  // Fields are patched in this order with no rollback: the radius is already 1.0 when sides fails,
  // and it stays 1.0.
  circle_first.insert("circumcircle", vec_struct({{"radius", 1.0F}}));
  circle_first.insert("sides", std::string("many"));
  RegularPolygon polygon;
  EXPECT_EQ(error_text(as_partial_reflect_mut(polygon).try_apply(circle_first)),
            "MismatchedTypes { from_type: \"std::String\", to_type: \"u32\" }");
  EXPECT_EQ(polygon, (RegularPolygon{Circle{1.0F}, 6}));
  DynamicStruct sides_first;
  // With the bad entry first the patch ends before the circle is reached, so the radius remains
  // 1.0 and does not become 2.0.
  sides_first.insert("sides", std::string("many"));
  sides_first.insert("circumcircle", vec_struct({{"radius", 2.0F}}));
  EXPECT_FALSE(as_partial_reflect_mut(polygon).try_apply(sides_first));
  EXPECT_EQ(polygon, (RegularPolygon{Circle{1.0F}, 6}));
  DynamicStruct no_sides;
  // The value must be a real u32 to be accepted; zero is stored as it is.
  no_sides.insert("sides", u32{0});
  EXPECT_TRUE(as_partial_reflect_mut(polygon).try_apply(no_sides));
  EXPECT_EQ(polygon.sides, 0U);

  Triangle2d triangle;
  DynamicStruct two;
  // An array patch must have the target's length, and that is checked before an item is written:
  // the triangle still equals its default at the end.
  two.insert_boxed("vertices",
                   kelvra_reflect::partial_reflect_box(dyn_array(boxes_of_vec2({Vec2(1, 1), Vec2(2, 2)}))));
  EXPECT_EQ(error_text(as_partial_reflect_mut(triangle).try_apply(two)),
            "DifferentSize { from_size: 2, to_size: 3 }");
  // The list is empty, so its length is wrong too; the error names the kinds, which shows that the
  // kind is checked before the size.
  DynamicStruct listed;
  listed.insert_boxed("vertices", kelvra_reflect::partial_reflect_box(DynamicList()));
  EXPECT_EQ(error_text(as_partial_reflect_mut(triangle).try_apply(listed)),
            "MismatchedKinds { from_kind: List, to_kind: Array }");
  EXPECT_EQ(triangle, Triangle2d{});

  Plane2d plane;
  // A direction is patched through a tuple struct with one vector. The result keeps length 5, so
  // patching does not normalize.
  DynamicTupleStruct long_normal;
  long_normal.insert(vec_struct({{"x", 3.0F}, {"y", 4.0F}}));
  DynamicStruct normal;
  normal.insert("normal", std::move(long_normal));
  ASSERT_TRUE(as_partial_reflect_mut(plane).try_apply(normal));
  EXPECT_EQ(plane.normal.as_vec(), Vec2(3.0F, 4.0F));
  // A bare vector is not wrapped for the caller: a struct offered to a tuple struct is an error.
  DynamicStruct plain_normal;
  plain_normal.insert("normal", vec_struct({{"x", 1.0F}}));
  EXPECT_EQ(error_text(as_partial_reflect_mut(plane).try_apply(plain_normal)),
            "MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");
}

TEST(PrimitiveShapes, SetEqualityDebugAndClone) {
  Circle circle;
  // set replaces the whole value and demands the same type, unlike try_apply, which took a
  // sphere's radius. A refused box is handed back and circle stays unchanged.
  auto handed_back =
      as_partial_reflect_mut(circle).try_as_reflect_mut()->set(kelvra_reflect::reflect_box(Sphere{2.0F}));
  ASSERT_FALSE(handed_back.has_value());
  EXPECT_EQ(handed_back.error().as_partial().type_path(), "kelvra_math::primitives::dim3::Sphere");
  EXPECT_EQ(circle, Circle{});
  ASSERT_TRUE(
      as_partial_reflect_mut(circle).try_as_reflect_mut()->set(kelvra_reflect::reflect_box(Circle{3.0F})));
  EXPECT_EQ(circle.radius, 3.0F);

  const Cone cone{1.0F, 2.0F};
  const Cylinder cylinder{1.0F, 2.0F};
  EXPECT_EQ(as_partial_reflect(cone).reflect_partial_eq(as_partial_reflect(Cone{1.0F, 2.0F})), true);
  // A dynamic copy with the same fields is still not equal to the cone, because the concrete type
  // counts.
  EXPECT_EQ(as_partial_reflect(cone).reflect_partial_eq(*as_partial_reflect(cone).to_dynamic()), false);
  // Both shapes hold 1.0 and 2.0, but cone and cylinder are different types, so equal numbers are
  // not enough.
  EXPECT_EQ(as_partial_reflect(cone).reflect_partial_eq(as_partial_reflect(cylinder)), false);
  // Equality follows float comparison, not bits: a shape holding NaN differs even from itself,
  // while -0.0 and 0.0 in the next check are equal.
  const Cone not_a_number{std::numeric_limits<float>::quiet_NaN(), 1.0F};
  EXPECT_EQ(as_partial_reflect(not_a_number).reflect_partial_eq(as_partial_reflect(not_a_number)), false);
  EXPECT_EQ(as_partial_reflect(Cone{-0.0F, 1.0F}).reflect_partial_eq(as_partial_reflect(Cone{0.0F, 1.0F})),
            true);

  // Shapes offer no hash, so code that needs a key from a reflected value must handle the empty
  // answer.
  EXPECT_EQ(as_partial_reflect(cone).reflect_hash(), std::nullopt);
  EXPECT_FALSE(as_partial_reflect(cone).is_dynamic());
  EXPECT_EQ(as_partial_reflect(cone).reflect_kind(), ReflectKind::Struct);

  EXPECT_EQ(debug_string(as_partial_reflect(Circle{})), "Circle { radius: 0.5 }");
  EXPECT_EQ(debug_string(as_partial_reflect(RegularPolygon{})),
            "RegularPolygon { circumcircle: Circle { radius: 0.5 }, sides: 6 }");
  EXPECT_EQ(debug_string(as_partial_reflect(Annulus{})),
            "Annulus { inner_circle: Circle { radius: 0.5 }, outer_circle: Circle { radius: 1.0 } }");
  EXPECT_EQ(debug_string(as_partial_reflect(CircularSector{})),
            "CircularSector { arc: Arc2d { radius: 0.5, half_angle: 2.0943952 } }");
  EXPECT_EQ(debug_string(as_partial_reflect(Polygon(std::vector<Vec2>{}))), "Polygon { vertices: [] }");
  EXPECT_EQ(debug_string(as_partial_reflect(Plane3d{})),
            "Plane3d { normal: Dir3(Vec3(0.0, 1.0, 0.0)), half_size: Vec2(0.5, 0.5) }");
  EXPECT_EQ(debug_string(as_partial_reflect(Segment2d({Vec2(1, 2), Vec2(3, 4)}))),
            "Segment2d { vertices: [Vec2(1.0, 2.0), Vec2(3.0, 4.0)] }");
  // The second argument selects the form spread over several lines, with four spaces of indent and
  // a trailing comma.
  EXPECT_EQ(debug_string(as_partial_reflect(Circle{}), true), "Circle {\n    radius: 0.5,\n}");

  // A shape copies itself, a fixed array inside included; a list owner's copy is independent.
  const Polygon source(std::vector<Vec2>{Vec2(1, 1)});
  auto clone = as_partial_reflect(source).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // Pushing a second vertex into the clone must leave source with its one, which would fail if the
  // two shared a list.
  clone->as_mut().downcast_mut<Polygon>()->vertices.push_back(Vec2(2, 2));
  EXPECT_EQ(source.vertices.size(), 1U);
  // A bare fixed array refuses to clone, as a later test shows, but a shape that contains one can
  // still be cloned as a whole.
  ASSERT_TRUE(as_partial_reflect(Tetrahedron{}).reflect_clone().has_value());
}

// Every shape answers alike through its tables.
TEST(PrimitiveShapes, ConstantAnswersOfEveryShape) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  int shapes = 0;
  for (const kelvra_reflect::TypeRegistration& registration : registry) {
    // Registering the shapes also brings in vectors, containers and numbers, so the loop has to
    // pick out the shapes by path.
    if (!registration.type_path().starts_with("kelvra_math::primitives::")) continue;
    ++shapes;
    SCOPED_TRACE(std::string(registration.type_path()));
    const kelvra_reflect::TypeInfo& info = registration.type_info();
    ASSERT_NE(info.as_struct(), nullptr);
    // The number of type-data entries doubles as a check: 5 with a default and 4 without.
    // Attaching another kind of data to the shapes changes this number and the 4 in the next test.
    EXPECT_EQ(registration.contains<kelvra_reflect::ReflectDefault>(), registration.len() == 5);
    const auto* from_reflect = registration.data<kelvra_reflect::ReflectFromReflect>();
    ASSERT_NE(from_reflect, nullptr);
    // Shapes without a registered default skip the checks on a value, since none can be made here,
    // but they still go through the conversion check after this block.
    if (const auto* make = registration.data<kelvra_reflect::ReflectDefault>()) {
      kelvra_reflect::ReflectBox value = make->create_default();
      const kelvra_reflect::PartialReflectRef view = value.as_partial();
      EXPECT_EQ(view.reflect_kind(), ReflectKind::Struct);
      EXPECT_EQ(view.reflect_hash(), std::nullopt);
      EXPECT_FALSE(view.is_dynamic());
      // This holds because no default contains a NaN; the dynamic copy on the next line differs
      // just by its type.
      EXPECT_EQ(view.reflect_partial_eq(view), true);
      EXPECT_EQ(view.reflect_partial_eq(*view.to_dynamic()), false);
      EXPECT_EQ(view.short_type_path(), view.type_ident());
      ASSERT_TRUE(view.reflect_clone().has_value());
      EXPECT_TRUE(from_reflect->from_reflect(*view.to_dynamic()).has_value());
      const auto* from_ptr = registration.data<kelvra_reflect::ReflectFromPtr>();
      // Turning the raw pointer into a reflected view must keep the address, so nothing is copied
      // and value still has to outlive the view.
      EXPECT_EQ(from_ptr->ptr_to_reflect(kelvra_ptr::Ptr(value.data())).data(), value.data());
    }
    EXPECT_FALSE(from_reflect->from_reflect(as_partial_reflect(1.0F)).has_value());
  }
  // Equals the number of rows in the path test. A new shape needs its row there and a higher count
  // here.
  EXPECT_EQ(shapes, 31);
}

TEST(PrimitiveShapes, RegistrationAndStartUpNodes) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  // The shapes registered without a default. Polyline2d is among them although it can be
  // default-constructed, so the registration and the constructor must be looked at separately.
  for (const kelvra_reflect::TypeRegistration* without :
       {registry.get<Polygon>(), registry.get<ConvexPolygon>(), registry.get<Polyline2d>(),
        registry.get<Line2d>(), registry.get<Segment2d>(), registry.get<Line3d>(), registry.get<Segment3d>(),
        registry.get<Polyline3d>()}) {
    // A fatal check, since a shape that was not registered gives null and the next line
    // dereferences it.
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->len(), 4U) << without->type_path();
    EXPECT_FALSE(without->contains<kelvra_reflect::ReflectDefault>());
    EXPECT_TRUE(without->contains<kelvra_reflect::ReflectSerialize>());
    EXPECT_TRUE(without->contains<kelvra_reflect::ReflectDeserialize>());
  }
  EXPECT_EQ(registry.get<Torus>()->type_path(), "kelvra_math::primitives::dim3::Torus");
  // create_default returns a type-erased box, so the downcast back to Circle also checks that it
  // holds the right type.
  EXPECT_EQ(*registry.get<Circle>()
                 ->data<kelvra_reflect::ReflectDefault>()
                 ->create_default()
                 .as_ref()
                 .downcast_ref<Circle>(),
            Circle{});
  // The containers come in only as dependencies: arrays with no type data, lists with two.
  ASSERT_NE(registry.get_with_type_path("[vecmath::Vec3; 4]"), nullptr);
  EXPECT_EQ(registry.get_with_type_path("[vecmath::Vec3; 4]")->len(), 0U);
  EXPECT_EQ(registry.get_with_type_path("std::Vec<vecmath::Vec2>")->len(), 2U);

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // one names its type at compile time.
    void (*register_it)(kelvra_reflect::TypeRegistry&);
    // The full set of paths expected afterwards, the type itself and its dependencies at every
    // depth, so one too many fails just like one missing.
    std::set<std::string> registered;
  };
  // Annulus has two circle fields, yet three paths are expected: the annulus, one circle and f32.
  const Case cases[] = {
      {"annulus pulls in the circle once, then f32",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Annulus>(); },
       {"kelvra_math::primitives::dim2::Annulus", "kelvra_math::primitives::dim2::Circle", "f32"}},
      {"regular polygon: the circle, then u32",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<RegularPolygon>(); },
       {"kelvra_math::primitives::dim2::RegularPolygon", "kelvra_math::primitives::dim2::Circle", "f32",
        "u32"}},
      {"segment: the arc and its f32",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<CircularSegment>(); },
       {"kelvra_math::primitives::dim2::CircularSegment", "kelvra_math::primitives::dim2::Arc2d", "f32"}},
      {"triangle: the array, its vector and f32",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Triangle2d>(); },
       {"kelvra_math::primitives::dim2::Triangle2d", "[vecmath::Vec2; 3]", "vecmath::Vec2", "f32"}},
      {"plane: its direction and vector types",
       [](kelvra_reflect::TypeRegistry& r) { r.register_type<Plane3d>(); },
       {"kelvra_math::primitives::dim3::Plane3d", "kelvra_math::direction::Dir3", "vecmath::Vec3",
        "vecmath::Vec2", "f32"}},
  };
  for (const Case& c : cases) {
    kelvra_reflect::TypeRegistry fresh = kelvra_reflect::TypeRegistry::empty();
    c.register_it(fresh);
    std::set<std::string> paths;
    // A set hides repeats, so entries are counted separately. If Circle were registered twice, the
    // paths would still match but count would be 4 instead of 3.
    std::size_t count = 0;
    for (const kelvra_reflect::TypeRegistration& r : fresh) {
      paths.emplace(r.type_path());
      ++count;
    }
    EXPECT_EQ(paths, c.registered) << c.name;
    EXPECT_EQ(count, c.registered.size()) << c.name;
    // A second registration changes nothing.
    c.register_it(fresh);
    std::size_t again = 0;
    for ([[maybe_unused]] const kelvra_reflect::TypeRegistration& r : fresh) ++again;
    EXPECT_EQ(again, count) << c.name;
  }
}

// The vertex containers: fixed arrays and growable lists of vectors.
TEST(VectorContainers, ArraysApplyConvertCompareAndRefuseToClone) {
  std::array<Vec2, 2> pair{Vec2(1, 1), Vec2(2, 2)};
  using Pair = TypePath<std::array<Vec2, 2>>;
  EXPECT_EQ(Pair::short_type_path(), "[Vec2; 2]");
  EXPECT_EQ(Pair::type_path(), "[vecmath::Vec2; 2]");
  // An array has a path but no name of its own, so the identifier is empty.
  EXPECT_EQ(Pair::type_ident(), std::nullopt);
  const kelvra_reflect::ArrayRef view = *kelvra_reflect::as_array(as_partial_reflect(pair));
  // Position 2 is one past the end and gives an empty result.
  EXPECT_FALSE(view.get(2).has_value());
  EXPECT_EQ(view.len(), 2U);
  EXPECT_FALSE(view.is_empty());

  const DynamicArray three = dyn_array(boxes_of_vec2({Vec2(5, 5), Vec2(6, 6), Vec2(7, 7)}));
  EXPECT_EQ(error_text(as_partial_reflect_mut(pair).try_apply(three.as_array().as_partial())),
            "DifferentSize { from_size: 3, to_size: 2 }");
  EXPECT_EQ(error_text(as_partial_reflect_mut(pair).try_apply(as_partial_reflect(DynamicList()))),
            "MismatchedKinds { from_kind: List, to_kind: Array }");
  // Neither failed patch wrote anything: the length and the kind are checked before the first
  // item.
  EXPECT_EQ(pair[0], Vec2(1, 1));
  std::vector<PartialReflectBox> second_is_float = boxes_of_vec2({Vec2(5, 5)});
  second_is_float.push_back(kelvra_reflect::partial_reflect_box(1.0F));
  // Once length and kind fit, items are patched one by one. The first vector is already (5, 5)
  // when the float in second place fails, and it is not restored.
  EXPECT_EQ(error_text(as_partial_reflect_mut(pair).try_apply(
                dyn_array(std::move(second_is_float)).as_array().as_partial())),
            "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  EXPECT_EQ(pair[0], Vec2(5, 5));
  std::vector<PartialReflectBox> only_y;
  // Patches with y alone leave x as it was: (5, 5) becomes (5, 1) and (2, 2) becomes (2, 1).
  for (int i = 0; i < 2; ++i) only_y.push_back(vec_struct({{"y", 1.0F}}).into_box());
  ASSERT_TRUE(as_partial_reflect_mut(pair).try_apply(dyn_array(std::move(only_y)).as_array().as_partial()));
  EXPECT_EQ(pair, (std::array<Vec2, 2>{Vec2(5, 1), Vec2(2, 1)}));
  // For a wrong length, apply on an array panics with a text of its own, not with the error's
  // debug form.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(pair).apply(three.as_array().as_partial()); }),
            "Attempted to apply different sized `Array` types.");

  EXPECT_EQ(as_partial_reflect(pair).reflect_partial_eq(
                dyn_array(boxes_of_vec2({Vec2(5, 1), Vec2(2, 1)})).as_array().as_partial()),
            false);  // the copy holds dynamic structs, not vectors
  // With real vectors in the boxes the comparison succeeds, although the container is still a
  // dynamic array: the items' types count, not the container's.
  std::vector<PartialReflectBox> concrete;
  concrete.push_back(kelvra_reflect::partial_reflect_box(Vec2(5, 1)));
  concrete.push_back(kelvra_reflect::partial_reflect_box(Vec2(2, 1)));
  EXPECT_EQ(
      as_partial_reflect(pair).reflect_partial_eq(dyn_array(std::move(concrete)).as_array().as_partial()),
      true);
  EXPECT_EQ(as_partial_reflect(pair).reflect_partial_eq(
                dyn_array(boxes_of_vec2({Vec2(5, 1)})).as_array().as_partial()),
            false);
  EXPECT_EQ(as_partial_reflect(pair).reflect_hash(), std::nullopt);
  auto clone = as_partial_reflect(pair).reflect_clone();
  // Cloning a fixed array is reported as not implemented, with the array's path in the error, so
  // callers must check the result before using it.
  ASSERT_FALSE(clone.has_value());
  EXPECT_EQ(debug_string(clone.error()), "NotImplemented { type_path: \"[vecmath::Vec2; 2]\" }");

  std::vector<PartialReflectBox> x_only;
  // Each missing y becomes 0, as it does when a vector field of a shape is converted.
  for (int i = 0; i < 3; ++i) x_only.push_back(vec_struct({{"x", 2.0F}}).into_box());
  EXPECT_EQ(
      (FromReflect<std::array<Vec2, 3>>::from_reflect(dyn_array(std::move(x_only)).as_array().as_partial())),
      (std::array<Vec2, 3>{Vec2(2, 0), Vec2(2, 0), Vec2(2, 0)}));
  // Three items cannot fill four places, and an array has no default to fall back on as Triangle3d
  // did, so nothing comes back.
  EXPECT_EQ((FromReflect<std::array<Vec3, 4>>::from_reflect(
                dyn_array(boxes_of_vec2({Vec2(), Vec2(), Vec2()})).as_array().as_partial())),
            std::nullopt);
  EXPECT_EQ((FromReflect<std::array<Vec2, 2>>::from_reflect(as_partial_reflect(DynamicList()))),
            std::nullopt);
}

TEST(VectorContainers, ListsApplyAppendCompareHashAndClone) {
  std::vector<Vec2> list{Vec2(1, 1), Vec2(2, 2)};
  DynamicList one;
  // A shorter patch is allowed for a list: the first vector's x becomes 9 and its y stays 1, and
  // the second vector is not touched or removed.
  one.push_box(vec_struct({{"x", 9.0F}}).into_box());
  ASSERT_TRUE(as_partial_reflect_mut(list).try_apply(as_partial_reflect(one)));
  EXPECT_EQ(list, (std::vector<Vec2>{Vec2(9, 1), Vec2(2, 2)}));
  DynamicList three;
  // A longer patch overwrites the two existing vectors and appends the third, so the list grows to
  // three.
  for (float v : {3.0F, 4.0F, 5.0F}) three.push_box(vec_struct({{"x", v}, {"y", v}}).into_box());
  ASSERT_TRUE(as_partial_reflect_mut(list).try_apply(as_partial_reflect(three)));
  EXPECT_EQ(list, (std::vector<Vec2>{Vec2(3, 3), Vec2(4, 4), Vec2(5, 5)}));
  EXPECT_EQ(error_text(as_partial_reflect_mut(list).try_apply(DynamicStruct())),
            "MismatchedKinds { from_kind: Struct, to_kind: List }");

  // A longer list whose extra item is no vector: MismatchedTypes, the patch ending there.
  DynamicList bad_tail;
  // Four structs, then a float, then one more struct, applied to a list of three. The first three
  // patch x in place, the fourth is converted and appended, and the float ends the run.
  for (float v : {7.0F, 7.0F, 7.0F, 7.0F}) bad_tail.push_box(vec_struct({{"x", v}}).into_box());
  bad_tail.push(1.0F);
  bad_tail.push_box(vec_struct({{"x", 8.0F}}).into_box());
  EXPECT_EQ(error_text(as_partial_reflect_mut(list).try_apply(as_partial_reflect(bad_tail))),
            "MismatchedTypes { from_type: \"f32\", to_type: \"vecmath::Vec2\" }");
  // The patched vectors keep their y of 3, 4 and 5, and the appended one has y 0 because nothing
  // was there to keep. No vector with x 8 appears, since the item after the float was not reached.
  EXPECT_EQ(list, (std::vector<Vec2>{Vec2(7, 3), Vec2(7, 4), Vec2(7, 5), Vec2(7, 0)}));
  // The list now holds four vectors, so the four structs patch in place and change nothing; the
  // float is again the first item to append, this time ending in a panic.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(list).apply(as_partial_reflect(bad_tail)); }),
            "`f32` is not `vecmath::Vec2`");

  const std::vector<Vec2> empty_a;
  const std::vector<Vec2> empty_b;
  // Two empty lists have a hash and it is the same for both, while the list with vectors in it has
  // none.
  EXPECT_EQ(as_partial_reflect(empty_a).reflect_hash(), as_partial_reflect(empty_b).reflect_hash());
  EXPECT_TRUE(as_partial_reflect(empty_a).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(list).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(as_partial_reflect(std::vector<Vec2>(list))), true);
  // The dynamic copy holds dynamic structs, which differ from real vectors. The empty copy on the
  // next line has no items to differ, so it is equal.
  EXPECT_EQ(as_partial_reflect(list).reflect_partial_eq(*as_partial_reflect(list).to_dynamic()), false);
  EXPECT_EQ(as_partial_reflect(empty_a).reflect_partial_eq(*as_partial_reflect(empty_a).to_dynamic()), true);
  auto clone = as_partial_reflect(list).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(clone->as_partial().reflect_partial_eq(as_partial_reflect(list)), true);

  const kelvra_reflect::ListMut view = *kelvra_reflect::as_list_mut(as_partial_reflect_mut(list));
  // push converts the dynamic struct to a Vec2 before storing it, so the list gains a real vector.
  view.push(vec_struct({{"x", 1.0F}, {"y", 2.0F}}).into_box());
  EXPECT_EQ(list.back(), Vec2(1, 2));
  // Four vectors were left after the patches and one was pushed. drain hands out all five and
  // empties the list behind the view.
  EXPECT_EQ(view.drain().size(), 5U);
  EXPECT_TRUE(list.empty());
  // Popping from an empty list gives an empty result rather than stopping.
  EXPECT_FALSE(view.pop().has_value());
}

}  // namespace kelvra_math::primitives_reflect_test
