/*
 * Checks what the built-in types bring into a registry: which records each family carries, which
 * other types come along, which default value is made and which text form is read. Most helpers
 * take a registration straight from GetTypeRegistration, so they see the records of one type
 * without any registry. The helpers that count types use an empty registry instead, so that the
 * types brought along are the only ones in it. The last test goes through the typed reader, which
 * works from a registration and a registry together.
 */
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace builtin_registration_test {

using namespace kelvra_reflect;
namespace base = platform::base;

// Which records a registration holds.
struct Records {
  // Both records_of and the constants in the first test fill these flags by position, so a change
  // of order here has to be made there too.
  bool from_ptr, from_reflect, serialize, deserialize, made_default;
  friend bool operator==(const Records&, const Records&) = default;
};

Records records_of(const TypeRegistration& registration) {
  // data returns null for a record that the registration does not hold, and that becomes false.
  return {registration.data<ReflectFromPtr>() != nullptr, registration.data<ReflectFromReflect>() != nullptr,
          registration.data<ReflectSerialize>() != nullptr,
          registration.data<ReflectDeserialize>() != nullptr, registration.data<ReflectDefault>() != nullptr};
}

template <class T>
Records registered_records() {
  const TypeRegistration registration = GetTypeRegistration<T>::get_type_registration();
  EXPECT_EQ(registration.type_id(), type_id_of<T>());
  return records_of(registration);
}

TEST(BuiltinRegistration, EachFamilyCarriesItsRecords) {
  constexpr Records ALL{true, true, true, true, true};
  // Differs from ALL only in the last flag, made_default.
  constexpr Records NO_DEFAULT{true, true, true, true, false};
  constexpr Records VIEWS_ONLY{true, true, false, false, false};
  constexpr Records NOTHING{false, false, false, false, false};
  EXPECT_EQ(registered_records<f32>(), ALL);
  EXPECT_EQ(registered_records<std::string>(), ALL);
  EXPECT_EQ(registered_records<Duration>(), ALL);
  EXPECT_EQ(registered_records<std::filesystem::path>(), ALL);
  EXPECT_EQ(registered_records<base::Uuid>(), ALL);
  EXPECT_EQ(registered_records<base::SmolStr>(), ALL);
  EXPECT_EQ(registered_records<base::NodeIndex>(), ALL);
  EXPECT_EQ(registered_records<vecmath::Affine3A>(), ALL);
  EXPECT_EQ(registered_records<vecmath::BVec4A>(), ALL);
  EXPECT_EQ(registered_records<vecmath::EulerRot>(), ALL);
  // These types can be converted, written and read but offer no default. For NonZero<u8>, the
  // usual integer default of 0 is the very value its reader refuses.
  EXPECT_EQ(registered_records<base::NonZero<u8>>(), NO_DEFAULT);
  EXPECT_EQ(registered_records<base::SocketAddr>(), NO_DEFAULT);
  EXPECT_EQ(registered_records<base::OsString>(), NO_DEFAULT);
  EXPECT_EQ(registered_records<base::NonNilUuid>(), NO_DEFAULT);
  EXPECT_EQ(registered_records<base::CowStr>(), NO_DEFAULT);
  EXPECT_EQ(registered_records<TypeId>(), VIEWS_ONLY);
  EXPECT_EQ(registered_records<base::RangeFull>(), VIEWS_ONLY);
  EXPECT_EQ(registered_records<Instant>(), VIEWS_ONLY);
  // The unit type has a registration with the right type id, yet none of the five records.
  EXPECT_EQ(registered_records<std::tuple<>>(), NOTHING);
}

template <class T>
std::vector<TypeId> registered_by(std::vector<TypeId> expected_order) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<T>();
  std::vector<TypeId> found;
  // The result follows the order of the argument and not that of registration, so a match says
  // which types are present and nothing about when they were added.
  for (const TypeId id : expected_order) {
    if (registry.contains(id)) found.push_back(id);
  }
  // Rules out types that the caller did not list: with four ids found, a fifth registered type
  // would make the length 5. The ids must not repeat, since a repeated one would be counted twice.
  EXPECT_EQ(registry.len(), found.size());
  return found;
}

template <class T>
usize registered_alone() {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<T>();
  return registry.len();
}

