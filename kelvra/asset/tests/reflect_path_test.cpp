/*
 * Checks how AssetPath and AssetIndex behave through the reflection layer and in their serialised
 * form. AssetPath is handled as one opaque value that is written as a string, while AssetIndex is
 * a struct of two u32 fields that can be read, applied and compared field by field. The tests wrap
 * a value in a reflect reference, pass it through apply, conversion, cloning or a registry record,
 * and then downcast or compare the result. The later tests feed AssetIndex records as RON text and
 * as hand-built node trees, and the last one checks what a registry holds after the start-up list
 * is registered. Each test builds its own values and registry, so they can run in any order.
 */
#include "kelvra_asset/id_form.hpp"
#include "kelvra_asset/reflect/id.hpp"
#include "kelvra_asset/reflect/path.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/base/concat.hpp>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <string>

namespace kelvra_asset::reflect_path_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypePath;
using kelvra_reflect::u32;
using kelvra_reflect::u64;
using platform::testing::panic_text;

// ---- AssetPath ----

TEST(AssetPathReflect, PathsKindAndDebugForm) {
  // These strings act as lookup keys, since the start-up test finds the type by the same full
  // path. The parts must agree: module path, then "::", then the ident gives the type path, and
  // the crate name is its first segment.
  EXPECT_EQ(TypePath<AssetPath>::type_path(), "kelvra_asset::path::AssetPath");
  EXPECT_EQ(TypePath<AssetPath>::short_type_path(), "AssetPath");
  EXPECT_EQ(TypePath<AssetPath>::type_ident(), "AssetPath");
  EXPECT_EQ(TypePath<AssetPath>::module_path(), "kelvra_asset::path");
  EXPECT_EQ(TypePath<AssetPath>::crate_name(), "kelvra_asset");
  ASSERT_NE(kelvra_reflect::type_info<AssetPath>().as_opaque(), nullptr);

  const AssetPath path = AssetPath::parse("remote://a/b.png#mesh");
  const PartialReflectRef ref = as_partial_reflect(path);
  EXPECT_EQ(ref.reflect_kind(), kelvra_reflect::ReflectKind::Opaque);
  // The debug form is the path's plain text, without the quotes that the RON form adds.
  EXPECT_EQ(kelvra_reflect::debug_string(ref), "remote://a/b.png#mesh");
  EXPECT_FALSE(ref.is_dynamic());
  EXPECT_TRUE(ref.try_as_reflect().has_value());
}

TEST(AssetPathReflect, EqualityAndHashFollowThePathsOwnRule) {
  const AssetPath doubled = AssetPath::parse("a//b.png");
  const AssetPath plain = AssetPath::parse("a/b.png");
  // An inner "." segment and a trailing slash do not count, so "a/./b.png/" hashes like "a/b.png",
  // just as the doubled slash does.
  const AssetPath dotted = AssetPath::parse("a/./b.png/");
  EXPECT_EQ(as_partial_reflect(doubled).reflect_partial_eq(as_partial_reflect(plain)),
            std::optional<bool>(true));
  EXPECT_EQ(as_partial_reflect(doubled).reflect_hash(), as_partial_reflect(plain).reflect_hash());
  EXPECT_EQ(as_partial_reflect(dotted).reflect_hash(), as_partial_reflect(plain).reflect_hash());
  // Two empty optionals compare equal, so the hash checks above would also pass if no hash were
  // produced. This line rules that out.
  ASSERT_TRUE(as_partial_reflect(plain).reflect_hash().has_value());

  // The source is part of a path's identity: the same "a.png" under "remote" is a different asset
  // from the one in the default source. The label counts in the same way.
  const AssetPath remote = AssetPath::parse("remote://a.png");
  const AssetPath local = AssetPath::parse("a.png");
  EXPECT_EQ(as_partial_reflect(remote).reflect_partial_eq(as_partial_reflect(local)),
            std::optional<bool>(false));
  EXPECT_NE(as_partial_reflect(remote).reflect_hash(), as_partial_reflect(local).reflect_hash());
  EXPECT_NE(as_partial_reflect(AssetPath::parse("a.png#x")).reflect_hash(),
            as_partial_reflect(local).reflect_hash());
  // A leading "./" is kept as part of the path, unlike the inner "." above, so these two must not
  // be folded together.
  EXPECT_NE(as_partial_reflect(AssetPath::parse("./a.png")).reflect_hash(),
            as_partial_reflect(local).reflect_hash());

  // The string has the same characters as the path but another type. The answer is a definite
  // false, not an empty optional, which would mean that the comparison is undecided.
  const std::string text = "a.png";
  EXPECT_EQ(as_partial_reflect(local).reflect_partial_eq(as_partial_reflect(text)),
            std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(local).reflect_partial_eq(as_partial_reflect(local).to_dynamic().as_ref()),
            std::optional<bool>(true));  // the dynamic copy of an opaque value is a real copy
}

