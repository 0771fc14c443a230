/*
 * Holds enums declared over std::variant and DynamicEnum, their runtime-built counterpart, to one
 * set of expectations for reading, applying, comparing, hashing, cloning and converting. The
 * registration macros give each variant type its reflected names and shapes, and small helpers box
 * plain values into tuple, struct or unit payloads. Tests then reach both kinds of value through
 * the same views, EnumRef and PartialReflectRef, which borrow the value they look at. Many results
 * are checked as debug text, so a change in formatting fails tests that are otherwise about
 * values.
 */
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/reflect.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enum_test {

using namespace kelvra_reflect;

struct Idle {};
struct Walk {
  f32 speed = 0;
};
struct Jump {
  f32 height = 0;
  u32 count = 0;
};
// Inheriting the constructors lets a test write `Motion m = Idle{}`, and a struct of its own,
// unlike an alias, gives the registration a distinct type to attach to.
struct Motion : std::variant<Idle, Walk, Jump> {
  using variant::variant;
};
// The listed order sets the reflected index: Idle 0, Walk 1, Jump 2. Walk is registered as a tuple
// variant, so its member is reached by position only: looking up "speed" finds nothing, and errors
// call the field ".0".
KELVRA_REFLECT_ENUM(Motion, KELVRA_NAMED_PATH("enum_test", "Motion"), Traits::None,
                    unit_variant<Idle>("Idle"), tuple_variant("Walk", &Walk::speed),
                    struct_variant("Jump", field("height", &Jump::height), field("count", &Jump::count)))

struct Red {};
struct Green {};
struct Blue {};
struct Color : std::variant<Red, Green, Blue> {
  using variant::variant;
};
KELVRA_REFLECT_ENUM(Color, KELVRA_NAMED_PATH("enum_test", "Color"), Traits::None, unit_variant<Red>("Red"),
                    unit_variant<Green>("Green"), unit_variant<Blue>("Blue"))

struct Nothing {};
struct Just {
  i32 value = 0;
};
struct Maybe : std::variant<Nothing, Just> {
  using variant::variant;
};
// Reflected names differ from the C++ ones here: Nothing is "None" at index 0 and Just is "Some"
// at index 1. Dynamic values must use the reflected names to match.
KELVRA_REFLECT_ENUM(Maybe, KELVRA_NAMED_PATH("enum_test", "Maybe"), Traits::None,
                    unit_variant<Nothing>("None"), tuple_variant("Some", &Just::value))

// Compares as none: declares no equality of its own.
struct Token {
  i32 id = 0;
};
// With Clone as the only trait, two tokens with equal ids do not count as equal, and one token in
// a payload leaves the whole enum without a hash.
KELVRA_REFLECT_OPAQUE(Token, KELVRA_NAMED_PATH("enum_test", "Token"), Traits::Clone)

DynamicTuple tuple_of(std::vector<PartialReflectBox> fields) {
  DynamicTuple out;
  // Position follows vector order, and each box is moved out, leaving the by-value parameter
  // spent.
  for (PartialReflectBox& f : fields) out.insert_boxed(std::move(f));
  return out;
}

// The boxed type is deduced from the argument, so callers spell it out, as in i32(5) or f32(1.5f).
// A bare 1.5 would box a double and no longer match an f32 field.
template <class... Ts>
DynamicTuple tuple(Ts... values) {
  // The fold over the comma operator runs left to right, so tuple(i32(1), i32(2)) puts 1 at
  // position 0 and 2 at position 1. With no arguments it yields an empty tuple.
  std::vector<PartialReflectBox> fields;
  (fields.push_back(partial_reflect_box(std::move(values))), ...);
  return tuple_of(std::move(fields));
}

DynamicStruct fields_of(std::vector<std::pair<std::string, PartialReflectBox>> fields) {
  DynamicStruct out;
  // Fields go in one by one in the order given, which is also the order debug text prints them in.
  for (auto& [name, value] : fields) out.insert_boxed(name, std::move(value));
  return out;
}

// The name is not checked against any declared enum, which is what lets tests build variants such
// as "Fly" that Motion does not have.
DynamicEnum unit(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// With alternate set, each field goes on its own indented line with a trailing comma; unit
// variants look the same in both forms.
std::string debug_of(PartialReflectRef value, bool alternate = false) {
  return debug_string(value, alternate);
}

TEST(EnumTest, DeclaredEnumDescribesItsVariants) {
  const EnumInfo* info = Typed<Motion>::type_info().as_enum();
  // An ASSERT is used where the pointer is dereferenced next: a failed EXPECT would carry on into
  // a null pointer.
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ty().path(), "enum_test::Motion");
  ASSERT_EQ(info->variant_len(), 3u);
  EXPECT_EQ(info->variant_at(0)->name(), "Idle");
  EXPECT_NE(info->variant_at(0)->as_unit(), nullptr);
  const TupleVariantInfo* walk = info->variant_at(1)->as_tuple();
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->name(), "Walk");
  ASSERT_EQ(walk->field_len(), 1u);
  EXPECT_EQ(walk->field_at(0)->ty().path(), "f32");
  const StructVariantInfo* jump = info->variant("Jump")->as_struct();
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->field_names(), (std::vector<std::string_view>{"height", "count"}));
  EXPECT_EQ(jump->field("count")->ty().path(), "u32");
  EXPECT_EQ(info->index_of("Jump"), std::optional<usize>(2));
  EXPECT_EQ(TypePath<Motion>::type_path(), "enum_test::Motion");
  EXPECT_EQ(TypePath<Motion>::crate_name(), OptionalText("enum_test"));
}

