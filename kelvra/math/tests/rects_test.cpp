/*
 * Checks Rect, IRect and URect when handled through reflection, through RON text and through
 * hand-built serial nodes, and checks how Rect::from_corners sorts its input. The reflection tests
 * compare, hash, patch and rebuild rectangles from dynamic values, then go through a type registry
 * to write and read them as text. The form tests drive the same serial form from two readers: the
 * RON reader for text, and a node reader that can present indexes, bytes or bare sequences.
 * Missing fields are treated differently by route: conversion from a dynamic struct fills them
 * from the default, while reading reports an error. Each test builds its own values and
 * registries, so the tests can run in any order.
 */
#include "kelvra_math/reflect/rects.hpp"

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

namespace kelvra_math::rects_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::TypePath;
using kelvra_reflect::u32;
using platform::serial::ErrorKind;
using platform::testing::panic_text;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;
using vecmath::IVec2;
using vecmath::UVec2;
using vecmath::Vec2;

// NaN is unequal to itself, so a result holding it can't be checked with EXPECT_EQ; the tests use
// std::isnan or the reflected comparison instead.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// The reflected path has a module part that the C++ namespace lacks: Rect lives in kelvra_math but
// reports kelvra_math::rects::rect::Rect. Lookup by path and panic messages in later tests rely on
// these exact strings, so a renamed path breaks them too.
TEST(RectsReflect, PathsFieldsAndDebugForms) {
  EXPECT_EQ(TypePath<Rect>::type_path(), "kelvra_math::rects::rect::Rect");
  EXPECT_EQ(TypePath<IRect>::type_path(), "kelvra_math::rects::irect::IRect");
  EXPECT_EQ(TypePath<URect>::type_path(), "kelvra_math::rects::urect::URect");
  // The other name forms are cut from the full path: the crate is the first segment, the module
  // path is everything before the last `::`, and the ident is the last segment.
  EXPECT_EQ(TypePath<URect>::short_type_path(), "URect");
  EXPECT_EQ(TypePath<IRect>::type_ident(), "IRect");
  EXPECT_EQ(TypePath<Rect>::module_path(), "kelvra_math::rects::rect");
  EXPECT_EQ(TypePath<Rect>::crate_name(), "kelvra_math");

  const kelvra_reflect::StructInfo* info = kelvra_reflect::type_info<IRect>().as_struct();
  // ASSERT rather than EXPECT, because the lines below dereference the pointer and index both
  // fields.
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 2u);
  EXPECT_EQ(info->field_at(0)->name(), "min");
  EXPECT_EQ(info->field_at(1)->name(), "max");
  EXPECT_EQ(info->field_at(1)->type_path(), "vecmath::IVec2");

  const Rect rect{Vec2(1.0F, -2.5F), Vec2(3.0F, 4.0F)};
  auto view = kelvra_reflect::as_struct(as_partial_reflect(rect));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->name_at(0), "min");
  // A position past the last field gives an empty optional, as does an unknown name on the next
  // line; with two fields, index 2 is the first one out of range.
  EXPECT_EQ(view->name_at(2), std::nullopt);
  EXPECT_FALSE(view->field("width").has_value());
  // Whole floats keep their ".0" in debug text, while the integer rectangles below print bare
  // digits.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(rect)),
            "Rect { min: Vec2(1.0, -2.5), max: Vec2(3.0, 4.0) }");
  EXPECT_EQ(kelvra_reflect::debug_string(URect{UVec2(1, 2), UVec2(3, 4)}),
            "URect { min: UVec2(1, 2), max: UVec2(3, 4) }");
  EXPECT_EQ(kelvra_reflect::debug_string(IRect{IVec2(-1, 2), IVec2(3, 4)}),
            "IRect { min: IVec2(-1, 2), max: IVec2(3, 4) }");
}

