/*
 * Pins the behaviour of a one-byte flag set with two named bits, 1 and 2, and up to six unnamed
 * ones that must survive most operations. The same values pass through four layers: bit
 * operations, the text form, the serialised form and reflection. Each layer builds on the one
 * before, so the text that parsing accepts or rejects turns up again, with the same messages, in
 * the serialised form, and reflection in turn uses that form. The tests share no state and can run
 * in any order.
 */
#include "kelvra_asset/render_asset.hpp"

#include "kelvra_asset/reflect/render_asset.hpp"
#include "kelvra_asset/render_asset_form.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_log_writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::render_asset_test {

using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;

using platform::serial::ErrorKind;
using Usages = RenderAssetUsages;
using Error = ParseRenderAssetUsagesError;

TEST(RenderAssetUsages, FlagsDefaultAndSetOperations) {
  // A default value has both named flags, 1 | 2 = 3. It is not the empty set, so code that needs
  // zero has to ask for empty().
  EXPECT_EQ(Usages().bits(), 3);
  EXPECT_EQ(Usages::MAIN_WORLD.bits(), 1);
  EXPECT_EQ(Usages::RENDER_WORLD.bits(), 2);
  EXPECT_EQ(Usages(), Usages::MAIN_WORLD | Usages::RENDER_WORLD);
  EXPECT_TRUE(Usages::empty().is_empty());
  EXPECT_TRUE(Usages::all().is_all());

  // 0x86 is 0x80 + 0x04 + 0x02: one named flag and two unnamed bits. Truncating keeps only the
  // named part, 0x86 & 3 = 2.
  const Usages raw = Usages::from_bits_retain(0x86);
  EXPECT_EQ(raw.bits(), 0x86);  // unnamed bits kept
  EXPECT_EQ(Usages::from_bits_truncate(0x86), Usages::RENDER_WORLD);
  EXPECT_TRUE(raw.contains(Usages::RENDER_WORLD));
  // contains() needs every bit of its argument: 0x86 & 3 is 2, not 3, so it says no. intersects()
  // needs just one shared bit and says yes.
  EXPECT_FALSE(raw.contains(Usages::all()));
  EXPECT_TRUE(raw.intersects(Usages::all()));
  EXPECT_FALSE(Usages::MAIN_WORLD.intersects(Usages::RENDER_WORLD));
  EXPECT_EQ((raw & Usages::all()).bits(), 2);
  // Difference clears only the bits of the right side, so the unnamed ones on the left remain:
  // 0x86 without 0x02 is 0x84.
  EXPECT_EQ((raw - Usages::RENDER_WORLD).bits(), 0x84);
  EXPECT_EQ((Usages() ^ Usages::MAIN_WORLD), Usages::RENDER_WORLD);
  // Flipping the byte 0x86 gives 0x79, and masking that with the named bits 3 leaves 1. A double
  // complement therefore does not bring unnamed bits back.
  EXPECT_EQ(~raw, Usages::MAIN_WORLD);  // the complement names named flags only

  // One value is changed step by step, so the order matters: 0, 0x01, 0x11, then 0x10 after the
  // remove, 0x12, 0x10 again, and 0 once the toggle clears the unnamed bit.
  Usages set = Usages::empty();
  set.insert(Usages::MAIN_WORLD);
  set |= Usages::from_bits_retain(0x10);
  EXPECT_EQ(set.bits(), 0x11);
  set.remove(Usages::MAIN_WORLD);
  set.set(Usages::RENDER_WORLD, true);
  EXPECT_EQ(set.bits(), 0x12);
  set.set(Usages::RENDER_WORLD, false);
  set.toggle(Usages::from_bits_retain(0x10));
  EXPECT_TRUE(set.is_empty());
  // Both sides hold 3, and equal values must hash alike to work as keys in hashed containers.
  EXPECT_EQ(std::hash<Usages>()(Usages()), std::hash<Usages>()(Usages::all()));

  EXPECT_EQ(Usages::from_name("RENDER_WORLD"), Usages::RENDER_WORLD);
  // Name lookup is exact, case included, and an unknown name gives no value rather than an empty
  // set.
  EXPECT_EQ(Usages::from_name("render_world"), std::nullopt);
}

