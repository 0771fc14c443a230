/*
 * Checks the reflection of the window setting enums: their paths and variants, enum views, dynamic
 * copies, applying, conversion, equality, hashing, debug text, cloning and registration. Small
 * builders make dynamic enums that carry a variant name and optional payload, and the tests feed
 * these to the typed enums through try_apply and from_reflect. Errors and type information are
 * turned into strings, so one comparison covers a whole result. Many checks follow a failed apply
 * with a look at the target, because what stays changed depends on whether the variant was rebuilt
 * or updated in place.
 */
#include "kelvra_window/reflect/settings_enums.hpp"

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_window::settings_enums_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using platform::testing::panic_text;
using namespace kelvra_window::window;
using kelvra_window::monitor::VideoMode;

// Given only an index, the entity has generation 0, which is why it prints as 7v0 in the debug
// checks.
const Entity MONITOR = Entity::from_index(7);
const VideoMode MODE{vecmath::UVec2{1920, 1080}, 32, 60000};

// Turns success into "ok" and a failure into the error's debug text, so a mismatch in a check
// shows which error came back.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// The value carries a name and no fields, and names no enum type. The same helper therefore serves
// every enum here, and the target has to find the variant by name.
kr::DynamicEnum unit_named(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// Passes on a payload that is already boxed. For such an argument this plain overload wins over
// the template below, so a dynamic value is not boxed a second time.
kr::PartialReflectBox boxed(kr::PartialReflectBox value) { return value; }
template <class V>
kr::PartialReflectBox boxed(V value) {
  return kr::partial_reflect_box(std::move(value));
}

// Builds a tuple variant with the arguments as its fields. The comma fold runs from left to right,
// so argument order becomes field order: for "Fullscreen" the monitor selection lands at 0 and the
// video mode at 1. Nesting calls gives nested enums.
template <class... V>
kr::DynamicEnum tuple_named(std::string_view name, V... payload) {
  kr::DynamicTuple fields;
  (fields.insert_boxed(boxed(std::move(payload))), ...);
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// Compares the address of the function table to learn the concrete type before casting the untyped
// data pointer, and gives null for any other type. The result points into the viewed value, so its
// owner must outlive it.
const kr::DynamicEnum* as_dynamic_enum(kr::PartialReflectRef value) {
  if (value.table() != &kr::DynamicEnum::PARTIAL_TABLE) return nullptr;
  return static_cast<const kr::DynamicEnum*>(value.data());
}

// Joins full path, short path, identifier, module path and crate name with " | ". The last three
// are optional and show "-" when absent, so a missing part is visible in the comparison.
template <class T>
std::string paths() {
  using P = kr::TypePath<T>;
  return std::string(P::type_path()) + " | " + std::string(P::short_type_path()) + " | " +
         std::string(P::type_ident().value_or("-")) + " | " + std::string(P::module_path().value_or("-")) +
         " | " + std::string(P::crate_name().value_or("-"));
}

// "Name; Name(field path, field path)" for each variant of the enum information, in index order.
std::string variants_text(const kr::TypeInfo& info) {
  // A type that is not an enum yields a marker text, which then fails the comparison with a
  // readable message instead of dereferencing null.
  const kr::EnumInfo* e = info.as_enum();
  if (e == nullptr) return "<no enum>";
  std::string out;
  for (std::size_t i = 0; i < e->variant_len(); ++i) {
    const kr::VariantInfo* v = e->variant_at(i);
    if (!out.empty()) out += "; ";
    out += v->name();
    // Faults are written into the text as markers, so comparing one string also proves that
    // looking up each name leads back to its own index.
    if (e->index_of(v->name()) != i) out += "<bad index>";
    if (const kr::TupleVariantInfo* t = v->as_tuple()) {
      out += "(";
      for (std::size_t j = 0; j < t->field_len(); ++j) {
        if (j != 0) out += ", ";
        const kr::UnnamedField* f = t->field_at(j);
        out += f->type_path();
        // The order of the tests matters: the type information is checked for null before its id
        // is read. A field must know its own position, and its information must belong to the type
        // it names.
        if (f->index() != j || f->type_info() == nullptr || f->type_info()->type_id() != f->type_id()) {
          out += "<bad field>";
        }
      }
      out += ")";
    } else if (v->as_unit() == nullptr) {
      // Reached by a variant that is neither tuple nor unit, such as one with named fields.
      out += "<not unit>";
    }
  }
  return out;
}

// The type paths held by a registry, sorted.
std::vector<std::string> registered_paths(const kr::TypeRegistry& registry) {
  std::vector<std::string> out;
  // Each path is copied into a string and the list is sorted afterwards, so the result does not
  // depend on the registry's iteration order.
  for (const kr::TypeRegistration& registration : registry) out.emplace_back(registration.type_path());
  std::sort(out.begin(), out.end());
  return out;
}

// Starts from an empty registry, so the list shows T together with just the types that registering
// T pulls in.
template <class T>
std::vector<std::string> registered_with() {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<T>();
  return registered_paths(registry);
}

// Holds actual and expected texts side by side. This lets enums of different types share one
// table, since the type is gone once the strings are made.
struct Described {
  std::string paths;
  std::string variants;
  std::string expected_paths;
  std::string expected_variants;
};

// Derives the expected path line from the bare name. For "ScreenEdge" that is the full path under
// kelvra_window::window, then the name twice, as short path and as identifier, then module and
// crate. The actual side is read from T, so a wrong name cannot confirm itself.
template <class T>
Described described(std::string_view name, std::string expected_variants) {
  const std::string full = "kelvra_window::window::" + std::string(name);
  return Described{paths<T>(), variants_text(kr::Typed<T>::type_info()),
                   full + " | " + std::string(name) + " | " + std::string(name) +
                       " | kelvra_window::window | kelvra_window",
                   std::move(expected_variants)};
}

}  // namespace kelvra_window::settings_enums_test

namespace kelvra_window::settings_enums_test {

TEST(WindowSettingsEnums, PathsAndVariants) {
  const std::string ms = "kelvra_window::window::MonitorSelection";
  // Variants are listed in index order and payload types by full path, so reordering an enum or
  // changing a field type shows up here.
  const Described table[] = {
      described<WindowMode>("WindowMode", "Windowed; BorderlessFullscreen(" + ms + "); Fullscreen(" + ms +
                                              ", kelvra_window::window::VideoModeSelection)"),
      described<PresentMode>("PresentMode", "AutoVsync; AutoNoVsync; Fifo; FifoRelaxed; Immediate; Mailbox"),
      described<WindowLevel>("WindowLevel", "AlwaysOnBottom; Normal; AlwaysOnTop"),
      described<WindowTheme>("WindowTheme", "Light; Dark"),
      described<CursorGrabMode>("CursorGrabMode", "None; Confined; Locked"),
      described<WindowPosition>("WindowPosition", "Automatic; Centered(" + ms + "); At(" +
                                                      std::string(kr::TypePath<vecmath::IVec2>::type_path()) +
                                                      ")"),
      described<MonitorSelection>("MonitorSelection",
                                  "Current; Primary; Index(usize); Entity(kelvra_ecs::entity::Entity)"),
      described<CompositeAlphaMode>("CompositeAlphaMode",
                                    "Auto; Opaque; PreMultiplied; PostMultiplied; Inherit"),
      described<VideoModeSelection>("VideoModeSelection",
                                    "Current; Specific(kelvra_window::monitor::VideoMode)"),
      described<ScreenEdge>("ScreenEdge", "None; Top; Left; Bottom; Right; All"),
      described<WindowRef>("WindowRef", "Primary; Entity(kelvra_ecs::entity::Entity)"),
  };
  for (const Described& row : table) {
    EXPECT_EQ(row.paths, row.expected_paths);
    EXPECT_EQ(row.variants, row.expected_variants) << row.paths;
  }
  EXPECT_EQ(kr::TypePath<vecmath::IVec2>::type_path(), "vecmath::IVec2");

  // The optional theme takes the optional value's paths and its one type parameter.
  EXPECT_EQ(paths<OptionalWindowTheme>(),
            "std::Option<kelvra_window::window::WindowTheme> | Option<WindowTheme> | Option | std | std");
  EXPECT_EQ(variants_text(kr::Typed<OptionalWindowTheme>::type_info()),
            "None; Some(kelvra_window::window::WindowTheme)");

  // The variant indices are the stored numbers of the two surface settings.
  EXPECT_EQ(static_cast<std::uint32_t>(PresentMode::Mailbox), 5U);
  EXPECT_EQ(static_cast<std::uint32_t>(CompositeAlphaMode::Inherit), 4U);
  // ScreenEdge begins with None at 0 and Top at 1, which puts Left at 2 and Bottom at 3.
  EXPECT_EQ(kr::Typed<ScreenEdge>::type_info().as_enum()->index_of("Left"), 2U);
  EXPECT_EQ(kr::Typed<ScreenEdge>::type_info().as_enum()->index_of("Bottom"), 3U);
  EXPECT_EQ(kr::Typed<MonitorSelection>::type_info().as_enum()->index_of("Entity"), 3U);
  // Compares addresses, not contents: asking twice must give the same object. Other checks rely on
  // this when they compare represented_type with a pointer to the type information.
  EXPECT_EQ(&kr::Typed<WindowMode>::type_info(), &kr::Typed<WindowMode>::type_info()) << "built once";
}

TEST(WindowSettingsEnums, EnumViews) {
  const WindowMode fullscreen =
      WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Current{}};
  // The view refers to fullscreen, so the value needs a name and must live as long as the view is
  // used.
  kr::EnumRef mode = *kr::as_enum(kr::as_partial_reflect(fullscreen));
  EXPECT_EQ(mode.variant_name(), "Fullscreen");
  EXPECT_EQ(mode.variant_index(), 2U);
  EXPECT_EQ(mode.variant_type(), kr::VariantShape::Tuple);
  EXPECT_EQ(mode.field_len(), 2U);
  EXPECT_EQ(mode.variant_path(), "kelvra_window::window::WindowMode::Fullscreen");
  EXPECT_EQ(mode.field_at(1)->type_path(), "kelvra_window::window::VideoModeSelection");
  // Two fields occupy positions 0 and 1, so 2 is past the end. Tuple fields have no names either:
  // the text "0" finds nothing, and asking for the name at a valid position gives nothing.
  EXPECT_FALSE(mode.field_at(2).has_value());
  EXPECT_FALSE(mode.field("0").has_value());
  EXPECT_FALSE(mode.name_at(0).has_value());

  const ScreenEdge left = ScreenEdge::Left;
  kr::EnumRef edge = *kr::as_enum(kr::as_partial_reflect(left));
  EXPECT_EQ(edge.variant_path(), "kelvra_window::window::ScreenEdge::Left");
  EXPECT_EQ(edge.variant_index(), 2U);
  EXPECT_EQ(edge.field_len(), 0U);
  EXPECT_FALSE(edge.field_at(0).has_value());

  // is_variant asks for the shape of the current variant.
  const WindowMode windowed = WindowMode::Windowed{};
  const WindowMode borderless = WindowMode::BorderlessFullscreen{MonitorSelection::Current{}};
  const MonitorSelection index = MonitorSelection::Index{2};
  const MonitorSelection primary = MonitorSelection::Primary{};
  EXPECT_TRUE(kr::as_enum(kr::as_partial_reflect(windowed))->is_variant(kr::VariantShape::Unit));
  EXPECT_FALSE(kr::as_enum(kr::as_partial_reflect(borderless))->is_variant(kr::VariantShape::Unit));
  EXPECT_TRUE(kr::as_enum(kr::as_partial_reflect(index))->is_variant(kr::VariantShape::Tuple));
  EXPECT_FALSE(kr::as_enum(kr::as_partial_reflect(primary))->is_variant(kr::VariantShape::Tuple));
  EXPECT_FALSE(kr::as_enum(kr::as_partial_reflect(left))->is_variant(kr::VariantShape::Tuple));

  // A field is reached mutably too.
  MonitorSelection selection = MonitorSelection::Index{1};
  // The field view writes straight into the enum's payload, so Index{1} becomes Index{4} without
  // the variant being replaced. The number is given as usize because that is the field's type.
  kr::as_enum_mut(kr::as_partial_reflect_mut(selection))
      ->field_at_mut(0)
      ->apply(kr::as_partial_reflect(kr::usize{4}));
  EXPECT_EQ(selection, MonitorSelection(MonitorSelection::Index{4}));
}

TEST(WindowSettingsEnums, ToDynamicNestsTheFields) {
  const WindowPosition centered = WindowPosition::Centered{MonitorSelection::Primary{}};
  // The box owns the dynamic copy. Both dynamic and inner point into it, so it has to stay alive
  // through the checks.
  kr::PartialReflectBox dynamic_box = kr::as_partial_reflect(centered).to_dynamic();
  const kr::DynamicEnum* dynamic = as_dynamic_enum(dynamic_box.as_ref());
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->variant_name(), "Centered");
  EXPECT_EQ(dynamic->variant_index(), 1U);
  // Unlike an enum built by name alone, the copy remembers the type it was made from, along with
  // the variant index.
  EXPECT_EQ(dynamic->represented_type(), &kr::Typed<WindowPosition>::type_info());
  ASSERT_EQ(dynamic->field_len(), 1U);
  // The nested field was converted too: it is itself a dynamic enum that stands for a
  // MonitorSelection, and not the typed value.
  const kr::DynamicEnum* inner = as_dynamic_enum(*dynamic->field_at(0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->variant_name(), "Primary");
  EXPECT_EQ(inner->variant_index(), 1U);
  EXPECT_EQ(inner->represented_type(), &kr::Typed<MonitorSelection>::type_info());
  EXPECT_EQ(kr::FromReflect<WindowPosition>::from_reflect(*dynamic), centered) << "it converts back";
}

TEST(WindowSettingsEnums, ApplyErrors) {
  // One failing apply: the value to start from, the dynamic source and the error text. A single
  // type serves for all rows because each target is a WindowMode.
  struct Case {
    const char* what;
    WindowMode start;
    kr::DynamicEnum source;
    std::string error;
  };
  const WindowMode windowed = WindowMode::Windowed{};
  // A missing field is named by its position, so ".1" is the second field of Fullscreen and ".0"
  // the first of BorderlessFullscreen. Mismatch errors give the offered type first, then the type
  // the field needs. Names are case sensitive, so "windowed" is unknown although "Windowed"
  // exists.
  Case cases[] = {
      {"a field short", windowed, tuple_named("Fullscreen", unit_named("Primary")),
       kr::debug_string(kr::ApplyError::missing_enum_field("Fullscreen", ".1"))},
      {"no fields", windowed, unit_named("BorderlessFullscreen"),
       kr::debug_string(kr::ApplyError::missing_enum_field("BorderlessFullscreen", ".0"))},
      {"an entity is no monitor selection", windowed, tuple_named("BorderlessFullscreen", MONITOR),
       kr::debug_string(kr::ApplyError::mismatched_types("kelvra_ecs::entity::Entity",
                                                         "kelvra_window::window::MonitorSelection"))},
      {"the second field does not convert", windowed,
       tuple_named("Fullscreen", unit_named("Primary"), kr::usize{3}),
       kr::debug_string(
           kr::ApplyError::mismatched_types("usize", "kelvra_window::window::VideoModeSelection"))},
      {"an unknown name", windowed, unit_named("Maximized"),
       kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::window::WindowMode", "Maximized"))},
      {"names match exactly", WindowMode::BorderlessFullscreen{MonitorSelection::Primary{}},
       unit_named("windowed"),
       kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::window::WindowMode", "windowed"))},
      {"a field of the same variant fails", WindowMode::BorderlessFullscreen{MonitorSelection::Index{1}},
       tuple_named("BorderlessFullscreen", tuple_named("Index", 2.0F)),
       kr::debug_string(kr::ApplyError::mismatched_types("f32", "usize"))},
  };
  for (Case& c : cases) {
    // Each row works on a copy, so the starting value stays at hand for the check after the
    // failure. The last row takes the in-place path, since both variants already match, and fails
    // on the number itself, which leaves Index{1} as it was.
    WindowMode mode = c.start;
    EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(c.source)), c.error) << c.what;
    EXPECT_EQ(mode, c.start) << c.what;
  }

  WindowMode mode = windowed;
  // A struct offered to an enum is refused by kind before any variant name is looked at. The kind
  // that was offered comes first in the error.
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(mode).try_apply(kr::DynamicStruct())),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)));
  // Where try_apply returns the error, apply panics with it: the text is the fixed message, a
  // colon and the same error. The mode is unchanged afterwards, as the incomplete variant was not
  // stored.
  EXPECT_EQ(panic_text([&] {
              kr::as_partial_reflect_mut(mode).apply(tuple_named("Fullscreen", unit_named("Primary")));
            }),
            std::string(kr::UNEXPECTED_FAILURE_MESSAGE) + ": " +
                kr::debug_string(kr::ApplyError::missing_enum_field("Fullscreen", ".1")));
  EXPECT_EQ(mode, windowed);

  // The same text from a position given an entity.
  WindowPosition position = WindowPosition::Automatic{};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(position).try_apply(tuple_named("Centered", MONITOR))),
            kr::debug_string(kr::ApplyError::mismatched_types("kelvra_ecs::entity::Entity",
                                                              "kelvra_window::window::MonitorSelection")));
  EXPECT_EQ(position, WindowPosition(WindowPosition::Automatic{}));

  // A unit enum names its own path.
  ScreenEdge edge = ScreenEdge::Top;
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(edge).try_apply(unit_named("Middle"))),
            kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::window::ScreenEdge", "Middle")));
  EXPECT_EQ(edge, ScreenEdge::Top);
}