TEST(RectsReflect, EqualityAndHash) {
  // The reflected comparison returns an optional bool, so "unequal" and "no answer" are different
  // results. Each expectation below names the exact optional it wants.
  auto eq = [](const auto& a, const auto& b) {
    return as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b));
  };
  EXPECT_EQ(eq(Rect{}, Rect{}), std::optional<bool>(true));
  const Rect with_nan{Vec2(NAN_F, 0.0F), Vec2(1.0F, 1.0F)};
  // The same object on both sides still compares unequal, because min.x is NaN. A shortcut that
  // compared addresses first would break this.
  EXPECT_EQ(eq(with_nan, with_nan), std::optional<bool>(false));
  // Negative and positive zero are equal under float comparison although their bits differ, so
  // comparing the raw bytes would fail here.
  EXPECT_EQ(eq(Rect{Vec2(-0.0F, 0.0F), Vec2()}, Rect{}), std::optional<bool>(true));
  // Another rectangle type with the same numbers, or a dynamic copy, is a definite "unequal".
  EXPECT_EQ(eq(IRect{IVec2(1, 2), IVec2(3, 4)}, URect{UVec2(1, 2), UVec2(3, 4)}), std::optional<bool>(false));
  const IRect irect{IVec2(1, 2), IVec2(3, 4)};
  EXPECT_EQ(as_partial_reflect(irect).reflect_partial_eq(*as_partial_reflect(irect).to_dynamic()),
            std::optional<bool>(false));

  // The float rectangle has no hash, while URect below has one. Code that hashes reflected values
  // must handle the empty result.
  EXPECT_EQ(as_partial_reflect(Rect{}).reflect_hash(), std::nullopt);
  const URect a{UVec2(1, 2), UVec2(3, 4)};
  const URect b = a;
  // This has to come first: two empty optionals are equal, so without it the next line would pass
  // even if URect had no hash.
  ASSERT_TRUE(as_partial_reflect(a).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(a).reflect_hash(), as_partial_reflect(b).reflect_hash());
  // Only the order of the max components differs, (3, 4) against (4, 3), so the hash must depend
  // on position and not just on the set of numbers.
  EXPECT_NE(as_partial_reflect(a).reflect_hash(),
            as_partial_reflect(URect{UVec2(1, 2), UVec2(4, 3)}).reflect_hash());
  // The type takes part in the hash.
  EXPECT_NE(as_partial_reflect(a).reflect_hash(), as_partial_reflect(irect).reflect_hash());
}

// Conversion starts from a default rectangle and overwrites the fields that the source holds in a
// convertible type. A source of another kind gives an empty optional, whatever its contents.
TEST(RectsReflect, FromReflectStartsFromTheDefault) {
  DynamicStruct only_min;
  only_min.insert("min", Vec2(2.0F, 2.0F));
  EXPECT_EQ(kelvra_reflect::FromReflect<Rect>::from_reflect(only_min),
            std::optional<Rect>(Rect{Vec2(2.0F, 2.0F), Vec2()}));
  DynamicStruct unconvertible;
  // A lone float can't become a Vec2, so min silently keeps its default (0, 0) while max is still
  // taken. try_apply, in contrast, reports such a mismatch as an error.
  unconvertible.insert("min", 3.0F);
  unconvertible.insert("max", Vec2(1.0F, 1.0F));
  EXPECT_EQ(kelvra_reflect::FromReflect<Rect>::from_reflect(unconvertible),
            std::optional<Rect>(Rect{Vec2(), Vec2(1.0F, 1.0F)}));
  EXPECT_EQ(kelvra_reflect::FromReflect<IRect>::from_reflect(DynamicStruct{}), std::optional<IRect>(IRect{}));
  // The tuple struct holds a perfectly good Vec2, but its kind is not a struct, so nothing is
  // converted by position.
  kelvra_reflect::DynamicTupleStruct tuple;
  tuple.insert(Vec2(1.0F, 1.0F));
  EXPECT_EQ(kelvra_reflect::FromReflect<Rect>::from_reflect(tuple), std::nullopt);
  // An inverted rectangle converts unchanged.
  const Rect inverted{Vec2(2.0F, 2.0F), Vec2(1.0F, 1.0F)};
  EXPECT_EQ(kelvra_reflect::FromReflect<Rect>::from_reflect(*as_partial_reflect(inverted).to_dynamic()),
            std::optional<Rect>(inverted));
}

