/*
 * Puts the eight-way and four-way compass enums through the reflection layer and their serialised
 * forms. The first four tests work on type-erased views: they read variant info, compare, hash,
 * clone and set values, then apply or convert enums that may be dynamic or of the other compass
 * type. The registration test looks up type data in a registry and uses it to write to a log and
 * to read from text. The last two drive the forms directly, first from hand-built nodes, which can
 * hold an index or bytes as the variant identifier, then from text. Each test builds its own
 * values and registries, so their order does not matter.
 */
#include "kelvra_math/reflect/compass.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/serial/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_log_writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <string>
#include <vector>

namespace kelvra_math::compass_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::TypePath;
using platform::serial::ErrorKind;
using platform::testing::panic_text;
using Node = platform::testing::SerialNode;
using NodeReader = platform::testing::SerialNodeReader;

// Only a variant name is passed, with no type, index or payload, so code that accepts the result
// has nothing but the name to match on.
DynamicEnum named(std::string_view variant) {
  DynamicEnum out;
  out.set_variant(variant);
  return out;
}

// The casts from a loop counter below rely on the enumerators being numbered from 0 in the same
// order as COMPASS_OCTANT_NAMES.
TEST(CompassReflect, PathsVariantsAndEnumAccess) {
  EXPECT_EQ(TypePath<CompassOctant>::type_path(), "kelvra_math::compass::CompassOctant");
  EXPECT_EQ(TypePath<CompassQuadrant>::type_path(), "kelvra_math::compass::CompassQuadrant");
  EXPECT_EQ(TypePath<CompassQuadrant>::short_type_path(), "CompassQuadrant");
  EXPECT_EQ(TypePath<CompassOctant>::module_path(), "kelvra_math::compass");
  EXPECT_EQ(TypePath<CompassOctant>::crate_name(), "kelvra_math");
  // Checked while compiling, so a wider underlying type breaks the build before any test runs.
  static_assert(sizeof(CompassOctant) == 1 && sizeof(CompassQuadrant) == 1);

  // as_enum gives a pointer that is null for a type of another kind, hence the fatal ASSERT_NE
  // checks before the pointers are used.
  const kelvra_reflect::EnumInfo* octants = kelvra_reflect::type_info<CompassOctant>().as_enum();
  const kelvra_reflect::EnumInfo* quadrants = kelvra_reflect::type_info<CompassQuadrant>().as_enum();
  ASSERT_NE(octants, nullptr);
  ASSERT_NE(quadrants, nullptr);
  // Fatal as well, because the loop below dereferences variant_at(i) for eight indices and the
  // quadrant check does so for index 1.
  ASSERT_EQ(octants->variant_len(), 8u);
  ASSERT_EQ(quadrants->variant_len(), 4u);
  // Ties three sources to one index: the name table, the static type info and the view of a live
  // value. For i = 5 all of them must say SouthWest.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(octants->variant_at(i)->name(), COMPASS_OCTANT_NAMES[i]);
    const auto value = static_cast<CompassOctant>(i);
    const auto view = kelvra_reflect::as_enum(as_partial_reflect(value));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->variant_index(), i);
    EXPECT_EQ(view->variant_name(), COMPASS_OCTANT_NAMES[i]);
    EXPECT_EQ(view->variant_type(), kelvra_reflect::VariantShape::Unit);
    EXPECT_EQ(view->field_len(), 0u);
    // Asking a unit variant for a field gives an empty result, even at index 0.
    EXPECT_FALSE(view->field_at(0).has_value());
    // The debug form is the bare variant name, without the type in front.
    EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(value)), COMPASS_OCTANT_NAMES[i]);
  }
  EXPECT_EQ(quadrants->variant_at(1)->name(), "East");
  // East sits at index 1 here and at index 2 among the octants. The apply test uses this
  // difference to tell matching by name from matching by index.
  EXPECT_EQ(kelvra_reflect::as_enum(as_partial_reflect(CompassQuadrant::East))->variant_index(), 1u);
  EXPECT_EQ(kelvra_reflect::as_enum(as_partial_reflect(CompassOctant::East))->variant_index(), 2u);

  // The dynamic copy names the type, the variant and its index.
  const auto dynamic = as_partial_reflect(CompassOctant::SouthWest).to_dynamic();
  // The dynamic value is viewed through the same enum interface as the original, so the copy can
  // be checked without knowing its concrete type.
  auto copy = kelvra_reflect::as_enum(*dynamic);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->variant_name(), "SouthWest");
  EXPECT_EQ(copy->variant_index(), 5u);
  // The represented type is a pointer and is dereferenced on the next line, so a null one has to
  // end the test here.
  ASSERT_NE(dynamic.as_ref().get_represented_type_info(), nullptr);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info()->type_path(), "kelvra_math::compass::CompassOctant");
}

