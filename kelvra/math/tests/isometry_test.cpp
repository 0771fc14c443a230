/*
 * Checks the planar and spatial isometries, each a rotation plus a translation, through equality,
 * reflection, partial updates and serialization. Conversion from a reflected value starts from the
 * identity and overwrites what it can, whereas reading a serialized form demands both fields. Text
 * cases go through a registry and the typed reader, while the cases on key and sequence shapes
 * feed hand-built nodes straight to the serial form. The last test writes values and reads them
 * back with the same helper. Rotations are deliberately not always of unit length, which shows
 * that nothing normalises them on the way.
 */
#include "kelvra_math/reflect/isometry.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_math::isometry_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypePath;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;
using vecmath::Quat;
using vecmath::Vec2;
using vecmath::Vec3A;
using Kind = Node::Kind;

template <class T>
const T* concrete(kelvra_reflect::PartialReflectRef value) {
  // The result is null both when the value offers no concrete view and when its type is not T.
  // Otherwise it points into the value and is good only while the owner lives.
  std::optional<kelvra_reflect::ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<T>() : nullptr;
}

// Reads `text` as a T through the typed reader of a registry holding T.
template <class T>
platform::serial::Result<T> read_typed(std::string_view text) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<T>();
  // The seed works from T's registration inside the local registry, so the registry is declared
  // first and outlives it.
  kelvra_reflect::TypedReflectDeserializer seed(*registry.get<T>(), registry);
  platform::ron::TextReader reader(text);
  if (auto r = seed.read(reader); !r) return platform::serial::fail(std::move(r).error());
  const T* value = concrete<T>(seed.value()->as_ref());
  if (value == nullptr) return platform::serial::fail(platform::serial::Error::custom("wrong type"));
  // The value is copied out because the pointer leads into the box held by the seed, which ends
  // with this function.
  return *value;
}

// The rotation comes first, as cosine then sine, and is stored as given. That lets tests use pairs
// such as (3, 0) or (1, 1) that are no true rotation.
Isometry2d iso2(float cos, float sin, float x, float y) { return Isometry2d{Rot2{cos, sin}, Vec2(x, y)}; }
Isometry3d iso3(Quat q, Vec3A t) { return Isometry3d{q, t}; }

TEST(Isometry, DefaultsEqualityAndDebugText) {
  // The identity has cosine 1, sine 0 and no translation; for the quaternion that is x, y, z of 0
  // and w of 1.
  EXPECT_EQ(Isometry2d{}, iso2(1, 0, 0, 0));
  EXPECT_EQ(Isometry3d{}, iso3(Quat::from_xyzw(0, 0, 0, 1), Vec3A(0, 0, 0)));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Equality follows plain float rules: zeros of either sign match, and a NaN component makes a
  // value unequal even to an identical one.
  EXPECT_EQ(iso2(-0.0F, 1, 0, 0), iso2(0, 1, -0.0F, 0));
  EXPECT_NE(iso2(1, 0, nan, 0), iso2(1, 0, nan, 0));
  EXPECT_NE(iso2(1, 0, 0, 1), iso2(1, 0, 0, 0));
  EXPECT_NE(iso3(Quat::from_xyzw(0, 0, 1, 1), Vec3A{}), Isometry3d{});
  EXPECT_NE(iso3(Quat{}, Vec3A(0, 0, 1)), Isometry3d{});

  // The hidden fourth lane of the aligned translation takes no part.
  Isometry3d a = iso3(Quat{}, Vec3A(1, 2, 3));
  Isometry3d b = a;
  const float hidden = 7.0F;
  // The write lands at byte 3 * 4 = 12, just after z. A comparison of raw memory or of all four
  // lanes would now tell a and b apart.
  std::memcpy(reinterpret_cast<unsigned char*>(&b.translation) + 3 * sizeof(float), &hidden, sizeof(float));
  EXPECT_EQ(a, b);
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional(true));

  const Isometry2d i2{};
  // A dynamic copy with the same field values still compares as false, because the other side must
  // be the concrete type.
  EXPECT_EQ(as_partial_reflect(i2).reflect_partial_eq(as_partial_reflect(i2).to_dynamic().as_ref()),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(i2).reflect_partial_eq(as_partial_reflect(Isometry3d{})),
            std::optional(false));
  // No reflected hash is offered for these types, so the result is empty and they cannot serve as
  // keys through reflection.
  EXPECT_EQ(as_partial_reflect(i2).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(Isometry3d{}).reflect_hash(), std::nullopt);

  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(iso2(0, 1, 1, 2))),
            "Isometry2d { rotation: Rot2 { cos: 0.0, sin: 1.0 }, translation: Vec2(1.0, 2.0) }");
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(Isometry3d{})),
            "Isometry3d { rotation: Quat(0.0, 0.0, 0.0, 1.0), translation: Vec3A(0.0, 0.0, 0.0) }");
  auto clone = as_partial_reflect(iso2(0, 1, 1, 2)).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<Isometry2d>(), iso2(0, 1, 1, 2));
}