// The Enum interface answers alike for a concrete value and its dynamic copy.
TEST(EnumTest, InterfaceByShapeForConcreteAndDynamic) {
  // Expected answers for one variant. An empty optional means the lookup must find nothing, as for
  // a field name at position 0 of a unit or tuple variant.
  struct Case {
    Motion value;
    std::string_view name;
    usize index;
    VariantShape shape;
    usize len;
    std::optional<std::string_view> name_at0;
    std::optional<usize> index_of_count;
    bool has_field_at0;
    bool has_field_count;
  };
  const std::vector<Case> cases = {
      {Idle{}, "Idle", 0, VariantShape::Unit, 0, std::nullopt, std::nullopt, false, false},
      {Walk{1.5f}, "Walk", 1, VariantShape::Tuple, 1, std::nullopt, std::nullopt, true, false},
      {Jump{2.0f, 3}, "Jump", 2, VariantShape::Struct, 2, "height", 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The copy needs a name of its own because the view taken from it in the loop below only
    // borrows it.
    DynamicEnum dynamic = DynamicEnum::from_ref(*as_enum(as_partial_reflect(c.value)));
    for (EnumRef e : {*as_enum(as_partial_reflect(c.value)), dynamic.as_enum()}) {
      EXPECT_EQ(e.variant_name(), c.name);
      EXPECT_EQ(e.variant_index(), c.index);
      EXPECT_EQ(e.variant_type(), c.shape);
      EXPECT_TRUE(e.is_variant(c.shape));
      EXPECT_EQ(e.field_len(), c.len);
      EXPECT_EQ(e.name_at(0), c.name_at0);
      EXPECT_EQ(e.index_of("count"), c.index_of_count);
      EXPECT_EQ(e.field_at(0).has_value(), c.has_field_at0);
      EXPECT_EQ(e.field("count").has_value(), c.has_field_count);
      // The length is one past the last position, so this probes the upper bound; for Idle it is
      // position 0 itself.
      EXPECT_FALSE(e.field_at(c.len).has_value());
      EXPECT_FALSE(e.field("speed").has_value());
      EXPECT_EQ(e.as_partial().reflect_kind(), ReflectKind::Enum);
      // The dynamic copy gives the same EnumInfo pointer as the original because from_ref records
      // the represented type.
      EXPECT_EQ(e.get_represented_enum_info(), Typed<Motion>::type_info().as_enum());
    }
    EXPECT_EQ(as_enum(as_partial_reflect(c.value))->variant_path(),
              "enum_test::Motion::" + std::string(c.name));
    // The path starts with the value's own type, so the copy says DynamicEnum here even though it
    // represents Motion.
    EXPECT_EQ(dynamic.as_enum().variant_path(), "kelvra_reflect::DynamicEnum::" + std::string(c.name));
  }
}

TEST(EnumTest, FieldIteratorYieldsNamesForStructsAndValuesForTuples) {
  Motion jump = Jump{2.0f, 3};
  VariantFieldIter fields = as_enum(as_partial_reflect(jump))->iter_fields();
  std::vector<std::string> seen;
  while (std::optional<VariantField> f = fields.next()) {
    // The dash would show up in the expected text if a struct field came back without a name.
    seen.push_back(std::string(f->name.value_or("-")) + "=" + debug_of(f->value));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"height=2.0", "count=3"}));
  // Asking again after the end gives nothing and does not advance: the index stays at 2, the
  // number of fields yielded.
  EXPECT_FALSE(fields.next().has_value());
  EXPECT_EQ(fields.index(), 2u);

  DynamicEnum walk("Walk", tuple(f32(1.5f)));
  VariantFieldIter tuple_fields = walk.as_enum().iter_fields();
  std::optional<VariantField> first = tuple_fields.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->name.has_value());
  EXPECT_EQ(debug_of(first->value), "1.5");
  EXPECT_FALSE(tuple_fields.next().has_value());

  DynamicEnum idle = unit("Idle");
  EXPECT_FALSE(idle.as_enum().iter_fields().next().has_value());
}

