/*
 * Checks the conversion of the aligned vecmath transform to Affine3, then how Affine3 behaves
 * through reflection: type information, registration, comparison, cloning, conversion, applying
 * and reading from text. Most tests start from sample() and judge results with same().
 * DynamicStruct objects play the loosely typed input, with fields reordered, missing, renamed,
 * added or of the wrong type. Each test builds its own values and registries, so the tests do not
 * depend on their order.
 */
#include "kelvra_math/reflect/affine3.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_math::affine3_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using vecmath::Mat3;
using vecmath::Vec3;

// Null in two cases: the value offers no concrete view at all, or it is of a type other than T.
// The text test relies on this to tell a converted Affine3 from a dynamic struct.
template <class T>
const T* concrete(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<T>() : nullptr;
}

// Field-wise comparison; Affine3 has no equality of its own.
bool same(const Affine3& a, const Affine3& b) {
  // This rests on the vecmath types' own ==, so it is used for finite samples; the NaN case below
  // compares bits instead.
  return a.matrix3 == b.matrix3 && a.translation == b.translation;
}

// Twelve different numbers, so that a swapped axis, a transposed matrix or a shifted lane cannot
// compare equal by chance.
Affine3 sample() {
  Affine3 out;
  out.matrix3.x_axis = Vec3(1, 2, 3);
  out.matrix3.y_axis = Vec3(4, 5, 6);
  out.matrix3.z_axis = Vec3(7, 8, 9);
  out.translation = Vec3(10, 11, 12);
  return out;
}

TEST(Affine3, FromTheAlignedTransformDropsTheFourthLanes) {
  vecmath::Affine3A aligned;
  aligned.matrix3.x_axis = vecmath::Vec3A(1, 2, 3);
  aligned.matrix3.y_axis = vecmath::Vec3A(4, 5, 6);
  aligned.matrix3.z_axis = vecmath::Vec3A(7, 8, 9);
  aligned.translation = vecmath::Vec3A(10, 11, 12);
  EXPECT_TRUE(same(Affine3::from(aligned), sample()));

  // Whatever the fourth lanes hold, the result is the same.
  vecmath::Affine3A poisoned = aligned;
  // NaN is the strictest junk: were a fourth lane to slip into a result component, the comparison
  // with sample() would fail.
  const float junk = std::numeric_limits<float>::quiet_NaN();
  for (vecmath::Vec3A* lane : {&poisoned.matrix3.x_axis, &poisoned.matrix3.y_axis, &poisoned.matrix3.z_axis,
                               &poisoned.translation}) {
    // The fourth lane is reached through the object's bytes: it starts after three floats, at byte
    // 3 * 4 = 12, and is four bytes long.
    std::memcpy(reinterpret_cast<unsigned char*>(lane) + 3 * sizeof(float), &junk, sizeof(float));
  }
  EXPECT_TRUE(same(Affine3::from(poisoned), sample()));

  // NaN and infinite components are copied bit for bit.
  vecmath::Affine3A odd = aligned;
  // A quiet NaN whose low bits are 0x1234. A conversion that computed with the value or replaced
  // it by a standard NaN could lose those bits.
  const std::uint32_t payload = 0x7fc01234U;
  float nan_payload = 0.0F;
  std::memcpy(&nan_payload, &payload, sizeof(float));
  odd.matrix3.y_axis.z = nan_payload;
  odd.translation.x = -std::numeric_limits<float>::infinity();
  const Affine3 copied = Affine3::from(odd);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &copied.matrix3.y_axis.z, sizeof(float));
  // The integers are compared because a NaN is unequal even to itself as a float.
  EXPECT_EQ(bits, payload);
  EXPECT_EQ(copied.translation.x, -std::numeric_limits<float>::infinity());

  // A default Affine3A is the identity, so the unit axes and a zero translation must come through.
  const Affine3 identity = Affine3::from(vecmath::Affine3A{});
  EXPECT_EQ(identity.matrix3.x_axis, Vec3(1, 0, 0));
  EXPECT_EQ(identity.matrix3.y_axis, Vec3(0, 1, 0));
  EXPECT_EQ(identity.matrix3.z_axis, Vec3(0, 0, 1));
  EXPECT_EQ(identity.translation, Vec3(0, 0, 0));
}

