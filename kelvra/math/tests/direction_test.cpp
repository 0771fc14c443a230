/*
 * Tests unit directions along two routes that treat their input differently. Making one with
 * create or try_from normalises the vector and refuses zero, infinite or NaN lengths, while
 * reflection and text reading store the components as given, so a Dir3 from those routes need not
 * have unit length. The later tests lean on this to build directions that create would refuse.
 * They then cover registration data, patching, comparison, conversion from dynamic values, and
 * reading through a type registry with the errors for wrong shapes.
 */
#include "kelvra_math/direction.hpp"
#include "kelvra_math/reflect/direction.hpp"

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
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace kelvra_math::direction_test {

using direction::Dir2;
using direction::Dir3;
using direction::Dir3A;
using direction::Dir4;
using direction::InvalidDirectionError;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using vecmath::Vec3;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// A direction read from text with its own form (no validation on the way).
template <class D>
D read_direction(std::string_view text) {
  auto read = platform::ron::from_text<D>(text);
  // A non-fatal check is needed because ASSERT macros cannot be used in a function that returns a
  // value. After a failure the caller goes on with a default D.
  EXPECT_TRUE(read.has_value()) << text;
  return read ? *read : D{};
}

TEST(DirectionNew, ValidatesInSinglePrecision) {
  struct Accepted {
    Vec3 in;
    Vec3 out;
  };
  // The length of {3, 4, 0} is 5, and the expected parts are divided in float so that they round
  // as single precision does. 1e19 is near the upper limit: its square, 1e38, still fits below the
  // float maximum of about 3.4e38.
  const Accepted accepted[] = {
      {{3, 4, 0}, {3.0f / 5.0f, 4.0f / 5.0f, 0}},
      {{2, 0, 0}, {1, 0, 0}},
      {{1e19f, 0, 0}, {1, 0, 0}},
  };
  for (const Accepted& c : accepted) {
    auto made = Dir3::create(c.in);
    ASSERT_TRUE(made.has_value()) << c.in.x;
    EXPECT_EQ(made->as_vec(), c.out);
    // Bits are compared on top of the value, since equal floats may still differ in the sign of
    // zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(made->x()), std::bit_cast<std::uint32_t>(c.out.x));
  }

  // A positive subnormal squared length is accepted, and the result misses unit length.
  auto subnormal = Dir3::create({1e-22f, 0, 0});
  // 1e-22 squared is about 1e-44, which a float can hold only as 7 steps of the smallest
  // subnormal, near 9.81e-45. Its root is about 9.904e-23, and 1e-22 divided by that gives 1.0097.
  ASSERT_TRUE(subnormal.has_value());
  EXPECT_NEAR(subnormal->x(), 1.0097f, 1e-4f);
  EXPECT_NE(subnormal->x(), 1.0f);

  struct Rejected {
    Vec3 in;
    InvalidDirectionError error;
  };
  // The squared length decides, not the components: 1e-30 squares to an underflow and counts as
  // zero, 1e20 squares to an overflow and counts as infinite. {INF, -INF, 0} is infinite because
  // both squares are positive, so nothing cancels to NaN. A NaN component outranks an infinite
  // one.
  const Rejected rejected[] = {
      {{0, 0, 0}, InvalidDirectionError::Zero},       {{0, -0.0f, 0}, InvalidDirectionError::Zero},
      {{1e-30f, 0, 0}, InvalidDirectionError::Zero},  {{1e20f, 0, 0}, InvalidDirectionError::Infinite},
      {{INF, 0, 0}, InvalidDirectionError::Infinite}, {{INF, -INF, 0}, InvalidDirectionError::Infinite},
      {{NAN_F, 0, 0}, InvalidDirectionError::NaN},    {{INF, NAN_F, 0}, InvalidDirectionError::NaN},
  };
  for (const Rejected& c : rejected) {
    auto made = Dir3::create(c.in);
    ASSERT_FALSE(made.has_value()) << c.in.x;
    EXPECT_EQ(made.error(), c.error) << c.in.x;
  }

  // The conversion is the same operation: same answer, same error, on every input above.
  for (const Accepted& c : accepted) EXPECT_EQ(Dir3::try_from(c.in).value(), Dir3::create(c.in).value());
  for (const Rejected& c : rejected) EXPECT_EQ(Dir3::try_from(c.in).error(), c.error);
  EXPECT_EQ(Dir3::try_from({1e-22f, 0, 0}).value(), *subnormal);
}

TEST(DirectionNew, ErrorNamesAndDebugText) {
  EXPECT_EQ(direction::error_name(InvalidDirectionError::Zero), "Zero");
  EXPECT_EQ(direction::error_name(InvalidDirectionError::Infinite), "Infinite");
  EXPECT_EQ(direction::error_name(InvalidDirectionError::NaN), "NaN");
  // Pins the error to one byte; a wider underlying type stops the build.
  static_assert(sizeof(InvalidDirectionError) == 1);

  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(*Dir3::create({2, 0, 0}))),
            "Dir3(Vec3(1.0, 0.0, 0.0))");
  // The values come out as they were read, unnormalised, while the vector {2, 0, 0} above went
  // through create and prints as 1.0.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(read_direction<Dir2>("Dir2(Vec2(0.5, -1))"))),
            "Dir2(Vec2(0.5, -1.0))");
}

