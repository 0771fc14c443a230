/*
 * Checks the records for conversion, pointer views and defaults by themselves, without a registry.
 * Each is made by from_type for one type and then used on values whose type is known only at run
 * time. TypeDataBox stores such records behind a common type, from which downcast gets them back.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>

namespace type_data_test {

using namespace kelvra_reflect;

struct Mat2 {
  // The ones on the diagonal let the last test tell a default-constructed value from zeroed
  // memory.
  f32 x_axis_x = 1, x_axis_y = 0, y_axis_x = 0, y_axis_y = 1;  // the identity by default
};
KELVRA_REFLECT_STRUCT(Mat2, KELVRA_NAMED_PATH("type_data_test", "Mat2"), Traits::Default,
                      field("a", &Mat2::x_axis_x), field("b", &Mat2::x_axis_y), field("c", &Mat2::y_axis_x),
                      field("d", &Mat2::y_axis_y))

TEST(TypeData, FromReflectConvertsOnlyWhatTheTypeAccepts) {
  const ReflectFromReflect record = ReflectFromReflect::from_type<f32>();
  const f32 value = 2.5F;
  auto made = record.from_reflect(as_partial_reflect(value));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->as_partial().type_path(), "f32");
  EXPECT_EQ(*made->as_ref().downcast_ref<f32>(), 2.5F);

  const f64 wide = 2.5;
  // The value 2.5 would fit, but f32 accepts only an f32 and does no numeric conversion.
  EXPECT_FALSE(record.from_reflect(as_partial_reflect(wide)));
  const DynamicStruct dynamic;
  EXPECT_FALSE(record.from_reflect(dynamic.as_partial()));
}

TEST(TypeData, PointerViewsReadAndWriteTheValueInPlace) {
  f32 stored = 1.0F;
  const ReflectFromPtr record = ReflectFromPtr::from_type<f32>();
  // Names the type that pointers given to this record must point to.
  EXPECT_EQ(record.value_type_id, type_id_of<f32>());
  const ReflectRef read = record.ptr_to_reflect(kelvra_ptr::Ptr::of(stored));
  EXPECT_EQ(read.type_path(), "f32");
  EXPECT_EQ(*read.downcast_ref<f32>(), 1.0F);
  const ReflectMut write = record.ptr_mut_to_reflect(kelvra_ptr::PtrMut::of(stored));
  const f32 three = 3.0F;
  // The view refers to stored itself, so applying 3.0 changes that variable and not a copy.
  write.as_partial().apply(as_partial_reflect(three));
  EXPECT_EQ(stored, 3.0F);
}

TEST(TypeData, RecordsAnswerTheirOwnTypeAndCopyIndependently) {
  auto original = TypeDataBox::of(ReflectFromPtr::from_type<f32>());
  // The original is moved into a scope that closes at once, so the copy is used after its source
  // is gone and must own its data.
  const TypeDataBox copy = original.clone_type_data();
  { const TypeDataBox gone = std::move(original); }
  ASSERT_NE(copy.downcast<ReflectFromPtr>(), nullptr);
  EXPECT_EQ(copy.downcast<ReflectFromPtr>()->value_type_id, type_id_of<f32>());
  f32 value = 4.0F;
  EXPECT_EQ(*copy.downcast<ReflectFromPtr>()->ptr_to_reflect(kelvra_ptr::Ptr::of(value)).downcast_ref<f32>(),
            4.0F);

  const TypeDataBox made_default = TypeDataBox::of(ReflectDefault::from_type<type_data_test::Mat2>());
  EXPECT_EQ(made_default.type_id(), type_id_of<ReflectDefault>());
  // Asking the box for a record of another type gives null.
  EXPECT_EQ(made_default.downcast<ReflectFromReflect>(), nullptr);
  const ReflectBox identity = made_default.downcast<ReflectDefault>()->create_default();
  // Points into the box, so identity has to stay alive while matrix is used.
  const auto* matrix = identity.as_ref().downcast_ref<type_data_test::Mat2>();
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->x_axis_x, 1.0F);
  EXPECT_EQ(matrix->y_axis_y, 1.0F);
  EXPECT_EQ(matrix->x_axis_y, 0.0F);
}

}  // namespace type_data_test
