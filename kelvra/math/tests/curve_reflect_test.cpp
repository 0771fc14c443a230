/*
 * Covers the curve types' reflected and serialised forms, Interval in depth and the chunked core
 * and constant curve in one closing test. Interval is read from tables of text, from hand-built
 * nodes for keys and shapes that text does not produce, and from malformed input, then written and
 * read back. The reflection tests convert and apply dynamic structs made by a small helper.
 * Neither reading nor converting puts the ends in order, so several tests expect a start greater
 * than the end.
 */
#include <kelvra_math/reflect/curve.hpp>

#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>

#include <platform/testing/serial_node_reader.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_math::curve_reflect_test {

using kelvra_math::curve::Interval;
namespace kr = kelvra_reflect;
namespace serial = platform::serial;

// Inserts the fields in argument order and boxes them with the type given, so a test can control
// order, missing names and float against double.
template <class... Vs>
kr::DynamicStruct fields_of(std::pair<const char*, Vs>... fields) {
  kr::DynamicStruct out;
  (out.insert_boxed(fields.first, kr::partial_reflect_box(std::move(fields.second))), ...);
  return out;
}

TEST(CurveIntervalText, TableOfReads) {
  // A row with a value must read as that pair; one without must fail with the given kind and a
  // message containing the needle. Fields may come in either order, and unknown ones are skipped
  // together with nested values. In the row that repeats start, the second value is no number, yet
  // the expected error is the duplicate, so the key is checked before its value is read. With both
  // fields absent, start is the one reported.
  const struct {
    const char* text;
    std::optional<std::pair<float, float>> value;
    serial::ErrorKind kind = serial::ErrorKind::Custom;
    const char* needle = "";
  } cases[] = {
      {"(start: 1.0, end: 2.0)", std::pair{1.0f, 2.0f}},
      {"Interval(end: 1.0, start: 2.0)", std::pair{2.0f, 1.0f}},
      {"(start: 1.0, end: 2.0, other: [1, (a: 2)], e: 3)", std::pair{1.0f, 2.0f}},
      {"(start: 1.0)", std::nullopt, serial::ErrorKind::MissingField, "end"},
      {"(end: 1.0)", std::nullopt, serial::ErrorKind::MissingField, "start"},
      {"()", std::nullopt, serial::ErrorKind::MissingField, "start"},
      {"(start: 1.0, start: oops, end: 2.0)", std::nullopt, serial::ErrorKind::DuplicateField, "start"},
      {"[1.0, 2.0]", std::nullopt, serial::ErrorKind::InvalidType, "struct Interval"},
      {"5", std::nullopt, serial::ErrorKind::InvalidType, "struct Interval"},
      {"\"interval\"", std::nullopt, serial::ErrorKind::InvalidType, "struct Interval"},
      {"{\"start\": 1.0, \"end\": 2.0}", std::nullopt, serial::ErrorKind::InvalidType, "struct Interval"},
      {"(start: \"x\", end: 1.0)", std::nullopt, serial::ErrorKind::InvalidType, ""},
  };
  for (const auto& c : cases) {
    const auto read = platform::ron::from_text<Interval>(c.text);
    if (c.value) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().message();
      // from_fields also accepts a start of 2 with an end of 1, which the second row needs for its
      // expected value.
      EXPECT_EQ(*read, Interval::from_fields(c.value->first, c.value->second)) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().kind(), c.kind) << c.text << ": " << read.error().message();
      EXPECT_NE(read.error().message().find(c.needle), std::string::npos) << c.text << ": " << read.error().message();
    }
  }
}

