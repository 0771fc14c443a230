/*
 * Checks Rot2, a pair of cos and sin floats, in comparison, reflection and serialisation. Text
 * goes through read_typed, which registers the type and uses the registry's typed deserializer,
 * while hand-built nodes go through read_nodes straight into the serial form. The pair is kept as
 * given on these routes, so values that are not of unit length pass through unchanged. A dynamic
 * struct with missing fields is completed from the identity (1, 0), patching keeps the target's
 * current values, and reading fails.
 */
#include "kelvra_math/reflect/rotation2d.hpp"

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

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_math::rotation2d_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::TypePath;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;
using Kind = Node::Kind;

// The concrete value behind a reflected one, or null.
template <class T>
const T* concrete(kelvra_reflect::PartialReflectRef value) {
  // A dynamic value has no full reflection and gives an empty optional here, while a concrete
  // value of another type fails the downcast; both end as null. The returned pointer refers into
  // the reflected value and must not outlive it.
  std::optional<kelvra_reflect::ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<T>() : nullptr;
}

constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Reads `text` as a Rot2 through the typed reader of a registry holding it.
platform::serial::Result<Rot2> read_typed(std::string_view text) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Rot2>();
  // The seed works from the registration and the registry, so both must stay alive while it reads.
  kelvra_reflect::TypedReflectDeserializer seed(*registry.get<Rot2>(), registry);
  platform::ron::TextReader reader(text);
  // A successful read returns no value itself; the product stays in the seed. It may therefore be
  // fetched only after this check has passed.
  if (auto r = seed.read(reader); !r) return platform::serial::fail(std::move(r).error());
  // The pointer refers into the box held by the seed, so the rotation is copied into the result
  // before the seed goes out of scope.
  const Rot2* value = concrete<Rot2>(seed.value()->as_ref());
  if (value == nullptr) return platform::serial::fail(platform::serial::Error::custom("not a Rot2"));
  return *value;
}

// Uses the form directly, with no registry or typed deserializer, so its errors come without the
// wording that the text route adds. The caller's node must live until the call returns.
platform::serial::Result<Rot2> read_nodes(const Node& node) {
  NodeReader reader(node);
  return platform::serial::Form<Rot2>::read(reader);
}

TEST(Rot2, DefaultEqualityAndDebugText) {
  // The default is the rotation by zero, with cos 1, and not two zeros.
  EXPECT_EQ(Rot2{}, (Rot2{1.0F, 0.0F}));

  struct Case {
    Rot2 a;
    Rot2 b;
    bool equal;
  };
  // Equality is exact and per field: the zeros of either sign match, NaN doesn't match itself, and
  // a difference of 1e-7 in sin is enough to make two rotations unequal.
  const std::vector<Case> cases{
      {Rot2{}, Rot2{}, true},
      {Rot2{-0.0F, 1.0F}, Rot2{0.0F, 1.0F}, true},
      {Rot2{NAN_F, 0.0F}, Rot2{NAN_F, 0.0F}, false},
      {Rot2{1.0F, 0.0F}, Rot2{1.0F, 1e-7F}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    // The operator and the reflected comparison must agree on each case, the reflected one as a
    // definite answer rather than an empty optional.
    EXPECT_EQ(as_partial_reflect(c.a).reflect_partial_eq(as_partial_reflect(c.b)), std::optional(c.equal));
  }
  const Rot2 nan{NAN_F, 0.0F};
  // The table compares two separate objects; this compares one object with itself, so equal
  // addresses must not be taken as equal values.
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan)), std::optional(false));

  // Only a concrete Rot2 compares: its own dynamic copy is "not equal".
  const Rot2 quarter{0.0F, 1.0F};
  EXPECT_EQ(as_partial_reflect(quarter).reflect_partial_eq(as_partial_reflect(quarter).to_dynamic().as_ref()),
            std::optional(false));
  EXPECT_EQ(as_partial_reflect(quarter).reflect_hash(), std::nullopt);
  // The float is printed with the shortest digits that identify it, 0.6, not with its full binary
  // expansion.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(Rot2{0.6F, 0.8F})),
            "Rot2 { cos: 0.6, sin: 0.8 }");
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(Rot2{})), "Rot2 { cos: 1.0, sin: 0.0 }");
}

