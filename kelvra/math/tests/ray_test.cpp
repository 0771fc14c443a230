/*
 * Checks how two- and three-dimensional rays behave under reflection: registration, text and node
 * input, text output, conversion from dynamic values, patching, comparison, debug text and
 * cloning. The fixture-based tests share a typed read path, which looks up a ray's registration,
 * reads into a reflected value and takes the concrete ray out of it. The remaining tests skip
 * parsing and build dynamic structs by hand, so they can leave out fields or supply the wrong
 * kind. Directions are nested one level deeper than origins, as a one-element tuple struct around
 * a vector, and the inputs have to follow that shape.
 */
#include "kelvra_math/ray.hpp"
#include "kelvra_math/reflect/ray.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <limits>
#include <string>

namespace kelvra_math::ray_test {

using direction::Dir2;
using direction::Dir3;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using ray::Ray2d;
using ray::Ray3d;
using vecmath::Vec2;
using vecmath::Vec3;

// A ray read through the typed reader of a registry holding the start-up registrations.
class RayText : public testing::Test {
 protected:
  // Built by a lambda called on the spot, because registration is a mutating step on an already
  // constructed registry. GoogleTest creates a new fixture object for each test, so no test sees
  // another's registry.
  kelvra_reflect::TypeRegistry registry = [] {
    kelvra_reflect::TypeRegistry r = kelvra_reflect::TypeRegistry::empty();
    r.register_derived_types();
    return r;
  }();

