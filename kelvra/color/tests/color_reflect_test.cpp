/*
 * Checks how Color behaves through the reflection layer, where it appears as an enum whose
 * variants each hold one record. The first tests look at type information and field access, then
 * change, build, compare and clone colors through type-erased references. Sources are either real
 * values or dynamic enums made by dynamic_variant, and apply_text turns the outcome of an apply
 * into text that can be compared. The registration tests start from empty registries, so what they
 * find there comes from the calls they make, and then use the registered type data to write and
 * read values.
 */
#include "kelvra_color/reflect/color.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/serial_log_writer.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_color::color_reflect_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypePath;
using kelvra_reflect::VariantShape;

// A dynamic enum of variant `name` whose tuple holds `fields` (none at all when empty).
template <class... Fs>
DynamicEnum dynamic_variant(std::string_view name, Fs... fields) {
  DynamicTuple tuple;
  // The choice is made at compile time for each argument. A DynamicStruct has into_box and goes in
  // as the dynamic value it is; a float or an Srgba has none and is inserted as a plain value.
  auto one = [&](auto field) {
    if constexpr (requires { std::move(field).into_box(); }) {
      tuple.insert_boxed(std::move(field).into_box());  // a dynamic value
    } else {
      tuple.insert(std::move(field));
    }
  };
  (one(std::move(fields)), ...);
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
}

// "ok", or the debug form of the apply error; the color must be `unchanged` after a failure.
std::string apply_text(Color& color, PartialReflectRef source) {
  // The error is returned as text rather than asserted on, so one comparison checks both its kind
  // and its contents.
  auto result = as_partial_reflect_mut(color).try_apply(source);
  return result ? "ok" : kelvra_reflect::debug_string(result.error());
}

TEST(ColorReflect, PathsAndTypeInformation) {
  EXPECT_EQ(TypePath<Color>::type_path(), "kelvra_color::color::Color");
  EXPECT_EQ(TypePath<Color>::short_type_path(), "Color");
  EXPECT_EQ(TypePath<Color>::type_ident(), "Color");
  EXPECT_EQ(TypePath<Color>::crate_name(), "kelvra_color");
  EXPECT_EQ(TypePath<Color>::module_path(), "kelvra_color::color");

  // as_enum gives null for type information of another kind, so the assertion has to come before
  // the first use of `info`.
  const kelvra_reflect::EnumInfo* info = kelvra_reflect::Typed<Color>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->variant_len(), Color::VARIANT_COUNT);
  // Listed in variant order, because the loop compares entry i with the field of variant i.
  const std::vector<std::string_view> field_types{
      "kelvra_color::srgba::Srgba",   "kelvra_color::linear_rgba::LinearRgba",
      "kelvra_color::hsla::Hsla",     "kelvra_color::hsva::Hsva",
      "kelvra_color::hwba::Hwba",     "kelvra_color::laba::Laba",
      "kelvra_color::lcha::Lcha",     "kelvra_color::oklaba::Oklaba",
      "kelvra_color::oklcha::Oklcha", "kelvra_color::xyza::Xyza"};
  for (std::size_t i = 0; i < Color::VARIANT_COUNT; ++i) {
    const auto* variant = info->variant_at(i)->as_tuple();
    ASSERT_NE(variant, nullptr) << i;
    EXPECT_EQ(variant->name(), Color::VARIANT_NAMES[i]);
    ASSERT_EQ(variant->field_len(), 1U);
    EXPECT_EQ(variant->field_at(0)->type_path(), field_types[i]);
    // Checks the lookup in the other direction: the name at position i has to lead back to i.
    EXPECT_EQ(info->index_of(Color::VARIANT_NAMES[i]), std::optional<std::size_t>(i));
  }
  // Compares addresses, not contents: both calls must return the same object, so a pointer to the
  // type information can be kept and compared.
  EXPECT_EQ(&kelvra_reflect::Typed<Color>::type_info(), &kelvra_reflect::Typed<Color>::type_info());
}