TEST(Rot2, TypeInformationAndRegistration) {
  // This path also appears in the panic message checked in the last test, so both change together.
  EXPECT_EQ(TypePath<Rot2>::type_path(), "kelvra_math::rotation2d::Rot2");
  EXPECT_EQ(TypePath<Rot2>::short_type_path(), "Rot2");
  EXPECT_EQ(TypePath<Rot2>::type_ident(), "Rot2");
  EXPECT_EQ(TypePath<Rot2>::module_path(), "kelvra_math::rotation2d");
  EXPECT_EQ(TypePath<Rot2>::crate_name(), "kelvra_math");

  const kelvra_reflect::StructInfo* info = kelvra_reflect::type_info<Rot2>().as_struct();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 2U);
  EXPECT_EQ(info->field_at(0)->name(), "cos");
  EXPECT_EQ(info->field_at(1)->name(), "sin");
  // Field types carry the reflected name, "f32", rather than the C++ name float.
  EXPECT_EQ(info->field_at(1)->type_path(), "f32");
  // Addresses are compared, not contents: there is one shared description per type, and a value
  // reports that same object.
  EXPECT_EQ(as_partial_reflect(Rot2{}).get_represented_type_info(), &kelvra_reflect::type_info<Rot2>());

  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Rot2>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<Rot2>();
  ASSERT_NE(registration, nullptr);
  // Together with the five checks that follow, the count shows that registration adds these
  // records and no others.
  EXPECT_EQ(registration->len(), 5U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectSerialize>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDeserialize>());
  // Registering the struct brings in its field type too, although float was never registered by
  // name here.
  EXPECT_NE(registry.get<float>(), nullptr);

  kelvra_reflect::TypeRegistry automatic = kelvra_reflect::TypeRegistry::empty();
  // Here Rot2 is not named at all; it must have announced itself for automatic registration.
  automatic.register_derived_types();
  EXPECT_NE(automatic.get<Rot2>(), nullptr);

  // The registration pointer leads into the first registry, which is still alive here. The default
  // is made through type data alone, with no mention of Rot2 in the call.
  kelvra_reflect::ReflectBox made = registration->data<kelvra_reflect::ReflectDefault>()->create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<Rot2>(), Rot2{});
}

TEST(Rot2, SetAndTakeOnlyAcceptARotation) {
  Rot2 slot;
  EXPECT_TRUE(
      kelvra_reflect::as_reflect_mut(slot).set(kelvra_reflect::reflect_box(Rot2{0.0F, 1.0F})).has_value());
  EXPECT_EQ(slot, (Rot2{0.0F, 1.0F}));
  // On a type mismatch, set hands the box back as its error instead of dropping it, so the caller
  // still has the 2.0. The slot keeps the quarter turn that was set before.
  auto refused = kelvra_reflect::as_reflect_mut(slot).set(kelvra_reflect::reflect_box(2.0F));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(*refused.error().as_ref().downcast_ref<float>(), 2.0F);
  EXPECT_EQ(slot, (Rot2{0.0F, 1.0F}));

  // Taking the value out of its box does not normalise it: cos stays 2.
  EXPECT_EQ(kelvra_reflect::take<Rot2>(kelvra_reflect::reflect_box(Rot2{2.0F, 0.0F})).value(),
            (Rot2{2.0F, 0.0F}));
  EXPECT_FALSE(kelvra_reflect::take<Rot2>(kelvra_reflect::reflect_box(2.0F)).has_value());
}

