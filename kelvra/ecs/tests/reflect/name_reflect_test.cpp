#include "kelvra_ecs/reflect/name.hpp"

#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/reflect/resource.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace name_reflect_test {

using kelvra_ecs::Name;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_reflect_mut;
using kelvra_reflect::debug_string;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::u32;
using kelvra_reflect::u64;
using platform::base::CowStr;
using platform::testing::panic_text;

constexpr u64 EMPTY = 0x5d20e9800fd1aa82ull;

DynamicStruct fields_of(std::optional<u64> hash, std::optional<std::string_view> text) {
  DynamicStruct value;
  if (hash) value.insert("hash", *hash);
  if (text) value.insert("name", CowStr::borrowed(*text));
  return value;
}

std::string apply_error(Name& target, PartialReflectRef source) {
  auto result = as_reflect_mut(target).as_partial().try_apply(source);
  return result ? "ok" : debug_string(result.error());
}

TEST(EcsNameReflect, IsAStructOfTheHashAndTheText) {
  const Name name = Name::from_static("Lobby");
  const PartialReflectRef value = as_partial_reflect(name);
  EXPECT_EQ(value.type_path(), "kelvra_ecs::name::Name");
  EXPECT_EQ(value.short_type_path(), "Name");
  EXPECT_EQ(value.type_ident(), "Name");
  EXPECT_EQ(value.crate_name(), "kelvra_ecs");
  EXPECT_EQ(value.module_path(), "kelvra_ecs::name");
  EXPECT_EQ(value.reflect_kind(), kelvra_reflect::ReflectKind::Struct);
  EXPECT_FALSE(value.is_dynamic());

  const auto fields = kelvra_reflect::as_struct(value);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->field_len(), 2u);
  EXPECT_EQ(fields->name_at(0), "hash");
  EXPECT_EQ(fields->name_at(1), "name");
  EXPECT_FALSE(fields->name_at(2));
  EXPECT_FALSE(fields->field_at(2));
  EXPECT_FALSE(fields->field("Hash"));  // names match exactly
  EXPECT_EQ(*fields->field("hash")->try_as_reflect()->downcast_ref<u64>(), name.hash());
  EXPECT_EQ(fields->field_at(1)->try_as_reflect()->downcast_ref<CowStr>(), &name.text());

  const kelvra_reflect::StructInfo* info = fields->get_represented_struct_info();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 2u);
  EXPECT_EQ(info->field_at(0)->type_id(), kelvra_reflect::type_id_of<u64>());
  EXPECT_EQ(info->field_at(1)->type_id(), kelvra_reflect::type_id_of<CowStr>());
  EXPECT_EQ(info->field_at(1)->type_path(), "std::Cow<str>");
}

TEST(EcsNameReflect, TheDefaultNameIsTheEmptyBorrowedText) {
  const Name name;
  EXPECT_TRUE(name.text().is_borrowed());
  EXPECT_EQ(name.hash(), EMPTY);
  EXPECT_EQ(Name::hash_text(""), EMPTY);
  EXPECT_EQ(Name(std::string()).hash(), EMPTY);
  EXPECT_EQ(debug_string(as_partial_reflect(name)), "\"\"");
  EXPECT_EQ(debug_string(as_partial_reflect(Name("a \"b\"\n"))), "\"a \\\"b\\\"\\n\"");

  const TypeRegistry registry = [] {
    TypeRegistry r = TypeRegistry::empty();
    r.register_type<Name>();
    return r;
  }();
  const auto* make =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<Name>());
  ASSERT_NE(make, nullptr);
  EXPECT_EQ(*make->create_default().as_ref().downcast_ref<Name>(), Name());
}

TEST(EcsNameReflect, EqualityComparesTheCachedHashThenTheText) {
  const Name borrowed = Name::from_static("Lobby");
  const Name owned(std::string("Lobby"));
  EXPECT_EQ(as_partial_reflect(borrowed).reflect_partial_eq(as_partial_reflect(owned)), true);
  EXPECT_EQ(as_partial_reflect(borrowed).reflect_hash(), as_partial_reflect(owned).reflect_hash());
  // The same parts in a dynamic struct are not a name.
  const DynamicStruct same = fields_of(borrowed.hash(), "Lobby");
  EXPECT_EQ(as_partial_reflect(borrowed).reflect_partial_eq(same.as_partial()), false);
  EXPECT_EQ(as_partial_reflect(borrowed).reflect_partial_eq(as_partial_reflect(u64{5})), false);
  EXPECT_NE(as_partial_reflect(borrowed).reflect_hash(), as_partial_reflect(Name("Lobby2")).reflect_hash());
}