TEST(Affine3, TypeInformationAndRegistration) {
  EXPECT_EQ(kelvra_reflect::TypePath<Affine3>::type_path(), "kelvra_math::affine3::Affine3");
  EXPECT_EQ(kelvra_reflect::TypePath<Affine3>::short_type_path(), "Affine3");
  EXPECT_EQ(kelvra_reflect::TypePath<Affine3>::module_path(), "kelvra_math::affine3");
  const kelvra_reflect::StructInfo* info = kelvra_reflect::type_info<Affine3>().as_struct();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 2U);
  EXPECT_EQ(info->field_at(0)->name(), "matrix3");
  EXPECT_EQ(info->field_at(0)->type_path(), "vecmath::Mat3");
  EXPECT_EQ(info->field_at(1)->name(), "translation");
  EXPECT_EQ(info->field_at(1)->type_path(), "vecmath::Vec3");

  // Starting from an empty registry shows that what is found afterwards came from the one
  // register_type call, including Mat3 and Vec3, which are registered as the field types.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Affine3>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<Affine3>();
  ASSERT_NE(registration, nullptr);
  // The exact count also rules out type data not named below. Anything added to the registration
  // of Affine3 has to change this number.
  EXPECT_EQ(registration->len(), 2U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_FALSE(registration->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_NE(registry.get<Mat3>(), nullptr);
  EXPECT_NE(registry.get<Vec3>(), nullptr);

  // The second route: Affine3 is never named to this registry, yet register_derived_types must
  // bring it in.
  kelvra_reflect::TypeRegistry automatic = kelvra_reflect::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_NE(automatic.get<Affine3>(), nullptr);
}

TEST(Affine3, EqualityDebugCloneAndHashFollowTheStructRules) {
  const Affine3 value = sample();
  const auto self = as_partial_reflect(value);

  // Each dynamic struct below differs from the value in one respect, so a failing case points at
  // one rule: order, number of fields, field name, field value or field type.
  DynamicStruct equal;
  equal.insert("matrix3", value.matrix3);
  equal.insert("translation", value.translation);
  DynamicStruct swapped;
  swapped.insert("translation", value.translation);
  swapped.insert("matrix3", value.matrix3);
  DynamicStruct third;
  third.insert("matrix3", value.matrix3);
  third.insert("translation", value.translation);
  third.insert("scale", 1.0F);
  DynamicStruct renamed;
  renamed.insert("matrix", value.matrix3);
  renamed.insert("translation", value.translation);
  DynamicStruct moved;
  moved.insert("matrix3", value.matrix3);
  moved.insert("translation", Vec3(0, 0, 0));
  // Its own dynamic copy holds dynamic vectors, which compare only against vectors.
  const kelvra_reflect::PartialReflectBox own_copy = self.to_dynamic();
  DynamicStruct wrong_type;
  wrong_type.insert("matrix3", value.matrix3);
  // The same numbers as the sample's translation, but in the aligned vector type. Equal components
  // are not enough when the field types differ.
  wrong_type.insert("translation", vecmath::Vec3A(10, 11, 12));

  struct Case {
    std::string name;
    kelvra_reflect::PartialReflectRef other;
    std::optional<bool> equal;
  };
  // The expected answer is optional because reflect_partial_eq may decline to answer. None of
  // these cases does: even a plain float gives a definite false.
  const std::vector<Case> cases{
      {"itself", self, true},
      {"dynamic struct of the fields", equal.as_partial(), true},
      {"its own dynamic copy", own_copy.as_ref(), false},
      {"fields in another order", swapped.as_partial(), true},
      {"a third field", third.as_partial(), false},
      {"another field name", renamed.as_partial(), false},
      {"another translation", moved.as_partial(), false},
      {"a field of another type", wrong_type.as_partial(), false},
      {"not a struct", as_partial_reflect(1.0F), false},
  };
  for (const Case& c : cases) EXPECT_EQ(self.reflect_partial_eq(c.other), c.equal) << c.name;
  EXPECT_EQ(self.reflect_hash(), std::nullopt);

  const std::string debug = kelvra_reflect::debug_string(self);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // matrix text in between is left open.
  EXPECT_EQ(debug.rfind("kelvra_math::affine3::Affine3 { matrix3: ", 0), 0U) << debug;
  EXPECT_NE(debug.find("translation: Vec3(10.0, 11.0, 12.0)"), std::string::npos) << debug;

  auto clone = self.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The clone must be a concrete Affine3, not a dynamic copy, or the downcast would give nothing
  // to compare.
  EXPECT_TRUE(same(*clone->as_ref().downcast_ref<Affine3>(), value));
}

TEST(Affine3, FromReflectNeedsBothFields) {
  const Affine3 value = sample();
  // Reverse order plus an unknown field: the fields are looked up by name, and what Affine3 does
  // not have is ignored.
  DynamicStruct both;
  both.insert("translation", value.translation);
  both.insert("matrix3", value.matrix3);
  both.insert("other", 1.0F);
  std::optional<Affine3> made = FromReflect<Affine3>::from_reflect(both.as_partial());
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(same(*made, value));

  DynamicStruct matrix_only;
  matrix_only.insert("matrix3", value.matrix3);
  DynamicStruct bad_translation;
  bad_translation.insert("matrix3", value.matrix3);
  bad_translation.insert("translation", 1.0F);
  // No field falls back to a default: an empty struct, a missing translation, a translation of the
  // wrong type and a source that is a bare matrix all give nothing.
  EXPECT_EQ(FromReflect<Affine3>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Affine3>::from_reflect(matrix_only.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Affine3>::from_reflect(bad_translation.as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Affine3>::from_reflect(as_partial_reflect(value.matrix3)), std::nullopt);
}

TEST(Affine3, ApplyKeepsFieldsAppliedBeforeAnError) {
  Affine3 target;
  DynamicStruct source;
  // Translation goes in first on purpose. It has been applied by the time the float offered for
  // matrix3 is refused, so the target ends up partly changed.
  source.insert("translation", Vec3(1, 2, 3));
  source.insert("matrix3", 2.0F);
  auto failed = as_partial_reflect_mut(target).try_apply(source.as_partial());
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(std::get_if<ApplyError::MismatchedKinds>(&failed.error().value), nullptr);
  EXPECT_EQ(target.translation, Vec3(1, 2, 3));
  // The refused field keeps its default, while the translation above keeps the new value;
  // try_apply does not roll back.
  EXPECT_EQ(target.matrix3, Mat3{});

  // Here the source as a whole has the wrong kind, so the error names Struct as the target kind.
  // In the first failure the mismatch lay inside a field.
  auto kinds = as_partial_reflect_mut(target).try_apply(as_partial_reflect(1.0F));
  ASSERT_FALSE(kinds.has_value());
  const auto* kind = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->to_kind, kelvra_reflect::ReflectKind::Struct);
}

TEST(Affine3, TextReadsAsAGenericStruct) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<Affine3>();
  // What the typed reader hands back: the concrete value, the dynamic struct it
  // read when the conversion gives nothing, or an error.
  enum class Outcome { Concrete, Dynamic, Error };
  struct Case {
    std::string text;
    Outcome outcome;
  };
  // Text with both fields converts in either order. Without matrix3 the text is still well formed,
  // but the conversion fails, so the dynamic struct is kept. A matrix of three numbers, a string
  // for a vector, a bare number and cut-off text fail while reading.
  const std::vector<Case> cases{
      {"(matrix3: (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0), translation: (10.0, 11.0, 12.0))",
       Outcome::Concrete},
      {"(translation: (10.0, 11.0, 12.0), matrix3: (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0))",
       Outcome::Concrete},
      {"(translation: (10.0, 11.0, 12.0))", Outcome::Dynamic},
      {"(matrix3: (1.0, 2.0, 3.0), translation: (10.0, 11.0, 12.0))", Outcome::Error},
      {"(matrix3: (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0), translation: \"x\")", Outcome::Error},
      {"7", Outcome::Error},
      {"(matrix3: (1.0, 2.0, ", Outcome::Error},
  };
  for (const Case& c : cases) {
    // The seed holds the value it read, so each case needs a fresh one, and it must outlive the
    // pointer taken from it below.
    kelvra_reflect::TypedReflectDeserializer seed(*registry.get<Affine3>(), registry);
    platform::ron::TextReader reader(c.text);
    auto read = seed.read(reader);
    ASSERT_EQ(read.has_value(), c.outcome != Outcome::Error)
        << c.text << (read ? "" : ": " + read.error().to_string());
    // After an error there is no value to inspect, so the loop must move on before seed.value() is
    // dereferenced.
    if (c.outcome == Outcome::Error) continue;
    const Affine3* value = concrete<Affine3>(seed.value()->as_ref());
    if (c.outcome == Outcome::Dynamic) {
      EXPECT_EQ(value, nullptr) << c.text;
      EXPECT_TRUE(seed.value()->as_ref().is_dynamic()) << c.text;
      continue;
    }
    ASSERT_NE(value, nullptr) << c.text;
    EXPECT_TRUE(same(*value, sample())) << c.text;
  }
}

}  // namespace kelvra_math::affine3_test