TEST(Rot2, FromReflectStartsFromTheIdentity) {
  struct Case {
    std::string name;
    // The boxes are moved into the dynamic struct when a case runs, so a case can be used once,
    // and the loop below needs a non-const reference.
    std::vector<std::pair<std::string, kelvra_reflect::PartialReflectBox>> fields;
    Rot2 expected;
  };
  auto f32_field = [](const char* name, float v) {
    return std::pair<std::string, kelvra_reflect::PartialReflectBox>(name,
                                                                     kelvra_reflect::partial_reflect_box(v));
  };
  std::vector<Case> cases;
  cases.push_back({"neither field", {}, Rot2{}});
  // Only sin is replaced, so the result is (1, 1), which is not of unit length; conversion does
  // not adjust cos to match.
  cases.push_back({"only sin", {}, Rot2{1.0F, 1.0F}});
  cases.back().fields.push_back(f32_field("sin", 1.0F));
  // The fields are added with sin before cos and an unknown name in front, so matching must go by
  // name and not by position.
  cases.push_back({"both, other names ignored", {}, Rot2{0.6F, 0.8F}});
  cases.back().fields.push_back(f32_field("angle", 3.0F));
  cases.back().fields.push_back(f32_field("sin", 0.8F));
  cases.back().fields.push_back(f32_field("cos", 0.6F));
  cases.push_back({"an f64 does not convert", {}, Rot2{1.0F, 0.5F}});
  // The literal 2.0 is a double. It is not narrowed to float, so cos keeps the identity's 1.0 and
  // no error is raised, while sin is still taken.
  cases.back().fields.emplace_back("cos", kelvra_reflect::partial_reflect_box(2.0));
  cases.back().fields.push_back(f32_field("sin", 0.5F));

  for (Case& c : cases) {
    DynamicStruct source;
    for (auto& [name, value] : c.fields) source.insert_boxed(name, std::move(value));
    EXPECT_EQ(FromReflect<Rot2>::from_reflect(source.as_partial()), c.expected) << c.name;
  }
  // A tuple struct and a plain float are not structs, so they give an empty optional instead of
  // the identity.
  kelvra_reflect::DynamicTupleStruct tuple;
  tuple.insert(1.0F);
  EXPECT_EQ(FromReflect<Rot2>::from_reflect(tuple.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Rot2>::from_reflect(as_partial_reflect(1.0F)), std::nullopt);
}

// One rotation is carried through the whole test, so each step starts from what the step before it
// left behind.
TEST(Rot2, ApplyKeepsFieldsAppliedBeforeAnError) {
  Rot2 rotation;
  DynamicStruct source;
  source.insert("cos", 0.25F);
  source.insert("sin", 0.5);  // an f64
  // cos is written before the f64 in sin is refused, which leaves (0.25, 0): the new cos beside
  // the old sin.
  auto failed = as_partial_reflect_mut(rotation).try_apply(source.as_partial());
  ASSERT_FALSE(failed.has_value());
  // The error is a variant. get_if gives null for any other alternative, so the assertion has to
  // stop the test before the fields are read.
  const auto* mismatch = std::get_if<ApplyError::MismatchedTypes>(&failed.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_type, "f64");
  EXPECT_EQ(mismatch->to_type, "f32");
  EXPECT_EQ(rotation, (Rot2{0.25F, 0.0F}));

  // A float has the kind Opaque, so it is refused as a whole. That cos is still 0.25 at the next
  // comparison shows that nothing was written here.
  auto kinds = as_partial_reflect_mut(rotation).try_apply(as_partial_reflect(1.0F));
  ASSERT_FALSE(kinds.has_value());
  const auto* kind = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->from_kind, kelvra_reflect::ReflectKind::Opaque);
  EXPECT_EQ(kind->to_kind, kelvra_reflect::ReflectKind::Struct);

  // Fields missing from a patch keep their current value: cos stays 0.25 and does not return to
  // the identity's 1.0 as it would in a conversion. The unknown name is ignored.
  DynamicStruct patch;
  patch.insert("other", true);
  patch.insert("sin", 0.75F);
  ASSERT_TRUE(as_partial_reflect_mut(rotation).try_apply(patch.as_partial()).has_value());
  EXPECT_EQ(rotation, (Rot2{0.25F, 0.75F}));

  EXPECT_EQ(
      platform::testing::panic_text([&] { as_partial_reflect_mut(rotation).apply(source.as_partial()); }),
      "unexpected failure result: MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }");
}