// try_apply writes straight into the target and does not roll back. A caller that needs all or
// nothing must apply to a copy and keep it only on success.
TEST(RectsReflect, TryApplyKeepsFieldsAppliedBeforeAnError) {
  Rect rect{Vec2(1.0F, 1.0F), Vec2(2.0F, 2.0F)};
  kelvra_reflect::DynamicTupleStruct tuple;
  tuple.insert(Vec2(5.0F, 5.0F));
  // The kinds are compared before a field is written, so this failure leaves the rectangle exactly
  // as it was.
  auto kinds = as_partial_reflect_mut(rect).try_apply(tuple);
  ASSERT_FALSE(kinds.has_value());
  EXPECT_EQ(kelvra_reflect::debug_string(kinds.error()),
            kelvra_reflect::debug_string(ApplyError::mismatched_kinds(
                kelvra_reflect::ReflectKind::TupleStruct, kelvra_reflect::ReflectKind::Struct)));
  // The extra parentheses are needed because the preprocessor would otherwise split the braced
  // initialiser at its commas into several macro arguments.
  EXPECT_EQ(rect, (Rect{Vec2(1.0F, 1.0F), Vec2(2.0F, 2.0F)}));

  DynamicStruct corner;
  corner.insert("x", 7.0F);
  // A u32 is not converted to the f32 component. By then x has been written, so min goes from (1,
  // 1) to (7, 1) and keeps its old y.
  corner.insert("y", u32{3});
  DynamicStruct source;
  // A name the rectangle lacks is skipped without an error, so the failure below comes from the
  // nested corner alone.
  source.insert("other", 1.0F);
  // The corner is itself a dynamic struct, so applying it descends into the Vec2 and patches x and
  // y one at a time.
  source.insert("min", std::move(corner));
  auto types = as_partial_reflect_mut(rect).try_apply(source);
  ASSERT_FALSE(types.has_value());
  EXPECT_EQ(kelvra_reflect::debug_string(types.error()),
            "MismatchedTypes { from_type: \"u32\", to_type: \"f32\" }");
  EXPECT_EQ(rect, (Rect{Vec2(7.0F, 1.0F), Vec2(2.0F, 2.0F)}));

  // "max" before "min", and an inverted result, are fine.
  DynamicStruct swapped;
  swapped.insert("max", IVec2(-5, -5));
  swapped.insert("min", IVec2(9, 9));
  IRect irect;
  ASSERT_TRUE(as_partial_reflect_mut(irect).try_apply(swapped).has_value());
  EXPECT_EQ(irect, (IRect{IVec2(9, 9), IVec2(-5, -5)}));

  URect urect;
  DynamicStruct wrong;
  wrong.insert("min", Vec2(1.0F, 1.0F));
  // apply is the form that panics where try_apply returns an error. The message names f32 and u32
  // rather than Vec2 and UVec2, because the mismatch is found at the component level.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(urect).apply(wrong); }),
            "unexpected failure result: MismatchedTypes { from_type: \"f32\", to_type: \"u32\" }");
}

TEST(RectsReflect, RegistrationTypeDataInOrderAndSerialisation) {
  // Starting from an empty registry means that the Vec2 found below can only have come in with
  // Rect, as the type of its fields.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Rect>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<Rect>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->len(), 5u);
  EXPECT_TRUE(registry.contains<Vec2>());
  const auto* make_default = registration->data<kelvra_reflect::ReflectDefault>();
  ASSERT_NE(make_default, nullptr);
  EXPECT_EQ(*make_default->create_default().as_ref().downcast_ref<Rect>(), Rect{});

  const auto* serialize = registration->data<kelvra_reflect::ReflectSerialize>();
  ASSERT_NE(serialize, nullptr);
  // An inverted rectangle is used here, so writing and reading are also shown to leave the corners
  // unsorted.
  const Rect rect{Vec2(2.0F, 2.0F), Vec2(1.0F, 1.5F)};
  kelvra_reflect::Serializable view = serialize->make_serializable(as_partial_reflect(rect));
  // A concrete Rect is serialised in place through a borrowed view, so the rectangle must outlive
  // the view.
  EXPECT_TRUE(view.is_borrowed());
  auto text = platform::ron::to_text(view.as_serialize());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "(\n    min: (2.0, 2.0),\n    max: (1.0, 1.5),\n)");
  // A dynamic copy is not a Rect, so it is first converted through FromReflect and the view owns
  // the result.
  kelvra_reflect::Serializable owned = serialize->make_serializable(*as_partial_reflect(rect).to_dynamic());
  EXPECT_TRUE(owned.is_owned());
  // A float can't be converted to a Rect, and make_serializable has no error result: it panics,
  // naming the target type and the value.
  EXPECT_EQ(panic_text([&] { (void)serialize->make_serializable(as_partial_reflect(3.0F)); }),
            "FromReflect::from_reflect failed when called on type `kelvra_math::rects::rect::Rect` with this "
            "value: 3.0");

  auto read = kelvra_reflect::read_reflect_text(*text, *registration, registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // Equality here also proves that the reader built a concrete Rect, since a dynamic copy with the
  // same numbers compares as unequal.
  EXPECT_EQ(as_partial_reflect(rect).reflect_partial_eq(read->as_ref()), std::optional<bool>(true));
}