TEST(RenderAssetUsages, TextAndDebugForms) {
  // Each row is checked in both directions. Named flags come first, lowest bit first, and whatever
  // is left over is written as a single lower-case hexadecimal number: 5 is 1 + 4, and 0xFE is 2 +
  // 0xfc.
  const std::vector<std::pair<Usages::Bits, std::string_view>> cases = {
      {3, "MAIN_WORLD | RENDER_WORLD"}, {1, "MAIN_WORLD"}, {2, "RENDER_WORLD"},           {0, ""},
      {5, "MAIN_WORLD | 0x4"},          {4, "0x4"},        {0xFE, "RENDER_WORLD | 0xfc"},
  };
  for (const auto& [bits, text] : cases) {
    // The cast makes a failure print the bits as a number; a one-byte integer would be streamed as
    // a character.
    EXPECT_EQ(Usages::from_bits_retain(bits).to_string(), text) << int(bits);
    auto read = Usages::parse(text);
    // Stops the test here on a failed parse, since the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->bits(), bits) << text;
  }
  // The debug form spells out zero as 0x0, where the plain text form of the same value is an empty
  // string.
  EXPECT_EQ(Usages::empty().debug_string(), "RenderAssetUsages(0x0)");
  EXPECT_EQ(Usages().debug_string(), "RenderAssetUsages(MAIN_WORLD | RENDER_WORLD)");
  EXPECT_EQ(Usages::from_bits_retain(6).debug_string(), "RenderAssetUsages(RENDER_WORLD | 0x4)");
}

TEST(RenderAssetUsages, ReadingTheTextForm) {
  // Pieces are split at the bar, trimmed and combined with OR, so order and repeats make no
  // difference. Text that is blank as a whole means zero, and a single plus sign is allowed after
  // the 0x prefix.
  const std::vector<std::pair<std::string_view, Usages::Bits>> good = {
      {"RENDER_WORLD|MAIN_WORLD", 3},
      {"  MAIN_WORLD | RENDER_WORLD  ", 3},
      {"", 0},
      {" \t\n ", 0},
      {"0x80", 0x80},
      {"0xFF", 0xFF},
      {"0x+f", 0x0F},
      {"0x0000000003", 3},  // leading zeros do not overflow
      {"MAIN_WORLD|MAIN_WORLD", 1},
      {"\u00a0MAIN_WORLD\u3000", 1},  // Unicode white space is trimmed too
  };
  for (const auto& [text, bits] : good) {
    auto read = Usages::parse(text);
    // The streamed error() is evaluated only when the assertion fails, so it is not called on a
    // result that holds a value.
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().message();
    EXPECT_EQ(read->bits(), bits) << text;
  }

  struct Bad {
    std::string_view text;
    std::string_view message;
  };
  // Once there is a bar, a blank piece on either side of it is an error. The prefix must be a
  // lower-case 0x, otherwise the piece is taken for a name. The hexadecimal part must fit in one
  // byte, so 0x100 (256) is refused, and messages quote it without its prefix.
  const std::vector<Bad> bad = {
      {"MAIN_WORLD |", "encountered empty flag"},
      {"MAIN_WORLD||RENDER_WORLD", "encountered empty flag"},
      {"|", "encountered empty flag"},
      {"main_world", "unrecognized named flag `main_world`"},
      {"0X3", "unrecognized named flag `0X3`"},
      {"MAIN_WORLD RENDER_WORLD", "unrecognized named flag `MAIN_WORLD RENDER_WORLD`"},
      {"0x100", "invalid hex flag `100`"},
      {"0x", "invalid hex flag ``"},
      {"0x+", "invalid hex flag `+`"},
      {"0x-1", "invalid hex flag `-1`"},
      {"0x++1", "invalid hex flag `++1`"},
      {"0xg", "invalid hex flag `g`"},
      {"0x 1", "invalid hex flag ` 1`"},
      {"MAIN_WORLD | nope | 0x100", "unrecognized named flag `nope`"},  // the first error
  };
  for (const Bad& c : bad) {
    auto read = Usages::parse(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
  }
  EXPECT_EQ(Usages::parse("0x1ff").error(), Error::invalid_hex_flag("1ff"));
  // This text has two faults, an unknown name and an empty last piece. The name is reported
  // because pieces are judged from left to right.
  EXPECT_EQ(Usages::parse("x|").error().kind(), Error::Kind::InvalidNamedFlag);
}

TEST(RenderAssetUsages, HostileTextIsReadInOnePassWithoutSurprises) {
  // Oversized: many pieces, a long hexadecimal number, a long name.
  std::string many;
  // Even turns add bit 0x01 and odd turns add 0x80. With the closing RENDER_WORLD (0x02) the
  // result is 0x83, however often each piece repeats.
  for (int i = 0; i < 100000; ++i) many += i % 2 == 0 ? "MAIN_WORLD | " : "0x80|";
  // The last piece goes in without a bar after it, because a trailing bar would count as an empty
  // flag.
  many += "RENDER_WORLD";
  auto read = Usages::parse(many);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bits(), 0x83);
  // The limit is on the value, not on the number of digits: any run of leading zeros is fine,
  // while the same run of f digits overflows.
  EXPECT_EQ(Usages::parse("0x" + std::string(100000, '0') + "7")->bits(), 7);
  EXPECT_EQ(Usages::parse("0x" + std::string(100000, 'f')).error().kind(), Error::Kind::InvalidHexFlag);
  // The error keeps the rejected piece in full, without shortening it.
  EXPECT_EQ(Usages::parse(std::string(100000, 'M')).error().got().size(), 100000u);
  // Malformed bytes and embedded zeros are just unknown names.
  EXPECT_EQ(Usages::parse(std::string("MAIN\0WORLD", 10)).error().kind(), Error::Kind::InvalidNamedFlag);
  EXPECT_EQ(Usages::parse("\xff\xfe").error().message(), "unrecognized named flag `\xff\xfe`");
  // A truncated multi-byte blank at the end is no blank.
  EXPECT_EQ(Usages::parse("MAIN_WORLD\xe3\x80").error().kind(), Error::Kind::InvalidNamedFlag);
  // 0xC2 is the first byte of the two-byte no-break space that is trimmed elsewhere; alone it must
  // be treated as part of a name.
  EXPECT_EQ(Usages::parse("\xc2").error().kind(), Error::Kind::InvalidNamedFlag);
}

