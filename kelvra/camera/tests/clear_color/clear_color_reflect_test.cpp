/*
 * Checks how ClearColor and ClearColorConfig behave through reflection and in serialized form. The
 * reflection tests hand dynamic values to from_reflect, which builds a new value or gives nothing,
 * and to try_apply, which changes an existing value or returns a typed ApplyError. The form tests
 * send RON text through the reader and writer, then feed SerialNode trees straight to the Form
 * reader to reach identifier kinds such as indices and bytes. The tests share only the constant
 * RED and the tuple_enum helper.
 */
#include "kelvra_camera/clear_color/reflect.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace clear_color_reflect_test {

using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_color::Color;
using kelvra_color::LinearRgba;
using kelvra_color::Srgba;
using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::FromReflect;
using kelvra_reflect::checks::error_as;
using platform::serial::ErrorKind;
using Node = platform::testing::SerialNode;

// Builds a dynamic enum whose payload is a tuple of one field, or of none for nullopt. The empty
// tuple serves as Custom without its colour, and also for names such as None, which convert by
// name even though the payload is a tuple and not a unit.
DynamicEnum tuple_enum(std::string_view name, std::optional<kelvra_reflect::PartialReflectBox> field) {
  DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
}

const Color RED = Srgba{1.0F, 0.0F, 0.0F, 1.0F};

TEST(ClearColorReflect, ClearColorFromReflectAndDebug) {
  // An empty tuple struct has no field 0, and the conversion still succeeds with the default
  // colour in its place.
  EXPECT_EQ(FromReflect<ClearColor>::from_reflect(kelvra_reflect::DynamicTupleStruct().as_partial()),
            ClearColor{});
  kelvra_reflect::DynamicTupleStruct red;
  red.insert(RED);
  EXPECT_EQ(FromReflect<ClearColor>::from_reflect(red.as_partial()), ClearColor{RED});
  // The struct is empty too, yet it is refused: the kind of the source decides, not the absence of
  // a field.
  EXPECT_FALSE(
      FromReflect<ClearColor>::from_reflect(kelvra_reflect::DynamicStruct().as_partial()).has_value());
  EXPECT_EQ(as_partial_reflect(ClearColor{}).reflect_partial_eq(as_partial_reflect(ClearColor{})),
            std::optional(true));
  EXPECT_EQ(as_partial_reflect(ClearColor{}).reflect_partial_eq(as_partial_reflect(ClearColor{RED})),
            std::optional(false));
  EXPECT_FALSE(as_partial_reflect(ClearColor{}).reflect_hash().has_value());
  // Field 0 is applied; further fields are ignored.
  ClearColor applied;
  kelvra_reflect::DynamicTupleStruct longer;
  longer.insert(RED);
  longer.insert(3U);
  ASSERT_TRUE(as_partial_reflect_mut(applied).try_apply(longer.as_partial()));
  EXPECT_EQ(applied, ClearColor{RED});
  // The source is a bare Color and not a tuple struct around one, so nothing is unwrapped or
  // guessed. to_kind names the kind that the target needs.
  EXPECT_EQ(error_as<ApplyError::MismatchedKinds>(
                as_partial_reflect_mut(applied).try_apply(as_partial_reflect(RED)))
                .to_kind,
            kelvra_reflect::ReflectKind::TupleStruct);
  // The inner text is taken from the colour's own debug output, so this pins the wrapper only and
  // holds if colours come to print differently.
  EXPECT_EQ(kelvra_reflect::checks::debug_of(as_partial_reflect(ClearColor{RED})),
            "ClearColor(" + kelvra_reflect::checks::debug_of(as_partial_reflect(RED)) + ")");
}