TEST(EnumTest, NewDynamicEnumIsEmptyUnit) {
  DynamicEnum e;
  EXPECT_EQ(e.variant_name(), "");
  EXPECT_EQ(e.variant_type(), VariantShape::Unit);
  EXPECT_EQ(e.variant_index(), 0u);
  EXPECT_EQ(e.represented_type(), nullptr);
  EXPECT_TRUE(e.as_partial().is_dynamic());
  EXPECT_FALSE(e.as_partial().try_as_reflect().has_value());
  // reflect_clone is refused for a dynamic enum, with an error naming its type; to_dynamic_enum is
  // the call that copies one.
  auto clone = e.as_partial().reflect_clone();
  ASSERT_FALSE(clone.has_value());
  EXPECT_EQ(debug_string(clone.error()), "NotImplemented { type_path: \"kelvra_reflect::DynamicEnum\" }");
  EXPECT_EQ(e.as_partial_mut().reflect_mut().kind(), ReflectKind::Enum);
  EXPECT_EQ(DynamicEnum().into_box().reflect_owned().kind(), ReflectKind::Enum);
  EXPECT_EQ(partial_reflect_box(Motion(Idle{})).reflect_owned().kind(), ReflectKind::Enum);
  // This consumes e, so it has to come last. The failed conversion hands the box back as its
  // error, which is how the type path can still be read.
  auto reflect = std::move(e).into_box().try_into_reflect();
  ASSERT_FALSE(reflect.has_value());
  EXPECT_EQ(reflect.error().as_ref().type_path(), "kelvra_reflect::DynamicEnum");
}

TEST(EnumTest, RepresentedTypeMustBeAnEnum) {
  DynamicEnum e;
  e.set_represented_type(&Typed<Maybe>::type_info());
  EXPECT_EQ(e.represented_type(), &Typed<Maybe>::type_info());
  EXPECT_EQ(e.as_partial().get_represented_type_info(), &Typed<Maybe>::type_info());
  // Null is accepted and clears the represented type.
  e.set_represented_type(nullptr);
  EXPECT_EQ(e.represented_type(), nullptr);

  const TypeInfo& pair = Typed<std::tuple<i32, f32>>::type_info();
  // Set again so that the refused call below has something to disturb: the panic must leave Maybe
  // in place, not the tuple type or null.
  e.set_represented_type(&Typed<Maybe>::type_info());
  EXPECT_EQ(platform::testing::panic_text([&] { e.set_represented_type(&pair); }),
            "expected TypeInfo::Enum but received: " + debug_string(pair));
  EXPECT_EQ(e.represented_type(), &Typed<Maybe>::type_info());
}