TEST(ColorReflect, TheOneFieldIsTheHeldRecord) {
  Color color(Oklcha{0.5F, 0.1F, 200.0F, 1.0F});
  const auto as_enum = kelvra_reflect::as_enum(as_partial_reflect(color));
  ASSERT_TRUE(as_enum.has_value());
  EXPECT_EQ(as_enum->variant_name(), "Oklcha");
  // Counting from Srgba at 0, Oklcha is the ninth variant.
  EXPECT_EQ(as_enum->variant_index(), 8U);
  EXPECT_EQ(as_enum->variant_type(), VariantShape::Tuple);
  EXPECT_EQ(as_enum->field_len(), 1U);
  EXPECT_EQ(as_enum->variant_path(), "kelvra_color::color::Color::Oklcha");
  EXPECT_TRUE(as_enum->is_variant(VariantShape::Tuple));
  EXPECT_FALSE(as_enum->is_variant(VariantShape::Struct));
  EXPECT_FALSE(as_enum->is_variant(VariantShape::Unit));
  // The only position is 0, so asking for 1 gives an empty result rather than a failure.
  EXPECT_FALSE(as_enum->field_at(1).has_value());
  EXPECT_FALSE(as_enum->name_at(0).has_value());
  // Fields of a tuple variant have no names, and the text "0" is not taken as a position.
  EXPECT_FALSE(as_enum->field("0").has_value());
  const auto field = as_enum->field_at(0);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->type_path(), "kelvra_color::oklcha::Oklcha");

  // The iterator has to yield the record once, without a name, and then report its end.
  auto fields = as_enum->iter_fields();
  auto first = fields.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->name.has_value());
  EXPECT_FALSE(fields.next().has_value());

  // A Color holds floats and offers no hash; the empty result says so.
  EXPECT_FALSE(as_partial_reflect(color).reflect_hash().has_value());
  // Also pins the default Color, which is opaque white held as LinearRgba.
  EXPECT_EQ(
      kelvra_reflect::debug_string(as_partial_reflect(Color())),
      "LinearRgba(kelvra_color::linear_rgba::LinearRgba { red: 1.0, green: 1.0, blue: 1.0, alpha: 1.0 })");
}

TEST(ColorReflect, TryApplyPatchesTheSameVariantAndSwitchesToAnother) {
  Color color(Srgba{0.1F, 0.2F, 0.3F, 0.4F});
  EXPECT_EQ(apply_text(color, as_partial_reflect(Color(Srgba{0.5F, 0.6F, 0.7F, 0.8F}))), "ok");
  EXPECT_EQ(color, Color(Srgba{0.5F, 0.6F, 0.7F, 0.8F}));

  // Back from its own dynamic copy, after a switch to another variant.
  DynamicEnum copy = kelvra_reflect::as_enum(as_partial_reflect(color))->to_dynamic_enum();
  // The copy was taken while the color was still Srgba. Switching to Hsla first shows that the
  // copy has its own values: applying it afterwards brings back 0.5, 0.6, 0.7 and 0.8.
  EXPECT_EQ(apply_text(color, as_partial_reflect(Color(Hsla{120.0F, 1.0F, 0.5F, 0.25F}))), "ok");
  EXPECT_EQ(color, Color(Hsla{120.0F, 1.0F, 0.5F, 0.25F}));
  EXPECT_EQ(apply_text(color, copy), "ok");
  EXPECT_EQ(color, Color(Srgba{0.5F, 0.6F, 0.7F, 0.8F}));

  // A same-variant source patches only the fields it holds.
  DynamicStruct green;
  // Only green is present, so red 0.5, blue 0.7 and alpha 0.8 have to survive the apply.
  green.insert("green", 0.0F);
  EXPECT_EQ(apply_text(color, dynamic_variant("Srgba", std::move(green))), "ok");
  EXPECT_EQ(color, Color(Srgba{0.5F, 0.0F, 0.7F, 0.8F}));

  // A switch builds the new record from the defaults: Hsla white with the source's alpha.
  EXPECT_EQ(apply_text(color, dynamic_variant("Hsla", Srgba{0.1F, 0.2F, 0.3F, 0.4F})), "ok");
  // Srgba and Hsla have only the field name alpha in common. The 0.4 is carried over, while 0.1,
  // 0.2 and 0.3 find no field; hue 0, saturation 0 and lightness 1 are the defaults. Fields are
  // matched by name and no color conversion takes place.
  EXPECT_EQ(color, Color(Hsla{0.0F, 0.0F, 1.0F, 0.4F}));
}