// ---- The serialised form ----

platform::serial::Result<Usages> read_node(const Node& node, bool human) {
  // The flag is what the reader reports about its format, and it decides which payload the form
  // asks for: a string when true, a byte when false.
  NodeReader reader(node, human);
  return platform::serial::Form<Usages>::read(reader);
}

TEST(RenderAssetUsagesForm, WritesTheTextToPeopleAndTheByteToMachines) {
  platform::testing::SerialLogWriter human;
  ASSERT_TRUE(platform::serial::Form<Usages>::write(Usages(), human).has_value());
  // The log lists the writer calls in order: the named wrapper first, then its single payload.
  EXPECT_EQ(human.log,
            (std::vector<std::string>{"newtype_struct RenderAssetUsages", "str MAIN_WORLD | RENDER_WORLD"}));
  platform::testing::SerialLogWriter machine;
  // The log writer starts out as human-readable, so the byte form has to be asked for before
  // writing.
  machine.human = false;
  ASSERT_TRUE(platform::serial::Form<Usages>::write(Usages(), machine).has_value());
  EXPECT_EQ(machine.log, (std::vector<std::string>{"newtype_struct RenderAssetUsages", "u8 3"}));

  // The object notation, as in a .meta file, and back.
  auto text = platform::ron::to_text(Usages::from_bits_retain(0x81));
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  // 0x81 is 0x01 + 0x80. The unnamed bit is written as hexadecimal text, which is how it survives
  // the trip back.
  EXPECT_EQ(*text, "(\"MAIN_WORLD | 0x80\")");
  auto read = platform::ron::from_text<Usages>(*text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->bits(), 0x81);
  auto empty = platform::ron::to_text(Usages::empty());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "(\"\")");
  EXPECT_EQ(platform::ron::from_text<Usages>(*empty)->bits(), 0);
}