TEST(WindowSettingsEnums, ApplySucceeds) {
  // Another variant is built field by field, each converted by its variant name.
  WindowMode mode = WindowMode::Windowed{};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(
                tuple_named("BorderlessFullscreen", unit_named("Current")))),
            "ok");
  EXPECT_EQ(mode, WindowMode(WindowMode::BorderlessFullscreen{MonitorSelection::Current{}}));
  // A value of another enum converts when its variant name is the field type's.
  const VideoModeSelection current = VideoModeSelection::Current{};
  // Goes back to Windowed so that the next apply has to build a new variant. Without this the mode
  // would already equal the expected value and would take the in-place path.
  mode = WindowMode::Windowed{};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(
                tuple_named("BorderlessFullscreen", kr::as_partial_reflect(current).to_dynamic()))),
            "ok");
  EXPECT_EQ(mode, WindowMode(WindowMode::BorderlessFullscreen{MonitorSelection::Current{}}));

  // The same variant applies in place; fields beyond the variant's are passed over.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(
                tuple_named("BorderlessFullscreen", unit_named("Primary"), kr::usize{9}))),
            "ok");
  EXPECT_EQ(mode, WindowMode(WindowMode::BorderlessFullscreen{MonitorSelection::Primary{}}));

  // Starting from Fullscreen makes the outer apply run in place, while both nested fields change
  // variant: the monitor goes from Primary to Index{1} and the video mode from Current to
  // Specific.
  mode = WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Current{}};
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(mode).try_apply(tuple_named(
                "Fullscreen", tuple_named("Index", kr::usize{1}), tuple_named("Specific", MODE)))),
            "ok");
  EXPECT_EQ(mode, WindowMode(WindowMode::Fullscreen{MonitorSelection::Index{1},
                                                    VideoModeSelection::Specific{MODE}}));

  // Fields of the same variant applied before a failing one keep their new values; the video mode
  // stays `Specific` and so applies the number to the record in place.
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(mode).try_apply(
          tuple_named("Fullscreen", unit_named("Primary"), tuple_named("Specific", 1.0F)))),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Opaque, kr::ReflectKind::Struct)));
  // The first field was applied before the failure, so the monitor has moved from Index{1} to
  // Primary, while the video mode still holds MODE.
  EXPECT_EQ(mode, WindowMode(WindowMode::Fullscreen{MonitorSelection::Primary{},
                                                    VideoModeSelection::Specific{MODE}}));

  // Unit enums by name, from a value of any enum.
  CursorGrabMode grab = CursorGrabMode::None;
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(grab).try_apply(unit_named("Locked"))), "ok");
  EXPECT_EQ(grab, CursorGrabMode::Locked);
  ScreenEdge edge = ScreenEdge::Top;
  const CursorGrabMode none = CursorGrabMode::None;
  // The source is a typed value of another enum. Applying looks at the variant name, and both
  // enums have a None, so the edge changes from Top to None.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(edge).try_apply(kr::as_partial_reflect(none))), "ok");
  EXPECT_EQ(edge, ScreenEdge::None);

  WindowRef ref = WindowRef::Primary{};
  // Switches from a unit variant to one with a payload, so the entity must be present in the
  // source to build the new value.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(ref).try_apply(tuple_named("Entity", MONITOR))), "ok");
  EXPECT_EQ(ref, WindowRef(WindowRef::Entity{MONITOR}));
}