TEST(DirectionReflect, PathsKindsAndRegistrations) {
  // The registry starts empty, so whatever is found below was put there by register_derived_types.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  struct Case {
    std::string_view path;
    std::string_view ident;
    std::string_view vector_path;
  };
  const Case cases[] = {
      {"kelvra_math::direction::Dir2", "Dir2", "vecmath::Vec2"},
      {"kelvra_math::direction::Dir3", "Dir3", "vecmath::Vec3"},
      {"kelvra_math::direction::Dir3A", "Dir3A", "vecmath::Vec3A"},
      {"kelvra_math::direction::Dir4", "Dir4", "vecmath::Vec4"},
  };
  for (const Case& c : cases) {
    const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(c.path);
    ASSERT_NE(registration, nullptr) << c.path;
    EXPECT_EQ(registration->short_type_path(), c.ident);
    // as_tuple_struct gives null for a type of another kind, hence the check before info is used.
    const kelvra_reflect::TupleStructInfo* info = registration->type_info().as_tuple_struct();
    ASSERT_NE(info, nullptr) << c.path;
    ASSERT_EQ(info->field_len(), 1u);
    EXPECT_EQ(info->field_at(0)->type_path(), c.vector_path);
    // The count goes with the four contains checks below: together they rule out any further
    // record. ReflectDefault is also checked by name, so a direction offers no default through the
    // registry.
    EXPECT_EQ(registration->len(), 4u);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectSerialize>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDeserialize>());
    EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDefault>());
    // The vector inside must be findable in the same registry.
    EXPECT_NE(registry.get_with_type_path(c.vector_path), nullptr) << c.vector_path;
  }
  EXPECT_EQ(kelvra_reflect::TypePath<Dir3A>::module_path(), "kelvra_math::direction");
  EXPECT_EQ(kelvra_reflect::TypePath<Dir4>::crate_name(), "kelvra_math");
}