TEST(RenderAssetUsagesForm, ReadsANewtypeRecordOrASequenceOfTheBits) {
  using Kind = Node::Kind;
  const Node newtype = Node::of(Kind::Newtype, {Node::string("MAIN_WORLD")});
  NodeReader reader(newtype, true);
  auto read = platform::serial::Form<Usages>::read(reader);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->bits(), 1);
  // The form makes one request, by type name; the reader may answer it with either a newtype or a
  // sequence.
  EXPECT_EQ(reader.asked, (std::vector<std::string>{"read_newtype_struct RenderAssetUsages"}));

  // Only the first element of a sequence counts here: the trailing 9 causes no error. The object
  // notation is stricter and refuses a second element.
  EXPECT_EQ(read_node(Node::of(Kind::Seq, {Node::string("RENDER_WORLD"), Node::number(9)}), true)->bits(), 2);
  // A single character is accepted as a one-letter string, so it fails later, as an unknown name
  // rather than as a wrong type.
  auto from_char = read_node(Node::newtype(Node::character('x')), true);
  ASSERT_FALSE(from_char.has_value());
  EXPECT_EQ(from_char.error().message(), "unrecognized named flag `x`");

  // Not human-readable: the byte, all of its bits.
  EXPECT_EQ(read_node(Node::of(Kind::Newtype, {Node::number(7)}), false)->bits(), 7);
  // In the byte form unnamed bits are neither masked nor refused, so 0xFF comes back whole.
  EXPECT_EQ(read_node(Node::of(Kind::Seq, {Node::number(0xFF)}), false)->bits(), 0xFF);

  // A sequence is an allowed shape, so an empty one is reported by its length and not as a wrong
  // type.
  auto empty = read_node(Node::of(Kind::Seq), true);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind(), ErrorKind::InvalidLength);
  EXPECT_EQ(empty.error().message(),
            "invalid length 0, expected tuple struct RenderAssetUsages with 1 element");
}

TEST(RenderAssetUsagesForm, RefusesEveryOtherShapeAndBadBits) {
  using Kind = Node::Kind;
  for (Kind kind : {Kind::U64, Kind::I64, Kind::F64, Kind::Bool, Kind::Char, Kind::Str, Kind::Bytes,
                    Kind::Unit, Kind::None, Kind::Map}) {
    auto read = read_node(Node::of(kind), true);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidType) << read.error().message();
    // Only the end of the message is compared, because its beginning names the kind that was found
    // and differs on each turn.
    EXPECT_TRUE(read.error().message().ends_with("expected tuple struct RenderAssetUsages"))
        << read.error().message();
  }
  // An optional is not looked through, even when it holds text that would be valid.
  auto some = read_node(Node::of(Kind::Some, {Node::string("MAIN_WORLD")}), true);
  EXPECT_EQ(some.error().kind(), ErrorKind::InvalidType);

  // The bits: a string for people, a byte for machines.
  auto number_for_people = read_node(Node::of(Kind::Newtype, {Node::number(3)}), true);
  ASSERT_FALSE(number_for_people.has_value());
  // The number 3 would be a fine payload for a byte reader; a human-readable one insists on text.
  EXPECT_EQ(number_for_people.error().message(),
            "invalid type: integer `3`, expected a string value of `|` separated flags");
  // Exactly one wrapper is removed, so a newtype inside a newtype is a type error.
  auto nested =
      read_node(Node::of(Kind::Newtype, {Node::of(Kind::Newtype, {Node::string("MAIN_WORLD")})}), true);
  EXPECT_EQ(nested.error().kind(), ErrorKind::InvalidType);
  // Parsing errors pass through as custom errors with their message unchanged.
  auto bad_text = read_node(Node::of(Kind::Newtype, {Node::string("MAIN_WORLD |")}), true);
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().kind(), ErrorKind::Custom);
  EXPECT_EQ(bad_text.error().message(), "encountered empty flag");
  // 256 is one more than a byte can hold. The type is right and the value is not, hence a
  // different error kind.
  auto oversized = read_node(Node::of(Kind::Newtype, {Node::number(256)}), false);
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error().kind(), ErrorKind::InvalidValue);
  auto text_for_machines = read_node(Node::of(Kind::Newtype, {Node::string("MAIN_WORLD")}), false);
  EXPECT_EQ(text_for_machines.error().kind(), ErrorKind::InvalidType);
  auto bad_in_seq = read_node(Node::of(Kind::Seq, {Node::string("nope")}), true);
  EXPECT_EQ(bad_in_seq.error().message(), "unrecognized named flag `nope`");
}