// The shapes no text form produces: index, byte and character keys, keys of
// other kinds, and the sequence form.
TEST(CurveIntervalText, KeyKindsAndSequenceForm) {
  using Node = platform::testing::SerialNode;
  using K = Node::Kind;
  // Used for every field value, so each accepted node must read as an interval from 1.5 to 1.5.
  const Node f = Node::real(1.5);
  // Puts the shared value after each key, since a map node lists keys and values in turn: two keys
  // give four items.
  const auto entries = [&](std::vector<Node> keys) {
    std::vector<Node> items;
    for (Node& key : keys) {
      items.push_back(std::move(key));
      items.push_back(f);
    }
    return Node::of(K::Map, std::move(items));
  };
  // Key 0 stands for start and 1 for end. Number 9 and the character and bytes keys match no field
  // and are skipped, but a signed number, a bool, a unit or a sequence as key is a type error. In
  // the sequence form the position decides, and fewer than two elements is a length error instead
  // of a missing field.
  const struct {
    Node node;
    bool ok;
    serial::ErrorKind kind = serial::ErrorKind::Custom;
    const char* needle = "";
  } cases[] = {
      {entries({Node::number(1), Node::number(0)}), true},
      {entries({Node::number(0), Node::string("end"), Node::number(9), Node::of(K::Char), Node::of(K::Bytes)}), true},
      {entries({Node::number(0), Node::number(0)}), false, serial::ErrorKind::DuplicateField, "start"},
      {entries({Node::number(1)}), false, serial::ErrorKind::MissingField, "start"},
      {entries({Node::of(K::I64)}), false, serial::ErrorKind::InvalidType, "field identifier"},
      {entries({Node::of(K::Bool)}), false, serial::ErrorKind::InvalidType, "field identifier"},
      {entries({Node::of(K::Unit)}), false, serial::ErrorKind::InvalidType, "field identifier"},
      {entries({Node::of(K::Seq)}), false, serial::ErrorKind::InvalidType, "field identifier"},
      {Node::of(K::Seq, {f, f}), true},
      {Node::of(K::Seq, {f}), false, serial::ErrorKind::InvalidLength, "struct Interval with 2 elements"},
      {Node::of(K::Seq), false, serial::ErrorKind::InvalidLength, "struct Interval with 2 elements"},
      {Node::of(K::Bool), false, serial::ErrorKind::InvalidType, "struct Interval"},
  };
  // The loop runs by index because a node has no text to print, so the row number identifies a
  // failing case.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    platform::testing::SerialNodeReader reader(c.node, true);
    const auto read = serial::Form<Interval>::read(reader);
    if (c.ok) {
      ASSERT_TRUE(read) << i << ": " << read.error().message();
      EXPECT_EQ(*read, Interval::from_fields(1.5f, 1.5f)) << i;
    } else {
      ASSERT_FALSE(read) << i;
      EXPECT_EQ(read.error().kind(), c.kind) << i << ": " << read.error().message();
      EXPECT_NE(read.error().message().find(c.needle), std::string::npos) << i << ": " << read.error().message();
    }
  }
}

TEST(CurveIntervalText, MalformedAndHostileInputFails) {
  const std::string deep(100000, '[');
  // Ten thousand unknown fields, k0 to k9999, come before the two real ones, and all of them have
  // to be skipped. The lambda is called on the spot so that the string can be const.
  const std::string many_keys = [] {
    std::string text = "(";
    for (int i = 0; i < 10000; ++i) {
      const std::string number = std::to_string(i);
      text.append("k").append(number).append(": ").append(number).append(", ");
    }
    return text + "start: 0.0, end: 1.0)";
  }();
  EXPECT_TRUE(platform::ron::from_text<Interval>(many_keys));
  // The nested brackets appear twice, alone and as the value of an unknown field, because skipping
  // a value must cope with depth just as reading one does.
  for (const std::string& text : {std::string("(start: 1.0, end:"), std::string("(start: "), std::string("("),
                                 std::string(""), std::string("[1.0, 2.0"), std::string("(start: 1.0 end: 2.0)"),
                                 std::string("(start: 1.0, end: 2.0))"), std::string("\xff\xfe"), deep,
                                 std::string("(x: ") + deep + ", start: 0.0, end: 1.0)"}) {
    // Cuts the text to 40 characters, so that a failure does not print a hundred thousand
    // brackets.
    EXPECT_FALSE(platform::ron::from_text<Interval>(text)) << text.substr(0, 40);
  }
}