TEST(EcsNameReflect, ApplyingSetsTheTextAndTheHashIndependently) {
  const Name lobby("Lobby");
  Name name = lobby;
  const DynamicStruct door = fields_of(std::nullopt, "Door");
  EXPECT_EQ(apply_error(name, door.as_partial()), "ok");
  EXPECT_EQ(name.as_str(), "Door");
  EXPECT_EQ(name.hash(), lobby.hash());  // not recomputed
  EXPECT_EQ(as_partial_reflect(name).reflect_partial_eq(as_partial_reflect(Name("Door"))), false);
  EXPECT_EQ(as_partial_reflect(name).reflect_hash(), as_partial_reflect(Name("Door")).reflect_hash());

  EXPECT_EQ(apply_error(name, fields_of(7, std::nullopt).as_partial()), "ok");
  EXPECT_EQ(name.hash(), 7u);
  EXPECT_EQ(name.as_str(), "Door");

  DynamicStruct other;
  other.insert("title", CowStr::borrowed("Hall"));
  EXPECT_EQ(apply_error(name, other.as_partial()), "ok");
  EXPECT_EQ(name.as_str(), "Door");
}

TEST(EcsNameReflect, ApplyingFieldsOfOtherTypesFailsWithTheFieldsError) {
  Name name("Lobby");
  DynamicStruct owned_string;
  owned_string.insert("hash", u64{9});  // applied before the failing field, and kept
  owned_string.insert("name", std::string("Door"));
  EXPECT_EQ(apply_error(name, owned_string.as_partial()),
            "MismatchedTypes { from_type: \"std::String\", to_type: \"std::Cow<str>\" }");
  EXPECT_EQ(name.hash(), 9u);
  EXPECT_EQ(name.as_str(), "Lobby");

  DynamicStruct narrow;
  narrow.insert("hash", u32{1});
  EXPECT_EQ(apply_error(name, narrow.as_partial()),
            "MismatchedTypes { from_type: \"u32\", to_type: \"u64\" }");

  const kelvra_reflect::DynamicList list;
  EXPECT_EQ(apply_error(name, as_partial_reflect(list)),
            "MismatchedKinds { from_kind: List, to_kind: Struct }");
  EXPECT_EQ(panic_text([&] { as_reflect_mut(name).as_partial().apply(as_partial_reflect(list)); }),
            "unexpected failure result: MismatchedKinds { from_kind: List, to_kind: Struct }");
}

TEST(EcsNameReflect, IsBuiltFromAnyStructStartingFromTheDefault) {
  using From = kelvra_reflect::FromReflect<Name>;
  const std::optional<Name> empty = From::from_reflect(DynamicStruct().as_partial());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Name());

  const std::optional<Name> door = From::from_reflect(fields_of(std::nullopt, "Door").as_partial());
  ASSERT_TRUE(door);
  EXPECT_EQ(door->as_str(), "Door");
  EXPECT_EQ(door->hash(), EMPTY);  // the default's, not Door's

  DynamicStruct wrong;
  wrong.insert("hash", u32{3});
  wrong.insert("name", std::string("Door"));
  EXPECT_EQ(From::from_reflect(wrong.as_partial()), Name());

  const std::optional<Name> both = From::from_reflect(fields_of(11, "Hall").as_partial());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->hash(), 11u);
  EXPECT_FALSE(From::from_reflect(as_partial_reflect(kelvra_reflect::DynamicList())));
}

TEST(EcsNameReflect, ClonesDynamicCopiesAndSet) {
  const Name borrowed = Name::from_static("Lobby");
  auto clone = as_partial_reflect(borrowed).reflect_clone();
  ASSERT_TRUE(clone);
  const Name& copy = *clone->as_ref().downcast_ref<Name>();
  EXPECT_TRUE(copy.text().is_borrowed());
  EXPECT_EQ(copy.as_str().data(), borrowed.as_str().data());  // the characters are not copied
  EXPECT_EQ(copy.hash(), borrowed.hash());

  Name hashed("Door");
  hashed = *kelvra_reflect::FromReflect<Name>::from_reflect(fields_of(3, "Door").as_partial());
  auto dynamic = as_partial_reflect(hashed).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<Name>::type_info());
  EXPECT_EQ(debug_string(dynamic.as_ref()),
            "DynamicStruct(kelvra_ecs::name::Name { hash: 3, name: \"Door\" })");
  // Built back from its dynamic copy, with the hash it carried.
  EXPECT_EQ(kelvra_reflect::FromReflect<Name>::from_reflect(dynamic.as_ref())->hash(), 3u);

  Name target("Lobby");
  auto refused =
      as_reflect_mut(target).set(kelvra_reflect::reflect_box(kelvra_ecs::ChildOf(kelvra_ecs::PLACEHOLDER)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().as_ref().type_path(), "kelvra_ecs::hierarchy::ChildOf");
  EXPECT_EQ(target.as_str(), "Lobby");
  ASSERT_TRUE(as_reflect_mut(target).set(kelvra_reflect::reflect_box(Name("Hall"))));
  EXPECT_EQ(target, Name("Hall"));
}