TEST(RenderAssetUsagesForm, HostileObjectNotationText) {
  const std::vector<std::string> bad = {
      "(\"MAIN_WORLD\"",          // truncated
      "(\"MAIN_WORLD",            // truncated inside the string
      "(",                        // truncated
      "",                         // nothing
      "3",                        // a bare number
      "\"MAIN_WORLD\"",           // a bare string
      "(3)",                      // a number inside
      "(\"MAIN_WORLD\", \"x\")",  // two elements
      "((\"MAIN_WORLD\"))",       // nested
      "(\"0x1000\")",             // out of range
      "(\"main_world\")",         // unknown name
      "RenderAssetUsages",        // a name alone
      "[]",                       // an empty sequence
      std::string(100000, '('),   // deep nesting
  };
  for (const std::string& text : bad) {
    auto read = platform::ron::from_text<Usages>(text);
    // Prints only the start of the text, since the last entry is 100000 characters long.
    EXPECT_FALSE(read.has_value()) << text.substr(0, 40);
  }
  // The string is left open here and closed after the loop by a last piece that has no bar behind
  // it. The expected value is 0x02 | 0x40 = 0x42.
  std::string huge = "(\"";
  for (int i = 0; i < 50000; ++i) huge += "RENDER_WORLD|";
  huge += "0x40\")";
  auto read = platform::ron::from_text<Usages>(huge);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->bits(), 0x42);
  // The type name before the parentheses is optional when reading, and square brackets are
  // accepted in place of parentheses.
  EXPECT_EQ(platform::ron::from_text<Usages>("RenderAssetUsages(\"RENDER_WORLD\")")->bits(), 2);
  EXPECT_EQ(platform::ron::from_text<Usages>("[\"RENDER_WORLD\"]")->bits(), 2);
}

// ---- Reflection ----

TEST(RenderAssetUsagesReflect, PathsKindAndTypeInformation) {
  using kelvra_reflect::TypePath;
  // The full path is the module path plus the type name, and the crate name is its first segment.
  // The same full path appears in the mismatch and panic texts below.
  EXPECT_EQ(TypePath<Usages>::type_path(), "kelvra_asset::render_asset::RenderAssetUsages");
  EXPECT_EQ(TypePath<Usages>::short_type_path(), "RenderAssetUsages");
  EXPECT_EQ(TypePath<Usages>::type_ident(), "RenderAssetUsages");
  EXPECT_EQ(TypePath<Usages>::module_path(), "kelvra_asset::render_asset");
  EXPECT_EQ(TypePath<Usages>::crate_name(), "kelvra_asset");
  const kelvra_reflect::TypeInfo& info = kelvra_reflect::type_info<Usages>();
  // Type information is one object per type, so its address can stand for its identity, as the
  // comparison through the reference below does.
  EXPECT_EQ(&info, &kelvra_reflect::type_info<Usages>());
  ASSERT_NE(info.as_opaque(), nullptr);
  EXPECT_TRUE(info.generics().is_empty());
  EXPECT_TRUE(info.is<Usages>());

  const Usages value = Usages::from_bits_retain(5);
  const kelvra_reflect::PartialReflectRef ref = kelvra_reflect::as_partial_reflect(value);
  EXPECT_EQ(ref.reflect_kind(), kelvra_reflect::ReflectKind::Opaque);
  EXPECT_FALSE(ref.is_dynamic());
  EXPECT_EQ(ref.get_represented_type_info(), &info);
  EXPECT_EQ(kelvra_reflect::debug_string(ref), "RenderAssetUsages(MAIN_WORLD | 0x4)");
}