TEST(CurveIntervalText, WriteReadsBack) {
  // The interval from 3 to -1 is reversed and must come back as it was, neither refused nor
  // swapped.
  for (const Interval value : {Interval::from_fields(1, 2.5f), Interval::from_fields(3, -1), curve::UNBOUNDED}) {
    const auto text = platform::ron::to_text(value);
    ASSERT_TRUE(text);
    const auto back = platform::ron::from_text<Interval>(*text);
    ASSERT_TRUE(back) << *text;
    // Exact equality, so the text must keep enough digits to restore the same floats.
    EXPECT_EQ(*back, value) << *text;
  }
}

TEST(CurveIntervalReflect, ValueOperations) {
  const Interval value = Interval::from_fields(1, 2);
  const kr::PartialReflectRef ref = kr::as_partial_reflect(value);
  EXPECT_EQ(ref.type_path(), "kelvra_math::curve::interval::Interval");
  EXPECT_EQ(kr::debug_string(ref), "Interval { start: 1.0, end: 2.0 }");
  // The fields are floats, which have no hash, so the struct has none either.
  EXPECT_FALSE(ref.reflect_hash());
  EXPECT_TRUE(ref.reflect_partial_eq(kr::as_partial_reflect(Interval::from_fields(1, 2))).value_or(false));
  EXPECT_FALSE(ref.reflect_partial_eq(kr::as_partial_reflect(Interval::from_fields(1, 3))).value_or(true));
  const kr::DynamicStruct same = fields_of(std::pair{"start", 1.0f}, std::pair{"end", 2.0f});
  // The dynamic struct holds the same fields and values, but its type differs, so it is unequal.
  // The next check converts that same struct successfully.
  EXPECT_FALSE(ref.reflect_partial_eq(same.as_partial()).value_or(true));

  EXPECT_EQ(kr::FromReflect<Interval>::from_reflect(same.as_partial()), value);
  // Conversion needs every field; end is not filled in with a default.
  const kr::DynamicStruct only_start = fields_of(std::pair{"start", 1.0f});
  EXPECT_FALSE(kr::FromReflect<Interval>::from_reflect(only_start.as_partial()));
  // Fields are found by name and not by position, so start becomes 2 and end 1.
  const kr::DynamicStruct reversed = fields_of(std::pair{"end", 1.0f}, std::pair{"start", 2.0f});
  EXPECT_EQ(kr::FromReflect<Interval>::from_reflect(reversed.as_partial()), Interval::from_fields(2, 1));
  // The end is a double here, and the conversion refuses it instead of narrowing it to a float.
  const kr::DynamicStruct wide = fields_of(std::pair{"start", 1.0f}, std::pair{"end", 2.0});
  EXPECT_FALSE(kr::FromReflect<Interval>::from_reflect(wide.as_partial()));
}

TEST(CurveIntervalReflect, TryApplyKeepsEarlierFields) {
  Interval value = Interval::from_fields(1, 2);
  // The field other does not exist in Interval and is ignored, start fits, and end fails because
  // it is a double.
  const kr::DynamicStruct source = fields_of(std::pair{"other", 9},
                                              std::pair{"start", 5.0f},
                                              std::pair{"end", 7.0});
  const auto failed = kr::as_partial_reflect_mut(value).try_apply(source.as_partial());
  ASSERT_FALSE(failed);
  EXPECT_EQ(kr::debug_string(failed.error()), kr::debug_string(kr::ApplyError::mismatched_types("f64", "f32")));
  // Applying is not all or nothing for a struct: start has already become 5 when end fails, and
  // end keeps its 2. A caller who needs the old value back has to save it first.
  EXPECT_EQ(value, Interval::from_fields(5, 2));
  // A plain float is of the opaque kind, so it is refused for its kind before any field is looked
  // at.
  const auto not_struct = kr::as_partial_reflect_mut(value).try_apply(kr::as_partial_reflect(3.0f));
  ASSERT_FALSE(not_struct);
  EXPECT_EQ(kr::debug_string(not_struct.error()),
            kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Opaque, kr::ReflectKind::Struct)));
}