TEST(AssetPathReflect, ApplyConvertCloneAndSet) {
  AssetPath path = AssetPath::parse("a.png");
  const u32 number = 7;
  auto failed = as_partial_reflect_mut(path).try_apply(as_partial_reflect(number));
  ASSERT_FALSE(failed.has_value());
  // get_if gives null when the variant holds another error, so the assert has to stop the test
  // before the pointer is read.
  const auto* mismatch = std::get_if<ApplyError::MismatchedTypes>(&failed.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_type, "u32");
  EXPECT_EQ(mismatch->to_type, "kelvra_asset::path::AssetPath");
  // An opaque value is replaced whole or not at all, so a refused apply leaves the old path in
  // place.
  EXPECT_EQ(path.to_string(), "a.png");
  // apply is the form without a result: the mismatch that try_apply returns as an error becomes a
  // panic whose text carries the same two type names.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(path).apply(as_partial_reflect(number)); }),
            "unexpected failure result: MismatchedTypes { from_type: \"u32\", to_type: "
            "\"kelvra_asset::path::AssetPath\" }");

  const AssetPath owned = AssetPath::from_string("x://shared/part#label");
  ASSERT_TRUE(as_partial_reflect_mut(path).try_apply(as_partial_reflect(owned)).has_value());
  EXPECT_EQ(path, owned);
  // Apply carries ownership over with the value: path began as a parsed, unlabelled "a.png" and
  // now holds the owned source, path and label.
  EXPECT_TRUE(path.is_owned());
  EXPECT_EQ(path.path().data(), owned.path().data());  // owned parts are shared, not copied

  EXPECT_EQ(kelvra_reflect::FromReflect<AssetPath>::from_reflect(as_partial_reflect(owned)), owned);
  // A source of the wrong type gives an empty optional here, with neither a panic nor an error
  // value.
  EXPECT_EQ(kelvra_reflect::FromReflect<AssetPath>::from_reflect(as_partial_reflect(number)), std::nullopt);
  auto clone = as_partial_reflect(owned).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<AssetPath>(), owned);

  // set takes a boxed value and replaces the whole target, but only if the box holds exactly this
  // type. A boxed u32 is refused.
  AssetPath slot;
  EXPECT_TRUE(kelvra_reflect::as_reflect_mut(slot).set(kelvra_reflect::reflect_box(owned)).has_value());
  EXPECT_EQ(slot, owned);
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(slot).set(kelvra_reflect::reflect_box(number)).has_value());
}