TEST(Isometry, TypeInformationAndRegistrations) {
  EXPECT_EQ(TypePath<Isometry2d>::type_path(), "kelvra_math::isometry::Isometry2d");
  EXPECT_EQ(TypePath<Isometry3d>::type_path(), "kelvra_math::isometry::Isometry3d");
  EXPECT_EQ(TypePath<Isometry3d>::short_type_path(), "Isometry3d");
  EXPECT_EQ(TypePath<Isometry3d>::module_path(), "kelvra_math::isometry");
  EXPECT_EQ(TypePath<Isometry3d>::crate_name(), "kelvra_math");

  struct Case {
    // A reference is enough, and the table copies no type information.
    const kelvra_reflect::TypeInfo& info;
    std::string_view rotation;
    std::string_view translation;
  };
  const std::vector<Case> cases{
      {kelvra_reflect::type_info<Isometry2d>(), "kelvra_math::rotation2d::Rot2", "vecmath::Vec2"},
      {kelvra_reflect::type_info<Isometry3d>(), "vecmath::Quat", "vecmath::Vec3A"},
  };
  for (const Case& c : cases) {
    const kelvra_reflect::StructInfo* info = c.info.as_struct();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->field_len(), 2U);
    // The field order matters beyond display: serialized sequences and numeric keys use position 0
    // for the rotation and 1 for the translation.
    EXPECT_EQ(info->field_at(0)->name(), "rotation");
    EXPECT_EQ(info->field_at(0)->type_path(), c.rotation);
    EXPECT_EQ(info->field_at(1)->name(), "translation");
    EXPECT_EQ(info->field_at(1)->type_path(), c.translation);
  }

  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Isometry2d>();
  registry.register_type<Isometry3d>();
  for (const kelvra_reflect::TypeRegistration* registration :
       {registry.get<Isometry2d>(), registry.get<Isometry3d>()}) {
    ASSERT_NE(registration, nullptr);
    // The five entries are the ones checked below, so adding or dropping a type data entry on
    // either isometry makes this count fail.
    EXPECT_EQ(registration->len(), 5U);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectSerialize>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDeserialize>());
  }
  // These four were never registered by name; they come in as the field types of the two
  // isometries.
  EXPECT_NE(registry.get<Rot2>(), nullptr);
  EXPECT_NE(registry.get<Vec2>(), nullptr);
  EXPECT_NE(registry.get<Quat>(), nullptr);
  EXPECT_NE(registry.get<Vec3A>(), nullptr);
  auto made = registry.get<Isometry3d>()->data<kelvra_reflect::ReflectDefault>()->create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<Isometry3d>(), Isometry3d{});

  kelvra_reflect::TypeRegistry automatic = kelvra_reflect::TypeRegistry::empty();
  // Here the types must arrive by automatic registration, since this registry starts empty and
  // neither isometry is named to it.
  automatic.register_derived_types();
  EXPECT_NE(automatic.get<Isometry2d>(), nullptr);
  EXPECT_NE(automatic.get<Isometry3d>(), nullptr);
}