TEST(CurveIntervalReflect, Registration) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<Interval>();
  const kr::TypeRegistration* registration = registry.get(kr::type_id_of<Interval>());
  ASSERT_NE(registration, nullptr);
  EXPECT_NE(registration->data<kr::ReflectFromPtr>(), nullptr);
  EXPECT_NE(registration->data<kr::ReflectFromReflect>(), nullptr);
  EXPECT_NE(registration->data<kr::ReflectSerialize>(), nullptr);
  EXPECT_NE(registration->data<kr::ReflectDeserialize>(), nullptr);
  // Interval offers no default value through the registry.
  EXPECT_EQ(registration->data<kr::ReflectDefault>(), nullptr);
  // Registering Interval alone also brings in float, the type of its fields.
  EXPECT_NE(registry.get(kr::type_id_of<float>()), nullptr);

  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_NE(automatic.get(kr::type_id_of<Interval>()), nullptr);
}

}  // namespace kelvra_math::curve_reflect_test

namespace kelvra_math::curve_reflect_test {

TEST(CurveCoreReflect, ChunkedCoreAndConstantCurve) {
  using Core = curve::ChunkedUnevenCore<float>;
  // Type paths use the reflection layer's own names for built-in types, so float appears as f32,
  // and std::vector as Vec in the short path below.
  EXPECT_EQ(kr::TypePath<Core>::type_path(), "kelvra_math::curve::cores::ChunkedUnevenCore<f32>");
  EXPECT_EQ(kr::TypePath<Core>::short_type_path(), "ChunkedUnevenCore<f32>");
  EXPECT_EQ(kr::TypePath<curve::ChunkedUnevenCore<vecmath::Vec4>>::type_path(),
            "kelvra_math::curve::cores::ChunkedUnevenCore<vecmath::Vec4>");
  using Constant = curve::ConstantCurve<std::vector<float>>;
  EXPECT_EQ(kr::TypePath<Constant>::short_type_path(), "ConstantCurve<Vec<f32>>");

  // The conversion stores the fields without testing them.
  const Core core = Core::from_parts({2, 1}, {1, 2, 3});
  const auto copy = kr::FromReflect<Core>::from_reflect(kr::as_partial_reflect(core));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->times(), core.times());
  EXPECT_EQ(copy->values(), core.values());
  // The values field is absent, so the conversion gives nothing, even though the times are usable
  // on their own.
  const kr::DynamicStruct times_only = fields_of(std::pair{"times", std::vector<float>{0, 1}});
  EXPECT_FALSE(kr::FromReflect<Core>::from_reflect(times_only.as_partial()));

  // The sample type is a vector, so the conversion has to copy a nested list as well as the
  // Interval domain.
  const Constant constant(curve::UNBOUNDED, {1, 2});
  const auto constant_copy = kr::FromReflect<Constant>::from_reflect(kr::as_partial_reflect(constant));
  ASSERT_TRUE(constant_copy);
  EXPECT_EQ(constant_copy->domain(), curve::UNBOUNDED);
  EXPECT_EQ(constant_copy->value(), (std::vector<float>{1, 2}));

  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // The two registrations must also bring in the field types: Interval and the float vector from
  // the constant curve, the Vec4 vector from the core. The last three checks look for them.
  registry.register_type<Constant>();
  registry.register_type<curve::ChunkedUnevenCore<vecmath::Vec4>>();
  const kr::TypeRegistration* registration = registry.get(kr::type_id_of<Constant>());
  ASSERT_NE(registration, nullptr);
  EXPECT_NE(registration->data<kr::ReflectFromReflect>(), nullptr);
  EXPECT_EQ(registration->data<kr::ReflectDefault>(), nullptr);
  EXPECT_NE(registry.get(kr::type_id_of<Interval>()), nullptr);
  EXPECT_NE(registry.get(kr::type_id_of<std::vector<float>>()), nullptr);
  EXPECT_NE(registry.get(kr::type_id_of<std::vector<vecmath::Vec4>>()), nullptr);
}

}  // namespace kelvra_math::curve_reflect_test
