/*
 * Checks the records that write and read reflected values without their static type. Vec3 has two
 * shapes here: reflection sees a struct with named fields, while its Form specialization uses a
 * tuple, so the expected texts show which of the two was taken. Writing goes through
 * make_serializable to a Serializable that borrows the value or owns a converted one, and from
 * there to text. Reading goes from a TextReader through the record to a box or an error.
 * Skipped-field defaults and the records in a new registry are checked as well.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace serial_type_data_test {

using namespace kelvra_reflect;

struct Vec3 {
  f32 x = 0, y = 0, z = 0;
};
KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("serial_type_data_test", "Vec3"), Traits::Default,
                      field("x", &Vec3::x), field("y", &Vec3::y), field("z", &Vec3::z))

}  // namespace serial_type_data_test

// Written and read as a tuple of its three components.
template <>
struct platform::serial::Form<serial_type_data_test::Vec3> {
  using Vec3 = serial_type_data_test::Vec3;
  using Parts = std::tuple<f32, f32, f32>;
  // The tuple carries no names, so this order x, y, z has to match the std::get indices in read.
  static Status write(const Vec3& v, Writer& w) { return Form<Parts>::write(Parts{v.x, v.y, v.z}, w); }
  static Result<Vec3> read(Reader& r) {
    auto parts = Form<Parts>::read(r);
    // The tuple's error is passed on as it is, so a caller sees the reader's own wording.
    if (!parts) return fail(std::move(parts).error());
    return Vec3{std::get<0>(*parts), std::get<1>(*parts), std::get<2>(*parts)};
  }
};

namespace serial_type_data_test {

std::string written(const Serializable& value) {
  // Compact output keeps spaces out of the expected strings, as in (1.0,0.0,0.0).
  return platform::ron::to_text(value.as_serialize(), {.pretty = false}).value();
}

TEST(ReflectSerialize, AValueOfTheTypeIsBorrowedAsItIs) {
  const ReflectSerialize record = ReflectSerialize::from_type<f32>();
  f32 value = 1.5F;
  // The result points at value itself, so value has to outlive it.
  const Serializable out = record.make_serializable(as_partial_reflect(value));
  EXPECT_TRUE(out.is_borrowed());
  EXPECT_EQ(out.value(), &value);
  EXPECT_EQ(written(out), "1.5");
}

TEST(ReflectSerialize, AnotherValueIsConvertedIntoAnOwnedOne) {
  const ReflectSerialize record = ReflectSerialize::from_type<Vec3>();
  DynamicStruct data;
  data.insert("x", f32{1.0F});
  data.insert("y", f64{2.0});  // not an f32: y keeps its default
  const Serializable out = record.make_serializable(data.as_partial());
  ASSERT_TRUE(out.is_owned());
  // The cast is unchecked. It holds because the record was made from Vec3, so an owned value is a
  // Vec3 too.
  const auto& made = *static_cast<const Vec3*>(out.value());
  EXPECT_EQ(made.x, 1.0F);
  EXPECT_EQ(made.y, 0.0F);
  EXPECT_EQ(made.z, 0.0F);
  EXPECT_EQ(written(out), "(1.0,0.0,0.0)");
}

TEST(ReflectSerialize, AValueNeitherOfTheTypeNorConvertibleStopsTheProgram) {
  // 2.5 would fit an f32 exactly, but the conversion goes by type and not by value, so an f64 is
  // refused.
  const f64 wide = 2.5;
  EXPECT_EQ(platform::testing::panic_text([&] {
              (void)ReflectSerialize::from_type<f32>().make_serializable(as_partial_reflect(wide));
            }),
            "FromReflect::from_reflect failed when called on type `f32` with this value: 2.5");
  const f32 narrow = 1.0F;
  EXPECT_EQ(platform::testing::panic_text([&] {
              (void)ReflectSerialize::from_type<Vec3>().make_serializable(as_partial_reflect(narrow));
            }),
            "FromReflect::from_reflect failed when called on type `serial_type_data_test::Vec3` with this "
            "value: 1.0");
  const DynamicStruct empty;
  // Only the front of the type path is searched for, which keeps the test independent of the rest
  // of the path and of how an empty DynamicStruct is printed.
  EXPECT_NE(platform::testing::panic_text([&] {
              (void)ReflectSerialize::from_type<std::string>().make_serializable(empty.as_partial());
            }).find("called on type `std::"),
            std::string::npos);
}

TEST(SerializationData, SkippedFieldsMakeNewDefaultsByIndex) {
  const SerializationData none;
  EXPECT_TRUE(none.iter_skipped().empty());
  EXPECT_FALSE(none.generate_default(0).has_value());
  EXPECT_FALSE(none.is_field_skipped(0));

  // The keys are field indices and may have gaps: 1 and 3 are skipped, while 0 and 2 have no entry
  // and so no default.
  const SerializationData data{{1, SkippedField::default_of<f32>()}, {3, SkippedField::default_of<Vec3>()}};
  std::optional<ReflectBox> first = data.generate_default(1);
  std::optional<ReflectBox> second = data.generate_default(1);
  ASSERT_TRUE(first && second);
  // Both boxes are alive here, so different addresses prove that each call made a new value.
  EXPECT_NE(first->data(), second->data());
  EXPECT_EQ(*first->as_ref().downcast_ref<f32>(), 0.0F);
  EXPECT_FALSE(data.generate_default(2).has_value());
  EXPECT_TRUE(data.is_field_skipped(3));
  // Collecting into a set makes the comparison independent of the iteration order.
  std::set<usize> indices;
  for (const auto& [index, field] : data.iter_skipped()) indices.insert(index);
  EXPECT_EQ(indices, (std::set<usize>{1, 3}));
}

TEST(ReflectDeserialize, ReadsTheTypeInItsOwnFormWithTheReadersOwnErrors) {
  const ReflectDeserialize vec3 = ReflectDeserialize::from_type<Vec3>();
  {
    platform::ron::TextReader reader("(1.0, 2.0, 3.0)");
    auto value = vec3.deserialize(reader);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(value->as_ref().downcast_ref<Vec3>()->z, 3.0F);
  }
  {
    // Its own form is a tuple: named fields are not read.
    platform::ron::TextReader reader("(x: 1.0, y: 2.0, z: 3.0)");
    auto value = vec3.deserialize(reader);
    ASSERT_FALSE(value);
    // The record adds no type stack to the message that the reader produced.
    EXPECT_EQ(value.error().message().find(" (stack: "), std::string::npos);
  }
  // A default-constructed registry already holds the primitives, so u8 needs no registration
  // first.
  const TypeRegistry registry;
  const auto* u8_record = registry.get_type_data<ReflectDeserialize>(type_id_of<u8>());
  ASSERT_NE(u8_record, nullptr);
  // 300 is above 255, the largest u8, so the number parses but is refused as a value. The text
  // form of the error also carries the position, 1:1.
  platform::ron::TextReader reader("300");
  auto value = u8_record->deserialize(reader);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().to_string(), "1:1: invalid value: integer `300`, expected u8");
}

// The built-in records sit in the registrations in their order: serialisation after the conversion.
TEST(ReflectSerialize, EveryPrimitiveAndTheStringCarryBothRecords) {
  const TypeRegistry registry;
  usize with_both = 0;
  for (const TypeRegistration& registration : registry) {
    if (registration.contains<ReflectSerialize>() && registration.contains<ReflectDeserialize>()) ++with_both;
  }
  EXPECT_EQ(with_both, 17U);  // 16 primitives and the owned string; the unit value has none
  f64 value = 0.25;
  const auto* record = registry.get_type_data<ReflectSerialize>(type_id_of<f64>());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(written(record->make_serializable(as_partial_reflect(value))), "0.25");
}

}  // namespace serial_type_data_test
