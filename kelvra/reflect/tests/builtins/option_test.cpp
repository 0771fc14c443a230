/*
 * Checks how std::optional reflects as an enum with a unit variant None at index 0 and a one-field
 * tuple variant Some at index 1. Most sources are DynamicEnum values put together by name in
 * dyn_variant, so the optional is driven without its concrete type on the other side. The tests
 * move from type info and variant access to writing, building, comparing and copying. Applying
 * changes an existing optional and returns an error value on failure, while from_reflect makes a
 * new one and signals failure with an empty outer optional.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace option_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

// An opaque payload without reflected equality or hash.
struct Token {
  int id = 0;
};
// Clone is the sole trait listed here, which is why the token row of the comparison table comes
// out false.
KELVRA_REFLECT_OPAQUE(Token, KELVRA_NAMED_PATH("game_ui::token", "Token"), Traits::Clone)

template <class... Ts>
DynamicEnum dyn_variant(std::string_view name, Ts... fields) {
  // No fields means a unit variant. That is a different shape from a tuple with zero fields, which
  // dyn_some_empty makes.
  if constexpr (sizeof...(Ts) == 0) {
    return DynamicEnum(name, DynamicVariant());
  } else {
    // The fold below inserts from left to right, so the first argument becomes field 0, the field
    // that Some reads.
    DynamicTuple tuple;
    (tuple.insert(fields), ...);
    return DynamicEnum(name, DynamicVariant(std::move(tuple)));
  }
}

// The name and the tuple shape fit Some but field 0 is absent, which leads to the missing-field
// outcome in both apply and from_reflect.
DynamicEnum dyn_some_empty() { return DynamicEnum("Some", DynamicVariant(DynamicTuple())); }

TEST(OptionEnum, PathsTypeInfoAndVariants) {
  // The payload's path is nested in the optional's: the full form holds the payload's full path
  // and the short form its short one.
  EXPECT_EQ(TypePath<std::optional<f32>>::type_path(), "std::Option<f32>");
  EXPECT_EQ(TypePath<std::optional<f32>>::short_type_path(), "Option<f32>");
  EXPECT_EQ(TypePath<std::optional<f32>>::type_ident(), OptionalText("Option"));
  EXPECT_EQ(TypePath<std::optional<f32>>::crate_name(), OptionalText("std"));
  EXPECT_EQ(TypePath<std::optional<f32>>::module_path(), OptionalText("std"));
  // The extra parentheses keep the comma inside the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((TypePath<std::optional<std::tuple<u8, u8>>>::short_type_path()), "Option<(u8, u8)>");
  EXPECT_EQ(TypePath<std::optional<std::string>>::type_path(), "std::Option<std::String>");
  EXPECT_EQ(TypePath<std::optional<platform::base::NonZero<u32>>>::short_type_path(), "Option<NonZeroU32>");
  EXPECT_EQ(TypePath<std::optional<platform::base::NodeIndex>>::type_path(),
            "std::Option<platform_base::graph::NodeIndex>");

  const TypeInfo& info = type_info<std::optional<u32>>();
  // Compares addresses, because each type has a single TypeInfo object and callers may use its
  // address as identity.
  EXPECT_EQ(&info, &type_info<std::optional<u32>>());
  EXPECT_NE(&info, &type_info<std::optional<f32>>());
  const EnumInfo* e = info.as_enum();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->variant_len(), 2u);
  ASSERT_NE(e->variant_at(0)->as_unit(), nullptr);
  EXPECT_EQ(e->variant_at(0)->name(), "None");
  const TupleVariantInfo* some = e->variant_at(1)->as_tuple();
  ASSERT_NE(some, nullptr);
  EXPECT_EQ(some->name(), "Some");
  ASSERT_EQ(some->field_len(), 1u);
  EXPECT_EQ(some->field_at(0)->ty().path(), "u32");
  // The payload type shows up twice in the info: as the type of field 0 of Some and as the generic
  // parameter T.
  ASSERT_EQ(e->generics().len(), 1u);
  EXPECT_EQ(e->generics().get(0)->name(), "T");
  EXPECT_EQ(e->generics().get(0)->ty().path(), "u32");

  std::optional<u32> none;
  std::optional<u32> five = 5;
  const struct {
    const char* name;
    // These entries view the locals none and five above, so those have to live as long as the
    // table.
    EnumRef value;
    std::string_view variant;
    usize index;
    VariantShape shape;
    usize len;
  } cases[] = {
      {"None", *as_enum(as_partial_reflect(none)), "None", 0, VariantShape::Unit, 0},
      {"Some", *as_enum(as_partial_reflect(five)), "Some", 1, VariantShape::Tuple, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.variant_name(), c.variant) << c.name;
    EXPECT_EQ(c.value.variant_index(), c.index) << c.name;
    EXPECT_EQ(c.value.variant_type(), c.shape) << c.name;
    EXPECT_TRUE(c.value.is_variant(c.shape)) << c.name;
    EXPECT_EQ(c.value.field_len(), c.len) << c.name;
    // A variant path is the type path, then "::", then the variant name, for example
    // "std::Option<u32>::Some".
    EXPECT_EQ(c.value.variant_path(), "std::Option<u32>::" + std::string(c.variant)) << c.name;
    // Tuple fields carry no names, so "0" finds nothing even for Some; position is the way in.
    EXPECT_FALSE(c.value.field("0").has_value()) << c.name;
    // Index 1 is out of range for both rows, as None has no fields and Some has just field 0.
    EXPECT_FALSE(c.value.field_at(1).has_value()) << c.name;
    EXPECT_FALSE(c.value.name_at(0).has_value()) << c.name;
    EXPECT_EQ(c.value.as_partial().reflect_kind(), ReflectKind::Enum) << c.name;
  }
  EXPECT_EQ(debug_string(*cases[1].value.field_at(0)), "5");
  VariantFieldIter fields = cases[1].value.iter_fields();
  std::optional<VariantField> first = fields.next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->name.has_value());
  EXPECT_FALSE(fields.next().has_value());
  EXPECT_FALSE(cases[0].value.iter_fields().next().has_value());

  // The payload is reachable mutably only while there is one.
  *as_enum_mut(as_partial_reflect_mut(five))
       ->field_at_mut(0)
       ->try_as_reflect_mut()
       ->as_any_mut()
       .downcast<u32>() = 6;
  // The assignment went through the downcast reference into the optional's own storage, so five
  // turns from 5 into 6 without being reset.
  EXPECT_EQ(five, 6u);
  EXPECT_FALSE(as_enum_mut(as_partial_reflect_mut(none))->field_at_mut(0).has_value());
}

TEST(OptionApply, SwitchesVariantsAndPatchesThePayload) {
  struct Case {
    const char* name;
    std::optional<u32> start;
    DynamicEnum source;
    std::optional<u32> want;
  };
  // For Some(3, "x") onto 1, field 0 is applied and the string in field 1 is ignored without a
  // type check, so the result is 3.
  Case cases[] = {
      {"Some onto None", std::nullopt, dyn_variant("Some", u32{5}), 5u},
      {"None onto Some", 5u, dyn_variant("None"), std::nullopt},
      {"Some onto Some patches in place", 1u, dyn_variant("Some", u32{2}), 2u},
      {"extra tuple fields are ignored", 1u, dyn_variant("Some", u32{3}, std::string("x")), 3u},
      {"extra fields when switching are ignored", std::nullopt, dyn_variant("Some", u32{4}, 1.0f), 4u},
      {"None onto None", std::nullopt, dyn_variant("None"), std::nullopt},
  };
  for (Case& c : cases) {
    std::optional<u32> value = c.start;
    ApplyResult r = as_partial_reflect_mut(value).try_apply(c.source.as_partial());
    EXPECT_TRUE(r) << c.name;
    EXPECT_EQ(value, c.want) << c.name;
  }

  // A concrete optional of the same type applies like a dynamic one.
  std::optional<u32> target;
  const std::optional<u32> seven = 7;
  ASSERT_TRUE(as_partial_reflect_mut(target).try_apply(as_partial_reflect(seven)));
  EXPECT_EQ(target, 7u);
}

TEST(OptionApply, ErrorsLeaveTheValueAsItWas) {
  auto record = [] {
    DynamicStruct out;
    out.insert("a", u32{1});
    return out;
  };
  struct Case {
    const char* name;
    std::optional<f32> start;
    // Boxed rather than typed as DynamicEnum, because one row feeds a struct.
    PartialReflectBox source;
    std::string want;
  };
  // A switch that fails must not leave a half-made Some: applying Some("x") to an empty f32
  // optional reports std::String against f32 and the optional stays empty.
  Case cases[] = {
      {"a payload of another type", std::nullopt, partial_reflect_box(dyn_variant("Some", std::string("x"))),
       "MismatchedTypes { from_type: \"std::String\", to_type: \"f32\" }"},
      {"Some without a field", std::nullopt, partial_reflect_box(dyn_some_empty()),
       "MissingEnumField { variant_name: \"Some\", field_name: \".0\" }"},
      {"an unknown variant", 1.0f, partial_reflect_box(dyn_variant("Maybe")),
       "UnknownVariant { enum_name: \"std::Option<f32>\", variant_name: \"Maybe\" }"},
      {"a struct", 1.0f, record().into_box(), "MismatchedKinds { from_kind: Struct, to_kind: Enum }"},
      {"a payload error in place", 1.0f, partial_reflect_box(dyn_variant("Some", u32{2})),
       "MismatchedTypes { from_type: \"u32\", to_type: \"f32\" }"},
  };
  for (Case& c : cases) {
    std::optional<f32> value = c.start;
    ApplyResult r = as_partial_reflect_mut(value).try_apply(c.source.as_ref());
    // Asserted, not expected, since the next line reads the error, which exists only on failure.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(debug_string(r.error()), c.want) << c.name;
    EXPECT_EQ(value, c.start) << c.name;
  }

  std::optional<f32> value;
  // apply panics where try_apply would return the error. A u8 reflects as Opaque, so the kinds
  // already differ and no variant name is looked at.
  EXPECT_EQ(
      panic_text([&] { as_partial_reflect_mut(value).apply(as_partial_reflect(u8{1})); }),
      std::string(UNEXPECTED_FAILURE_MESSAGE) + ": MismatchedKinds { from_kind: Opaque, to_kind: Enum }");
}

TEST(OptionFromReflect, BuildsFromAnyFittingEnum) {
  using O = std::optional<u32>;
  EXPECT_EQ(FromReflect<O>::from_reflect(dyn_variant("Some", u32{5}).as_partial()), O(5u));
  // Two levels of optional: the outer one says whether anything was built, the inner one is the
  // value. A converted None is therefore a set outer optional around an empty inner one, unlike
  // the plain std::nullopt of the failures below.
  const std::optional<O> none = FromReflect<O>::from_reflect(dyn_variant("None").as_partial());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Present payloads that do not convert, a missing field and another kind
  // build nothing.
  EXPECT_EQ(FromReflect<O>::from_reflect(dyn_variant("Some", 1.0f).as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<O>::from_reflect(dyn_some_empty().as_partial()), std::nullopt);
  // A bare u32 is not wrapped into Some, even though it has the payload's type.
  EXPECT_EQ(FromReflect<O>::from_reflect(as_partial_reflect(u32{5})), std::nullopt);
  // The variant index is not consulted.
  DynamicEnum odd("Some", DynamicVariant());
  // Index 7 fits neither variant, so a lookup by index could not succeed; the name "None" decides
  // and gives an empty optional.
  odd.set_variant_with_index(7, "None", DynamicVariant());
  const std::optional<O> by_name = FromReflect<O>::from_reflect(odd.as_partial());
  ASSERT_TRUE(by_name.has_value());
  EXPECT_FALSE(by_name->has_value());
  // A name that is neither variant converts to nothing.
  EXPECT_EQ(FromReflect<O>::from_reflect(dyn_variant("Maybe").as_partial()), std::nullopt);

  // take_from_reflect moves a concrete value out and converts a dynamic one.
  auto moved = take_from_reflect<O>(partial_reflect_box(O(3u)));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 3u);
  auto built = take_from_reflect<O>(partial_reflect_box(dyn_variant("Some", u32{4})));
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, 4u);
  // A string is neither the wanted type nor an enum, so both the move and the conversion fail.
  EXPECT_FALSE(take_from_reflect<O>(partial_reflect_box(std::string("no"))));
}

TEST(OptionCompare, EqualityHashDebugAndCopies) {
  const std::optional<u32> one = 1;
  const std::optional<u32> none;
  const std::optional<Token> token = Token{1};
  const std::optional<bool> yes = true;
  const std::optional<std::optional<f32>> nested = std::optional<f32>(1.5f);
  // The answer can be true, false or absent. An optional whose payload cannot compare still
  // answers false: the token row compares one object with itself and gets false, not an empty
  // result.
  const struct {
    const char* name;
    std::optional<bool> got;
    std::optional<bool> want;
  } equal[] = {
      {"Some against a dynamic Some",
       as_partial_reflect(one).reflect_partial_eq(dyn_variant("Some", u32{1}).as_partial()), true},
      {"Some against another payload",
       as_partial_reflect(one).reflect_partial_eq(dyn_variant("Some", u32{2}).as_partial()), false},
      {"Some against None", as_partial_reflect(one).reflect_partial_eq(dyn_variant("None").as_partial()),
       false},
      {"Some against a plain integer", as_partial_reflect(one).reflect_partial_eq(as_partial_reflect(u32{1})),
       false},
      {"None against None", as_partial_reflect(none).reflect_partial_eq(dyn_variant("None").as_partial()),
       true},
      {"a payload that cannot compare",
       as_partial_reflect(token).reflect_partial_eq(as_partial_reflect(token)), false},
      {"Some against a Some of another shape",
       as_partial_reflect(one).reflect_partial_eq(DynamicEnum("Some", DynamicVariant()).as_partial()), false},
  };
  for (const auto& c : equal) EXPECT_EQ(c.got, c.want) << c.name;

  // None always hashes; Some as its payload does; the payload type takes part.
  EXPECT_TRUE(as_partial_reflect(none).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(one).reflect_hash().has_value());
  // f32 has no reflected hash, so a present 1.0 gives none, while the empty f32 optional on the
  // next line still hashes.
  EXPECT_FALSE(as_partial_reflect(std::optional<f32>(1.0f)).reflect_hash().has_value());
  EXPECT_TRUE(as_partial_reflect(std::optional<f32>()).reflect_hash().has_value());
  // Both hold the number 1, but u32 and u64 payloads must hash apart.
  EXPECT_NE(as_partial_reflect(one).reflect_hash(), as_partial_reflect(std::optional<u64>(1)).reflect_hash());
  // A second object with the same content hashes equally, so the result depends on the value and
  // not on the address.
  EXPECT_EQ(as_partial_reflect(one).reflect_hash(), as_partial_reflect(std::optional<u32>(1)).reflect_hash());

  EXPECT_EQ(debug_string(as_partial_reflect(yes)), "Some(true)");
  EXPECT_EQ(debug_string(as_partial_reflect(none)), "None");
  EXPECT_EQ(debug_string(as_partial_reflect(nested)), "Some(Some(1.5))");
  EXPECT_EQ(debug_string(as_partial_reflect(std::optional<std::tuple<u8, u8>>({1, 2}))), "Some((1, 2))");
  EXPECT_EQ(debug_string(as_partial_reflect(std::optional<std::string>("a"))), "Some(\"a\")");
  EXPECT_EQ(debug_string(as_partial_reflect(std::optional<char32_t>(U'c'))), "Some('c')");
  EXPECT_EQ(debug_string(as_partial_reflect(std::optional(*platform::base::NonZero<u32>::make(5)))),
            "Some(5)");
  // This payload prints as its type path, so the stored 2 does not appear in the text.
  EXPECT_EQ(debug_string(as_partial_reflect(std::optional(platform::base::NodeIndex{2}))),
            "Some(Reflect(platform_base::graph::NodeIndex))");

  // to_dynamic is a DynamicEnum that represents the optional type.
  PartialReflectBox dynamic = as_partial_reflect(one).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<std::optional<u32>>());
  EXPECT_EQ(debug_string(dynamic.as_ref()),
            debug_string(as_enum(as_partial_reflect(one))->to_dynamic_enum()));
  // A concrete optional equals its dynamic copy, because enums compare by variant and fields here
  // and not by concrete type.
  EXPECT_EQ(as_partial_reflect(one).reflect_partial_eq(dynamic.as_ref()), true);
  const DynamicEnum none_copy = as_enum(as_partial_reflect(none))->to_dynamic_enum();
  EXPECT_EQ(none_copy.variant_name(), "None");
  EXPECT_EQ(none_copy.variant_index(), 0u);

  // Clones are concrete values of the same type.
  auto clone = as_partial_reflect(one).reflect_clone();
  ASSERT_TRUE(clone);
  // The star opens the result of take and leaves the std::optional<u32> itself to compare with 1.
  // The arrow below reaches the same inner optional, which is empty for None.
  EXPECT_EQ(*take<std::optional<u32>>(std::move(*clone)), 1u);
  auto none_clone = as_partial_reflect(none).reflect_clone();
  ASSERT_TRUE(none_clone);
  EXPECT_FALSE(take<std::optional<u32>>(std::move(*none_clone))->has_value());

  // set replaces only from the same optional type.
  std::optional<u32> target;
  // The payload type is part of the optional's type, so the u64 optional is refused although its
  // value 2 would fit.
  EXPECT_FALSE(as_reflect_mut(target).set(reflect_box(std::optional<u64>(2))));
  EXPECT_TRUE(as_reflect_mut(target).set(reflect_box(std::optional<u32>(2))));
  EXPECT_EQ(target, 2u);
}

}  // namespace option_test