// The start-up nodes register the three types with their five records and their corner types.
TEST(RectsReflect, StartUpRegistration) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  auto has_records = [](const kelvra_reflect::TypeRegistration* r) {
    using namespace kelvra_reflect;
    // The null test comes first, so an unregistered type yields false instead of a crash. A length
    // of five together with the five named records leaves no room for an additional one.
    return r != nullptr && r->len() == 5 && r->contains<ReflectFromPtr>() &&
           r->contains<ReflectFromReflect>() && r->contains<ReflectDefault>() &&
           r->contains<ReflectSerialize>() && r->contains<ReflectDeserialize>();
  };
  EXPECT_TRUE(has_records(registry.get<Rect>()));
  EXPECT_TRUE(has_records(registry.get<IRect>()));
  EXPECT_TRUE(has_records(registry.get<URect>()));
  EXPECT_TRUE(registry.contains<Vec2>());
  EXPECT_TRUE(registry.contains<IVec2>());
  EXPECT_TRUE(registry.contains<UVec2>());
  const kelvra_reflect::TypeRegistration* by_path =
      registry.get_with_type_path("kelvra_math::rects::urect::URect");
  ASSERT_NE(by_path, nullptr);
  auto read = kelvra_reflect::read_reflect_text("(min: (1, 2), max: (3, 4))", *by_path, registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read->as_ref().try_as_reflect()->as_any().downcast<URect>(), (URect{UVec2(1, 2), UVec2(3, 4)}));
  // Unlike conversion from a dynamic struct, reading does not fill max from the default; a missing
  // field is an error.
  auto failed = kelvra_reflect::read_reflect_text("(min: (1, 2))", *by_path, registry);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::MissingField);
}

// ---- text form ----

TEST(RectsForm, ReadsNamedFieldsAndSequences) {
  struct Case {
    std::string_view text;
    Rect expected;
  };
  // The cases cover an optional struct name, fields in reverse order, an unknown field with nested
  // contents, integers read as floats, and infinities. The braced list's backing array lives for
  // the whole loop, so referring to its elements is valid.
  for (const Case& c : {
           Case{"Rect(min: Vec2(1.0, 2.0), max: Vec2(3.0, 4.0))", Rect{Vec2(1, 2), Vec2(3, 4)}},
           Case{"(max: (3.0, 4.0), min: (1.0, 2.0))", Rect{Vec2(1, 2), Vec2(3, 4)}},
           Case{"(min: (2, 2), extra: [1, {\"a\": (b: 2)}], max: (1, 1))", Rect{Vec2(2, 2), Vec2(1, 1)}},
           Case{"(min: (-inf, 0.0), max: (inf, 1e38))", Rect{Vec2(-INFINITY, 0), Vec2(INFINITY, 1e38F)}},
       }) {
    auto read = platform::ron::from_text<Rect>(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // The limits of the component types must survive: 4294967295 is the largest 32-bit unsigned
  // value, and -2147483648 below is the smallest signed one.
  auto urect = platform::ron::from_text<URect>("(min: (0, 4294967295), max: (1, 2))");
  ASSERT_TRUE(urect.has_value()) << urect.error().to_string();
  EXPECT_EQ(*urect, (URect{UVec2(0, 4294967295u), UVec2(1, 2)}));
  auto irect = platform::ron::from_text<IRect>("(min: (-2147483648, 0), max: (1, 2))");
  ASSERT_TRUE(irect.has_value()) << irect.error().to_string();
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so negating that
  // literal would give a wider type.
  EXPECT_EQ(irect->min.x, -2147483647 - 1);
  auto written = platform::ron::to_text(IRect{IVec2(-1, 2), IVec2(3, 4)});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "(\n    min: (-1, 2),\n    max: (3, 4),\n)");
}

TEST(RectsForm, ErrorsOfTheText) {
  struct Case {
    std::string_view text;
    ErrorKind kind;
    std::string_view found;  // in the error's text
  };
  // The table also fixes which error wins. Two max fields without a min report the duplicate, not
  // the missing min, and an empty struct reports min before max. A corner with one or three
  // numbers fails on its length.
  for (const Case& c : {
           Case{"(min: (1, 1), min: (2, 2), max: (3, 3))", ErrorKind::DuplicateField, "min"},
           Case{"(max: (1, 1), max: (2, 2))", ErrorKind::DuplicateField, "max"},
           Case{"()", ErrorKind::MissingField, "min"},
           Case{"(max: (1, 1))", ErrorKind::MissingField, "min"},
           Case{"(min: (1, 1))", ErrorKind::MissingField, "max"},
           Case{"3", ErrorKind::InvalidType, "struct Rect"},
           Case{"\"Rect\"", ErrorKind::InvalidType, "struct Rect"},
           Case{"(min: (1.0,), max: (1, 1))", ErrorKind::InvalidLength, ""},
           Case{"(min: (1.0, 2.0, 3.0), max: (1, 1))", ErrorKind::InvalidLength, ""},
       }) {
    auto read = platform::ron::from_text<Rect>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().kind(), c.kind) << c.text << ": " << read.error().to_string();
    // Searching for an empty string succeeds at position 0, so the two length cases are checked by
    // kind alone.
    EXPECT_NE(read.error().to_string().find(c.found), std::string::npos) << read.error().to_string();
  }
  // A negative number must be refused for an unsigned corner rather than wrap round to a large
  // value.
  auto negative = platform::ron::from_text<URect>("(min: (-1, 0), max: (1, 1))");
  ASSERT_FALSE(negative.has_value());
}