TEST(Rot2, TextThroughTheTypedReader) {
  struct Case {
    std::string text;
    // An empty optional means that the read must fail; otherwise the result must equal this value
    // exactly.
    std::optional<Rot2> value;
    std::string error;  // a part of the error's text
  };
  // The cases also settle which error is reported: an empty struct names cos, the first field, and
  // a repeated cos is an error even when both values agree. Cases with no value and an empty error
  // string, such as truncated text, check only that reading fails.
  const std::vector<Case> cases{
      {"(cos: 0.6, sin: 0.8)", Rot2{0.6F, 0.8F}, ""},
      {"(sin: 0.8, cos: 0.6)", Rot2{0.6F, 0.8F}, ""},
      {"Rot2(cos: 0.6, sin: 0.8)", Rot2{0.6F, 0.8F}, ""},
      // The object-notation reader offers a struct no sequence; other readers do (below).
      {"[0.6, 0.8]", std::nullopt, "expected struct Rot2"},
      {"(cos: 2.0, sin: 0.0)", Rot2{2.0F, 0.0F}, ""},  // stored unnormalised
      {"(cos: 0.0, sin: 0.0)", Rot2{0.0F, 0.0F}, ""},
      {"(angle: (1, [2]), cos: 1.0, sin: 0.0)", Rot2{}, ""},
      {"(cos: 1.0, cos: 1.0, sin: 0.0)", std::nullopt, "duplicate field named `cos` in `Rot2`"},
      {"()", std::nullopt, "missing field named `cos` in `Rot2`"},
      {"(sin: 1.0)", std::nullopt, "missing field named `cos`"},
      {"(cos: 1.0)", std::nullopt, "missing field named `sin`"},
      {"(cos: \"a\", sin: 0.0)", std::nullopt, "invalid type"},
      {"3", std::nullopt, "struct Rot2"},
      {"\"cos\"", std::nullopt, "struct Rot2"},
      {"(cos: 1.0, sin: ", std::nullopt, ""},
      {"(cos: 1.0", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto read = read_typed(c.text);
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos)
          << c.text << ": " << read.error().to_string();
    }
  }
  // Kept out of the table because its equality check could never succeed for a NaN. Neither NaN
  // nor infinity is refused by the reader.
  auto nan = read_typed("(cos: NaN, sin: inf)");
  ASSERT_TRUE(nan.has_value()) << nan.error().to_string();
  EXPECT_TRUE(std::isnan(nan->cos));
  EXPECT_TRUE(std::isinf(nan->sin));
}