TEST(WindowSettingsEnums, FromReflect) {
  EXPECT_EQ(kr::FromReflect<PresentMode>::from_reflect(tuple_named("Fifo", kr::u8{1})), PresentMode::Fifo)
      << "a unit variant whatever fields the value carries";
  // Conversion from a value that is not an enum gives no value, for unit enums and for enums with
  // payloads alike.
  EXPECT_FALSE(kr::FromReflect<PresentMode>::from_reflect(kr::DynamicStruct()).has_value());
  EXPECT_FALSE(kr::FromReflect<WindowMode>::from_reflect(kr::DynamicStruct()).has_value());
  // Only the first of the two fields is given. There is no default for the missing video mode, so
  // the whole conversion fails.
  EXPECT_FALSE(kr::FromReflect<WindowMode>::from_reflect(tuple_named("Fullscreen", unit_named("Primary")))
                   .has_value());
  // The payload must be an entity. A plain u64 is not turned into one, although the variant name
  // matches.
  EXPECT_FALSE(
      kr::FromReflect<MonitorSelection>::from_reflect(tuple_named("Entity", kr::u64{3})).has_value());
  EXPECT_EQ(kr::FromReflect<MonitorSelection>::from_reflect(tuple_named("Entity", MONITOR)),
            MonitorSelection(MonitorSelection::Entity{MONITOR}));
  EXPECT_EQ(kr::FromReflect<VideoModeSelection>::from_reflect(tuple_named("Specific", MODE)),
            VideoModeSelection(VideoModeSelection::Specific{MODE}));
  EXPECT_FALSE(kr::FromReflect<WindowMode>::from_reflect(unit_named("Maximized")).has_value());
  EXPECT_FALSE(kr::FromReflect<ScreenEdge>::from_reflect(unit_named("Middle")).has_value());
  // A nested value naming a variant its type lacks fails the apply that converts it, which leaves
  // the value as it was.
  WindowMode mode = WindowMode::Windowed{};
  // The result is assigned inside the lambda, hence the outer optional: it would stay empty if the
  // call panicked. That is why it is checked first, and the result inside it second. "Left" is a
  // variant of ScreenEdge but not of MonitorSelection.
  std::optional<kr::ApplyResult> nested;
  EXPECT_EQ(panic_text([&] {
              nested = kr::as_partial_reflect_mut(mode).try_apply(
                  tuple_named("BorderlessFullscreen", unit_named("Left")));
            }),
            "<no panic>");
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(nested->has_value());
  EXPECT_EQ(mode, WindowMode(WindowMode::Windowed{}));

  // The optional theme.
  EXPECT_EQ(kr::FromReflect<OptionalWindowTheme>::from_reflect(tuple_named("Some", unit_named("Dark"))),
            OptionalWindowTheme(WindowTheme::Dark));
  // There are two layers of optional here. The outer one says whether the conversion worked, the
  // inner one is the theme itself. A converted None is a filled outer value around an empty theme,
  // which std::in_place builds; a bare nullopt would mean failure.
  EXPECT_EQ(kr::FromReflect<OptionalWindowTheme>::from_reflect(unit_named("None")),
            std::optional<OptionalWindowTheme>(std::in_place));
  OptionalWindowTheme theme;
  // The target is the optional itself, so the error names the path of the option and not that of
  // the theme inside it.
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(theme).try_apply(unit_named("Dim"))),
            kr::debug_string(
                kr::ApplyError::unknown_variant("std::Option<kelvra_window::window::WindowTheme>", "Dim")));
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(theme).try_apply(tuple_named("Some", unit_named("Light")))),
      "ok");
  EXPECT_EQ(theme, OptionalWindowTheme(WindowTheme::Light));
}