TEST(Isometry, FromReflectStartsFromTheIdentity) {
  const DynamicStruct empty;
  // Missing fields are no failure in this conversion; each one simply keeps its identity value.
  EXPECT_EQ(FromReflect<Isometry2d>::from_reflect(empty.as_partial()), Isometry2d{});
  EXPECT_EQ(FromReflect<Isometry3d>::from_reflect(empty.as_partial()), Isometry3d{});
  // Only a source that is not a struct at all makes the whole conversion fail.
  EXPECT_EQ(FromReflect<Isometry2d>::from_reflect(as_partial_reflect(1.0F)), std::nullopt);

  // A rotation that is no struct keeps the identity; the translation is still taken.
  DynamicStruct tupled;
  kelvra_reflect::DynamicTupleStruct rotation;
  // The values 0 and 1 would make a valid cosine and sine, but a tuple struct has no field names
  // to match them by, so the rotation stays (1, 0).
  rotation.insert(0.0F);
  rotation.insert(1.0F);
  tupled.insert("rotation", std::move(rotation));
  tupled.insert("translation", Vec2(3, 4));
  EXPECT_EQ(FromReflect<Isometry2d>::from_reflect(tupled.as_partial()), iso2(1, 0, 3, 4));

  // A rotation struct gives each component it has by the rotation's own rule.
  DynamicStruct half;
  DynamicStruct sin_only;
  sin_only.insert("sin", 1.0F);
  half.insert("rotation", std::move(sin_only));
  half.insert("translation", 5.0F);  // no vector: (0, 0) stays
  // The isometry has no such field, and the conversion passes over it.
  half.insert("scale", 2.0F);
  // Only the sine was given, so the cosine keeps its identity value of 1. The result (1, 1) is not
  // of unit length and is left that way.
  EXPECT_EQ(FromReflect<Isometry2d>::from_reflect(half.as_partial()), iso2(1, 1, 0, 0));

  DynamicStruct spatial;
  spatial.insert("rotation", Quat::from_xyzw(0, 0, 0, 2));
  EXPECT_EQ(FromReflect<Isometry3d>::from_reflect(spatial.as_partial()),
            iso3(Quat::from_xyzw(0, 0, 0, 2), Vec3A{}));
  DynamicStruct moved;
  moved.insert("translation", Vec3A(1, 2, 3));
  moved.insert("rotation", Vec2(1, 2));  // converts as a quaternion from its x and y
  // The vector supplies x = 1 and y = 2, while z = 0 and w = 1 remain from the identity
  // quaternion. The fields were inserted in the opposite order to the declaration, which makes no
  // difference as they are found by name.
  EXPECT_EQ(FromReflect<Isometry3d>::from_reflect(moved.as_partial()),
            iso3(Quat::from_xyzw(1, 2, 0, 1), Vec3A(1, 2, 3)));
}

TEST(Isometry, ApplyKeepsFieldsAppliedBeforeAnError) {
  Isometry2d target;
  DynamicStruct source;
  // The translation goes in first on purpose: fields are applied in the source's order, so it has
  // already been written when the rotation fails.
  source.insert("translation", Vec2(1, 2));
  source.insert("rotation", 1.0F);
  auto failed = as_partial_reflect_mut(target).try_apply(source.as_partial());
  ASSERT_FALSE(failed.has_value());
  const auto* kinds = std::get_if<ApplyError::MismatchedKinds>(&failed.error().value);
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->from_kind, kelvra_reflect::ReflectKind::Opaque);
  EXPECT_EQ(kinds->to_kind, kelvra_reflect::ReflectKind::Struct);
  // There is no rollback. The translation (1, 2) stays and the rotation is untouched, so a caller
  // that needs all or nothing must apply to a copy.
  EXPECT_EQ(target, iso2(1, 0, 1, 2));

  DynamicStruct rotation;
  rotation.insert("cos", 0.5F);
  // The literal has no suffix and is a double, which an f32 component refuses.
  rotation.insert("sin", 1.0);  // an f64
  DynamicStruct nested;
  nested.insert("rotation", std::move(rotation));
  auto mismatch = as_partial_reflect_mut(target).try_apply(nested.as_partial());
  ASSERT_FALSE(mismatch.has_value());
  const auto* types = std::get_if<ApplyError::MismatchedTypes>(&mismatch.error().value);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->from_type, "f64");
  // The same rule holds one level down: the cosine 0.5 was written before the sine failed, the
  // sine is still 0, and the translation is left from the earlier attempt.
  EXPECT_EQ(target, iso2(0.5F, 0, 1, 2));

  Isometry3d spatial;
  // The vector is turned into a dynamic struct first. Its field names match nothing in the target,
  // and unmatched fields are ignored, so the call succeeds and changes nothing.
  auto not_struct =
      as_partial_reflect_mut(spatial).try_apply(as_partial_reflect(Vec2(1, 2)).to_dynamic().as_ref());
  EXPECT_TRUE(not_struct.has_value());  // a vector is a struct: no field names match
  EXPECT_EQ(spatial, Isometry3d{});
  DynamicStruct patch;
  patch.insert("rotation", Quat::from_xyzw(0, 0, 0, 2));
  ASSERT_TRUE(as_partial_reflect_mut(spatial).try_apply(patch.as_partial()).has_value());
  EXPECT_EQ(spatial, iso3(Quat::from_xyzw(0, 0, 0, 2), Vec3A{}));
}