TEST(RenderAssetUsagesReflect, EqualityHashApplyAndConversion) {
  using kelvra_reflect::as_partial_reflect;
  const Usages three = Usages();
  const kelvra_reflect::PartialReflectRef ref = as_partial_reflect(three);
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Usages::all())), std::optional<bool>(true));
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(Usages::MAIN_WORLD)), std::optional<bool>(false));
  const kelvra_reflect::u8 byte = 3;
  // The byte has the same numeric value, 3, but another type. Comparing the two answers false
  // rather than giving no answer.
  EXPECT_EQ(ref.reflect_partial_eq(as_partial_reflect(byte)), std::optional<bool>(false));
  ASSERT_TRUE(ref.reflect_hash().has_value());
  EXPECT_EQ(ref.reflect_hash(), as_partial_reflect(Usages::all()).reflect_hash());
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(Usages::MAIN_WORLD).reflect_hash());
  // The type takes part in the reflected hash, so a plain 3 and a flag set of 3 differ, in line
  // with the comparison above.
  EXPECT_NE(ref.reflect_hash(), as_partial_reflect(byte).reflect_hash());

  Usages target = Usages::empty();
  // try_apply reports a type mismatch as an error naming both types and leaves the target as it
  // was, which is checked below by its still being empty.
  auto applied = kelvra_reflect::as_partial_reflect_mut(target).try_apply(as_partial_reflect(byte));
  ASSERT_FALSE(applied.has_value());
  const auto* mismatch = std::get_if<kelvra_reflect::ApplyError::MismatchedTypes>(&applied.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_type, "u8");
  EXPECT_EQ(mismatch->to_type, "kelvra_asset::render_asset::RenderAssetUsages");
  EXPECT_TRUE(target.is_empty());
  // apply panics where try_apply returns an error. The helper gives back the panic's message, or
  // this fixed text when nothing panicked.
  EXPECT_NE(platform::testing::panic_text(
                [&] { kelvra_reflect::as_partial_reflect_mut(target).apply(as_partial_reflect(byte)); }),
            "<no panic>");
  ASSERT_TRUE(kelvra_reflect::as_partial_reflect_mut(target).try_apply(ref).has_value());
  EXPECT_EQ(target, three);

  EXPECT_EQ(kelvra_reflect::FromReflect<Usages>::from_reflect(ref), three);
  EXPECT_EQ(kelvra_reflect::FromReflect<Usages>::from_reflect(as_partial_reflect(byte)), std::nullopt);
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<Usages>(), three);
  // An opaque value has no parts to rebuild dynamically, so its dynamic copy is still the concrete
  // type and can be downcast.
  EXPECT_EQ(*ref.to_dynamic().as_ref().try_as_reflect()->downcast_ref<Usages>(), three);

  Usages slot = Usages::empty();
  kelvra_reflect::ReflectMut mut = kelvra_reflect::as_reflect_mut(slot);
  EXPECT_TRUE(mut.set(kelvra_reflect::reflect_box(Usages::RENDER_WORLD)).has_value());
  EXPECT_EQ(slot, Usages::RENDER_WORLD);
  // A refused set hands the box back inside the error, so the caller keeps the value; its type
  // path shows that it is still the byte.
  auto refused = mut.set(kelvra_reflect::reflect_box(byte));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().as_ref().type_path(), "u8");
}

TEST(RenderAssetUsagesReflect, RegistrationAndSerialisationRecords) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration* registration = registry.get<Usages>();
  ASSERT_NE(registration, nullptr);
  // Looking the type up by its short name must reach the very same registration, not an equal
  // copy.
  EXPECT_EQ(registry.get_with_short_type_path("RenderAssetUsages"), registration);
  // The four records are the two checked next and the serialize and deserialize ones fetched
  // below. Adding another to the type means changing this count.
  EXPECT_EQ(registration->len(), 4u);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  const auto* serialize = registration->data<kelvra_reflect::ReflectSerialize>();
  const auto* deserialize = registration->data<kelvra_reflect::ReflectDeserialize>();
  ASSERT_NE(serialize, nullptr);
  ASSERT_NE(deserialize, nullptr);

  const Usages value = Usages();
  // The view borrows the value instead of copying it, so the value has to outlive the view.
  kelvra_reflect::Serializable view = serialize->make_serializable(kelvra_reflect::as_partial_reflect(value));
  EXPECT_TRUE(view.is_borrowed());
  platform::testing::SerialLogWriter writer;
  ASSERT_TRUE(view.write(writer).has_value());
  EXPECT_EQ(writer.log,
            (std::vector<std::string>{"newtype_struct RenderAssetUsages", "str MAIN_WORLD | RENDER_WORLD"}));
  // A value of another type cannot be borrowed as this one, so it goes through from_reflect; that
  // fails and panics with the target type and the offending value.
  const kelvra_reflect::u8 byte = 3;
  EXPECT_EQ(platform::testing::panic_text(
                [&] { (void)serialize->make_serializable(kelvra_reflect::as_partial_reflect(byte)); }),
            "FromReflect::from_reflect failed when called on type "
            "`kelvra_asset::render_asset::RenderAssetUsages` with this value: 3");

  // 7 is 1 + 2 + 4, read through a reader that is not human-readable, so the unnamed bit 4 must
  // come through the type-erased path as well.
  const Node node = Node::of(Node::Kind::Newtype, {Node::number(7)});
  NodeReader reader(node, false);
  auto read = deserialize->deserialize(reader);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->as_ref().downcast_ref<Usages>()->bits(), 7);
}

}  // namespace kelvra_asset::render_asset_test