TEST(WindowSettingsEnums, OwnAndReflectedEquality) {
  // The two enums follow different rules. PresentMode uses its own equality, which accepts only
  // another PresentMode. ScreenEdge uses the generic one, which also accepts a dynamic enum with
  // the same variant.
  const PresentMode fifo = PresentMode::Fifo;
  const ScreenEdge top = ScreenEdge::Top;
  EXPECT_EQ(
      kr::as_partial_reflect(fifo).reflect_partial_eq(kr::as_partial_reflect(fifo).to_dynamic().as_ref()),
      false);
  EXPECT_EQ(kr::as_partial_reflect(fifo).reflect_partial_eq(unit_named("Fifo")), false);
  EXPECT_EQ(kr::as_partial_reflect(fifo).reflect_partial_eq(kr::as_partial_reflect(fifo)), true);
  EXPECT_EQ(kr::as_partial_reflect(top).reflect_partial_eq(kr::as_partial_reflect(top).to_dynamic().as_ref()),
            true);
  EXPECT_EQ(kr::as_partial_reflect(top).reflect_partial_eq(unit_named("Top")), true);
  EXPECT_EQ(kr::as_partial_reflect(top).reflect_partial_eq(unit_named("Left")), false);
  // The number matches the index of Top, but a number is not an enum, so even the generic rule
  // says no.
  EXPECT_EQ(kr::as_partial_reflect(top).reflect_partial_eq(kr::as_partial_reflect(kr::u8{1})), false);

  // The generic equality does not compare types; the own one does.
  const ScreenEdge edge_none = ScreenEdge::None;
  const CursorGrabMode grab_none = CursorGrabMode::None;
  // The left side picks the rule, so the answer depends on the order: ScreenEdge accepts a None
  // from another enum, while CursorGrabMode refuses it.
  EXPECT_EQ(kr::as_partial_reflect(edge_none).reflect_partial_eq(kr::as_partial_reflect(grab_none)), true);
  EXPECT_EQ(kr::as_partial_reflect(grab_none).reflect_partial_eq(kr::as_partial_reflect(edge_none)), false);

  // A window reference equals its own dynamic form; a window mode does not.
  const WindowRef ref = WindowRef::Entity{MONITOR};
  EXPECT_EQ(kr::as_partial_reflect(ref).reflect_partial_eq(kr::as_partial_reflect(ref).to_dynamic().as_ref()),
            true);
  // The variant matches but the payload does not: the reference holds entity 7 and the dynamic
  // value entity 8.
  EXPECT_EQ(kr::as_partial_reflect(ref).reflect_partial_eq(tuple_named("Entity", Entity::from_index(8))),
            false);
  EXPECT_EQ(kr::as_partial_reflect(ref).reflect_partial_eq(unit_named("Entity")), false)
      << "the shape differs";
  const WindowMode borderless = WindowMode::BorderlessFullscreen{MonitorSelection::Primary{}};
  EXPECT_EQ(kr::as_partial_reflect(borderless)
                .reflect_partial_eq(kr::as_partial_reflect(borderless).to_dynamic().as_ref()),
            false);
  EXPECT_EQ(kr::as_partial_reflect(borderless).reflect_partial_eq(kr::as_partial_reflect(borderless)), true);

  // Two specific video modes are equal only when every field is.
  const WindowMode current =
      WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Current{}};
  const WindowMode specific =
      WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Specific{MODE}};
  // The copy differs from MODE in its refresh rate alone, 59940 against 60000, so a comparison
  // that skipped that field would call the two equal.
  VideoMode slower = MODE;
  slower.refresh_rate_millihertz = 59940;
  const WindowMode other =
      WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Specific{slower}};
  // Variant and monitor agree in both comparisons, so the difference has to be found in the nested
  // video mode: first in its variant, then in the record it holds.
  EXPECT_EQ(kr::as_partial_reflect(current).reflect_partial_eq(kr::as_partial_reflect(specific)), false);
  EXPECT_EQ(kr::as_partial_reflect(specific).reflect_partial_eq(kr::as_partial_reflect(other)), false);
}