TEST(BuiltinRegistration, StructShapedMathTypesBringTheirFieldTypes) {
  // The field types are followed through several levels: Affine2 brings Mat2 and Vec2, and f32
  // comes in as their component type. Vec2 is used by both but registered once.
  const std::vector<TypeId> affine{type_id_of<vecmath::Affine2>(), type_id_of<vecmath::Mat2>(),
                                   type_id_of<vecmath::Vec2>(), type_id_of<f32>()};
  EXPECT_EQ(registered_by<vecmath::Affine2>(affine), affine);
  const std::vector<TypeId> ivec{type_id_of<vecmath::IVec3>(), type_id_of<i32>()};
  EXPECT_EQ(registered_by<vecmath::IVec3>(ivec), ivec);
  // The opaque masks, the rotation order and the text values bring nothing with them.
  EXPECT_EQ(registered_alone<vecmath::BVec3A>(), 1U);
  EXPECT_EQ(registered_alone<vecmath::EulerRot>(), 1U);
  EXPECT_EQ(registered_alone<base::SmolStr>(), 1U);
}

template <class T>
T made_default() {
  const TypeRegistration registration = GetTypeRegistration<T>::get_type_registration();
  // The record is used without a null check, so T has to be a type that carries ReflectDefault.
  const ReflectBox value = registration.data<ReflectDefault>()->create_default();
  // Returns a copy, because the box and the value inside it end with this function.
  return *value.as_ref().downcast_ref<T>();
}

TEST(BuiltinRegistration, DefaultsAreTheTypesOwnStartingValues) {
  EXPECT_EQ(made_default<vecmath::Mat4>(), vecmath::Mat4::IDENTITY);
  // An identity rotation has w = 1, whereas a zero-filled quaternion would give 0.
  EXPECT_EQ(made_default<vecmath::Quat>().w, 1.0F);
  EXPECT_EQ(made_default<vecmath::Vec3>(), vecmath::Vec3(0.0F, 0.0F, 0.0F));
  EXPECT_EQ(made_default<vecmath::EulerRot>(), vecmath::EulerRot::YXZ);
  EXPECT_EQ(made_default<std::string>(), "");
}

template <class T>
std::string read_error(std::string_view text) {
  const TypeRegistration registration = GetTypeRegistration<T>::get_type_registration();
  platform::ron::TextReader reader(text);
  auto value = registration.data<ReflectDeserialize>()->deserialize(reader);
  // Success gives a fixed marker, so one string comparison covers both outcomes. The message is
  // taken without the position in the text.
  return value ? "<no error>" : value.error().message();
}

TEST(BuiltinRegistration, TheReadRecordsUseTheWrittenForms) {
  const TypeRegistration registration = GetTypeRegistration<vecmath::Vec3>::get_type_registration();
  platform::ron::TextReader reader("(1.0, 2.0, 3.0)");
  auto value = registration.data<ReflectDeserialize>()->deserialize(reader);
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(*value->as_ref().downcast_ref<vecmath::Vec3>(), vecmath::Vec3(1.0F, 2.0F, 3.0F));

  // The reader expects the first number of the tuple and meets the name x instead.
  EXPECT_EQ(read_error<vecmath::Vec3>("(x: 1.0, y: 2.0, z: 3.0)"),
            "invalid type: identifier `x`, expected f32");
  EXPECT_EQ(read_error<base::NonZero<u8>>("0"), "invalid value: integer `0`, expected a non-zero u8");
  EXPECT_EQ(read_error<vecmath::EulerRot>("YXZ"), "<no error>");
}

TEST(BuiltinRegistration, TheTypedReaderReadsMathTypesInTheirWrittenForm) {
  TypeRegistry registry;
  registry.register_type<vecmath::Affine2>();
  // The six numbers are flat, without nested parentheses. They fill the matrix column by column
  // and then the translation: 1, 2 is the x axis, 3, 4 the y axis and 5, 6 the translation.
  auto value =
      read_reflect_text("(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)", *registry.get<vecmath::Affine2>(), registry);
  ASSERT_TRUE(value) << value.error().message();
  // The reader returns a partial reflection, so the full one has to be obtained before the
  // downcast. This relies on the reader having built a real Affine2 and not a dynamic value.
  const auto* affine = value->as_ref().try_as_reflect()->downcast_ref<vecmath::Affine2>();
  ASSERT_NE(affine, nullptr);
  EXPECT_EQ(affine->translation, vecmath::Vec2(5.0F, 6.0F));
  EXPECT_EQ(affine->matrix2.y_axis, vecmath::Vec2(3.0F, 4.0F));
}

}  // namespace builtin_registration_test