TEST(AssetPathReflect, SerialisationRecordsWriteAndReadTheText) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<AssetPath>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<AssetPath>();
  ASSERT_NE(registration, nullptr);
  // Together with the four lookups below this pins the exact set: from-pointer, from-reflect,
  // serialize and deserialize. A fifth record on the type would fail here.
  EXPECT_EQ(registration->len(), 4u);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  const auto* serialize = registration->data<kelvra_reflect::ReflectSerialize>();
  const auto* deserialize = registration->data<kelvra_reflect::ReflectDeserialize>();
  ASSERT_NE(serialize, nullptr);
  ASSERT_NE(deserialize, nullptr);

  const AssetPath path = AssetPath::parse("remote://a/b.png#mesh");
  kelvra_reflect::Serializable view = serialize->make_serializable(as_partial_reflect(path));
  // The view refers to path instead of holding a copy, so path has to outlive it.
  EXPECT_TRUE(view.is_borrowed());
  auto text = platform::ron::to_text(view.as_serialize());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "\"remote://a/b.png#mesh\"");
  const u32 number = 1;
  // A value that is not an AssetPath is first converted through FromReflect. When that fails the
  // call panics, and the message ends with the debug form of the value, here 1.
  EXPECT_EQ(panic_text([&] { (void)serialize->make_serializable(as_partial_reflect(number)); }),
            "FromReflect::from_reflect failed when called on type `kelvra_asset::path::AssetPath` with this "
            "value: 1");

  platform::ron::TextReader reader(*text);
  auto read = deserialize->deserialize(reader);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read->as_ref().downcast_ref<AssetPath>(), path);
  platform::ron::TextReader bad("\"a.png#\"");  // a missing label
  EXPECT_FALSE(deserialize->deserialize(bad).has_value());
  // Only a string is accepted, so a bare number fails before any path parsing matters.
  platform::ron::TextReader number_text("3");
  EXPECT_FALSE(deserialize->deserialize(number_text).has_value());
}

// ---- AssetIndex ----

TEST(AssetIndexReflect, StructOfGenerationAndIndex) {
  EXPECT_EQ(TypePath<AssetIndex>::type_path(), "kelvra_asset::assets::AssetIndex");
  EXPECT_EQ(TypePath<AssetIndex>::short_type_path(), "AssetIndex");
  EXPECT_EQ(TypePath<AssetIndex>::module_path(), "kelvra_asset::assets");
  EXPECT_EQ(TypePath<AssetIndex>::crate_name(), "kelvra_asset");
  const kelvra_reflect::StructInfo* info = kelvra_reflect::type_info<AssetIndex>().as_struct();
  ASSERT_NE(info, nullptr);
  // The order is part of the contract: generation is 0 and index is 1. The positional and sequence
  // reads further down depend on the same order.
  ASSERT_EQ(info->field_len(), 2u);
  EXPECT_EQ(info->field_at(0)->name(), "generation");
  EXPECT_EQ(info->field_at(1)->name(), "index");
  EXPECT_EQ(info->field_at(1)->type_path(), "u32");
  EXPECT_TRUE(info->generics().is_empty());

  const AssetIndex value{0, 7};
  const auto view = kelvra_reflect::as_struct(as_partial_reflect(value));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->field_len(), 2u);
  EXPECT_EQ(view->name_at(0), "generation");
  // Positions past the end and unknown names give an empty optional, so callers must check before
  // they dereference.
  EXPECT_EQ(view->name_at(2), std::nullopt);
  EXPECT_EQ(view->field("other"), std::nullopt);
  EXPECT_EQ(view->field("index")->reflect_partial_eq(as_partial_reflect(u32{7})), std::optional<bool>(true));
  // The reflected form prints the full type path, while the type's own debug_string prints only
  // the short name.
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(value)),
            "kelvra_asset::assets::AssetIndex { generation: 0, index: 7 }");
  EXPECT_EQ(value.debug_string(), "AssetIndex { generation: 0, index: 7 }");
  // Unlike AssetPath, this type offers no reflected hash, so code that needs one must handle the
  // empty result.
  EXPECT_EQ(as_partial_reflect(value).reflect_hash(), std::nullopt);

  DynamicStruct dynamic = view->to_dynamic_struct();
  // The dynamic copy remembers which type it stands for, by pointing at the same type info object.
  EXPECT_EQ(dynamic.represented_type(), &kelvra_reflect::type_info<AssetIndex>());
  EXPECT_EQ(dynamic.name_at(0), "generation");
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(dynamic), std::optional<bool>(true));
  auto clone = as_partial_reflect(value).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<AssetIndex>(), value);

  AssetIndex mutable_value{1, 2};
  auto view_mut = kelvra_reflect::as_struct_mut(as_partial_reflect_mut(mutable_value));
  ASSERT_TRUE(view_mut.has_value());
  // The mutable view refers to mutable_value itself, so applying 9 to the field changes {1, 2}
  // into {1, 9}.
  ASSERT_TRUE(view_mut->field_mut("index")->try_apply(as_partial_reflect(u32{9})).has_value());
  EXPECT_EQ(mutable_value, (AssetIndex{1, 9}));
}