// Covers the ways an apply can fail and checks after each one that the color still equals its
// starting value, so a switch must not replace the old record before the new one has been built.
TEST(ColorReflect, FailedAppliesLeaveTheColorAsItWas) {
  const Color start(Srgba{0.1F, 0.2F, 0.3F, 0.4F});
  struct Case {
    std::string_view what;
    DynamicEnum source;
    std::string expected;
  };
  std::vector<Case> cases;
  // The variant exists but its tuple is empty, so the error names the missing position as ".0".
  cases.push_back({"no field", DynamicEnum("Hsla", kelvra_reflect::DynamicVariant(DynamicTuple())),
                   "MissingEnumField { variant_name: \"Hsla\", field_name: \".0\" }"});
  // The payload is a proper record, so the name alone causes the failure.
  cases.push_back({"unknown", dynamic_variant("Rgb", Srgba{}),
                   "UnknownVariant { enum_name: \"kelvra_color::color::Color\", variant_name: \"Rgb\" }"});
  // The literal 2.0 is a double, hence f64 in the text. The color holds Srgba, so a new Hsla would
  // have to be built from that number, which can't be done.
  cases.push_back({"unbuildable", dynamic_variant("Hsla", 2.0),
                   "MismatchedTypes { from_type: \"f64\", to_type: \"kelvra_color::hsla::Hsla\" }"});
  for (Case& c : cases) {
    // Each case starts from a fresh copy, so one case can't hide a change made by another.
    Color color = start;
    EXPECT_EQ(apply_text(color, c.source), c.expected) << c.what;
    EXPECT_EQ(color, start) << c.what;
  }
  // A bare Srgba is refused although Color has a variant for it: its kind is Struct, and an enum
  // accepts only an enum as its source.
  Color color = start;
  EXPECT_EQ(apply_text(color, as_partial_reflect(Srgba{})),
            "MismatchedKinds { from_kind: Struct, to_kind: Enum }");
  EXPECT_EQ(color, start);

  // In the same variant the record's own error passes up.
  Color hsla(Hsla{});
  // The same source as in the "unbuildable" case gives a different error here. The color already
  // holds an Hsla, so the number is applied to that record instead of being used to build a new
  // one.
  EXPECT_EQ(apply_text(hsla, dynamic_variant("Hsla", 2.0)),
            "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  // apply panics where try_apply returns an error. The message is a fixed prefix followed by the
  // same debug text.
  EXPECT_EQ(
      platform::testing::panic_text(
          [&] { as_partial_reflect_mut(hsla).apply(dynamic_variant("Rgb", 1.0F)); }),
      "unexpected failure result: UnknownVariant { enum_name: \"kelvra_color::color::Color\", variant_name: "
      "\"Rgb\" }");
}

TEST(ColorReflect, FromReflectBuildsTheNamedVariant) {
  using kelvra_reflect::FromReflect;
  // The dynamic struct is empty, so all four values come from the default Xyza: zeros with alpha
  // 1.
  EXPECT_EQ(FromReflect<Color>::from_reflect(dynamic_variant("Xyza", DynamicStruct())),
            Color(Xyza{0, 0, 0, 1}));
  EXPECT_EQ(FromReflect<Color>::from_reflect(as_partial_reflect(Color(Laba{0.5F, 0.1F, 0.2F, 1.0F}))),
            Color(Laba{0.5F, 0.1F, 0.2F, 1.0F}));
  // As with apply, a bare record does not turn into a Color; it has to arrive inside an enum with
  // a variant name.
  EXPECT_EQ(FromReflect<Color>::from_reflect(as_partial_reflect(Srgba{})), std::nullopt);
  EXPECT_EQ(FromReflect<Color>::from_reflect(as_partial_reflect(1.0F)), std::nullopt);
  // A known variant name without a payload is not filled in from defaults, unlike the empty struct
  // above, which did supply a field.
  EXPECT_EQ(
      FromReflect<Color>::from_reflect(DynamicEnum("Srgba", kelvra_reflect::DynamicVariant(DynamicTuple()))),
      std::nullopt);
  EXPECT_EQ(FromReflect<Color>::from_reflect(dynamic_variant("Srgba", 1.0)), std::nullopt);
  // A variant name that is none of the ten converts to nothing.
  EXPECT_EQ(FromReflect<Color>::from_reflect(dynamic_variant("Rgb", 1.0F)), std::nullopt);
}

TEST(ColorReflect, EqualityCloneAndSet) {
  const Color color(Hwba{90.0F, 0.1F, 0.2F, 1.0F});
  auto eq = [&](PartialReflectRef other) { return as_partial_reflect(color).reflect_partial_eq(other); };
  EXPECT_EQ(eq(as_partial_reflect(Color(Hwba{90.0F, 0.1F, 0.2F, 1.0F}))), std::optional<bool>(true));
  // The four numbers are the same and only the variant differs, which is enough to make the colors
  // unequal.
  EXPECT_EQ(eq(as_partial_reflect(Color(Hsva{90.0F, 0.1F, 0.2F, 1.0F}))), std::optional<bool>(false));
  // A dynamic copy with the same contents still compares unequal, so this comparison can't be used
  // to check a to_dynamic_enum round trip.
  EXPECT_EQ(eq(kelvra_reflect::as_enum(as_partial_reflect(color))->to_dynamic_enum()),
            std::optional<bool>(false));
  // The answer is a definite false, not an empty result, even though the record equals the one
  // held.
  EXPECT_EQ(eq(as_partial_reflect(Hwba{90.0F, 0.1F, 0.2F, 1.0F})), std::optional<bool>(false));

  auto clone = as_partial_reflect(color).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(kelvra_reflect::take<Color>(std::move(*clone)).value(), color);

  Color target;
  ASSERT_TRUE(kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(color)).has_value());
  EXPECT_EQ(target, color);
  // set needs a box of exactly the target's type. A refused box comes back as the error, so the
  // caller still owns the value and can take it out again, and the target keeps what it had.
  auto refused = kelvra_reflect::as_reflect_mut(target).set(kelvra_reflect::reflect_box(Hwba{}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(kelvra_reflect::take<Hwba>(std::move(refused).error()).value(), Hwba{});
  EXPECT_EQ(target, color);
}

// ---- registration and type data ----

struct Impostor {
  // One plain field is enough: the type matters here only for the path it is registered under.
  int value = 0;
  friend bool operator==(const Impostor&, const Impostor&) = default;
};
// Gives Impostor the short path "Color" under a different module, so that it clashes with the real
// Color in lookups by short path but not by full path.
KELVRA_REFLECT_STRUCT(Impostor, KELVRA_NAMED_PATH("elsewhere::paint", "Color"),
                      kelvra_reflect::Traits::Default, field("value", &Impostor::value))

TEST(ColorRegistration, ColorBringsTheRecordsAndF32WithFiveTypeDataEach) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Only Color is registered by name. The ten records, and the float type of their fields, have to
  // come along as its dependencies.
  registry.register_type<Color>();
  const kelvra_reflect::TypeRegistration* color = registry.get<Color>();
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(registry.get_with_type_path("kelvra_color::color::Color"), color);
  EXPECT_EQ(registry.get_with_short_type_path("Color"), color);
  EXPECT_TRUE(registry.contains<float>());

  // The length check together with five different lookups means that these five kinds of type data
  // are present and no others.
  auto five = [](const kelvra_reflect::TypeRegistration* registration) {
    return registration != nullptr && registration->len() == 5 &&
           registration->data<kelvra_reflect::ReflectFromPtr>() != nullptr &&
           registration->data<kelvra_reflect::ReflectFromReflect>() != nullptr &&
           registration->data<kelvra_reflect::ReflectDefault>() != nullptr &&
           registration->data<kelvra_reflect::ReflectSerialize>() != nullptr &&
           registration->data<kelvra_reflect::ReflectDeserialize>() != nullptr;
  };
  EXPECT_TRUE(five(color));
  const std::vector<const kelvra_reflect::TypeRegistration*> records{
      registry.get<Srgba>(),  registry.get<LinearRgba>(), registry.get<Hsla>(), registry.get<Hsva>(),
      registry.get<Hwba>(),   registry.get<Laba>(),       registry.get<Lcha>(), registry.get<Oklaba>(),
      registry.get<Oklcha>(), registry.get<Xyza>()};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(five(records[i])) << Color::VARIANT_NAMES[i];
  EXPECT_EQ(color->data<kelvra_reflect::ReflectFromPtr>()->value_type_id,
            kelvra_reflect::type_id_of<Color>());

  // A second registration changes nothing; a record registered first keeps its registration.
  const std::size_t count = registry.len();
  registry.register_type<Color>();
  // Comparing the pointer as well as the count shows that the registration was kept and not
  // replaced by an equal one.
  EXPECT_EQ(registry.get<Color>(), color);
  EXPECT_EQ(registry.len(), count);

  kelvra_reflect::TypeRegistry srgba_first = kelvra_reflect::TypeRegistry::empty();
  // The order is reversed here: Srgba is already present when Color brings its records in, and the
  // pointer taken before must still be the registered one.
  srgba_first.register_type<Srgba>();
  const kelvra_reflect::TypeRegistration* srgba = srgba_first.get<Srgba>();
  srgba_first.register_type<Color>();
  EXPECT_EQ(srgba_first.get<Srgba>(), srgba);

  kelvra_reflect::TypeRegistry shared_name = kelvra_reflect::TypeRegistry::empty();
  shared_name.register_type<Impostor>();
  shared_name.register_type<Color>();
  // Once two types share a short path, a lookup by it returns null instead of choosing one by
  // order of registration. The full path still finds Color.
  EXPECT_TRUE(shared_name.is_ambiguous("Color"));
  EXPECT_EQ(shared_name.get_with_short_type_path("Color"), nullptr);
  EXPECT_EQ(shared_name.get_with_type_path("kelvra_color::color::Color"), shared_name.get<Color>());
}

TEST(ColorRegistration, EveryColorTypeIsRegisteredAtStartUp) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // No type is named in this call, so each color type has to have made itself known to the
  // registry beforehand. The types are checked one by one because finding Color would not show
  // that each record was registered in its own right.
  registry.register_derived_types();
  EXPECT_TRUE(registry.contains<Color>());
  EXPECT_TRUE(registry.contains<Srgba>());
  EXPECT_TRUE(registry.contains<LinearRgba>());
  EXPECT_TRUE(registry.contains<Hsla>());
  EXPECT_TRUE(registry.contains<Hsva>());
  EXPECT_TRUE(registry.contains<Hwba>());
  EXPECT_TRUE(registry.contains<Laba>());
  EXPECT_TRUE(registry.contains<Lcha>());
  EXPECT_TRUE(registry.contains<Oklaba>());
  EXPECT_TRUE(registry.contains<Oklcha>());
  EXPECT_TRUE(registry.contains<Xyza>());
}