TEST(CompassReflect, EqualityHashAndClone) {
  // The comparison answers with an optional, where an empty one means no answer. Checking against
  // std::optional<bool>(false) therefore demands a definite no and fails on an empty result.
  auto eq = [](const auto& a, kelvra_reflect::PartialReflectRef b) {
    return as_partial_reflect(a).reflect_partial_eq(b);
  };
  EXPECT_EQ(eq(CompassOctant::North, as_partial_reflect(CompassOctant::North)), std::optional<bool>(true));
  EXPECT_EQ(eq(CompassOctant::North, as_partial_reflect(CompassOctant::East)), std::optional<bool>(false));
  // The variant names match but the types do not, and that alone makes the values unequal.
  EXPECT_EQ(eq(CompassOctant::North, as_partial_reflect(CompassQuadrant::North)), std::optional<bool>(false));
  // Equality is stricter than applying: a dynamic enum that names the right variant can be applied
  // to an octant, yet it does not compare equal to one.
  EXPECT_EQ(eq(CompassOctant::North, named("North")), std::optional<bool>(false));

  // Taking the value by copy with auto lets the one lambda hash both enum types.
  const auto hash = [](auto v) { return as_partial_reflect(v).reflect_hash(); };
  ASSERT_TRUE(hash(CompassOctant::West).has_value());
  EXPECT_EQ(hash(CompassOctant::West), hash(CompassOctant::West));
  EXPECT_NE(hash(CompassOctant::West), hash(CompassOctant::East));
  // Both values are called North, so a hash built from the variant name alone would fail here.
  EXPECT_NE(hash(CompassOctant::North), hash(CompassQuadrant::North));

  // The downcast succeeds only if the clone is a real CompassQuadrant, which sets it apart from
  // the dynamic copy that to_dynamic makes.
  auto clone = as_partial_reflect(CompassQuadrant::South).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<CompassQuadrant>(), CompassQuadrant::South);

  // set replaces the whole value and needs a box of exactly the same type, unlike try_apply, which
  // accepts another enum whose variant name fits.
  CompassOctant slot = CompassOctant::North;
  EXPECT_TRUE(
      kelvra_reflect::as_reflect_mut(slot).set(kelvra_reflect::reflect_box(CompassOctant::East)).has_value());
  EXPECT_EQ(slot, CompassOctant::East);
  // West exists in both types, but the boxed type is wrong, so the call fails and the slot still
  // holds East from the step before.
  EXPECT_FALSE(kelvra_reflect::as_reflect_mut(slot)
                   .set(kelvra_reflect::reflect_box(CompassQuadrant::West))
                   .has_value());
  EXPECT_EQ(slot, CompassOctant::East);
}