// ---- Written form ----

class NameSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { registry.register_type<Name>(); }

  [[nodiscard]] const kelvra_reflect::ReflectSerialize& writer() const {
    return *registry.get_type_data<kelvra_reflect::ReflectSerialize>(kelvra_reflect::type_id_of<Name>());
  }
  [[nodiscard]] platform::serial::Result<kelvra_reflect::ReflectBox> read(std::string_view text) const {
    platform::ron::TextReader reader(text);
    auto value =
        registry.get_type_data<kelvra_reflect::ReflectDeserialize>(kelvra_reflect::type_id_of<Name>())
            ->deserialize(reader);
    if (value) {
      if (auto done = reader.finish(); !done) return platform::serial::fail(std::move(done).error());
    }
    return value;
  }
  static std::string written(const kelvra_reflect::Serializable& value) {
    return platform::ron::to_text(value.as_serialize()).value();
  }

  TypeRegistry registry = TypeRegistry::empty();
};

TEST_F(NameSerialTest, IsWrittenAsItsTextAndReadBackWithItsHashRecomputed) {
  const Name lobby = Name::from_static("Lobby");
  const kelvra_reflect::Serializable out = writer().make_serializable(as_partial_reflect(lobby));
  EXPECT_TRUE(out.is_borrowed());
  EXPECT_EQ(written(out), "\"Lobby\"");

  auto back = read(written(out));
  ASSERT_TRUE(back) << back.error().to_string();
  const Name& read_back = *back->as_ref().downcast_ref<Name>();
  EXPECT_TRUE(read_back.text().is_owned());
  EXPECT_EQ(as_partial_reflect(read_back).reflect_partial_eq(as_partial_reflect(lobby)), true);

  // A name whose hash was set apart from its text is read back with its text's hash.
  const Name odd = *kelvra_reflect::FromReflect<Name>::from_reflect(fields_of(1, "Door").as_partial());
  EXPECT_EQ(read(written(writer().make_serializable(as_partial_reflect(odd))))
                ->as_ref()
                .downcast_ref<Name>()
                ->hash(),
            Name("Door").hash());

  auto empty = read("\"\"");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->as_ref().downcast_ref<Name>()->text().is_owned());
  EXPECT_EQ(empty->as_ref().downcast_ref<Name>()->hash(), EMPTY);
  EXPECT_EQ(read("r#\"x \"y\"\"#")->as_ref().downcast_ref<Name>()->as_str(), "x \"y\"");
}

TEST_F(NameSerialTest, AnotherValueIsConvertedOrStopsTheProgram) {
  const kelvra_reflect::Serializable door =
      writer().make_serializable(fields_of(std::nullopt, "Door").as_partial());
  EXPECT_TRUE(door.is_owned());
  EXPECT_EQ(written(door), "\"Door\"");

  kelvra_reflect::DynamicList list;
  list.push(u32{1});
  EXPECT_EQ(
      panic_text([&] { (void)writer().make_serializable(as_partial_reflect(list)); }),
      "FromReflect::from_reflect failed when called on type `kelvra_ecs::name::Name` with this value: " +
          debug_string(as_partial_reflect(list)));
}