TEST(ColorRegistration, SerializeBorrowsItsOwnTypeAndBuildsFromOthers) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Color>();
  const auto* color_data = registry.get<Color>()->data<kelvra_reflect::ReflectSerialize>();
  const auto* srgba_data = registry.get<Srgba>()->data<kelvra_reflect::ReflectSerialize>();

  const Color color(Hsla{10.0F, 0.5F, 0.5F, 1.0F});
  // A value that already is a Color is used in place, without a copy, so it has to outlive the
  // returned object.
  EXPECT_TRUE(color_data->make_serializable(as_partial_reflect(color)).is_borrowed());
  // A bare Srgba can't be built into a Color, and here that is a panic instead of an empty result.
  // The message ends with the debug form of the refused value, in this case the default white.
  EXPECT_EQ(
      platform::testing::panic_text(
          [&] { (void)color_data->make_serializable(as_partial_reflect(Srgba{})); }),
      "FromReflect::from_reflect failed when called on type `kelvra_color::color::Color` with this value: "
      "kelvra_color::srgba::Srgba { red: 1.0, green: 1.0, blue: 1.0, alpha: 1.0 }");

  const Srgba srgba{0.1F, 0.2F, 0.3F, 0.4F};
  EXPECT_TRUE(srgba_data->make_serializable(as_partial_reflect(srgba)).is_borrowed());
  // An Hsla is not an Srgba, so a new Srgba is built and owned by the result. Only alpha matches
  // by name and gives 0.25; red, green and blue stay at their default of 1.0.
  auto owned = srgba_data->make_serializable(as_partial_reflect(Hsla{10.0F, 0.5F, 0.5F, 0.25F}));
  ASSERT_TRUE(owned.is_owned());
  platform::testing::SerialLogWriter writer;
  ASSERT_TRUE(owned.write(writer).has_value());
  // The log pins the whole sequence of calls: the struct with its field count, each name before
  // its value in declaration order, then the end.
  EXPECT_EQ(writer.log,
            (std::vector<std::string>{"struct Srgba 4", "field red", "f32 1.0", "field green", "f32 1.0",
                                      "field blue", "f32 1.0", "field alpha", "f32 0.25", "end"}));
  // The other direction fails too: an enum can't be built into a record, even though this one
  // holds a color. Only the target type's path is looked for, so the rest of the message is free
  // to change.
  EXPECT_NE(platform::testing::panic_text([&] {
              (void)srgba_data->make_serializable(as_partial_reflect(color));
            }).find("`kelvra_color::srgba::Srgba`"),
            std::string::npos);
}