// Applying looks up the source's variant name in the target type. A failed lookup is reported as
// an error and leaves the target as it was.
TEST(CompassReflect, TryApplyByVariantName) {
  // Starts from each of the eight octants, including West itself, to show that the outcome does
  // not depend on the value being overwritten.
  for (std::size_t i = 0; i < 8; ++i) {
    auto octant = static_cast<CompassOctant>(i);
    ASSERT_TRUE(as_partial_reflect_mut(octant).try_apply(named("West")).has_value());
    EXPECT_EQ(octant, CompassOctant::West);
  }
  CompassOctant octant = CompassOctant::NorthEast;
  // The error must carry both the full path of the target type and the name that was not found. It
  // is checked first through its message, then field by field.
  auto unknown = as_partial_reflect_mut(octant).try_apply(named("Up"));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(
      unknown.error().message(),
      kelvra_reflect::ApplyError::unknown_variant("kelvra_math::compass::CompassOctant", "Up").message());
  // get_if returns null when the error holds another alternative, so the assertion has to come
  // before the fields are read.
  const auto* variant = std::get_if<ApplyError::UnknownVariant>(&unknown.error().value);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->enum_name, "kelvra_math::compass::CompassOctant");
  EXPECT_EQ(variant->variant_name, "Up");
  EXPECT_EQ(octant, CompassOctant::NorthEast);
  // A name of the other compass type that this one lacks.
  CompassQuadrant quadrant = CompassQuadrant::North;
  auto other = as_partial_reflect_mut(quadrant).try_apply(as_partial_reflect(CompassOctant::SouthEast));
  ASSERT_FALSE(other.has_value());
  EXPECT_NE(std::get_if<ApplyError::UnknownVariant>(&other.error().value), nullptr);
  // The index of the source is not consulted: East of the octants is index 2, of the quadrants 1.
  ASSERT_TRUE(
      as_partial_reflect_mut(quadrant).try_apply(as_partial_reflect(CompassOctant::East)).has_value());
  // Carrying over index 2 would have produced South, so East shows that the match went by name.
  EXPECT_EQ(quadrant, CompassQuadrant::East);

  // The kind is compared before any name can matter. from_kind is the source's kind and to_kind
  // the target's, so a struct applied to an enum reports Struct, then Enum.
  auto kinds = as_partial_reflect_mut(octant).try_apply(kelvra_reflect::DynamicStruct{});
  ASSERT_FALSE(kinds.has_value());
  const auto* mismatch = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(mismatch->to_kind, kelvra_reflect::ReflectKind::Enum);

  // Naming the current variant with content changes nothing and succeeds.
  DynamicEnum with_fields;
  // One float makes this a tuple variant, while the octant's own NorthEast is a unit variant. Only
  // the name is compared, so the extra content is ignored.
  kelvra_reflect::DynamicTuple content;
  content.insert(1.0F);
  with_fields.set_variant("NorthEast", std::move(content));
  ASSERT_TRUE(as_partial_reflect_mut(octant).try_apply(with_fields).has_value());
  EXPECT_EQ(octant, CompassOctant::NorthEast);

  // apply is the form of try_apply that panics instead of returning the error, and the panic text
  // ends with that error's debug form. The lower-case name also shows that matching is
  // case-sensitive.
  EXPECT_EQ(panic_text([&] { as_partial_reflect_mut(octant).apply(named("north")); }),
            "unexpected failure result: " + kelvra_reflect::debug_string(ApplyError::unknown_variant(
                                                "kelvra_math::compass::CompassOctant", "north")));
}

// Conversion builds a new value from any enum view whose variant name exists in the target, and
// returns an empty optional in the other cases.
TEST(CompassReflect, FromReflectStopsForAnUnknownName) {
  using kelvra_reflect::FromReflect;
  EXPECT_EQ(FromReflect<CompassOctant>::from_reflect(named("SouthWest")),
            std::optional(CompassOctant::SouthWest));
  // The source may be the other compass type, since West is a variant of both.
  EXPECT_EQ(FromReflect<CompassQuadrant>::from_reflect(as_partial_reflect(CompassOctant::West)),
            std::optional(CompassQuadrant::West));
  EXPECT_EQ(FromReflect<CompassOctant>::from_reflect(kelvra_reflect::DynamicStruct{}), std::nullopt);
  // The number 2 is East's index, but reflection does not take a plain number for a variant. The
  // serialised form does accept an index, as the node test further down shows.
  EXPECT_EQ(FromReflect<CompassOctant>::from_reflect(as_partial_reflect(2u)), std::nullopt);
  EXPECT_FALSE(FromReflect<CompassOctant>::from_reflect(named("Up")).has_value());
  // NorthEast is a valid octant, so this fails only because the name is looked up in the target
  // type, not in the one it came from.
  EXPECT_FALSE(FromReflect<CompassQuadrant>::from_reflect(named("NorthEast")).has_value());
}