// Every shape but a text is refused with the reader's error, never a crash;
// malformed and truncated texts give the reader's own errors.
TEST_F(NameSerialTest, EveryOtherInputIsRefused) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"5", "1:1: invalid type: integer `5`, expected kelvra_ecs::name::Name"},
      {"-5", "1:1: invalid type: integer `-5`, expected kelvra_ecs::name::Name"},
      {"1.5", "1:1: invalid type: floating point `1.5`, expected kelvra_ecs::name::Name"},
      {"true", "1:1: invalid type: boolean `true`, expected kelvra_ecs::name::Name"},
      {"()", "1:1: invalid type: unit value, expected kelvra_ecs::name::Name"},
      {"None", "1:1: invalid type: optional value, expected kelvra_ecs::name::Name"},
      {"[\"Door\"]", "1:1: invalid type: sequence, expected kelvra_ecs::name::Name"},
      {"{\"name\": \"Door\"}", "1:1: invalid type: map, expected kelvra_ecs::name::Name"},
      {"(name: \"Door\")", "1:1: invalid type: map, expected kelvra_ecs::name::Name"},
      {"Door", "1:1: invalid type: identifier `Door`, expected kelvra_ecs::name::Name"},
      {"", "1:1: unexpected end of text, expected kelvra_ecs::name::Name"},
      {"\"Door", "1:1: unterminated string"},
      {"\"Door\" \"Hall\"", "1:8: trailing characters"},
      {"\"\\u{110000}\"", "1:2: invalid unicode escape"},
      {"\"\xff\"", "1:2: invalid UTF-8"},
      {deep, "1:1: invalid type: sequence, expected kelvra_ecs::name::Name"},
  };
  for (const auto& [text, message] : cases) {
    auto value = read(text);
    ASSERT_FALSE(value) << text.substr(0, 20);
    EXPECT_EQ(value.error().to_string(), message) << text.substr(0, 20);
  }
  // Every truncation of a good text.
  const std::string good = "\"Lobby \\u{e9}\"";
  ASSERT_TRUE(read(good));
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(read(good.substr(0, length))) << good.substr(0, length);
  }
}

TEST(EcsNameVisitor, TakesBorrowedOwnedAndSingleCharacterTexts) {
  kelvra_ecs::NameVisitor from_char;
  ASSERT_TRUE(from_char.visit_char(U'\u00e9'));
  EXPECT_EQ(from_char.value->as_str(), "\xc3\xa9");
  EXPECT_EQ(from_char.value->hash(), Name("\xc3\xa9").hash());
  EXPECT_TRUE(from_char.value->text().is_owned());

  kelvra_ecs::NameVisitor from_owned;
  std::string text(100, 'x');
  const char* storage = text.data();
  ASSERT_TRUE(from_owned.visit_string(std::move(text)));
  EXPECT_EQ(from_owned.value->as_str().data(), storage);  // taken over, not copied

  kelvra_ecs::NameVisitor refused;
  auto result = refused.visit_u64(3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "invalid type: integer `3`, expected kelvra_ecs::name::Name");
  EXPECT_FALSE(refused.value);
}

TEST_F(NameSerialTest, TheTypedReaderUsesTheNamesOwnForm) {
  const kelvra_reflect::TypeRegistration& registration = *registry.get<Name>();
  auto value = kelvra_reflect::read_reflect_text("\"Lobby\"", registration, registry);
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(value->as_ref().reflect_partial_eq(as_partial_reflect(Name("Lobby"))), true);
  EXPECT_FALSE(kelvra_reflect::read_reflect_text("(hash: 1, name: \"Lobby\")", registration, registry));
}

// ---- Registration ----

TEST(EcsNameRegistration, CarriesItsRecordsAndRegistersTheHashAndTextTypes) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Name>();
  EXPECT_EQ(registry.len(), 3u);
  EXPECT_TRUE(registry.contains<u64>());
  EXPECT_TRUE(registry.contains<CowStr>());

  const kelvra_reflect::TypeRegistration& registration = *registry.get<Name>();
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectDefault>());
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectDeserialize>());
  EXPECT_TRUE(registration.contains<kelvra_reflect::ReflectSerialize>());
  EXPECT_FALSE(registration.contains<kelvra_ecs::reflect::ReflectFromWorld>());
  EXPECT_FALSE(registration.contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_FALSE(registration.contains<kelvra_ecs::reflect::ReflectMapEntities>());

  // Through the component record, a name inserted from reflected data keeps
  // the parts it was given.
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  registration.data<kelvra_ecs::reflect::ReflectComponent>()->insert(
      entity, fields_of(std::nullopt, "Door").as_partial(), registry);
  ASSERT_NE(entity.get<Name>(), nullptr);
  EXPECT_EQ(entity.get<Name>()->as_str(), "Door");
  EXPECT_EQ(entity.get<Name>()->hash(), EMPTY);
}

}  // namespace name_reflect_test