TEST(DirectionReflect, ApplyPatchesComponentsWithoutNormalising) {
  Dir3 dir = *Dir3::create({0, 1, 0});

  // The patch mirrors the nesting of the type: a tuple struct whose field 0 is a struct of
  // components. Only x is named, so {0, 1, 0} becomes {2, 1, 0}; y and z keep their values and the
  // length is no longer 1.
  DynamicStruct only_x;
  only_x.insert("x", 2.0f);
  DynamicTupleStruct patch;
  patch.insert(std::move(only_x));
  ASSERT_TRUE(as_partial_reflect_mut(dir).try_apply(patch).has_value());
  EXPECT_EQ(dir.as_vec(), (Vec3{2, 1, 0}));

  // A bare struct of components lacks the outer tuple struct level, so it is refused by kind and
  // dir stays as it was.
  DynamicStruct not_a_tuple;
  not_a_tuple.insert("x", 5.0f);
  auto kinds = as_partial_reflect_mut(dir).try_apply(not_a_tuple);
  ASSERT_FALSE(kinds.has_value());
  const auto* mismatch = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(mismatch->to_kind, kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(dir.as_vec(), (Vec3{2, 1, 0}));

  // Field 0 of the wrong kind.
  DynamicTupleStruct scalar_field;
  // The outer kind fits this time, and the mismatch arises one level down, where a struct of
  // components is needed and an f32 is given.
  scalar_field.insert(1.0f);
  auto inner = as_partial_reflect_mut(dir).try_apply(scalar_field);
  ASSERT_FALSE(inner.has_value());
  EXPECT_NE(std::get_if<ApplyError::MismatchedKinds>(&inner.error().value), nullptr);

  // "x" lands before "y" fails; "w" and a second field are ignored.
  DynamicStruct bad_y;
  // Fields are applied in the order they were inserted and nothing is rolled back on error. The
  // literal 1.0 is a double, so y fails with f64 against f32, but x has already become 7 and stays
  // so.
  bad_y.insert("w", 9.0f);
  bad_y.insert("x", 7.0f);
  bad_y.insert("y", 1.0);
  DynamicTupleStruct partial;
  partial.insert(std::move(bad_y));
  auto types = as_partial_reflect_mut(dir).try_apply(partial);
  ASSERT_FALSE(types.has_value());
  const auto* wrong = std::get_if<ApplyError::MismatchedTypes>(&types.error().value);
  ASSERT_NE(wrong, nullptr);
  EXPECT_EQ(wrong->from_type, "f64");
  EXPECT_EQ(wrong->to_type, "f32");
  EXPECT_EQ(dir.as_vec(), (Vec3{7, 1, 0}));

  // apply stops the program with the error; set takes only a direction of the same type.
  const std::string stop =
      platform::testing::panic_text([&] { as_partial_reflect_mut(dir).apply(not_a_tuple); });
  // apply has no result to carry an error, so the same mismatch that try_apply returned above ends
  // in a panic whose text is captured here.
  EXPECT_THAT(stop, testing::HasSubstr(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE));
  // On a type mismatch set returns the box as its error, so the caller still owns the value that
  // was not stored.
  auto handed_back = kelvra_reflect::as_reflect_mut(dir).set(kelvra_reflect::reflect_box(1.0f));
  ASSERT_FALSE(handed_back.has_value());
  EXPECT_EQ(handed_back.error().as_partial().type_path(), "f32");
  const Dir3 other = *Dir3::create({0, 0, 1});
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(dir).set(kelvra_reflect::reflect_box(other)).has_value());
  EXPECT_EQ(dir, other);
  // set has replaced the patched value, so it is restored through text for the check below; create
  // could not produce it, as it would normalise.
  dir = read_direction<Dir3>("Dir3(Vec3(7, 1, 0))");

  // A source without fields changes nothing.
  ASSERT_TRUE(as_partial_reflect_mut(dir).try_apply(DynamicTupleStruct{}).has_value());
  EXPECT_EQ(dir.as_vec(), (Vec3{7, 1, 0}));
}