TEST(Isometry, TextThroughTheTypedReader) {
  struct Case {
    std::string text;
    std::optional<Isometry2d> value;
    std::string error;
  };
  // Fields may come in any order, with or without type names, and an unknown field such as `scale`
  // is skipped. A repeated field is an error even when both values agree, and so is a missing one,
  // in contrast to the conversion from reflected values.
  const std::vector<Case> planar{
      {"(rotation: (cos: 0.0, sin: 1.0), translation: (1.0, 2.0))", iso2(0, 1, 1, 2), ""},
      {"(translation: Vec2(1.0, 2.0), rotation: Rot2(sin: 1.0, cos: 0.0))", iso2(0, 1, 1, 2), ""},
      {"(rotation: (cos: 3.0, sin: 0.0), translation: (0.0, 0.0))", iso2(3, 0, 0, 0), ""},
      {"(scale: 2.0, rotation: (cos: 1.0, sin: 0.0), translation: (0.0, 0.0))", Isometry2d{}, ""},
      {"(translation: (1.0, 2.0), translation: (1.0, 2.0))", std::nullopt,
       "duplicate field named `translation`"},
      {"(translation: (1.0, 2.0))", std::nullopt, "missing field named `rotation`"},
      {"(rotation: (cos: 1.0, sin: 0.0))", std::nullopt, "missing field named `translation`"},
      {"(rotation: (cos: 1.0), translation: (0.0, 0.0))", std::nullopt, "missing field named `sin`"},
      {"(rotation: 1.0, translation: (0.0, 0.0))", std::nullopt, "expected struct Rot2"},
      {"(rotation: (cos: 1.0, sin: 0.0), translation: (0.0))", std::nullopt, "invalid length 1"},
      {"1.0", std::nullopt, "expected struct Isometry2d"},
      {"(rotation: (cos: 1.0, sin: 0.0), translation: (0.0, ", std::nullopt, ""},
  };
  for (const Case& c : planar) {
    auto read = read_typed<Isometry2d>(c.text);
    // A row with a value must read successfully and equal it; a row without one must fail with the
    // given words somewhere in the message.
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos)
          << c.text << ": " << read.error().to_string();
    }
  }

  auto spatial = read_typed<Isometry3d>("(rotation: (0.0, 0.0, 0.0, 2.0), translation: (1.0, 2.0, 3.0))");
  ASSERT_TRUE(spatial.has_value()) << spatial.error().to_string();
  EXPECT_EQ(*spatial, iso3(Quat::from_xyzw(0, 0, 0, 2), Vec3A(1, 2, 3)));  // not normalised
  // A quaternion needs all four numbers; the missing w is not filled in from the identity.
  auto short_quat = read_typed<Isometry3d>("(rotation: (0.0, 0.0, 1.0), translation: (1.0, 2.0, 3.0))");
  ASSERT_FALSE(short_quat.has_value());

  // A deeply nested value under a skipped key ends in an error, not a crash.
  const std::string deep = "(other: " + std::string(100000, '[') + ", rotation: (cos: 1.0, sin: 0.0))";
  EXPECT_FALSE(read_typed<Isometry2d>(deep).has_value());
}