TEST(ColorRegistration, DeserializeReadsAnOwnedValue) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<Color>();
  // The pointer argument only carries the type to read. It is null and never dereferenced.
  auto read = [&](auto* type, std::string_view text) {
    using T = std::remove_pointer_t<decltype(type)>;
    // registry.get<T>() depends on T, so the `template` keyword is needed for `data<` to be parsed
    // as a template call.
    const auto* data = registry.get<T>()->template data<kelvra_reflect::ReflectDeserialize>();
    platform::ron::TextReader reader(text);
    return data->deserialize(reader);
  };
  auto xyza = read(static_cast<Xyza*>(nullptr), "(x: 0.25, y: 0.5, z: 0.75, alpha: 1.0)");
  ASSERT_TRUE(xyza.has_value()) << xyza.error().to_string();
  EXPECT_EQ(kelvra_reflect::take<Xyza>(std::move(*xyza)).value(), (Xyza{0.25F, 0.5F, 0.75F, 1.0F}));
  // Both z and alpha are absent. Reading does not fall back on the default alpha of 1, unlike
  // building from a dynamic value, so the result is an error.
  auto broken = read(static_cast<Xyza*>(nullptr), "(x: 0.25, y: 0.5)");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), platform::serial::ErrorKind::MissingField);

  // The outer parentheses belong to the variant and the inner ones to its record. The name Hsla
  // selects the field names under which the four numbers are then read.
  auto color =
      read(static_cast<Color*>(nullptr), "Hsla((hue: 30.0, saturation: 1.0, lightness: 0.5, alpha: 1.0))");
  ASSERT_TRUE(color.has_value()) << color.error().to_string();
  EXPECT_EQ(kelvra_reflect::take<Color>(std::move(*color)).value(), Color(Hsla{30.0F, 1.0F, 0.5F, 1.0F}));
}

}  // namespace kelvra_color::color_reflect_test
