/*
 * Pins the exact wording that kinds and errors print, by running tables of cases through the text
 * functions. A kind goes through a KindText wrapper, while an error is passed directly. The debug
 * form spells out the case and its fields, and the display form is the sentence or lower-case name
 * meant for reading. Width, fill, alignment and precision are tried on the display form of a kind,
 * with one check that the debug form ignores width.
 */
#include <kelvra_reflect/errors.hpp>
#include <kelvra_reflect/kinds/kind.hpp>

#include <gtest/gtest.h>

namespace errors_test {

using namespace kelvra_reflect;

TEST(ReflectKind, DebugAndDisplayForms) {
  const struct {
    ReflectKind kind;
    std::string_view debug;
    std::string_view display;
  } cases[] = {
      {ReflectKind::Struct, "Struct", "struct"}, {ReflectKind::TupleStruct, "TupleStruct", "tuple struct"},
      {ReflectKind::Tuple, "Tuple", "tuple"},    {ReflectKind::List, "List", "list"},
      {ReflectKind::Array, "Array", "array"},    {ReflectKind::Map, "Map", "map"},
      {ReflectKind::Set, "Set", "set"},          {ReflectKind::Enum, "Enum", "enum"},
      {ReflectKind::Opaque, "Opaque", "opaque"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_string(KindText{c.kind}), c.debug);
    EXPECT_EQ(display_string(KindText{c.kind}), c.display);
  }
}

TEST(ReflectKind, DisplayHonoursWidthFillAlignmentAndPrecision) {
  // Precision cuts the text first and width pads what is left. In the last row "opaque" is cut to
  // "op" and three fills bring it to width 5; the fill counts as one character although it takes
  // two bytes in UTF-8. Centring six letters in 10 puts two fills on each side. A width of 3 is
  // below the length and cuts nothing, and without an alignment the text stays left.
  const struct {
    FormatOptions options;
    std::string_view want;
  } cases[] = {
      {FormatOptions().with_width(10).with_align(Align::Right), "    opaque"},
      {FormatOptions().with_width(10), "opaque    "},
      {FormatOptions().with_width(10).with_fill(U'*').with_align(Align::Center), "**opaque**"},
      {FormatOptions().with_width(3), "opaque"},
      {FormatOptions().with_precision(3), "opa"},
      {FormatOptions().with_width(5).with_fill(U'\u00e9').with_align(Align::Right).with_precision(2),
       "\u00e9\u00e9\u00e9op"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_string(KindText{ReflectKind::Opaque}, c.options), c.want);
  // The debug form is never padded.
  std::string out;
  Formatter f(out, false, FormatOptions().with_width(10).with_align(Align::Right));
  // Asserted rather than expected, because the text in out means nothing if the write itself
  // failed.
  ASSERT_TRUE(debug_kind(f, ReflectKind::Opaque));
  EXPECT_EQ(out, "Opaque");
}

TEST(ApplyError, MessagesAndDebugForms) {
  // The factories take the source first and the target second, so different_size(3, 4) must print
  // 3 as from_size and 4 as to_size; swapped arguments would show up in both texts.
  const struct {
    ApplyError error;
    std::string_view message;
    std::string_view debug;
  } cases[] = {
      {ApplyError::mismatched_kinds(ReflectKind::Struct, ReflectKind::Opaque),
       "attempted to apply `struct` to `opaque`", "MismatchedKinds { from_kind: Struct, to_kind: Opaque }"},
      {ApplyError::missing_enum_field("Some", ".0"), "enum variant `Some` doesn't have a field named `.0`",
       "MissingEnumField { variant_name: \"Some\", field_name: \".0\" }"},
      {ApplyError::mismatched_types("f64", "f32"), "`f64` is not `f32`",
       "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }"},
      {ApplyError::different_size(3, 4), "attempted to apply type with 3 size to a type with 4 size",
       "DifferentSize { from_size: 3, to_size: 4 }"},
      {ApplyError::unknown_variant("game::Mode", "Fly"),
       "variant with name `Fly` does not exist on enum `game::Mode`",
       "UnknownVariant { enum_name: \"game::Mode\", variant_name: \"Fly\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // The display form has to match message() word for word, so callers may use either.
    EXPECT_EQ(display_string(c.error), c.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(ReflectCloneError, DebugForms) {
  // The field rows cover both shapes of a field id, by name and by position, and a variant that is
  // absent as well as present.
  const struct {
    ReflectCloneError error;
    std::string_view debug;
  } cases[] = {
      {ReflectCloneError::not_implemented("kelvra_reflect::DynamicTuple"),
       "NotImplemented { type_path: \"kelvra_reflect::DynamicTuple\" }"},
      {ReflectCloneError::not_cloneable("game::Socket"), "NotCloneable { type_path: \"game::Socket\" }"},
      {ReflectCloneError::field_not_cloneable(FieldId::named("socket"), std::nullopt, "game::Player"),
       "FieldNotCloneable { field: Named(\"socket\"), variant: None, container_type_path: \"game::Player\" "
       "}"},
      {ReflectCloneError::field_not_cloneable(FieldId::unnamed(1), "Some", "core::Option"),
       "FieldNotCloneable { field: Unnamed(1), variant: Some(\"Some\"), container_type_path: "
       "\"core::Option\" }"},
      {ReflectCloneError::failed_downcast("f32", "u32"),
       "FailedDowncast { expected: \"f32\", received: \"u32\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.error), c.debug);
}

}  // namespace errors_test