TEST(Rot2, KeysAndShapesOfEveryKind) {
  // Serves both as a field value and, in the table, as a float key and as a bare number in place
  // of the struct.
  const Node one = Node::real(1.0);
  struct Case {
    std::string name;
    Node input;
    std::optional<Rot2> value;
    std::string error;  // the whole message
  };
  // Map nodes list key and value in turn. Names are matched with their case, so "Cos" is skipped
  // like any unknown name, and a sequence ignores elements after the second. In the duplicate case
  // the second value is a unit, which could not be read as a float, so the repeated key is
  // detected before its value is touched.
  const std::vector<Case> cases{
      {"indices", Node::map({Node::number(1), Node::real(0.8), Node::number(0), Node::real(0.6)}),
       Rot2{0.6F, 0.8F}, ""},
      {"bytes", Node::map({Node::bytes("cos"), Node::real(0.6), Node::bytes("sin"), Node::real(0.8)}),
       Rot2{0.6F, 0.8F}, ""},
      {"unknown index and name skipped with any value",
       Node::map({Node::number(2), Node::of(Kind::Unit), Node::string("Cos"), Node::seq({one}),
                  Node::character('c'), one, Node::bytes("sin"), one, Node::string("cos"), one}),
       Rot2{1.0F, 1.0F}, ""},
      {"sequence", Node::seq({Node::real(0.6), Node::real(0.8), Node::string("extra")}), Rot2{0.6F, 0.8F},
       ""},
      {"empty sequence", Node::seq({}), std::nullopt,
       "invalid length 0, expected struct Rot2 with 2 elements"},
      {"short sequence", Node::seq({one}), std::nullopt,
       "invalid length 1, expected struct Rot2 with 2 elements"},
      {"duplicate index", Node::map({Node::number(0), one, Node::string("cos"), Node::of(Kind::Unit)}),
       std::nullopt, "duplicate field `cos`"},
      {"signed key", Node::map({Node::of(Kind::I64), one}), std::nullopt,
       "invalid type: integer `-1`, expected field identifier"},
      {"128-bit key", Node::map({Node::of(Kind::U128), one}), std::nullopt, "expected field identifier"},
      {"float key", Node::map({one, one}), std::nullopt, "expected field identifier"},
      {"boolean key", Node::map({Node::of(Kind::Bool), one}), std::nullopt, "expected field identifier"},
      {"unit key", Node::map({Node::of(Kind::Unit), one}), std::nullopt, "expected field identifier"},
      {"optional key", Node::map({Node::of(Kind::None), one}), std::nullopt, "expected field identifier"},
      {"sequence key", Node::map({Node::seq({}), one}), std::nullopt, "expected field identifier"},
      {"map key", Node::map({Node::map({}), one}), std::nullopt, "expected field identifier"},
      {"enum key", Node::map({Node::of(Kind::Enum), one}), std::nullopt, "expected field identifier"},
      {"number", one, std::nullopt, "invalid type: floating point `1.0`, expected struct Rot2"},
      {"string", Node::string("x"), std::nullopt, "expected struct Rot2"},
      {"bytes", Node::bytes("x"), std::nullopt, "expected struct Rot2"},
      {"boolean", Node::of(Kind::Bool), std::nullopt, "expected struct Rot2"},
      {"character", Node::character('x'), std::nullopt, "expected struct Rot2"},
      {"unit", Node::of(Kind::Unit), std::nullopt, "expected struct Rot2"},
      {"optional", Node::of(Kind::Some, {one}), std::nullopt, "expected struct Rot2"},
      {"newtype", Node::of(Kind::Newtype, {one}), std::nullopt, "expected struct Rot2"},
      {"enum", Node::of(Kind::Enum), std::nullopt, "expected struct Rot2"},
  };
  for (const Case& c : cases) {
    auto read = read_nodes(c.input);
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
      EXPECT_EQ(*read, *c.value) << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      // Compares message(), not to_string() as the text test does. The wording differs: a
      // duplicate is "duplicate field `cos`" here, but "duplicate field named `cos` in `Rot2`"
      // through the text route.
      EXPECT_NE(read.error().message().find(c.error), std::string::npos)
          << c.name << ": " << read.error().message();
    }
  }
}

TEST(Rot2, WrittenFormReadsBack) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Rot2>();
  const auto* serialize = registry.get<Rot2>()->data<kelvra_reflect::ReflectSerialize>();
  ASSERT_NE(serialize, nullptr);

  const Rot2 rotation{0.6F, -0.8F};
  kelvra_reflect::Serializable view = serialize->make_serializable(as_partial_reflect(rotation));
  EXPECT_TRUE(view.is_borrowed());
  auto text = platform::ron::to_text(view.as_serialize());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "(\n    cos: 0.6,\n    sin: -0.8,\n)");
  // The comparison is exact, so the short decimals "0.6" and "-0.8" must parse back to the very
  // same floats.
  EXPECT_EQ(read_typed(*text).value(), rotation);

  // A dynamic struct is converted first, missing fields from the identity.
  DynamicStruct partial;
  // With sin alone given, the conversion supplies cos 1.0 from the identity, and both fields are
  // written. The resulting view owns the converted rotation and doesn't refer to the dynamic
  // struct's fields.
  partial.insert("sin", 0.5F);
  kelvra_reflect::Serializable converted = serialize->make_serializable(partial.as_partial());
  EXPECT_FALSE(converted.is_borrowed());
  EXPECT_EQ(platform::ron::to_text(converted.as_serialize()).value(), "(\n    cos: 1.0,\n    sin: 0.5,\n)");
  EXPECT_EQ(
      platform::testing::panic_text([&] { (void)serialize->make_serializable(as_partial_reflect(2.0F)); }),
      "FromReflect::from_reflect failed when called on type `kelvra_math::rotation2d::Rot2` with this value: "
      "2.0");
}

}  // namespace kelvra_math::rotation2d_test