TEST(WindowSettingsEnums, Hashes) {
  // Gives the optional hash of any reflected value. An empty result means that the value cannot be
  // hashed.
  auto hash = [](const auto& value) { return kr::as_partial_reflect(value).reflect_hash(); };
  EXPECT_TRUE(hash(VideoModeSelection(VideoModeSelection::Current{})).has_value());
  // Whether there is a hash depends on the value, not just on the type. Current can be hashed and
  // Specific cannot, and the lack spreads outward, so a Fullscreen that holds a Specific has no
  // hash either.
  EXPECT_FALSE(hash(VideoModeSelection(VideoModeSelection::Specific{MODE})).has_value());
  EXPECT_FALSE(hash(WindowMode(WindowMode::Fullscreen{MonitorSelection::Primary{},
                                                      VideoModeSelection::Specific{MODE}}))
                   .has_value());
  EXPECT_TRUE(
      hash(WindowMode(WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Current{}}))
          .has_value());
  for (PresentMode mode : {PresentMode::AutoVsync, PresentMode::AutoNoVsync, PresentMode::Fifo,
                           PresentMode::FifoRelaxed, PresentMode::Immediate, PresentMode::Mailbox}) {
    EXPECT_TRUE(hash(mode).has_value());
  }
  // The type comes first: the same stored number hashes apart.
  EXPECT_NE(hash(PresentMode::Fifo), hash(CompositeAlphaMode::PreMultiplied));
  // Both are variant 0 and even share the name None, so only the type can tell their hashes apart.
  EXPECT_NE(hash(ScreenEdge::None), hash(CursorGrabMode::None));
  EXPECT_EQ(hash(MonitorSelection(MonitorSelection::Entity{MONITOR})),
            hash(MonitorSelection(MonitorSelection::Entity{MONITOR})));
  // The payload takes part in the hash, as the two values share a type and a variant and differ
  // only in the number.
  EXPECT_NE(hash(MonitorSelection(MonitorSelection::Index{1})),
            hash(MonitorSelection(MonitorSelection::Index{2})));
  EXPECT_TRUE(hash(WindowPosition(WindowPosition::At{vecmath::IVec2{-5, 7}})).has_value());
  EXPECT_TRUE(hash(WindowRef(WindowRef::Entity{MONITOR})).has_value());
  EXPECT_TRUE(hash(OptionalWindowTheme(WindowTheme::Dark)).has_value());
  // A set theme and an empty one must differ, so the option's own variant counts as well.
  EXPECT_NE(hash(OptionalWindowTheme(WindowTheme::Dark)), hash(OptionalWindowTheme()));
}