TEST(CompassReflect, RegistrationsAndWriting) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Neither compass type is named here; both must have been set up to be picked up by automatic
  // registration.
  registry.register_derived_types();
  for (const kelvra_reflect::TypeRegistration* r :
       {registry.get<CompassOctant>(), registry.get<CompassQuadrant>()}) {
    using namespace kelvra_reflect;
    ASSERT_NE(r, nullptr);
    // With exactly four entries and four distinct types checked below, nothing else can be
    // attached. Adding type data to either enum means changing this count.
    EXPECT_EQ(r->len(), 4u);
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
    EXPECT_TRUE(r->contains<ReflectDeserialize>());
    EXPECT_TRUE(r->contains<ReflectSerialize>());
  }
  kelvra_reflect::TypeRegistry alone = kelvra_reflect::TypeRegistry::empty();
  // Unit variants have no field types to bring along, so registering the enum adds a single entry.
  alone.register_type<CompassOctant>();
  EXPECT_EQ(alone.len(), 1u);

  // The type data serialises through a type-erased reference, so nothing after the lookup depends
  // on the static type. The registry has to stay alive while the pointer is used.
  const auto* serialize = registry.get<CompassOctant>()->data<kelvra_reflect::ReflectSerialize>();
  platform::testing::SerialLogWriter writer;
  ASSERT_TRUE(
      serialize->make_serializable(as_partial_reflect(CompassOctant::SouthWest)).write(writer).has_value());
  // Writes through the typed form into the same log, to show that the direct path and the
  // type-erased one give entries of the same shape.
  ASSERT_TRUE(platform::serial::Form<CompassQuadrant>::write(CompassQuadrant::South, writer).has_value());
  // A dynamic enum naming a variant is converted first; one naming none stops the program.
  kelvra_reflect::Serializable owned = serialize->make_serializable(named("NorthWest"));
  // The source is not a CompassOctant, so the serializable has to hold the converted value itself
  // instead of referring to the argument.
  EXPECT_TRUE(owned.is_owned());
  ASSERT_TRUE(owned.write(writer).has_value());
  // An entry gives the type name, the variant index and the variant name, in the order of the
  // three writes. The index is the one in the value's own type: South is 2 among the quadrants,
  // while SouthWest is 5 among the octants.
  EXPECT_EQ(writer.log, (std::vector<std::string>{"unit_variant CompassOctant 5 SouthWest",
                                                  "unit_variant CompassQuadrant 2 South",
                                                  "unit_variant CompassOctant 7 NorthWest"}));
  // A struct cannot be converted to the enum, and make_serializable has no error result, so it
  // panics with the type path and the value's debug form.
  EXPECT_EQ(panic_text([&] { (void)serialize->make_serializable(kelvra_reflect::DynamicStruct{}); }),
            "FromReflect::from_reflect failed when called on type `kelvra_math::compass::CompassOctant` with "
            "this value: " +
                kelvra_reflect::debug_string(kelvra_reflect::DynamicStruct{}));
  // The text form is the bare variant name, without quotes, index or type.
  auto text = platform::ron::to_text(CompassOctant::SouthEast);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "SouthEast");

  const kelvra_reflect::TypeRegistration* by_path =
      registry.get_with_type_path("kelvra_math::compass::CompassQuadrant");
  ASSERT_NE(by_path, nullptr);
  // The target type is chosen at run time through the registration, so the text itself need not
  // name it.
  auto read = kelvra_reflect::read_reflect_text("West", *by_path, registry);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The box is unwrapped step by step to the concrete type, which proves that a real
  // CompassQuadrant was built and not a dynamic enum.
  EXPECT_EQ(*read->as_ref().try_as_reflect()->as_any().downcast<CompassQuadrant>(), CompassQuadrant::West);
  auto unknown = kelvra_reflect::read_reflect_text("NorthEast", *by_path, registry);
  ASSERT_FALSE(unknown.has_value());
  // The registry path must report the same kind of error as the typed form, although NorthEast
  // would be valid for the other enum.
  EXPECT_EQ(unknown.error().kind(), ErrorKind::UnknownVariant);
}

// ---- text form ----