TEST(EnumTest, FromRefCopiesIndexNameFieldsAndRepresentedType) {
  Color green = Green{};
  DynamicEnum g = DynamicEnum::from_ref(*as_enum(as_partial_reflect(green)));
  EXPECT_EQ(g.variant_type(), VariantShape::Unit);
  EXPECT_EQ(g.variant_index(), 1u);
  EXPECT_EQ(g.variant_name(), "Green");
  EXPECT_EQ(g.represented_type(), &Typed<Color>::type_info());

  Motion jump = Jump{2.0f, 3};
  // The type-erased route to the same copy: to_dynamic returns a box, and the enum view has to be
  // recovered from it with as_enum.
  PartialReflectBox copy = as_partial_reflect(jump).to_dynamic();
  EXPECT_TRUE(copy.as_ref().is_dynamic());
  std::optional<EnumRef> e = as_enum(copy.as_ref());
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->variant_index(), 2u);
  EXPECT_EQ(copy.as_ref().get_represented_type_info(), &Typed<Motion>::type_info());
  // The cast relies on to_dynamic having produced a DynamicEnum, since data() gives an untyped
  // pointer to the viewed object.
  const DynamicStruct* payload = static_cast<const DynamicEnum*>(e->data())->variant().as_struct();
  ASSERT_NE(payload, nullptr);
  // The represented type is recorded on the enum alone; the struct payload inside it carries none.
  EXPECT_EQ(payload->represented_type(), nullptr);
  EXPECT_EQ(debug_of(copy.as_ref()), "DynamicEnum(Jump { height: 2.0, count: 3 })");

  // A copy of a dynamic enum keeps what it represents.
  DynamicEnum again = e->to_dynamic_enum();
  EXPECT_EQ(again.represented_type(), &Typed<Motion>::type_info());
  EXPECT_EQ(again.variant_index(), 2u);
}

TEST(EnumTest, DebugFormsCompactAndAlternate) {
  struct Case {
    std::string name;
    PartialReflectBox value;
    std::string compact;
    std::string alternate;
  };
  std::vector<std::pair<std::string, PartialReflectBox>> a;
  a.emplace_back("a", partial_reflect_box(i32(1)));
  // Cases are pushed one at a time because a braced list would offer its elements as const, so the
  // boxes in them could not be moved out.
  std::vector<Case> cases;
  cases.push_back({"dynamic unit", unit("None").into_box(), "DynamicEnum(None)", "DynamicEnum(None)"});
  // The DynamicEnum wrapper adds no indentation level: lines break only inside the variant, and
  // both closing parentheses share the last line.
  cases.push_back({"dynamic tuple", DynamicEnum("Some", tuple(i32(5))).into_box(), "DynamicEnum(Some(5))",
                   "DynamicEnum(Some(\n    5,\n))"});
  cases.push_back({"dynamic struct", DynamicEnum("Name", fields_of(std::move(a))).into_box(),
                   "DynamicEnum(Name { a: 1 })", "DynamicEnum(Name {\n    a: 1,\n})"});
  // A concrete enum prints as its variant alone, without the enum's name or any wrapper.
  cases.push_back({"concrete unit", partial_reflect_box(Motion(Idle{})), "Idle", "Idle"});
  cases.push_back(
      {"concrete tuple", partial_reflect_box(Motion(Walk{1.5f})), "Walk(1.5)", "Walk(\n    1.5,\n)"});
  cases.push_back({"concrete struct", partial_reflect_box(Motion(Jump{2.0f, 3})),
                   "Jump { height: 2.0, count: 3 }", "Jump {\n    height: 2.0,\n    count: 3,\n}"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_of(c.value.as_ref()), c.compact);
    EXPECT_EQ(debug_of(c.value.as_ref(), true), c.alternate);
  }
}