TEST(ClearColorReflect, ConfigApplyAndConvert) {
  ClearColorConfig config = ClearColorConfig::Custom{RED};
  // Switching to Custom without its colour, or with something that is no colour, keeps the value.
  ClearColorConfig none = ClearColorConfig::None{};
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(none).try_apply(tuple_enum("Custom", std::nullopt).as_partial()));
  // A tuple field has no name, so the error gives its position behind a dot: the first field is
  // ".0".
  EXPECT_EQ(missing.variant_name, "Custom");
  EXPECT_EQ(missing.field_name, ".0");
  const auto mismatch = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(none).try_apply(
      tuple_enum("Custom", kelvra_reflect::partial_reflect_box(1.0F)).as_partial()));
  EXPECT_EQ(mismatch.to_type, "kelvra_color::color::Color");
  EXPECT_EQ(none, ClearColorConfig(ClearColorConfig::None{}));
  // Variant names are matched with their case, so "default" is not Default and is reported as
  // unknown.
  const auto unknown = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(none).try_apply(tuple_enum("default", std::nullopt).as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_camera::clear_color::ClearColorConfig");
  // None onto Custom switches; Custom onto Custom patches the colour in place.
  ASSERT_TRUE(as_partial_reflect_mut(config).try_apply(
      as_partial_reflect(ClearColorConfig(ClearColorConfig::None{}))));
  EXPECT_EQ(config, ClearColorConfig(ClearColorConfig::None{}));
  ASSERT_TRUE(as_partial_reflect_mut(none).try_apply(
      tuple_enum("Custom", kelvra_reflect::partial_reflect_box(RED)).as_partial()));
  EXPECT_EQ(none, ClearColorConfig(ClearColorConfig::Custom{RED}));

  // There is no existing value to keep here, so Custom without a colour converts to nothing. This
  // differs from ClearColor above, where a missing field 0 falls back to the default.
  EXPECT_EQ(FromReflect<ClearColorConfig>::from_reflect(tuple_enum("Custom", std::nullopt).as_partial()),
            std::nullopt);
  EXPECT_EQ(FromReflect<ClearColorConfig>::from_reflect(tuple_enum("None", std::nullopt).as_partial()),
            ClearColorConfig(ClearColorConfig::None{}));
  EXPECT_FALSE(
      FromReflect<ClearColorConfig>::from_reflect(tuple_enum("Off", std::nullopt).as_partial()).has_value());

  // Unit variants hash; a colour has no hash, so Custom has none.
  EXPECT_EQ(as_partial_reflect(ClearColorConfig{}).reflect_hash(),
            as_partial_reflect(ClearColorConfig{}).reflect_hash());
  EXPECT_TRUE(as_partial_reflect(ClearColorConfig{}).reflect_hash().has_value());
  EXPECT_FALSE(
      as_partial_reflect(ClearColorConfig(ClearColorConfig::Custom{RED})).reflect_hash().has_value());
}