TEST(WindowSettingsEnums, DebugAndClone) {
  auto debug = [](const auto& value) { return kr::debug_string(kr::as_partial_reflect(value)); };
  // The text starts with the variant and leaves out the enum's name, at the outer level and in
  // nested fields.
  EXPECT_EQ(debug(WindowPosition(WindowPosition::Centered{MonitorSelection::Primary{}})),
            "Centered(Primary)");
  EXPECT_EQ(
      debug(WindowMode(WindowMode::Fullscreen{MonitorSelection::Index{2}, VideoModeSelection::Current{}})),
      "Fullscreen(Index(2), Current)");
  EXPECT_EQ(debug(WindowRef(WindowRef::Entity{MONITOR})), "Entity(7v0)");
  EXPECT_EQ(debug(PresentMode::Mailbox), "Mailbox");
  EXPECT_EQ(debug(ScreenEdge::Bottom), "Bottom");
  EXPECT_EQ(debug(OptionalWindowTheme(WindowTheme::Dark)), "Some(Dark)");
  // The size part is taken from the vector's own debug text, so this check pins the layout of the
  // record around it but not how the vector prints.
  EXPECT_EQ(
      debug(VideoModeSelection(VideoModeSelection::Specific{MODE})),
      "Specific(VideoMode { physical_size: " + kr::debug_string(kr::as_partial_reflect(MODE.physical_size)) +
          ", bit_depth: 32, refresh_rate_millihertz: 60000 })");

  const WindowMode mode =
      WindowMode::Fullscreen{MonitorSelection::Entity{MONITOR}, VideoModeSelection::Specific{MODE}};
  // Cloning can fail, so the result is checked before it is used. The clone arrives as an erased
  // box and has to be cast back to WindowMode, here with both payloads filled so that nested
  // values are covered.
  auto clone = kr::as_partial_reflect(mode).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<WindowMode>(), mode);
  const OptionalWindowTheme theme = WindowTheme::Light;
  auto theme_clone = kr::as_partial_reflect(theme).reflect_clone();
  ASSERT_TRUE(theme_clone);
  EXPECT_EQ(*theme_clone->as_ref().downcast_ref<OptionalWindowTheme>(), theme);
}