TEST(DirectionReflect, FromReflectEqualityCloneAndHash) {
  // Components missing from the inner struct are filled with zero, so an empty one gives {0, 0},
  // which is not a unit vector. A missing field 0 or a wrong outer kind, checked below, gives no
  // value at all.
  DynamicTupleStruct empty_vector;
  empty_vector.insert(DynamicStruct{});
  auto zero = FromReflect<Dir2>::from_reflect(empty_vector);
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->as_vec(), (vecmath::Vec2{0, 0}));
  EXPECT_FALSE(FromReflect<Dir2>::from_reflect(DynamicStruct{}).has_value());
  EXPECT_FALSE(FromReflect<Dir2>::from_reflect(DynamicTupleStruct{}).has_value());

  // Dir3A compares x, y, z only.
  Dir3A a = read_direction<Dir3A>("Dir3A(Vec3A(1, 0, 0))");
  Dir3A b = a;
  // Writes the float that follows z, which as_vec does not show as a component; a comparison of
  // raw memory would now tell a and b apart.
  reinterpret_cast<float*>(&b)[3] = 42.0f;
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional<bool>(true));

  const Dir3 dir = *Dir3::create({0, 0, 1});
  // The dynamic copy has the same kind and contents, yet comparing dir with it gives false, since
  // the other side is not a Dir3. Converting it back with from_reflect yields an equal Dir3, so
  // code that compares across forms has to convert first.
  const auto dynamic = as_partial_reflect(dir).to_dynamic();
  EXPECT_EQ(dynamic.as_ref().reflect_kind(), kelvra_reflect::ReflectKind::TupleStruct);
  EXPECT_EQ(as_partial_reflect(dir).reflect_partial_eq(dynamic.as_ref()), std::optional<bool>(false));
  EXPECT_EQ(FromReflect<Dir3>::from_reflect(dynamic.as_ref()), dir);
  // Different direction types compare as false, not as an empty optional, which would mean that no
  // answer could be given.
  const Dir4 other = read_direction<Dir4>("Dir4(Vec4(0, 0, 1, 0))");
  EXPECT_EQ(as_partial_reflect(dir).reflect_partial_eq(as_partial_reflect(other)),
            std::optional<bool>(false));

  // Equality follows float rules: NaN differs from itself, so this value is not equal to itself,
  // while -0.0 and 0.0 are equal in the next check.
  const Dir2 nan = read_direction<Dir2>("Dir2(Vec2(NaN, 0))");
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan)), std::optional<bool>(false));
  EXPECT_EQ(read_direction<Dir2>("Dir2(Vec2(-0.0, 1))"), read_direction<Dir2>("Dir2(Vec2(0.0, 1))"));

  auto clone = as_partial_reflect(dir).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // reflect_clone hands out a boxed value, and take moves the concrete Dir3 out of it, failing if
  // the box held another type.
  EXPECT_EQ(kelvra_reflect::take<Dir3>(std::move(*clone)).value(), dir);

  // Each of the four direction types answers without a hash, so a reflected direction cannot serve
  // as a hashed key.
  EXPECT_FALSE(as_partial_reflect(dir).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(a).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(nan).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(other).reflect_hash().has_value());
}

TEST(DirectionText, WritesTheNewtypeAroundTheVector) {
  // {0, 0, 2} is normalised by create before it is written. The outer parentheses belong to the
  // direction and the inner ones to its vector.
  auto text = platform::ron::to_text(*Dir3::create({0, 0, 2}));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "((0.0, 0.0, 1.0))");  // the writer leaves struct names out by default
  EXPECT_EQ(read_direction<Dir3>(*text), Dir3::create({0, 0, 1}).value());
}

// Through the typed reader of the registry, as scene and settings files are read.
TEST(DirectionText, TypedReaderCases) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Registering Dir3 alone has to be enough for the reads below, which also go through its vector.
  registry.register_type<Dir3>();
  const kelvra_reflect::TypeRegistration& registration = *registry.get<Dir3>();

  struct Good {
    std::string_view text;
    Vec3 vec;
  };
  // Each row is stored as written, even a zero vector. 1e99 is beyond float range and turns into
  // infinity instead of an error, and the outer name may be left out.
  const Good good[] = {
      {"Dir3(Vec3(0, 0, 5))", {0, 0, 5}},  // stored unnormalised
      {"Dir3(Vec3(0, 0, 0))", {0, 0, 0}},
      {"Dir3(Vec3(1e99, 0, 0))", {INF, 0, 0}},
      {"(Vec3(3, 4, 0))", {3, 4, 0}},
  };
  for (const Good& c : good) {
    auto read = kelvra_reflect::read_reflect_text(c.text, registration, registry);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message();
    auto reflect = read->as_ref().try_as_reflect();
    ASSERT_TRUE(reflect.has_value());
    // The downcast shows that the reader built a real Dir3 and not a dynamic tuple struct with the
    // same contents; it gives null for any other type.
    const Dir3* dir = reflect->as_any().downcast<Dir3>();
    ASSERT_NE(dir, nullptr) << c.text;
    EXPECT_EQ(dir->as_vec(), c.vec) << c.text;
  }

  struct Bad {
    std::string_view text;
    std::string_view message;
  };
  // A wrong outer shape is reported by naming the tuple struct that was expected, whereas a vector
  // with two of its three components is reported by length.
  const Bad bad[] = {
      {"[]", "expected tuple struct Dir3"},  // the text reader hands no list to a newtype
      {"3", "expected tuple struct Dir3"},
      {"\"Dir3\"", "expected tuple struct Dir3"},
      {"true", ""},
      {"()", ""},
      {"None", ""},
      {"{\"x\": 1}", "expected tuple struct Dir3"},
      {"Dir3(Vec3(1, 2))", "invalid length"},
      {"Dir3(Vec3(1, 2, \"z\"))", ""},
      {"Dir3(Vec3(1, 2, 3)", ""},
      {"Dir3(", ""},
      {"", ""},
  };
  for (const Bad& c : bad) {
    auto read = kelvra_reflect::read_reflect_text(c.text, registration, registry);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_THAT(read.error().message(), testing::HasSubstr(std::string(c.message))) << c.text;
  }

  // Deep nesting is refused by the reader, not followed.
  std::string deep(100000, '[');
  // Returning an error is the point: a reader that recursed once for each bracket could exhaust
  // the stack and end the whole test program.
  EXPECT_FALSE(kelvra_reflect::read_reflect_text(deep, registration, registry).has_value());
}