TEST(RectsForm, HostileTextFailsCleanly) {
  // The inputs are cut off at different depths, carry a wrong struct name, have one closing
  // bracket too many, or hold components that aren't numbers. Each must give an error result.
  for (std::string_view text :
       {"", "(", "(min", "(min:", "(min: (1.0, 2.0", "(min: (1.0, 2.0), max: (",
        "Rect(min: (1, 2), max: (3, 4)", "Other(min: (1, 2), max: (3, 4))", "(min: (1, 2), max: (3, 4)))",
        "(min: (a, b), max: (1, 1))", "(min: (1, 2), max: (3, 4), x: [1, 2)", "((1, 2), (3, 4)",
        "(min: (\"1\", 2), max: (3, 4))"}) {
    EXPECT_FALSE(platform::ron::from_text<Rect>(text).has_value()) << text;
  }
  // Deeply nested skipped values end with an error or a value, never a crash.
  std::string deep = "(min: (1, 2), max: (3, 4), other: ";
  // Skipping by unlimited recursion could exhaust the stack on 100000 open brackets. The result is
  // discarded because either outcome is accepted; what counts is that the call returns.
  deep += std::string(100000, '[');
  deep += std::string(100000, ']');
  deep += ")";
  (void)platform::ron::from_text<Rect>(deep);
  std::string wide = "(";
  // Adds 5000 unknown fields, from "f0: [0]" to "f4999: [4999]", ahead of the real ones, so the
  // reader must skip them all before it finds min.
  for (int i = 0; i < 5000; ++i) {
    const std::string number = std::to_string(i);
    wide.append("f").append(number).append(": [").append(number).append("], ");
  }
  wide += "min: (1, 2), max: (3, 4))";
  auto read = platform::ron::from_text<Rect>(wide);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, (Rect{Vec2(1, 2), Vec2(3, 4)}));
}