TEST(WindowSettingsEnums, Registrations) {
  // One expected registration. The pointer comes from the shared registry, while the two path
  // lists come from registering the type alone and from the table.
  struct Row {
    std::string path;
    const kr::TypeRegistration* registration;
    bool has_default;
    std::vector<std::string> registered_with;
    std::vector<std::string> expected;
  };
  // Each row keeps a pointer obtained from this registry, so it is filled once before the table is
  // built and lives to the end of the test.
  kr::TypeRegistry all;
  all.register_derived_types();
  // The type is passed as an empty tag value so that T can be deduced from an ordinary argument.
  // The expected paths are sorted here because registered_paths sorts too, which lets the table
  // list them in any order.
  auto row = [&]<class T>(std::type_identity<T>, bool has_default, std::vector<std::string> expected) {
    std::vector<std::string> with = registered_with<T>();
    std::sort(expected.begin(), expected.end());
    return Row{std::string(kr::TypePath<T>::type_path()), all.get<T>(), has_default, std::move(with),
               std::move(expected)};
  };
  const std::string ms = "kelvra_window::window::MonitorSelection";
  const std::string vms = "kelvra_window::window::VideoModeSelection";
  const std::string vm = "kelvra_window::monitor::VideoMode";
  const std::string entity = "kelvra_ecs::entity::Entity";
  // The lists include indirect types. WindowMode brings in both selection enums; MonitorSelection
  // adds usize and Entity, and VideoModeSelection adds VideoMode with its vector and integer
  // types. Enums without payloads bring in only themselves.
  const Row rows[] = {
      row(std::type_identity<WindowMode>{}, false,
          {"kelvra_window::window::WindowMode", ms, vms, "usize", entity, vm, "vecmath::UVec2", "u16",
           "u32"}),
      row(std::type_identity<PresentMode>{}, false, {"kelvra_window::window::PresentMode"}),
      row(std::type_identity<WindowLevel>{}, false, {"kelvra_window::window::WindowLevel"}),
      row(std::type_identity<WindowTheme>{}, false, {"kelvra_window::window::WindowTheme"}),
      row(std::type_identity<CursorGrabMode>{}, true, {"kelvra_window::window::CursorGrabMode"}),
      row(std::type_identity<WindowPosition>{}, false,
          {"kelvra_window::window::WindowPosition", ms, "vecmath::IVec2", "i32", "usize", entity}),
      row(std::type_identity<MonitorSelection>{}, false, {ms, "usize", entity}),
      row(std::type_identity<CompositeAlphaMode>{}, false, {"kelvra_window::window::CompositeAlphaMode"}),
      row(std::type_identity<VideoModeSelection>{}, false, {vms, vm, "vecmath::UVec2", "u16", "u32"}),
      row(std::type_identity<ScreenEdge>{}, false, {"kelvra_window::window::ScreenEdge"}),
      row(std::type_identity<WindowRef>{}, true, {"kelvra_window::window::WindowRef", entity}),
      row(std::type_identity<OptionalWindowTheme>{}, false,
          {"std::Option<kelvra_window::window::WindowTheme>", "kelvra_window::window::WindowTheme"}),
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.registered_with, r.expected) << r.path;
    if (r.path.starts_with("std::")) {
      // No start-up node of its own: it enters as the field type of the window that holds it.
      ASSERT_NE(r.registration, nullptr) << r.path;
      // The optional theme is checked for its entry count alone, then the loop moves on to the
      // next row.
      EXPECT_EQ(r.registration->len(), 2U) << r.path;
      continue;
    }
    ASSERT_NE(r.registration, nullptr) << r.path;
    EXPECT_TRUE(r.registration->contains<kr::ReflectFromPtr>()) << r.path;
    EXPECT_TRUE(r.registration->contains<kr::ReflectFromReflect>()) << r.path;
    EXPECT_EQ(r.registration->contains<kr::ReflectDefault>(), r.has_default) << r.path;
    // The conversion and pointer entries make two, and a default adds the third. The exact count
    // also catches an entry that the checks above do not name.
    EXPECT_EQ(r.registration->len(), r.has_default ? 3U : 2U) << r.path;
  }

  auto made_default = [&]<class T>(std::type_identity<T>) {
    // The template keyword is needed because the expression depends on T. The box dies when the
    // lambda ends, so the value is returned as a copy and not as a reference into it.
    kr::ReflectBox value = all.get<T>()->template data<kr::ReflectDefault>()->create_default();
    return *value.as_ref().downcast_ref<T>();
  };
  EXPECT_EQ(made_default(std::type_identity<CursorGrabMode>{}), CursorGrabMode::None);
  EXPECT_EQ(made_default(std::type_identity<WindowRef>{}), WindowRef(WindowRef::Primary{}));

  // Converts through the registry's entry, which returns an erased box. The caller needs the
  // registration but not a typed FromReflect call, and has to cast the result back.
  const kr::ReflectFromReflect* convert = all.get<WindowMode>()->data<kr::ReflectFromReflect>();
  std::optional<kr::ReflectBox> converted =
      convert->from_reflect(tuple_named("BorderlessFullscreen", unit_named("Primary")));
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted->as_ref().downcast_ref<WindowMode>(),
            WindowMode(WindowMode::BorderlessFullscreen{MonitorSelection::Primary{}}));
  // The erased path refuses a struct just as the typed one does, with an empty optional.
  EXPECT_FALSE(convert->from_reflect(kr::DynamicStruct()).has_value());

  // Registering again changes nothing.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // The first call registers nine types, as listed in the WindowMode row above. The second finds
  // them present, so the count must stay the same.
  registry.register_type<WindowMode>();
  const std::size_t count = registry.len();
  registry.register_type<WindowMode>();
  EXPECT_EQ(registry.len(), count);
}

}  // namespace kelvra_window::settings_enums_test