TEST(AssetIndexReflect, ApplyTakesNamedU32FieldsInTheSourcesOrder) {
  AssetIndex value{5, 5};
  DynamicStruct source;
  source.insert("index", u32{3});
  source.insert("generation", u32{1});
  // A name the target lacks is skipped without an error, even though its value is a string.
  source.insert("other", std::string("ignored"));
  ASSERT_TRUE(as_partial_reflect_mut(value).try_apply(source).has_value());
  EXPECT_EQ(value, (AssetIndex{1, 3}));

  AssetIndex partly{5, 5};
  DynamicStruct wide;
  wide.insert("generation", u32{2});
  wide.insert("index", u64{3});
  // Fields are applied one by one with no rollback. Generation goes from 5 to 2, then the u64
  // index is refused, which leaves {2, 5}. A caller that needs all or nothing must work on a copy.
  auto failed = as_partial_reflect_mut(partly).try_apply(wide);
  ASSERT_FALSE(failed.has_value());
  const auto* mismatch = std::get_if<ApplyError::MismatchedTypes>(&failed.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_type, "u64");
  EXPECT_EQ(mismatch->to_type, "u32");
  EXPECT_EQ(partly, (AssetIndex{2, 5}));  // the generation before it stays applied

  // A u32 is opaque and the target is a struct, so the kinds already differ and no field is
  // touched.
  auto kinds = as_partial_reflect_mut(partly).try_apply(as_partial_reflect(u32{1}));
  ASSERT_FALSE(kinds.has_value());
  const auto* kind = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->from_kind, kelvra_reflect::ReflectKind::Opaque);
  EXPECT_EQ(kind->to_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(partly, (AssetIndex{2, 5}));
}

TEST(AssetIndexReflect, FromReflectAndEqualityWithDynamicStructs) {
  using kelvra_reflect::FromReflect;
  DynamicStruct both;
  both.insert("index", u32{3});
  both.insert("generation", u32{1});
  EXPECT_EQ(FromReflect<AssetIndex>::from_reflect(both), (AssetIndex{1, 3}));
  const AssetIndex value{1, 3};
  // Fields are matched by name, so the reversed insertion order does not affect equality.
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(both), std::optional<bool>(true));

  DynamicStruct in_order;
  in_order.insert("generation", u32{1});
  in_order.insert("index", u32{3});
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(in_order), std::optional<bool>(true));

  DynamicStruct extra;
  extra.insert("generation", u32{1});
  extra.insert("index", u32{3});
  extra.insert("other", u32{0});
  // Conversion and equality treat an extra field differently: conversion ignores it, but equality
  // compares the field counts too, 3 against 2, and says false.
  EXPECT_EQ(FromReflect<AssetIndex>::from_reflect(extra), value);
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(extra), std::optional<bool>(false));

  DynamicStruct no_index;
  no_index.insert("generation", u32{1});
  // A missing field is not filled with a default; the whole conversion fails.
  EXPECT_EQ(FromReflect<AssetIndex>::from_reflect(no_index), std::nullopt);

  // The value 3 would fit in a u32, but types must match exactly: nothing is narrowed, so both
  // conversion and equality refuse the u64.
  DynamicStruct wide;
  wide.insert("generation", u32{1});
  wide.insert("index", u64{3});
  EXPECT_EQ(FromReflect<AssetIndex>::from_reflect(wide), std::nullopt);
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(wide), std::optional<bool>(false));

  // Same field count and same values, but "slot" is not "index", so the names alone make the two
  // unequal.
  DynamicStruct renamed;
  renamed.insert("generation", u32{1});
  renamed.insert("slot", u32{3});
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(renamed), std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(value).reflect_partial_eq(as_partial_reflect(u32{3})),
            std::optional<bool>(false));
  EXPECT_EQ(FromReflect<AssetIndex>::from_reflect(as_partial_reflect(u32{3})), std::nullopt);
}