  // Turns text into a concrete R, passing a parse error through unchanged. R must be among the
  // types added by register_derived_types, because the looked-up registration is dereferenced
  // without a check.
  template <class R>
  platform::serial::Result<R> read(std::string_view text) {
    auto read = kelvra_reflect::read_reflect_text(text, *registry.get<R>(), registry);
    if (!read) return platform::serial::fail(std::move(read).error());
    auto reflect = read->as_ref().try_as_reflect();
    // Two cases end up as null here: a value that offers no full reflection, and one whose
    // concrete type is not R. The pointer refers to storage owned by the read result, so the ray
    // is returned by copy before that result goes away.
    const R* ray = reflect ? reflect->as_any().template downcast<R>() : nullptr;
    if (ray == nullptr) return platform::serial::fail(platform::serial::Error::custom("not a concrete ray"));
    return *ray;
  }
};

// A dynamic direction holding the given components.
DynamicTupleStruct dynamic_direction(std::initializer_list<std::pair<std::string_view, float>> components) {
  // The components go into an inner struct that becomes the sole element of the tuple struct. For
  // example, {{"z", 5}} gives a tuple struct holding a struct with only z = 5; x and y are absent
  // rather than zero.
  DynamicStruct vec;
  for (const auto& [name, value] : components) vec.insert(name, value);
  DynamicTupleStruct dir;
  dir.insert(std::move(vec));
  return dir;
}

TEST_F(RayText, ReadsBothShapesAndKeysOfEveryAcceptedKind) {
  const Ray2d expected = *read<Ray2d>("Ray2d(origin: Vec2(1, 2), direction: Dir2(Vec2(0, 1)))");
  EXPECT_EQ(expected.origin, (Vec2{1, 2}));
  EXPECT_EQ(expected.direction.as_vec(), (Vec2{0, 1}));

  // The first text swaps the field order and drops the type names. The second has an unknown field
  // between the real ones, whose nested value must be skipped for direction to be reached.
  const std::string_view same[] = {
      "(direction: ((0, 1)), origin: (1, 2))",
      "Ray2d(origin: (1, 2), extra: Something(1), direction: ((0, 1)))",
  };
  for (std::string_view text : same) {
    auto ray = read<Ray2d>(text);
    ASSERT_TRUE(ray.has_value()) << text << ": " << ray.error().message();
    EXPECT_EQ(*ray, expected) << text;
  }

  // Stored unnormalised.
  auto long_ray = read<Ray3d>("Ray3d(origin: Vec3(0, 0, 0), direction: Dir3(Vec3(0, 0, 5)))");
  ASSERT_TRUE(long_ray.has_value());
  EXPECT_EQ(long_ray->direction.as_vec(), (Vec3{0, 0, 5}));
}

TEST_F(RayText, RejectsMalformedInputWithTheFormsErrors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The first row supplies both fields, so only the repeated origin can fail. The second has no
  // origin at all, yet the repeated direction must be reported ahead of the missing field.
  const Case cases[] = {
      {"(origin: (0, 0), origin: (1, 1), direction: ((1, 0)))", "duplicate field named `origin`"},
      {"(direction: ((1, 0)), direction: ((0, 1)))", "duplicate field named `direction`"},
      {"(direction: ((1, 0)))", "missing field named `origin`"},
      {"()", ""},
      {"(origin: (0, 0))", "missing field named `direction`"},
      {"[]", ""},
      {"3", "expected struct Ray2d"},
      {"\"Ray2d\"", "expected struct Ray2d"},
      {"(origin: (0, 0), direction: 5)", "expected tuple struct Dir2"},
      {"(origin: (0, 0, 0), direction: ((1, 0)))", "invalid length"},
      {"(origin: (0, 0), direction: ((1, 0))", ""},
      {"(origin: (0, 0), direction: (", ""},
      {"(origin: (0, 0), direction: ((1, 0)), \xff: 1)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto ray = read<Ray2d>(c.text);
    ASSERT_FALSE(ray.has_value()) << c.text;
    // Matching on a substring leaves room for other text, such as a position, around the message.
    EXPECT_THAT(ray.error().message(), testing::HasSubstr(std::string(c.message))) << c.text;
  }

  // An origin opening with 50000 unclosed brackets must come back as an ordinary error. A parser
  // that recursed per bracket without a limit could exhaust the stack instead.
  std::string deep = "(origin: ";
  deep.append(50000, '[');
  EXPECT_FALSE(read<Ray2d>(deep).has_value());
}

TEST_F(RayText, WritesTheStructAndReadsItBack) {
  Ray3d ray;
  ray.origin = {1, 2, 3};
  // Unlike the reader, create normalises: (0, 2, 0) has length 2 and is written below as (0.0,
  // 1.0, 0.0).
  ray.direction = *Dir3::create({0, 2, 0});
  auto text = platform::ron::to_text(ray);
  ASSERT_TRUE(text.has_value());
  // The default layout is indented, has a trailing comma and leaves type names out. The doubled
  // parentheses around direction are the direction's tuple and the vector inside it.
  EXPECT_EQ(*text, "(\n    origin: (1.0, 2.0, 3.0),\n    direction: ((0.0, 1.0, 0.0)),\n)");
  platform::ron::WriteOptions named;
  named.pretty = false;
  named.struct_names = true;
  auto with_names = platform::ron::to_text(platform::serial::Serialize::of(ray), named);
  ASSERT_TRUE(with_names.has_value());
  EXPECT_EQ(*with_names, "Ray3d(origin:Vec3(1.0,2.0,3.0),direction:Dir3(Vec3(0.0,1.0,0.0)))");
  // Exact comparison works because these components are exactly representable as floats and the
  // stored direction is read back without being normalised again.
  EXPECT_EQ(read<Ray3d>(*text).value(), ray);
}

// The map and sequence shapes, which the object notation does not hand to a record request.
TEST_F(RayText, MapKeysAndSequencesFromAnyReader) {
  using Node = platform::testing::SerialNode;
  const Node origin = Node::floats({1, 2});
  const Node direction = Node::newtype(Node::floats({0, 1}));
  Ray2d expected;
  expected.origin = {1, 2};
  // The expected direction comes from the text reader, so this test also depends on that path
  // working.
  expected.direction = read<Ray2d>("(origin: (0, 0), direction: ((0, 1)))")->direction;

  // Map nodes list keys and values alternately. A field can be named by string, by bytes or by
  // index, with 0 for origin and 1 for direction. In the fourth row the keys 7, "other" and the
  // char match no field, so their values are skipped.
  const Node good[] = {
      Node::map({Node::string("origin"), origin, Node::string("direction"), direction}),
      Node::map({Node::bytes("direction"), direction, Node::bytes("origin"), origin}),
      Node::map({Node::number(1), direction, Node::number(0), origin}),
      Node::map({Node::number(7), Node::of(Node::Kind::Bool), Node::string("other"), Node::seq({}),
                 Node::of(Node::Kind::Char), Node::of(Node::Kind::Bool), Node::number(0), origin,
                 Node::bytes("direction"), direction}),
      Node::seq({origin, direction}),
      Node::seq({origin, direction, Node::of(Node::Kind::Bool)}),  // the third is never read
  };
  for (const Node& node : good) {
    platform::testing::SerialNodeReader reader(node);
    auto read = kelvra_reflect::read_reflect(reader, *registry.get<Ray2d>(), registry);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Converting through from_reflect gives an optional, so a failed conversion compares unequal
    // to the expected ray and fails the test rather than being dereferenced.
    EXPECT_EQ(FromReflect<Ray2d>::from_reflect(read->as_ref()), expected);
  }

  struct Bad {
    Node node;
    std::string_view message;
  };
  // Index 0 and the string "origin" name the same field, so using both is a duplicate. The second
  // value there is a bool, yet the duplicate is what gets reported, so the key is checked before
  // its value is read. With an empty map, origin is the field reported missing.
  const Bad bad[] = {
      {Node::seq({}), "invalid length 0, expected struct Ray2d with 2 elements"},
      {Node::seq({origin}), "invalid length 1, expected struct Ray2d with 2 elements"},
      {Node::map({}), "missing field `origin`"},
      {Node::map({Node::number(1), direction}), "missing field `origin`"},
      {Node::map({Node::number(0), origin, Node::string("origin"), Node::of(Node::Kind::Bool)}),
       "duplicate field `origin`"},
      {Node::map({Node::of(Node::Kind::I64), origin}), "expected field identifier"},
      {Node::map({Node::of(Node::Kind::U128), origin}), "expected field identifier"},
      {Node::map({Node::real(0), origin}), "expected field identifier"},
      {Node::map({Node::of(Node::Kind::Bool), origin}), "expected field identifier"},
      {Node::map({Node::of(Node::Kind::Unit), origin}), "expected field identifier"},
      {Node::map({Node::of(Node::Kind::None), origin}), "expected field identifier"},
      {Node::map({Node::newtype(Node::number(0)), origin}), "expected field identifier"},
      {Node::map({Node::seq({}), origin}), "expected field identifier"},
      {Node::map({Node::map({}), origin}), "expected field identifier"},
      {Node::number(3), "expected struct Ray2d"},
      {Node::string("Ray2d"), "expected struct Ray2d"},
      {Node::bytes("Ray2d"), "expected struct Ray2d"},
      {Node::of(Node::Kind::Unit), "expected struct Ray2d"},
      {Node::of(Node::Kind::None), "expected struct Ray2d"},
      {Node::newtype(origin), "expected struct Ray2d"},
  };
  for (const Bad& c : bad) {
    platform::testing::SerialNodeReader reader(c.node);
    auto read = kelvra_reflect::read_reflect(reader, *registry.get<Ray2d>(), registry);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_THAT(read.error().message(), testing::HasSubstr(std::string(c.message)));
  }
}

TEST(RayReflect, PathsFieldsAndRegistrations) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Ray2d>();
  registry.register_type<Ray3d>();
  struct Case {
    const kelvra_reflect::TypeRegistration* registration;
    std::string_view path;
    std::string_view ident;
    std::string_view origin;
    std::string_view direction;
  };
  const Case cases[] = {
      {registry.get<Ray2d>(), "kelvra_math::ray::Ray2d", "Ray2d", "vecmath::Vec2",
       "kelvra_math::direction::Dir2"},
      {registry.get<Ray3d>(), "kelvra_math::ray::Ray3d", "Ray3d", "vecmath::Vec3",
       "kelvra_math::direction::Dir3"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.registration, nullptr);
    EXPECT_EQ(c.registration->type_path(), c.path);
    EXPECT_EQ(c.registration->short_type_path(), c.ident);
    const kelvra_reflect::StructInfo* info = c.registration->type_info().as_struct();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->field_len(), 2u);
    EXPECT_EQ(info->field_at(0)->name(), "origin");
    EXPECT_EQ(info->field_at(0)->type_path(), c.origin);
    EXPECT_EQ(info->field_at(1)->name(), "direction");
    EXPECT_EQ(info->field_at(1)->type_path(), c.direction);
    // Together with the four positive checks below, this count rules out any further type data on
    // the registration.
    EXPECT_EQ(c.registration->len(), 4u);
    EXPECT_TRUE(c.registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(c.registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(c.registration->contains<kelvra_reflect::ReflectDeserialize>());
    EXPECT_TRUE(c.registration->contains<kelvra_reflect::ReflectSerialize>());
    EXPECT_FALSE(c.registration->contains<kelvra_reflect::ReflectDefault>());
    // Only the two ray types were registered by hand, so finding the vector and direction types
    // shows that registering a ray also registers its field types.
    EXPECT_NE(registry.get_with_type_path(c.origin), nullptr);
    EXPECT_NE(registry.get_with_type_path(c.direction), nullptr);
  }
  EXPECT_EQ(kelvra_reflect::TypePath<Ray3d>::module_path(), "kelvra_math::ray");
  EXPECT_EQ(kelvra_reflect::TypePath<Ray3d>::crate_name(), "kelvra_math");
}

TEST(RayReflect, FromReflectTakesBothFieldsUnchanged) {
  DynamicStruct whole;
  // An empty struct is enough for origin, since missing components become zero. Direction likewise
  // gets (0, 0, 5) from z alone and keeps its length of 5.
  whole.insert("origin", DynamicStruct{});
  whole.insert("direction", dynamic_direction({{"z", 5.0f}}));
  whole.insert("ignored", 1.0);
  auto ray = FromReflect<Ray3d>::from_reflect(whole);
  ASSERT_TRUE(ray.has_value());
  EXPECT_EQ(ray->origin, (Vec3{0, 0, 0}));
  EXPECT_EQ(ray->direction.as_vec(), (Vec3{0, 0, 5}));

  DynamicStruct only_x;
  only_x.insert("x", 4.0f);
  DynamicStruct partial_origin;
  partial_origin.insert("origin", std::move(only_x));
  partial_origin.insert("direction", dynamic_direction({{"x", 1.0f}}));
  EXPECT_EQ(FromReflect<Ray2d>::from_reflect(partial_origin).value().origin, (Vec2{4, 0}));

  // The leniency covers components, not the ray's own fields: without a direction the whole
  // conversion yields nothing.
  DynamicStruct no_direction;
  no_direction.insert("origin", DynamicStruct{});
  EXPECT_FALSE(FromReflect<Ray2d>::from_reflect(no_direction).has_value());

  DynamicStruct struct_direction;
  struct_direction.insert("origin", DynamicStruct{});
  struct_direction.insert("direction", DynamicStruct{});
  EXPECT_FALSE(FromReflect<Ray2d>::from_reflect(struct_direction).has_value());

  // Here the source itself is a tuple struct, so it fails as a ray before any field matters.
  EXPECT_FALSE(FromReflect<Ray2d>::from_reflect(dynamic_direction({})).has_value());
}

TEST(RayReflect, ApplyKeepsEarlierFields) {
  Ray2d ray;
  DynamicStruct origin;
  origin.insert("x", 3.0f);
  DynamicStruct patch;
  patch.insert("origin", std::move(origin));
  patch.insert("direction", DynamicStruct{});  // a struct where a tuple struct belongs
  auto failed = as_partial_reflect_mut(ray).try_apply(patch);
  ASSERT_FALSE(failed.has_value());
  const auto* kinds = std::get_if<ApplyError::MismatchedKinds>(&failed.error().value);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->to_kind, kelvra_reflect::ReflectKind::TupleStruct);
  // Origin was written before direction failed, and a failed apply does not roll back. Callers can
  // therefore be left with a partly patched value.
  EXPECT_EQ(ray.origin, (Vec2{3, 0}));

  // This mismatch is at the ray itself rather than in a field, so the target kind reported is
  // Struct.
  DynamicTupleStruct not_a_struct;
  auto wrong = as_partial_reflect_mut(ray).try_apply(not_a_struct);
  ASSERT_FALSE(wrong.has_value());
  const auto* outer = std::get_if<ApplyError::MismatchedKinds>(&wrong.error().value);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->from_kind, kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(outer->to_kind, kelvra_reflect::ReflectKind::Struct);

  DynamicStruct good;
  // A patch may name only some fields and components. Setting y = 2 leaves x at 0, and the result
  // (0, 2) is not normalised.
  good.insert("direction", dynamic_direction({{"y", 2.0f}}));
  ASSERT_TRUE(as_partial_reflect_mut(ray).try_apply(good).has_value());
  EXPECT_EQ(ray.direction.as_vec(), (Vec2{0, 2}));
}

TEST(RayReflect, EqualityDebugCloneAndHash) {
  Ray2d a;
  a.origin = {0.0f, 1.0f};
  Ray2d b = a;
  // Negative and positive zero compare equal as floats, so the rays must too.
  b.origin = {-0.0f, 1.0f};
  EXPECT_EQ(a, b);
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional<bool>(true));

  Ray2d nan = a;
  nan.origin.x = std::numeric_limits<float>::quiet_NaN();
  // NaN differs from itself, so even the same object compared with itself gives a definite false;
  // a shortcut on identity would break this.
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan)), std::optional<bool>(false));
  // The dynamic copy holds the same values but is not a Ray2d, and that alone makes the comparison
  // false.
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(a).to_dynamic().as_ref()),
            std::optional<bool>(false));
  EXPECT_FALSE(as_partial_reflect(a).reflect_hash().has_value());

  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(a)),
            "Ray2d { origin: Vec2(0.0, 1.0), direction: Dir2(Vec2(0.0, 0.0)) }");
  auto clone = as_partial_reflect(a).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The clone comes back as an owned reflected value, and take moves the concrete ray out of it,
  // so it must not be used afterwards.
  EXPECT_EQ(kelvra_reflect::take<Ray2d>(std::move(*clone)).value(), a);
}

}  // namespace kelvra_math::ray_test