TEST(RectsForm, KeysByIndexBytesAndOtherKinds) {
  using Kind = Node::Kind;
  const Node min = Node::of(Kind::Seq, {Node::number(1), Node::number(2)});
  const Node max = Node::of(Kind::Seq, {Node::number(3), Node::number(4)});
  // A map node takes its entries as one flat list, key then value, so callers must pass an even
  // number of nodes. The node is a local declared before the reader, so it outlives the reader
  // that walks it.
  auto read_map = [](std::vector<Node> entries) {
    const Node node = Node::of(Kind::Map, std::move(entries));
    NodeReader reader(node);
    return platform::serial::Form<URect>::read(reader);
  };
  const URect expected{UVec2(1, 2), UVec2(3, 4)};
  // Index 0 and 1, names as bytes; index 2, other bytes and a single character are skipped.
  for (const std::vector<Node>& entries : {
           std::vector<Node>{Node::number(1), max, Node::number(0), min},
           std::vector<Node>{Node::bytes("min"), min, Node::bytes("max"), max},
           std::vector<Node>{Node::number(2), Node::of(Kind::Unit), Node::bytes("\xff"), Node::of(Kind::Bool),
                             Node::character('m'), min, Node::string("min"), min, Node::number(1), max},
       }) {
    auto read = read_map(entries);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, expected);
  }
  // Index 0 and the name "min" mean the same field. The second value is a boolean, which could not
  // be read as a corner, so getting DuplicateField shows that the key is checked before its value
  // is read.
  auto duplicate = read_map({Node::number(0), min, Node::string("min"), Node::of(Kind::Bool)});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().kind(), ErrorKind::DuplicateField);
  EXPECT_EQ(duplicate.error().subject(), "min");
  // Signed integers are refused as keys even though unsigned indexes are accepted. These kinds are
  // errors, unlike unknown names or indexes, which are skipped.
  for (Kind kind :
       {Kind::I64, Kind::F64, Kind::Bool, Kind::Unit, Kind::None, Kind::Seq, Kind::Map, Kind::Enum}) {
    auto read = read_map({Node::of(kind, {Node::number(0)}), min});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidType);
    EXPECT_NE(read.error().to_string().find("expected field identifier"), std::string::npos)
        << read.error().to_string();
  }
  // The sequence form: two corners, "min" first; elements after the second are not read.
  struct SeqCase {
    std::vector<Node> items;
    std::string_view error;  // empty: reads `expected`
  };
  // In the last case the outer sequence has both corners, but the second corner holds one number;
  // its own length error is passed on, so only the start of the message is compared.
  for (const SeqCase& c : {
           SeqCase{{min, max}, ""},
           SeqCase{{min, max, Node::of(Kind::Bool)}, ""},
           SeqCase{{}, "invalid length 0, expected struct URect with 2 elements"},
           SeqCase{{min}, "invalid length 1, expected struct URect with 2 elements"},
           SeqCase{{min, Node::of(Kind::Seq, {Node::number(3)})}, "invalid length 1"},
       }) {
    const Node node = Node::of(Kind::Seq, c.items);
    NodeReader reader(node);
    auto read = platform::serial::Form<URect>::read(reader);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(*read, expected);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
    }
  }
  // The kinds here are neither a map nor a sequence, so reading stops with a type error that names
  // the struct.
  for (Kind kind : {Kind::U64, Kind::Str, Kind::Unit, Kind::None, Kind::Bool, Kind::Enum}) {
    const Node node = Node::of(kind, {Node::number(0)});
    NodeReader reader(node);
    auto read = platform::serial::Form<URect>::read(reader);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().to_string().find("expected struct URect"), std::string::npos)
        << read.error().to_string();
  }
}

// Each component is sorted separately, so a resulting corner need not equal either input: (2, -1)
// and (-2, 1) give min (-2, -1) and max (2, 1). The ties and NaN results match picking the first
// value only when a strict comparison holds, and the second otherwise.
TEST(Rect, FromCornersOrdersEachComponentAndTakesTheSecondOnTiesAndNaN) {
  struct Case {
    Vec2 p0, p1, min, max;
  };
  const Case cases[] = {
      {Vec2{0.0F, 0.0F}, Vec2{2.0F, 3.0F}, Vec2{0.0F, 0.0F}, Vec2{2.0F, 3.0F}},
      {Vec2{2.0F, 3.0F}, Vec2{0.0F, 0.0F}, Vec2{0.0F, 0.0F}, Vec2{2.0F, 3.0F}},
      {Vec2{2.0F, -1.0F}, Vec2{-2.0F, 1.0F}, Vec2{-2.0F, -1.0F}, Vec2{2.0F, 1.0F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rect::from_corners(c.p0, c.p1), (Rect{c.min, c.max}));
  }
  // A NaN component gives the second corner's value on both sides.
  const Rect nan = Rect::from_corners(Vec2{NAN_F, 1.0F}, Vec2{5.0F, 0.0F});
  EXPECT_EQ(nan.min.x, 5.0F);
  EXPECT_EQ(nan.max.x, 5.0F);
  const Rect nan_second = Rect::from_corners(Vec2{5.0F, 1.0F}, Vec2{NAN_F, 0.0F});
  EXPECT_TRUE(std::isnan(nan_second.min.x) && std::isnan(nan_second.max.x));
  // -0 against +0 is a tie: the second corner's zero on both sides.
  const Rect zeros = Rect::from_corners(Vec2{-0.0F, 0.0F}, Vec2{0.0F, -0.0F});
  // The sign bit has to be inspected because -0.0 == 0.0 is true, so an equality check could not
  // tell which corner's zero was taken.
  EXPECT_FALSE(std::signbit(zeros.min.x));
  EXPECT_TRUE(std::signbit(zeros.max.y));
}

}  // namespace kelvra_math::rects_test