// try_apply onto a dynamic enum, by source.
TEST(EnumTest, DynamicApply) {
  // Same struct variant, with a field the target lacks: applied, extra ignored.
  {
    std::vector<std::pair<std::string, PartialReflectBox>> mine;
    mine.emplace_back("height", partial_reflect_box(f32(1.0f)));
    DynamicEnum target("Jump", fields_of(std::move(mine)));
    std::vector<std::pair<std::string, PartialReflectBox>> theirs;
    theirs.emplace_back("height", partial_reflect_box(f32(4.0f)));
    theirs.emplace_back("extra", partial_reflect_box(i32(9)));
    DynamicEnum source("Jump", fields_of(std::move(theirs)));
    // Both sides are already "Jump", so fields are matched by name and height goes from 1.0 to 4.0
    // without replacing the payload.
    ASSERT_TRUE(target.as_partial_mut().try_apply(source).has_value());
    EXPECT_EQ(debug_of(target), "DynamicEnum(Jump { height: 4.0 })");
  }
  // Same tuple variant: a field error is passed on unchanged; earlier fields
  // keep their new contents.
  {
    DynamicEnum target("Pair", tuple(i32(1), i32(2)));
    DynamicEnum source("Pair", tuple(i32(7), std::string("x")));
    // Fields are applied in order with no rollback: position 0 goes from 1 to 7, then position 1
    // refuses the string and keeps 2. A caller needing all or nothing has to work on a copy.
    ApplyResult r = target.as_partial_mut().try_apply(source);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_string(r.error()), "MismatchedTypes { from_type: \"std::String\", to_type: \"i32\" }");
    EXPECT_EQ(debug_of(target), "DynamicEnum(Pair(7, 2))");
  }
  // Not an enum.
  {
    DynamicEnum target = unit("None");
    ApplyResult r = target.as_partial_mut().try_apply(as_partial_reflect(i32(3)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "attempted to apply `opaque` to `enum`");
    // apply panics where try_apply returns an error, and the panic text embeds the error's debug
    // form, not the message() wording checked above.
    EXPECT_EQ(
        platform::testing::panic_text([&] { target.as_partial_mut().apply(as_partial_reflect(i32(3))); }),
        "unexpected failure result: MismatchedKinds { from_kind: Opaque, to_kind: Enum }");
  }
}

// Switching variants: the index follows the represented enum, else the
// source; the represented type stays.
TEST(EnumTest, DynamicVariantSwitchTakesTheRightIndex) {
  Maybe some = Just{5};
  {
    DynamicEnum target = unit("None");
    target.set_variant_with_index(0, "None", DynamicVariant());
    target.set_represented_type(&Typed<Maybe>::type_info());
    DynamicEnum source("Some", tuple(i32(5)));
    // Index 7 disagrees with Maybe on purpose. The target ends at 1, which shows that the index
    // was looked up by name in the represented enum and not copied.
    source.set_variant_with_index(7, "Some", DynamicVariant(tuple(i32(5))));
    ASSERT_TRUE(target.as_partial_mut().try_apply(source).has_value());
    EXPECT_EQ(target.variant_name(), "Some");
    EXPECT_EQ(target.variant_index(), 1u);
    EXPECT_EQ(target.represented_type(), &Typed<Maybe>::type_info());
    // The dynamic target equals a real Maybe because name, shape and fields agree; the two sides
    // need not be of the same type.
    EXPECT_EQ(target.as_partial().reflect_partial_eq(as_partial_reflect(some)), std::optional<bool>(true));
  }
  {
    DynamicEnum target = unit("None");
    DynamicEnum source;
    source.set_variant_with_index(7, "Some", DynamicVariant(tuple(i32(5))));
    // This target represents nothing, so there is no enum to look "Some" up in and the source's 7
    // is taken over.
    ASSERT_TRUE(target.as_partial_mut().try_apply(source).has_value());
    EXPECT_EQ(target.variant_index(), 7u);
    EXPECT_EQ(target.represented_type(), nullptr);
    EXPECT_EQ(debug_of(target), "DynamicEnum(Some(5))");
    // The payload is a copy: the source is left as it was.
    EXPECT_EQ(debug_of(source), "DynamicEnum(Some(5))");
  }
  // set_variant follows the represented enum too, and leaves the index alone
  // without one; set_variant_with_index sets all three.
  {
    DynamicEnum e;
    e.set_variant_with_index(4, "A", DynamicVariant());
    e.set_variant("B", tuple(i32(1)));
    EXPECT_EQ(e.variant_index(), 4u);
    EXPECT_EQ(e.variant_type(), VariantShape::Tuple);
    e.set_represented_type(&Typed<Maybe>::type_info());
    // Leaving out the payload gives a unit variant. With Maybe now represented, "None" resolves to
    // 0 and replaces the 4 kept until here.
    e.set_variant("None");
    EXPECT_EQ(e.variant_index(), 0u);
    // An explicit index is stored as given, even though Maybe places "Some" at 1, so the caller
    // answers for its agreement with the represented type.
    e.set_variant_with_index(3, "Some", DynamicVariant(tuple(i32(2))));
    EXPECT_EQ(e.variant_index(), 3u);
    EXPECT_EQ(e.variant_name(), "Some");
  }
}