TEST(ClearColorReflect, Registrations) {
  // The registry starts without these types, and Color is not registered by hand. Finding its path
  // further down shows that registering a type brings the types of its fields along.
  kelvra_reflect::TypeRegistry registry;
  registry.register_type<ClearColorConfig>();
  registry.register_type<ClearColor>();
  const auto* config = registry.get_with_type_path("kelvra_camera::clear_color::ClearColorConfig");
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(config->contains<kelvra_reflect::ReflectSerialize>());
  EXPECT_TRUE(config->contains<kelvra_reflect::ReflectDeserialize>());
  EXPECT_TRUE(config->contains<kelvra_reflect::ReflectDefault>());
  const auto* clear = registry.get_with_type_path("kelvra_camera::clear_color::ClearColor");
  ASSERT_NE(clear, nullptr);
  // The two types carry different records: ClearColor can be handled as a resource but has no
  // serialize record, while the config has records for both directions of text.
  EXPECT_TRUE(clear->contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_FALSE(clear->contains<kelvra_reflect::ReflectSerialize>());
  EXPECT_NE(registry.get_with_type_path("kelvra_color::color::Color"), nullptr);
  const auto* serialize = config->data<kelvra_reflect::ReflectSerialize>();
  ASSERT_NE(serialize, nullptr);
  // make_serializable first converts a dynamic value to the concrete type. Custom without its
  // colour cannot be converted, so the call panics, and the message ends with a debug print of the
  // rejected value.
  EXPECT_EQ(platform::testing::panic_text(
                [&] { (void)serialize->make_serializable(tuple_enum("Custom", std::nullopt)); }),
            "FromReflect::from_reflect failed when called on type "
            "`kelvra_camera::clear_color::ClearColorConfig` with "
            "this value: " +
                kelvra_reflect::debug_string(tuple_enum("Custom", std::nullopt)));
}

// Each text is read, compared, written and read again. The written text is judged by what it reads
// back as, so its layout may change without breaking the test; only the plain "Default" is pinned
// as a string.
TEST(ClearColorConfigForm, ReadsAndWritesText) {
  struct Case {
    std::string_view text;
    ClearColorConfig expected;
  };
  const Color srgb = Srgba{0.5F, 0.25F, 0.0F, 1.0F};
  for (const Case& c : {
           Case{"Default", ClearColorConfig::Default{}},
           Case{"None", ClearColorConfig::None{}},
           Case{"Custom(Srgba((red: 0.5, green: 0.25, blue: 0.0, alpha: 1.0)))",
                ClearColorConfig::Custom{srgb}},
           // Unknown record fields are skipped.
           Case{"Custom(Srgba((red: 0.5, extra: [1], green: 0.25, blue: 0.0, alpha: 1.0)))",
                ClearColorConfig::Custom{srgb}},
           Case{"Custom(LinearRgba((red: 1.0, green: 0.0, blue: 0.0, alpha: 0.5)))",
                ClearColorConfig::Custom{LinearRgba{1.0F, 0.0F, 0.0F, 0.5F}}},
       }) {
    auto read = platform::ron::from_text<ClearColorConfig>(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.expected) << c.text;
    auto written = platform::ron::to_text(*read);
    ASSERT_TRUE(written.has_value());
    auto again = platform::ron::from_text<ClearColorConfig>(*written);
    ASSERT_TRUE(again.has_value()) << *written;
    EXPECT_EQ(*again, c.expected) << *written;
  }
  EXPECT_EQ(platform::ron::to_text(ClearColorConfig{}).value(), "Default");

  // A repeated field is an error here even though an unknown field is skipped above, and all four
  // channels are needed: leaving out alpha does not give an opaque colour. The rest cover wrong
  // case, a name cut short, Custom without a payload, an unknown colour type, a payload on None,
  // unclosed brackets and empty text.
  for (const std::string_view bad :
       {"default", "D", "Custom", "Custom(Srgba((red: 0.5, green: 0.25, blue: 0.0)))",
        "Custom(Srgba((red: 0.5, red: 0.5, green: 0.25, blue: 0.0, alpha: 1.0)))", "Custom(Rgb((red: 0.5)))",
        "None(1)", "Default(", "", "[Default]", "Custom(((((((("}) {
    EXPECT_FALSE(platform::ron::from_text<ClearColorConfig>(bad).has_value()) << bad;
  }
}

TEST(ClearColorConfigForm, IdentifiersAndKinds) {
  using Kind = Node::Kind;
  // Wraps the identifier in an Enum node without a payload, so success is possible only for
  // variants that need none. node is a named local and outlives the reader built on it.
  auto read_identifier = [](Node identifier) {
    const Node node = Node::of(Kind::Enum, {std::move(identifier)});
    platform::testing::SerialNodeReader reader(node);
    return platform::serial::Form<ClearColorConfig>::read(reader);
  };
  // Index 2 is None, the last name in the order that the error text below lists them: Default,
  // Custom, None.
  auto by_index = read_identifier(Node::number(2));
  ASSERT_TRUE(by_index.has_value()) << by_index.error().to_string();
  EXPECT_EQ(*by_index, ClearColorConfig(ClearColorConfig::None{}));
  auto by_bytes = read_identifier(Node::bytes("Default"));
  ASSERT_TRUE(by_bytes.has_value());
  EXPECT_EQ(*by_bytes, ClearColorConfig{});
  struct Failure {
    Node identifier;
    ErrorKind kind;
    std::string_view text;
  };
  // 3 is the first index out of range and ~0ULL the largest 64-bit one, so a wrapped or narrowed
  // index would show. A character counts as a one-letter name and fails as an unknown variant,
  // while kinds that can be neither a name nor an index fail as an invalid type.
  for (const Failure& c : {
           Failure{Node::number(3), ErrorKind::InvalidValue, "expected variant index 0 <= i < 3"},
           Failure{Node::number(~0ULL), ErrorKind::InvalidValue, "expected variant index 0 <= i < 3"},
           Failure{Node::string("none"), ErrorKind::UnknownVariant, "`Default`, `Custom`, `None`"},
           Failure{Node::character('N'), ErrorKind::UnknownVariant, "`N`"},
           Failure{Node::of(Kind::I64), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::F64), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Bool), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::of(Kind::Seq), ErrorKind::InvalidType, "expected variant identifier"},
       }) {
    auto read = read_identifier(c.identifier);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind) << read.error().to_string();
    EXPECT_NE(read.error().to_string().find(c.text), std::string::npos) << read.error().to_string();
  }
  // Here the outer node itself is not an enum, so reading fails before any identifier is looked
  // at. Kind::Str is among them: at this level a bare string is not taken as a variant name.
  for (Kind kind : {Kind::U64, Kind::Str, Kind::Unit, Kind::Seq, Kind::Map, Kind::None}) {
    const Node node = Node::of(kind);
    platform::testing::SerialNodeReader reader(node);
    auto read = platform::serial::Form<ClearColorConfig>::read(reader);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().to_string().find("expected enum ClearColorConfig"), std::string::npos)
        << read.error().to_string();
  }
}

}  // namespace clear_color_reflect_test