TEST(CompassForm, ReadsVariantsByNameAndIndex) {
  using Kind = Node::Kind;
  // An enum node's first item is the variant identifier, so wrapping it like this lets a test
  // choose how the variant is named: string, number, bytes or something invalid.
  auto octant_of = [](Node identifier) {
    const Node node = Node::of(Kind::Enum, {std::move(identifier)});
    NodeReader reader(node);
    return platform::serial::Form<CompassOctant>::read(reader);
  };
  auto quadrant_of = [](Node identifier) {
    const Node node = Node::of(Kind::Enum, {std::move(identifier)});
    NodeReader reader(node);
    return platform::serial::Form<CompassQuadrant>::read(reader);
  };
  struct Case {
    Node identifier;
    CompassOctant expected;
  };
  // A variant may be given by name, by index or by the bytes of its name. East comes up both as a
  // string and as 2, and 7 is the last valid octant index.
  for (const Case& c :
       {Case{Node::string("East"), CompassOctant::East}, Case{Node::number(2), CompassOctant::East},
        Case{Node::number(7), CompassOctant::NorthWest},
        Case{Node::bytes("SouthWest"), CompassOctant::SouthWest}}) {
    auto read = octant_of(c.identifier);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, c.expected);
  }
  auto west = quadrant_of(Node::number(3));
  ASSERT_TRUE(west.has_value());
  EXPECT_EQ(*west, CompassQuadrant::West);

  // Pairs an identifier with the kind of error it must cause and a piece of text that the message
  // must contain.
  struct Failure {
    Node identifier;
    ErrorKind kind;
    std::string_view text;
  };
  // Index 8 is the first one past the end, and the largest 64-bit value must fail the same range
  // check without being narrowed first. Names are case-sensitive, and a byte that is not valid
  // UTF-8 appears in the message as U+FFFD, the bytes EF BF BD. Values that are neither an
  // unsigned number, text, a character nor bytes are refused by type, before any lookup.
  for (const Failure& c : {
           Failure{Node::number(8), ErrorKind::InvalidValue, "expected variant index 0 <= i < 8"},
           Failure{Node::number(~0ull), ErrorKind::InvalidValue, "expected variant index 0 <= i < 8"},
           Failure{Node::string("east"), ErrorKind::UnknownVariant, "east"},
           Failure{Node::string("NORTH"), ErrorKind::UnknownVariant, "NORTH"},
           Failure{Node::string(""), ErrorKind::UnknownVariant, ""},
           Failure{Node::character('N'), ErrorKind::UnknownVariant, "`N`"},
           Failure{Node::bytes("Ea\xffst"), ErrorKind::UnknownVariant, "Ea\xEF\xBF\xBDst"},
           Failure{Node::of(Kind::I64), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::F64), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Bool), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Unit), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::None), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Seq), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Map), ErrorKind::InvalidType, "expected variant identifier"},
       }) {
    auto read = octant_of(c.identifier);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind) << read.error().to_string();
    EXPECT_NE(read.error().to_string().find(c.text), std::string::npos) << read.error().to_string();
  }
  // The message lists the names this type accepts, so a caller who used an octant name can see
  // what would have worked.
  auto listed = quadrant_of(Node::string("NorthEast"));
  ASSERT_FALSE(listed.has_value());
  EXPECT_NE(listed.error().to_string().find("`North`, `East`, `South`, `West`"), std::string::npos)
      << listed.error().to_string();
  // Index 4 is in range for the octants but not here, so the bound must come from the type being
  // read.
  auto four = quadrant_of(Node::number(4));
  ASSERT_FALSE(four.has_value());
  EXPECT_NE(four.error().to_string().find("expected variant index 0 <= i < 4"), std::string::npos);

  // Content after a unit variant is refused; input that is no enum is the invalid-type error.
  const Node with_content = Node::of(Kind::Enum, {Node::string("East"), Node::number(1)});
  // The second item of the node is the content that follows the name East.
  NodeReader content_reader(with_content);
  EXPECT_FALSE(platform::serial::Form<CompassOctant>::read(content_reader).has_value());
  // These nodes lack the enum wrapper, so the read must fail before any identifier is looked at,
  // with an error that names the expected enum.
  for (Kind kind : {Kind::U64, Kind::Str, Kind::Unit, Kind::Seq, Kind::Map, Kind::None}) {
    const Node node = Node::of(kind);
    NodeReader reader(node);
    auto read = platform::serial::Form<CompassQuadrant>::read(reader);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().to_string().find("expected enum CompassQuadrant"), std::string::npos)
        << read.error().to_string();
  }
}

// Text accepts less than the node reader does: the index 2 reads as East from a node but is
// refused here.
TEST(CompassForm, ObjectNotationText) {
  auto east = platform::ron::from_text<CompassOctant>("East");
  ASSERT_TRUE(east.has_value()) << east.error().to_string();
  EXPECT_EQ(*east, CompassOctant::East);
  // The refused texts cover wrong case, content after a unit variant, unclosed input, plain
  // numbers, other containers, trailing tokens, a name with one letter too many and a control
  // character inside a quoted name.
  for (std::string_view text : {"", "east", "North(1)", "North(", "\"", "2", "-2", "1.5", "[East]",
                                "East East", "(a: 1)", "Some(East)", "NorthEastt", "\"North\x01\""}) {
    EXPECT_FALSE(platform::ron::from_text<CompassOctant>(text).has_value()) << text;
  }
  // A hundred thousand open brackets must come back as an ordinary error; a reader that recursed
  // once per bracket without a limit could run out of stack.
  std::string deep(100000, '[');
  EXPECT_FALSE(platform::ron::from_text<CompassQuadrant>(deep).has_value());
}

}  // namespace kelvra_math::compass_test