// try_apply onto a concrete enum.
TEST(EnumTest, ConcreteApply) {
  // Without count the source is incomplete for a switch to Jump, which needs every field of the
  // new variant.
  auto jump_source = [](bool with_count) {
    std::vector<std::pair<std::string, PartialReflectBox>> f;
    f.emplace_back("height", partial_reflect_box(f32(2.0f)));
    if (with_count) f.emplace_back("count", partial_reflect_box(u32(3)));
    return DynamicEnum("Jump", fields_of(std::move(f)));
  };
  // The value afterwards is checked for failures too, which pins that a refused apply leaves the
  // start value as it was in these cases.
  struct Case {
    std::string name;
    Motion start;
    DynamicEnum source;
    std::string error;  // empty for success
    std::string after;
  };
  std::vector<Case> cases;
  cases.push_back({"switch to struct", Walk{1.0f}, jump_source(true), "", "Jump { height: 2.0, count: 3 }"});
  // A failed switch does not leave a half-built Jump behind: the target still holds Walk(1.0).
  cases.push_back({"missing field", Walk{1.0f}, jump_source(false),
                   "MissingEnumField { variant_name: \"Jump\", field_name: \"count\" }", "Walk(1.0)"});
  cases.push_back({"switch to tuple", Idle{}, DynamicEnum("Walk", tuple(f32(4.0f))), "", "Walk(4.0)"});
  cases.push_back({"missing tuple field", Idle{}, DynamicEnum("Walk", DynamicTuple()),
                   "MissingEnumField { variant_name: \"Walk\", field_name: \".0\" }", "Idle"});
  cases.push_back({"same variant", Walk{1.0f}, DynamicEnum("Walk", tuple(f32(6.0f))), "", "Walk(6.0)"});
  {
    // With the variant unchanged, absent fields are no error: height keeps 1.0, count goes from 1
    // to 5, and the unknown extra is skipped.
    std::vector<std::pair<std::string, PartialReflectBox>> patch;
    patch.emplace_back("count", partial_reflect_box(u32(5)));
    patch.emplace_back("extra", partial_reflect_box(u32(9)));
    cases.push_back({"same struct variant, in place", Jump{1.0f, 1},
                     DynamicEnum("Jump", fields_of(std::move(patch))), "", "Jump { height: 1.0, count: 5 }"});
  }
  cases.push_back({"unknown variant", Idle{}, unit("Fly"),
                   "UnknownVariant { enum_name: \"enum_test::Motion\", variant_name: \"Fly\" }", "Idle"});
  // Field types must match exactly; an i32 is not converted to f32, although C++ itself would
  // allow it.
  cases.push_back({"field type", Walk{1.0f}, DynamicEnum("Walk", tuple(i32(6))),
                   "MismatchedTypes { from_type: \"i32\", to_type: \"f32\" }", "Walk(1.0)"});
  // The reference is non-const because each apply writes into the case's own start value.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyResult r = as_partial_reflect_mut(c.start).try_apply(c.source);
    // Success is mapped to an empty string so that it compares directly with the empty error text
    // of the cases expected to succeed.
    EXPECT_EQ(r.has_value() ? std::string() : debug_string(r.error()), c.error);
    EXPECT_EQ(debug_of(as_partial_reflect(c.start)), c.after);
  }
  Motion m = Idle{};
  ApplyResult r = as_partial_reflect_mut(m).try_apply(as_partial_reflect(i32(1)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(debug_string(r.error()), "MismatchedKinds { from_kind: Opaque, to_kind: Enum }");
}

TEST(EnumTest, Equality) {
  auto named = [](std::vector<std::pair<std::string, i32>> fields) {
    std::vector<std::pair<std::string, PartialReflectBox>> boxes;
    for (auto& [n, v] : fields) boxes.emplace_back(n, partial_reflect_box(v));
    return DynamicEnum("S", fields_of(std::move(boxes))).into_box();
  };
  struct Case {
    std::string name;
    PartialReflectBox left;
    PartialReflectBox right;
    bool equal;
  };
  std::vector<Case> cases;
  // Comparison is driven by the left side: each of its fields must be found equal on the right,
  // while extra right fields go unnoticed. {a: 1} therefore equals {a: 1, b: 2}, but not the other
  // way round, as the next case shows.
  cases.push_back({"fewer fields on the left", named({{"a", 1}}), named({{"a", 1}, {"b", 2}}), true});
  cases.push_back({"more fields on the left", named({{"a", 1}, {"b", 2}}), named({{"a", 1}}), false});
  cases.push_back({"field differs", named({{"a", 1}}), named({{"a", 2}}), false});
  cases.push_back({"name differs", unit("A").into_box(), unit("B").into_box(), false});
  // Equal names are not enough: an empty tuple variant and a unit variant hold no fields, yet
  // differ in shape.
  cases.push_back(
      {"shape differs", DynamicEnum("A", DynamicTuple()).into_box(), unit("A").into_box(), false});
  // A field whose comparison gives no answer makes the enums unequal; the missing answer is not
  // passed up as an empty optional.
  cases.push_back({"undecided field", DynamicEnum("T", tuple(Token{1})).into_box(),
                   DynamicEnum("T", tuple(Token{1})).into_box(), false});
  cases.push_back({"not an enum", unit("A").into_box(), partial_reflect_box(i32(1)), false});
  // The same one-sided rule holds by position: one field on the left against two on the right
  // counts as equal.
  cases.push_back({"tuple fields", DynamicEnum("T", tuple(i32(1))).into_box(),
                   DynamicEnum("T", tuple(i32(1), i32(2))).into_box(), true});
  cases.push_back({"concrete and dynamic", partial_reflect_box(Motion(Jump{2.0f, 3})),
                   partial_reflect_box(Motion(Jump{2.0f, 3})).as_ref().to_dynamic(), true});
  cases.push_back({"concrete other variant", partial_reflect_box(Motion(Walk{2.0f})),
                   DynamicEnum("Jump", DynamicStruct()).into_box(), false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing against a filled optional also demands that an answer exists, so an undecided
    // result would fail even where false is expected.
    EXPECT_EQ(c.left.as_ref().reflect_partial_eq(c.right.as_ref()), std::optional<bool>(c.equal));
  }
}

TEST(EnumTest, Hash) {
  auto hash = [](PartialReflectRef v) { return v.reflect_hash(); };
  // One field that cannot be hashed, such as an f32, leaves the whole enum without a hash; the
  // result is empty and not a partial hash. The concrete Walk behaves alike.
  EXPECT_FALSE(hash(DynamicEnum("Some", tuple(f32(1.0f)))).has_value());
  EXPECT_FALSE(hash(as_partial_reflect(Motion(Walk{1.0f}))).has_value());
  EXPECT_FALSE(hash(DynamicEnum("Some", tuple(Token{1}))).has_value());

  const std::optional<u64> none = hash(unit("None"));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none, hash(unit("None")));
  // The variant name takes part in the hash, as two unit variants differ in nothing else here.
  EXPECT_NE(none, hash(unit("Nil")));
  // The shape takes part: an empty tuple variant is not the unit one.
  EXPECT_NE(none, hash(DynamicEnum("None", DynamicTuple())));
  EXPECT_EQ(hash(DynamicEnum("Some", tuple(i32(5)))), hash(DynamicEnum("Some", tuple(i32(5)))));
  EXPECT_NE(hash(DynamicEnum("Some", tuple(i32(5)))), hash(DynamicEnum("Some", tuple(i32(6)))));

  // The dynamic value hashes under its own type, not the one it represents.
  Color green = Green{};
  DynamicEnum copy = DynamicEnum::from_ref(*as_enum(as_partial_reflect(green)));
  ASSERT_TRUE(hash(as_partial_reflect(green)).has_value());
  ASSERT_TRUE(hash(copy).has_value());
  EXPECT_NE(hash(as_partial_reflect(green)), hash(copy));
  // The copy represents Color while the plain unit represents nothing, yet their hashes agree, so
  // the represented type plays no part.
  EXPECT_EQ(hash(copy), hash(unit("Green")));
}

TEST(EnumTest, ConcreteCloneAndFromReflect) {
  Motion jump = Jump{2.0f, 3};
  auto clone = reflect_clone_and_take<Motion>(as_partial_reflect(jump));
  ASSERT_TRUE(clone.has_value());
  // std::get throws if the clone holds another alternative, so this line checks the variant as
  // well as the field.
  EXPECT_EQ(std::get<Jump>(*clone).count, 3u);

  // An empty built means that the conversion must reject the source.
  struct Case {
    std::string name;
    PartialReflectBox source;
    std::optional<std::string> built;
  };
  std::vector<Case> cases;
  cases.push_back({"dynamic copy", as_partial_reflect(jump).to_dynamic(), "Jump { height: 2.0, count: 3 }"});
  cases.push_back({"tuple", DynamicEnum("Walk", tuple(f32(1.5f))).into_box(), "Walk(1.5)"});
  cases.push_back({"unit", unit("Idle").into_box(), "Idle"});
  cases.push_back({"unknown variant", unit("Fly").into_box(), std::nullopt});
  // Building a value from scratch needs every field. Nothing is filled with a default, so Walk
  // without its speed is rejected and not built as Walk(0.0).
  cases.push_back({"missing field", DynamicEnum("Walk", DynamicTuple()).into_box(), std::nullopt});
  cases.push_back({"wrong field type", DynamicEnum("Walk", tuple(i32(1))).into_box(), std::nullopt});
  cases.push_back({"not an enum", partial_reflect_box(i32(1)), std::nullopt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Motion> built = FromReflect<Motion>::from_reflect(c.source.as_ref());
    // Once both sides agree on having a value, the branch below can dereference the expected text
    // without a check of its own.
    ASSERT_EQ(built.has_value(), c.built.has_value());
    if (built) {
      EXPECT_EQ(debug_of(as_partial_reflect(*built)), *c.built);
    }
  }

  // An owned dynamic value the conversion rejects comes back untouched.
  auto taken = take_from_reflect<Motion>(unit("Fly").into_box());
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(debug_of(taken.error().as_ref()), "DynamicEnum(Fly)");
}

}  // namespace enum_test

namespace enum_test {

// A dynamic enum whose enum view answers no name for any field position: a broken implementor.
struct NamelessEnum {
  // The value is an ordinary dynamic enum; what changes its behaviour is the pair of tables that
  // as_partial attaches to it.
  DynamicEnum inner;
  // The two tables refer to each other, so the order of setup matters. Building this one calls
  // partial_table(), while partial_table() only stores a lambda that calls enum_table() when it is
  // run. Taking the enum table's address while building the other would re-enter a static still
  // being initialised, which is undefined behaviour.
  static const EnumTable& enum_table() {
    static const EnumTable table = [] {
      EnumTable t = DynamicEnum::ENUM_TABLE;
      // Redirected so that going from the enum view back to the partial view stays on these tables
      // and does not fall back to the stock ones.
      t.partial = &partial_table();
      t.name_at = [](const void*, usize) -> OptionalText { return std::nullopt; };
      return t;
    }();
    return table;
  }
  static const PartialReflectTable& partial_table() {
    static const PartialReflectTable table = [] {
      // Starting from a copy keeps every other entry working as for DynamicEnum, including the
      // type path, which is why the panic text below names that type.
      PartialReflectTable t = DynamicEnum::PARTIAL_TABLE;
      // Code that asks for the enum view through reflection gets the nameless table here; without
      // this override it would see the stock one and find the field names.
      t.reflect_ref = [](const void* p) { return enum_view(&enum_table(), p); };
      return t;
    }();
    return table;
  }
  // The pointer passed is to inner and not to the wrapper, since the copied table entries expect a
  // DynamicEnum. The result borrows it, so the wrapper must outlive the view.
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(&partial_table(), &inner); }
};

TEST(EnumTest, SameStructVariantFromASourceWithoutFieldNamesStops) {
  std::vector<std::pair<std::string, PartialReflectBox>> fields;
  fields.emplace_back("count", partial_reflect_box(u32(5)));
  NamelessEnum broken{DynamicEnum("Jump", fields_of(std::move(fields)))};
  // The target is already a Jump, so the apply takes the in-place path that matches source fields
  // by name, which is the path that needs name_at to answer.
  Motion jump = Jump{1.0f, 1};
  // A source that breaks the interface stops with a panic and not an ApplyResult error; the result
  // is cast to void because the call is not expected to return one.
  EXPECT_EQ(platform::testing::panic_text(
                [&] { (void)as_partial_reflect_mut(jump).try_apply(broken.as_partial()); }),
            "a struct-like variant of `kelvra_reflect::DynamicEnum` has a field without a name");
}

}  // namespace enum_test
