/*
 * Declares three tuple structs with different declared abilities and checks how reflection reads,
 * writes, compares, prints and converts them. Span supplies its own default, clone and equality,
 * Label leaves those to its fields, and Marker has no fields at all. The tests wrap a concrete
 * object with as_partial_reflect and compare it with the object itself or with a
 * DynamicTupleStruct filled by hand, where the order of the insert calls decides the field
 * positions.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuple_struct_test {

using namespace kelvra_reflect;

struct Point {
  f32 x = 0;
  f32 y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
KELVRA_REFLECT_STRUCT(Point, KELVRA_NAMED_PATH("tuple_struct_test", "Point"),
                      Traits::Default | Traits::Clone | Traits::PartialEq, field("x", &Point::x),
                      field("y", &Point::y))

// A wrapper with a declared default: missing fields keep it.
struct Span {
  // Both defaults differ from zero, so a field that kept its default can be told from one that was
  // merely zero-initialised.
  Point start{1, 1};
  u32 steps = 7;
  friend bool operator==(const Span&, const Span&) = default;
};
KELVRA_REFLECT_TUPLE_STRUCT(Span, KELVRA_NAMED_PATH("tuple_struct_test", "Span"),
                            Traits::Default | Traits::Clone | Traits::PartialEq, field(&Span::start),
                            field(&Span::steps))

// No abilities of its own: compared, cloned and built field by field.
struct Label {
  std::string text;
  u8 size = 0;
};
KELVRA_REFLECT_TUPLE_STRUCT(Label, KELVRA_NAMED_PATH("tuple_struct_test", "Label"), Traits::None,
                            field(&Label::text), field(&Label::size))

struct Marker {};
KELVRA_REFLECT_TUPLE_STRUCT(Marker, KELVRA_NAMED_PATH("tuple_struct_test", "Marker"), Traits::Default)

template <class T>
std::optional<T> read(std::optional<PartialReflectRef> value) {
  // An absent field, a dynamic value without a concrete type and a value of another type all give
  // nullopt, so a comparison with an expected value fails instead of reading through null.
  if (!value) return std::nullopt;
  std::optional<ReflectRef> reflect = value->try_as_reflect();
  if (!reflect) return std::nullopt;
  const T* typed = reflect->downcast_ref<T>();
  return typed != nullptr ? std::optional<T>(*typed) : std::nullopt;
}

// Success becomes a fixed word, so a failing apply puts its own message into the test output.
std::string apply_text(const ApplyResult& r) { return r ? "ok" : r.error().message(); }

TEST(DeclaredTupleStruct, FieldsByPositionAndTypeInfo) {
  Span span{{2, 3}, 4};
  const PartialReflectRef value = as_partial_reflect(span);
  EXPECT_EQ(value.reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(value.reflect_ref().kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(value.type_path(), "tuple_struct_test::Span");
  EXPECT_FALSE(value.is_dynamic());

  // The dereference relies on the value being a tuple struct, since the cast returns an optional.
  const TupleStructRef fields = *as_tuple_struct(value);
  EXPECT_EQ(fields.field_len(), 2u);
  EXPECT_EQ(read<Point>(fields.field(0)), (Point{2, 3}));
  EXPECT_EQ(read<u32>(fields.field(1)), 4u);
  // Index 2 is one past the last field and gives an empty result.
  EXPECT_FALSE(fields.field(2));
  TupleStructFieldIter it = fields.iter_fields();
  EXPECT_EQ(it.size_hint().first, 2u);
  EXPECT_TRUE(it.next());
  EXPECT_TRUE(it.next());
  EXPECT_FALSE(it.next());
  // The third next() yielded nothing and did not advance the index, which counts fields handed out
  // and not calls.
  EXPECT_EQ(it.index(), 2u);

  ReflectViewMut view = as_partial_reflect_mut(span).reflect_mut();
  auto* steps = view.get<ReflectKind::TupleStruct>();
  ASSERT_NE(steps, nullptr);
  // The mutable view writes straight into span. The source is spelled u32{9} because the field
  // takes only its exact type.
  ASSERT_TRUE(TupleStructMut(*steps).field_mut(1)->try_apply(as_partial_reflect(u32{9})));
  EXPECT_EQ(span.steps, 9u);

  const TypeInfo& info = type_info<Span>();
  ASSERT_NE(info.as_tuple_struct(), nullptr);
  // Pointers are compared here: the view and the type must share one info object, not two equal
  // ones.
  EXPECT_EQ(fields.get_represented_tuple_struct_info(), info.as_tuple_struct());
  const TupleStructInfo& record = *info.as_tuple_struct();
  ASSERT_EQ(record.field_len(), 2u);
  EXPECT_EQ(record.field_at(0)->index(), 0u);
  EXPECT_EQ(record.field_at(0)->type_path(), "tuple_struct_test::Point");
  EXPECT_EQ(record.field_at(1)->index(), 1u);
  EXPECT_EQ(record.field_at(1)->type_path(), "u32");
  EXPECT_EQ(record.field_at(1)->type_info(), &type_info<u32>());
  EXPECT_EQ(record.field_at(2), nullptr);
  EXPECT_EQ(type_info<Marker>().as_tuple_struct()->field_len(), 0u);
}

TEST(DeclaredTupleStruct, ApplyEqualityAndDebug) {
  Span span;
  // The third entry has no counterpart in Span. Applying pairs fields by position and ignores the
  // surplus, so 99 is dropped and the call succeeds.
  DynamicTupleStruct longer;
  longer.insert(Point{5, 6});
  longer.insert(u32{8});
  longer.insert(u32{99});
  EXPECT_EQ(apply_text(as_partial_reflect_mut(span).try_apply(longer)), "ok");
  EXPECT_EQ(span, (Span{{5, 6}, 8}));

  DynamicTupleStruct wrong;
  wrong.insert(Point{});
  // The value 1 would fit, but no conversion between integer types is attempted, so u64 against
  // the u32 field is an error.
  wrong.insert(u64{1});
  // The failing applies work on a copy, because span is compared with {{5, 6}, 8} again further
  // down.
  Span kept = span;
  EXPECT_EQ(apply_text(as_partial_reflect_mut(kept).try_apply(wrong)),
            "`u64` is not `u32`");
  EXPECT_EQ(apply_text(as_partial_reflect_mut(kept).try_apply(as_partial_reflect(Point{}))),
            "attempted to apply `struct` to `tuple struct`");
  // The same mismatch through apply panics, and shows the error in its debug form instead of the
  // message that try_apply returns.
  EXPECT_EQ(
      platform::testing::panic_text([&] { as_partial_reflect_mut(kept).apply(as_partial_reflect(Point{})); }),
      "unexpected failure result: MismatchedKinds { from_kind: Struct, to_kind: TupleStruct }");

  // Declared equality asks for the same type; field-wise equality does not.
  const Label label{"go", 2};
  DynamicTupleStruct same;
  same.insert(std::string("go"));
  same.insert(u8{2});
  EXPECT_EQ(as_partial_reflect(label).reflect_partial_eq(same), true);
  EXPECT_EQ(as_partial_reflect(span).reflect_partial_eq(longer), false);
  EXPECT_EQ(as_partial_reflect(span).reflect_partial_eq(as_partial_reflect(Span{{5, 6}, 8})), true);
  // The first two fields still match; the extra third one alone makes the values unequal.
  same.insert(u8{0});
  EXPECT_EQ(as_partial_reflect(label).reflect_partial_eq(same), false);

  EXPECT_EQ(debug_string(as_partial_reflect(label)), "tuple_struct_test::Label(\"go\", 2)");
  EXPECT_EQ(debug_string(as_partial_reflect(label), true), "tuple_struct_test::Label(\n    \"go\",\n    2,\n)");
  EXPECT_EQ(debug_string(as_partial_reflect(Marker{})), "tuple_struct_test::Marker");
}

TEST(DeclaredTupleStruct, ConversionsAndFromReflect) {
  const Label label{"go", 2};
  const PartialReflectBox dynamic = as_partial_reflect(label).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  // The dynamic copy remembers the type it was made from, and its debug text therefore wraps the
  // Label path.
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<Label>());
  EXPECT_EQ(debug_string(dynamic.as_ref()), "DynamicTupleStruct(tuple_struct_test::Label(\"go\", 2))");

  auto clone = as_partial_reflect(label).reflect_clone();
  ASSERT_TRUE(clone);
  // Unlike the dynamic copy, the clone is a concrete Label, which is why the downcast succeeds.
  const Label* cloned = clone->as_ref().downcast_ref<Label>();
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->text, "go");
  EXPECT_EQ(cloned->size, 2u);

  std::optional<Label> built = FromReflect<Label>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->text, "go");

  // Without a declared default every field must be there and convert.
  DynamicTupleStruct short_label;
  short_label.insert(std::string("go"));
  // Only the text is present. The size at position 1 is missing, so nothing is built.
  EXPECT_FALSE(FromReflect<Label>::from_reflect(short_label));
  // With one, missing and unconvertible fields keep the default.
  DynamicTupleStruct first_only;
  first_only.insert(Point{4, 4});
  first_only.insert(f32{1});
  // Point{4, 4} is taken, while f32{1} does not convert to u32 and leaves steps at 7.
  EXPECT_EQ(FromReflect<Span>::from_reflect(first_only), (Span{{4, 4}, 7}));
  EXPECT_EQ(FromReflect<Span>::from_reflect(DynamicTupleStruct{}), Span{});
  // A default makes up for missing fields, not for a source of another kind.
  EXPECT_FALSE(FromReflect<Span>::from_reflect(as_partial_reflect(Point{})));
}

}  // namespace tuple_struct_test