TEST(Isometry, KeysAndShapesOfEveryKind) {
  // These nodes are shared by the cases below: a quarter turn given by named components, and the
  // translation (1, 2) as a plain sequence.
  const Node rot = Node::map({Node::string("cos"), Node::real(0.0), Node::string("sin"), Node::real(1.0)});
  const Node vec = Node::seq({Node::real(1.0), Node::real(2.0)});
  const Node one = Node::real(1.0);
  struct Case {
    std::string name;
    Node input;
    std::optional<Isometry2d> value;
    std::string error;
  };
  // A map node lists its keys and values alternately. Fields can be named by string, by bytes or
  // by index, so key 1 is the translation and key 0 the rotation, while the unknown keys 7 and 'r'
  // are skipped with their values. Signed and newtype keys are refused outright. The duplicate row
  // carries a string as its second value, which would cause a different error if it were read
  // before the repeated key is noticed.
  const std::vector<Case> cases{
      {"sequence", Node::seq({rot, vec}), iso2(0, 1, 1, 2), ""},
      {"indices", Node::map({Node::number(1), vec, Node::number(0), rot}), iso2(0, 1, 1, 2), ""},
      {"bytes and skipped keys",
       Node::map({Node::number(7), one, Node::character('r'), one, Node::bytes("rotation"), rot,
                  Node::string("translation"), vec}),
       iso2(0, 1, 1, 2), ""},
      {"empty sequence", Node::seq({}), std::nullopt,
       "invalid length 0, expected struct Isometry2d with 2 elements"},
      {"short sequence", Node::seq({rot}), std::nullopt,
       "invalid length 1, expected struct Isometry2d with 2 elements"},
      {"duplicate before its value",
       Node::map({Node::number(1), vec, Node::string("translation"), Node::string("never read")}),
       std::nullopt, "duplicate field `translation`"},
      {"missing rotation first", Node::map({}), std::nullopt, "missing field `rotation`"},
      {"signed key", Node::map({Node::of(Kind::I64), one}), std::nullopt, "expected field identifier"},
      {"newtype key", Node::map({Node::of(Kind::Newtype, {one}), one}), std::nullopt,
       "expected field identifier"},
      {"bad rotation", Node::seq({one, vec}), std::nullopt, "expected struct Rot2"},
      {"bad translation", Node::seq({rot, Node::string("x")}), std::nullopt,
       "expected a sequence of 2 f32 values"},
      {"number", one, std::nullopt, "expected struct Isometry2d"},
      {"unit", Node::of(Kind::Unit), std::nullopt, "expected struct Isometry2d"},
      {"enum", Node::of(Kind::Enum), std::nullopt, "expected struct Isometry2d"},
  };
  for (const Case& c : cases) {
    NodeReader reader(c.input);
    // This calls the serial form directly, with no registry or text parser between, so the wording
    // of errors is the form's own: "missing field `rotation`" here, against "missing field named
    // `rotation`" from text.
    auto read = platform::serial::Form<Isometry2d>::read(reader);
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.value) << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_NE(read.error().message().find(c.error), std::string::npos)
          << c.name << ": " << read.error().message();
    }
  }

  const Node quat = Node::seq({Node::real(0), Node::real(0), Node::real(0), Node::real(2)});
  // The sequence holds a complete rotation and ends there, so one element was read when the
  // translation was wanted; hence the length 1 in the message.
  const Node short_seq = Node::seq({quat});
  NodeReader short_reader(short_seq);
  auto short_read = platform::serial::Form<Isometry3d>::read(short_reader);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().message(), "invalid length 1, expected struct Isometry3d with 2 elements");
  NodeReader number_reader(one);
  EXPECT_NE(platform::serial::Form<Isometry3d>::read(number_reader)
                .error()
                .message()
                .find("expected struct Isometry3d"),
            std::string::npos);
}

TEST(Isometry, WrittenFormsReadBack) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Isometry2d>();
  registry.register_type<Isometry3d>();

  const Isometry2d planar = iso2(0, 1, 1, 2);
  auto text = platform::ron::to_text(planar, platform::ron::WriteOptions{});
  ASSERT_TRUE(text.has_value());
  // Exact equality is fair here because 0, 1 and 2 have exact short decimal forms, so writing and
  // reading lose nothing.
  EXPECT_EQ(read_typed<Isometry2d>(*text).value(), planar);
  // The rotation is written as a struct with named fields on lines of their own, and the vector as
  // a tuple on one line. The layout is compared in full, trailing commas included.
  EXPECT_EQ(
      *text,
      "(\n    rotation: (\n        cos: 0.0,\n        sin: 1.0,\n    ),\n    translation: (1.0, 2.0),\n)");

  const Isometry3d spatial = iso3(Quat::from_xyzw(0, 0, 0, 2), Vec3A(1, 2, 3));
  const auto* serialize = registry.get<Isometry3d>()->data<kelvra_reflect::ReflectSerialize>();
  kelvra_reflect::Serializable view = serialize->make_serializable(as_partial_reflect(spatial));
  // A source that already is an Isometry3d is only viewed, not copied, so `spatial` must outlive
  // the view.
  EXPECT_TRUE(view.is_borrowed());
  auto spatial_text = platform::ron::to_text(view.as_serialize());
  ASSERT_TRUE(spatial_text.has_value());
  EXPECT_EQ(read_typed<Isometry3d>(*spatial_text).value(), spatial);

  const auto* planar_serialize = registry.get<Isometry2d>()->data<kelvra_reflect::ReflectSerialize>();
  // An empty dynamic struct is not the concrete type, so it is first converted by the rules of
  // FromReflect, which gives the identity. The result owns that value, and the temporary struct
  // may end with this statement.
  kelvra_reflect::Serializable converted = planar_serialize->make_serializable(DynamicStruct().as_partial());
  EXPECT_FALSE(converted.is_borrowed());
  EXPECT_EQ(read_typed<Isometry2d>(platform::ron::to_text(converted.as_serialize()).value()).value(),
            Isometry2d{});
  // A bare float cannot be converted to an isometry, and this route has no error result to return,
  // so it panics with the target type and the offending value in the message.
  EXPECT_EQ(
      platform::testing::panic_text(
          [&] { (void)planar_serialize->make_serializable(as_partial_reflect(1.0F)); }),
      "FromReflect::from_reflect failed when called on type `kelvra_math::isometry::Isometry2d` with this "
      "value: 1.0");
}

}  // namespace kelvra_math::isometry_test