TEST(AssetIndexReflect, RegistersU32AndItsTwoRecords) {
  // Starting from an empty registry makes the final length meaningful: registering AssetIndex also
  // registers its field type u32, which gives 2 entries.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<AssetIndex>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<AssetIndex>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->len(), 2u);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  const auto* convert = registration->data<kelvra_reflect::ReflectFromReflect>();
  ASSERT_NE(convert, nullptr);
  DynamicStruct source;
  source.insert("generation", u32{4});
  source.insert("index", u32{2});
  // The record converts without the caller naming the type. The result is a boxed reflect value,
  // so it is downcast to look at the fields.
  auto built = convert->from_reflect(source);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(*built->as_ref().downcast_ref<AssetIndex>(), (AssetIndex{4, 2}));
  EXPECT_TRUE(registry.contains<u32>());
  EXPECT_EQ(registry.len(), 2u);
}

// ---- AssetIndex serialised form ----

TEST(AssetIndexForm, WritesAndReadsTheRecord) {
  auto text = platform::ron::to_text(AssetIndex{1, 7});
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  // The writer leaves out the record name and puts a comma after the last field. The reader has to
  // accept both, as the next step shows.
  EXPECT_EQ(*text, "(\n    generation: 1,\n    index: 7,\n)");
  auto read = platform::ron::from_text<AssetIndex>(*text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, (AssetIndex{1, 7}));
  // Fields in any order, the record's name, and unknown fields read and dropped.
  auto named =
      platform::ron::from_text<AssetIndex>("AssetIndex(index: 3, other: [1, (a: 2)], generation: 9)");
  ASSERT_TRUE(named.has_value()) << named.error().to_string();
  EXPECT_EQ(*named, (AssetIndex{9, 3}));
  // 4294967295 is the largest u32, so both fields must take their full range. One more is refused
  // in the next test.
  auto largest = platform::ron::from_text<AssetIndex>("(generation: 4294967295, index: 4294967295)");
  ASSERT_TRUE(largest.has_value()) << largest.error().to_string();
  EXPECT_EQ(*largest, (AssetIndex{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(AssetIndexForm, HostileRecords) {
  using platform::serial::ErrorKind;
  // field is the name that the error must report as its subject: the missing field or the repeated
  // one.
  struct Case {
    std::string_view text;
    ErrorKind kind;
    std::string_view field;
  };
  // With both fields absent, generation is reported, as it comes first in the struct. A repeated
  // field is an error even when both values agree, so neither the first nor the last one wins.
  for (const Case& c : {
           Case{"(generation: 1)", ErrorKind::MissingField, "index"},
           Case{"(index: 1)", ErrorKind::MissingField, "generation"},
           Case{"()", ErrorKind::MissingField, "generation"},
           Case{"(generation: 1, index: 2, index: 3)", ErrorKind::DuplicateField, "index"},
           Case{"(generation: 1, generation: 1, index: 2)", ErrorKind::DuplicateField, "generation"},
       }) {
    auto read = platform::ron::from_text<AssetIndex>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().kind(), c.kind) << c.text;
    EXPECT_EQ(read.error().subject(), c.field) << c.text;
    EXPECT_EQ(read.error().record(), "AssetIndex") << c.text;
  }
  // Four groups: numbers that do not fit a u32 or are not integers, input that is cut off, values
  // of another shape or record name, and text left over after the record. The last entry shows
  // that an unknown field is dropped only if its value is well formed, since its list is never
  // closed.
  for (std::string_view text :
       {"(generation: 4294967296, index: 0)", "(generation: -1, index: 0)", "(generation: 1.5, index: 0)",
        "(generation: \"1\", index: 0)", "(generation: 1, index: 99999999999999999999999999)",
        "(generation: 1,", "(generation", "(", "", "7", "\"AssetIndex\"", "Other(generation: 1, index: 2)",
        "(generation: 1, index: 2))", "(generation: 1, index: 2, other: [1, 2)"}) {
    EXPECT_FALSE(platform::ron::from_text<AssetIndex>(text).has_value()) << text;
  }
  // A long run of unknown fields is read and dropped.
  std::string many = "(";
  // Builds "f0: 0, f1: 1, " up to f4999, with the two real fields last, so the reader must get
  // past all 5000 before it finds them.
  for (int i = 0; i < 5000; ++i)
    many += platform::base::concat("f", std::to_string(i), ": ", std::to_string(i), ", ");
  many += "generation: 2, index: 5)";
  auto read = platform::ron::from_text<AssetIndex>(many);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, (AssetIndex{2, 5}));
  auto scalar = platform::ron::from_text<AssetIndex>("7");
  ASSERT_FALSE(scalar.has_value());
  EXPECT_NE(scalar.error().to_string().find("struct AssetIndex"), std::string::npos)
      << scalar.error().to_string();
}

TEST(AssetIndexForm, FieldPositionsSequencesAndOtherShapes) {
  using Node = platform::testing::SerialNode;
  using Kind = Node::Kind;
  // Runs the form's read directly on a node tree. This reaches cases that the RON tests above do
  // not cover, such as numeric field keys.
  auto read = [](const Node& node) {
    platform::testing::SerialNodeReader reader(node, false);
    return platform::serial::Form<AssetIndex>::read(reader);
  };
  // Field names by position: 0 generation, 1 index, anything else dropped.
  auto by_position = read(Node::of(Kind::Map, {Node::number(1), Node::number(8), Node::number(7),
                                               Node::string("x"), Node::number(0), Node::number(2)}));
  // The map's children alternate key and value: 1 sets index to 8, 7 is unknown so "x" is dropped,
  // and 0 sets generation to 2.
  ASSERT_TRUE(by_position.has_value()) << by_position.error().to_string();
  EXPECT_EQ(*by_position, (AssetIndex{2, 8}));
  // A key must be a name or a position. A boolean is neither, and the message describes the key,
  // not the value after it.
  auto key_kind = read(Node::of(Kind::Map, {Node::of(Kind::Bool), Node::number(1)}));
  ASSERT_FALSE(key_kind.has_value());
  EXPECT_EQ(key_kind.error().message(), "invalid type: boolean `true`, expected field identifier");

  // A sequence has no names, so its elements fill the fields in declared order: 3 is generation
  // and 4 is index.
  auto seq = read(Node::of(Kind::Seq, {Node::number(3), Node::number(4)}));
  ASSERT_TRUE(seq.has_value()) << seq.error().to_string();
  EXPECT_EQ(*seq, (AssetIndex{3, 4}));
  auto one = read(Node::of(Kind::Seq, {Node::number(3)}));
  ASSERT_FALSE(one.has_value());
  // The length in the message is the number of elements found before the sequence ended.
  EXPECT_EQ(one.error().message(), "invalid length 1, expected struct AssetIndex with 2 elements");
  auto none = read(Node::of(Kind::Seq));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "invalid length 0, expected struct AssetIndex with 2 elements");
  // 1ull << 32 is 4294967296, one past the u32 range. It must be refused, not wrapped to 0.
  EXPECT_FALSE(read(Node::of(Kind::Seq, {Node::number(1ull << 32), Node::number(0)})).has_value());

  // Neither a unit nor a none value counts as an empty record: they fail as the wrong type, not
  // with a missing field.
  for (Kind kind : {Kind::U64, Kind::Str, Kind::Unit, Kind::None, Kind::Bool}) {
    auto other = read(Node::of(kind));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind(), platform::serial::ErrorKind::InvalidType);
    EXPECT_NE(other.error().message().find("expected struct AssetIndex"), std::string::npos)
        << other.error().message();
  }
}

TEST(AssetReflectStartup, TheStartUpListHoldsTheNonGenericTypes) {
  // The registry starts empty, so the paths looked up below can only come from the
  // register_derived_types call.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_derived_types();
  for (std::string_view path : {"kelvra_asset::path::AssetPath", "kelvra_asset::assets::AssetIndex",
                                "kelvra_asset::handle::UntypedHandle", "kelvra_asset::id::UntypedAssetId",
                                "kelvra_asset::render_asset::RenderAssetUsages",
                                "kelvra_platform::sync::Arc<kelvra_asset::handle::StrongHandle>",
                                "std::TypeId", "platform_base::Uuid", "u32"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
}

}  // namespace kelvra_asset::reflect_path_test