// The sequence shape, which the object notation does not hand to a newtype request.
TEST(DirectionText, SequencesFromAnyReader) {
  using Node = platform::testing::SerialNode;
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Dir3>();
  const kelvra_reflect::TypeRegistration& registration = *registry.get<Dir3>();

  // The outer sequence holds the fields of the tuple struct, so its first element is the whole
  // vector; the inner one holds the three components. A newtype node skips the outer level and
  // must give the same direction.
  const Node good[] = {
      Node::seq({Node::floats({0, 0, 5})}),
      Node::seq({Node::floats({0, 0, 5}), Node::of(Node::Kind::Bool)}),  // the second is never read
      Node::newtype(Node::floats({0, 0, 5})),
  };
  for (const Node& node : good) {
    platform::testing::SerialNodeReader reader(node);
    auto read = kelvra_reflect::read_reflect(reader, registration, registry);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // from_reflect turns the result into a Dir3 whichever form the reader returned, so only the
    // components are checked here.
    EXPECT_EQ(FromReflect<Dir3>::from_reflect(read->as_ref())->as_vec(), (Vec3{0, 0, 5}));
  }

  struct Bad {
    Node node;
    std::string_view message;
  };
  // The two length errors arise at different levels: an empty outer sequence lacks field 0, while
  // {1, 2} is a vector one component short.
  const Bad bad[] = {
      {Node::seq({}), "invalid length 0, expected tuple struct Dir3 with 1 element"},
      {Node::seq({Node::floats({1, 2})}), "invalid length 2"},
      {Node::seq({Node::of(Node::Kind::Bool)}), ""},
      {Node::number(3), "expected tuple struct Dir3"},
      {Node::string("Dir3"), "expected tuple struct Dir3"},
      {Node::bytes("Dir3"), "expected tuple struct Dir3"},
      {Node::of(Node::Kind::Bool), "expected tuple struct Dir3"},
      {Node::of(Node::Kind::Unit), "expected tuple struct Dir3"},
      {Node::of(Node::Kind::None), "expected tuple struct Dir3"},
      {Node::map({}), "expected tuple struct Dir3"},
  };
  for (const Bad& c : bad) {
    platform::testing::SerialNodeReader reader(c.node);
    auto read = kelvra_reflect::read_reflect(reader, registration, registry);
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_THAT(read.error().message(), testing::HasSubstr(std::string(c.message)));
  }
}

TEST(DirectionText, SerializeLendsOrConvertsAndStopsOtherwise) {
  // The record is tied to Dir3 and chooses by the value it gets. A Dir3 is lent, so the result
  // refers to dir itself. A dynamic value with a fitting shape is first converted into a Dir3,
  // which the result then owns.
  const kelvra_reflect::ReflectSerialize record = kelvra_reflect::ReflectSerialize::from_type<Dir3>();
  const Dir3 dir = *Dir3::create({1, 0, 0});
  EXPECT_TRUE(record.make_serializable(as_partial_reflect(dir)).is_borrowed());
  auto dynamic = as_partial_reflect(dir).to_dynamic();
  EXPECT_TRUE(record.make_serializable(dynamic.as_ref()).is_owned());
  // An f32 is neither a Dir3 nor convertible to one. There is no error value for this, so the call
  // panics and names the type it wanted.
  const std::string message =
      platform::testing::panic_text([&] { (void)record.make_serializable(as_partial_reflect(1.0f)); });
  EXPECT_THAT(message, testing::HasSubstr("kelvra_math::direction::Dir3"));
}

}  // namespace kelvra_math::direction_test
