/*
 * Checks how Window and CursorOptions behave through reflection: type paths and field list, debug
 * text, conversion, in-place apply, equality, registry entries, insertion as a component and
 * reading from text. Most tests view a value through kr::as_partial_reflect and set it against a
 * kr::DynamicStruct filled by field name, so the expectations rest on field names, field order and
 * the default window. Tests that need type data build their own registry and must register a type
 * there before they look it up or read it. Beyond two helpers and one constant list the tests
 * share nothing, so they can run in any order.
 */
#include "kelvra_window/reflect/window.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_window::window {
namespace window_reflect_test {

namespace kr = kelvra_reflect;
using ::testing::ElementsAreArray;

// Reads the static type info, not an instance, and renders each field as "name: type path". One
// array comparison then catches a renamed, retyped, moved, added or dropped field. The dereference
// of as_struct() relies on Window being described as a struct.
std::vector<std::string> window_fields() {
  std::vector<std::string> out;
  for (const kr::NamedField& field : kr::Typed<Window>::type_info().as_struct()->fields()) {
    out.push_back(std::string(field.name()) + ": " + std::string(field.type_path()));
  }
  return out;
}

// A value of list kind, used where converting to a struct or comparing with one has to be turned
// down.
const std::vector<std::uint32_t> LIST{1, 2};

// The instance-side counterpart of window_fields(): it gives access to a live window's fields by
// index or by name. The dereference holds because Window reflects as a struct.
kr::StructRef struct_of(const Window& w) { return *kr::as_struct(kr::as_partial_reflect(w)); }

TEST(WindowReflect, PathsAndTheThirtyNineFieldsInOrder) {
  EXPECT_EQ(kr::TypePath<Window>::type_path(), "kelvra_window::window::Window");
  EXPECT_EQ(kr::TypePath<Window>::short_type_path(), "Window");
  EXPECT_EQ(kr::TypePath<Window>::crate_name(), "kelvra_window");
  EXPECT_EQ(kr::TypePath<CursorOptions>::type_path(), "kelvra_window::window::CursorOptions");
  // The match goes position by position, so order is part of the expectation. A position in this
  // list, counted from 0, is the index that name_at and field_at take: present_mode is 0 and
  // internal is 17.
  EXPECT_THAT(window_fields(),
              ElementsAreArray(
                  {"present_mode: kelvra_window::window::PresentMode",
                   "mode: kelvra_window::window::WindowMode",
                   "position: kelvra_window::window::WindowPosition",
                   "resolution: kelvra_window::window::WindowResolution",
                   "title: std::String",
                   "name: std::Option<std::String>",
                   "composite_alpha_mode: kelvra_window::window::CompositeAlphaMode",
                   "resize_constraints: kelvra_window::window::WindowResizeConstraints",
                   "resizable: bool",
                   "enabled_buttons: kelvra_window::window::EnabledButtons",
                   "decorations: bool",
                   "transparent: bool",
                   "focused: bool",
                   "window_level: kelvra_window::window::WindowLevel",
                   "canvas: std::Option<std::String>",
                   "fit_canvas_to_parent: bool",
                   "prevent_default_event_handling: bool",
                   "internal: kelvra_window::window::InternalWindowState",
                   "ime_enabled: bool",
                   "ime_position: vecmath::Vec2",
                   "window_theme: std::Option<kelvra_window::window::WindowTheme>",
                   "visible: bool",
                   "skip_taskbar: bool",
                   "clip_children: bool",
                   "desired_maximum_frame_latency: std::Option<std::NonZeroU32>",
                   "recognize_pinch_gesture: bool",
                   "recognize_rotation_gesture: bool",
                   "recognize_doubletap_gesture: bool",
                   "recognize_pan_gesture: std::Option<(u8, u8)>",
                   "movable_by_window_background: bool",
                   "fullsize_content_view: bool",
                   "has_shadow: bool",
                   "titlebar_shown: bool",
                   "titlebar_transparent: bool",
                   "titlebar_show_title: bool",
                   "titlebar_show_buttons: bool",
                   "prefers_home_indicator_hidden: bool",
                   "prefers_status_bar_hidden: bool",
                   "preferred_screen_edges_deferring_system_gestures: kelvra_window::window::ScreenEdge"}));
  const Window w;
  // With 39 fields the valid indexes run from 0 to 38, so 39 is the first one past the end. It
  // gives nullopt for both the name and the value.
  EXPECT_EQ(struct_of(w).field_len(), 39U);
  EXPECT_EQ(struct_of(w).name_at(17), "internal");
  EXPECT_EQ(struct_of(w).name_at(38), "preferred_screen_edges_deferring_system_gestures");
  EXPECT_EQ(struct_of(w).name_at(39), std::nullopt);
  EXPECT_EQ(struct_of(w).field_at(39), std::nullopt);
  // Names match exactly, including case: the field is called title, so Title finds nothing.
  EXPECT_EQ(struct_of(w).field("Title"), std::nullopt);
  // Neither type offers a reflected hash. The answer is nullopt rather than some number, so these
  // values cannot serve as keys through reflect_hash.
  EXPECT_EQ(kr::as_partial_reflect(w).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(CursorOptions{}).reflect_hash(), std::nullopt);
}

TEST(WindowReflect, DebugTextListsEveryFieldInItsOwnForm) {
  Window w;
  // The optional fields set here show the Some(...) form, while canvas and the requests inside
  // internal stay empty and show None.
  w.title = "Viewer";
  w.name = "main";
  // Both numbers are exact in binary, so their text has no rounding in it, and -2.0 shows that a
  // whole float keeps its decimal part.
  w.ime_position = vecmath::Vec2{1.5F, -2.0F};
  w.window_theme = WindowTheme::Dark;
  // The non-zero wrapper leaves no mark in the text: the field prints as Some(2), not as a named
  // type around the 2.
  w.desired_maximum_frame_latency = platform::base::NonZero<std::uint32_t>::make(2);
  w.recognize_pan_gesture = std::tuple<std::uint8_t, std::uint8_t>{1, 2};
  // The whole text is compared, so a new field or a changed default in Window has to be entered
  // here too. Enums print as the bare variant, nested structs as name and braces, strings in
  // quotes and infinity as inf. The word None has two sources: for canvas it is an empty optional,
  // for the last field it is the variant ScreenEdge::None.
  EXPECT_EQ(
      kr::debug_string(kr::as_partial_reflect(w)),
      "Window { present_mode: Fifo, mode: Windowed, position: Automatic, resolution: WindowResolution { "
      "physical_width: 1280, physical_height: 720, scale_factor_override: None, scale_factor: 1.0 }, "
      "title: \"Viewer\", name: Some(\"main\"), composite_alpha_mode: Auto, resize_constraints: "
      "WindowResizeConstraints { min_width: 180.0, min_height: 120.0, max_width: inf, max_height: inf }, "
      "resizable: true, enabled_buttons: EnabledButtons { minimize: true, maximize: true, close: true }, "
      "decorations: true, transparent: false, focused: true, window_level: Normal, canvas: None, "
      "fit_canvas_to_parent: false, prevent_default_event_handling: true, internal: InternalWindowState "
      "{ minimize_request: None, maximize_request: None, drag_move_request: false, drag_resize_request: "
      "None, physical_cursor_position: None }, ime_enabled: false, ime_position: Vec2(1.5, -2.0), "
      "window_theme: Some(Dark), visible: true, skip_taskbar: false, clip_children: true, "
      "desired_maximum_frame_latency: Some(2), recognize_pinch_gesture: false, "
      "recognize_rotation_gesture: false, recognize_doubletap_gesture: false, recognize_pan_gesture: "
      "Some((1, 2)), movable_by_window_background: false, fullsize_content_view: false, has_shadow: true, "
      "titlebar_shown: true, titlebar_transparent: false, titlebar_show_title: true, "
      "titlebar_show_buttons: true, prefers_home_indicator_hidden: false, prefers_status_bar_hidden: "
      "false, preferred_screen_edges_deferring_system_gestures: None }");
  // None is the variant CursorGrabMode::None here, not an empty optional.
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(CursorOptions{})),
            "CursorOptions { visible: true, grab_mode: None, hit_test: true }");
}

// Fields that the source lacks, or that do not convert, keep the value of a default window. A
// source that is not a struct gives nullopt instead of a default window.
TEST(WindowReflect, ConversionStartsFromTheDefaultWindow) {
  kr::DynamicStruct titled;
  // Title is the sole field given, so present_mode and resolution below can only have come from
  // the default.
  titled.insert("title", std::string("Editor"));
  std::optional<Window> w = kr::FromReflect<Window>::from_reflect(titled);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, "Editor");
  EXPECT_EQ(w->present_mode, PresentMode::Fifo);
  EXPECT_EQ(w->resolution, WindowResolution{});

  // A number is no title: the default stays; the fields that convert are taken.
  kr::DynamicStruct numbered;
  numbered.insert("title", 5U);
  numbered.insert("visible", false);
  w = kr::FromReflect<Window>::from_reflect(numbered);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, DEFAULT_WINDOW_TITLE.get());
  EXPECT_FALSE(w->visible);

  // Both types refuse a list outright: it has no named fields to take, and falling back to a
  // default value would hide the mistake from the caller.
  EXPECT_FALSE(kr::FromReflect<Window>::from_reflect(kr::as_partial_reflect(LIST)).has_value());
  EXPECT_FALSE(kr::FromReflect<CursorOptions>::from_reflect(kr::as_partial_reflect(LIST)).has_value());

  // A full dynamic copy converts back to an equal window.
  Window original;
  original.title = "round trip";
  // An enum variant that carries another enum, and below it an optional inside a nested struct:
  // the round trip has to rebuild values several levels deep, not just the top fields.
  original.mode = WindowMode::BorderlessFullscreen{MonitorSelection::Index{1}};
  original.internal.physical_cursor_position = vecmath::DVec2{3.0, 4.0};
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(original).to_dynamic();
  w = kr::FromReflect<Window>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, "round trip");
  EXPECT_EQ(w->mode, original.mode);
  EXPECT_EQ(w->internal, original.internal);

  // A concrete window converts and applies whole.
  w = kr::FromReflect<Window>::from_reflect(kr::as_partial_reflect(original));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->title, "round trip");
  // The target starts out as a default window, so the values checked below can only have been
  // written by try_apply.
  Window target;
  ASSERT_TRUE(kr::as_partial_reflect_mut(target).try_apply(kr::as_partial_reflect(original)).has_value());
  EXPECT_EQ(target.mode, original.mode);
  EXPECT_EQ(target.title, "round trip");
  EXPECT_EQ(target.internal, original.internal);
}

// try_apply works in place and does not roll back. A value of another kind is refused as a whole,
// but an error in one field leaves the fields before it written and the fields after it untouched.
TEST(WindowReflect, ApplyRefusesOtherKindsAndKeepsFieldsAppliedBeforeAnError) {
  Window w;
  // Windowed would be a valid variant for the mode field, yet the target here is the whole window,
  // so the error is about the kinds, enum against struct, and not about the name.
  const kr::DynamicEnum windowed = kr::DynamicEnum("Windowed", kr::DynamicVariant());
  auto refused = kr::as_partial_reflect_mut(w).try_apply(windowed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "attempted to apply `enum` to `struct`");

  // The three fields are inserted in the same order as they have in Window. present_mode is taken,
  // mode fails, and title is not reached, which is why its text is "never".
  kr::DynamicStruct patch;
  patch.insert("present_mode", PresentMode::Mailbox);
  // WindowMode has no Maximized, so the bad value can be expressed only by name, as a dynamic
  // enum. The name is first checked against WindowMode when the patch is applied.
  patch.insert_boxed("mode", kr::partial_reflect_box(kr::DynamicEnum("Maximized", kr::DynamicVariant())));
  patch.insert("title", std::string("never"));
  auto failed = kr::as_partial_reflect_mut(w).try_apply(patch);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "variant with name `Maximized` does not exist on enum `kelvra_window::window::WindowMode`");
  // Mailbox stays although the call failed. A caller that needs all or nothing has to apply the
  // patch to a copy and keep the copy only on success.
  EXPECT_EQ(w.present_mode, PresentMode::Mailbox);
  EXPECT_EQ(w.mode, WindowMode(WindowMode::Windowed{}));
  EXPECT_EQ(w.title, DEFAULT_WINDOW_TITLE.get());

  CursorOptions cursor;
  kr::DynamicStruct hide;
  hide.insert("visible", false);
  // CursorOptions has no field named shape. Applying a dynamic struct skips such a name and still
  // succeeds, while the text reader in the last test refuses an unknown field.
  hide.insert("shape", 3U);
  ASSERT_TRUE(kr::as_partial_reflect_mut(cursor).try_apply(hide).has_value());
  EXPECT_EQ(cursor, (CursorOptions{false, CursorGrabMode::None, true}));
}

// A dynamic struct equals a concrete one when the fields match by name and value. Their order does
// not matter, but a missing field makes the two unequal.
TEST(WindowReflect, EqualityGoesFieldByField) {
  const Window w;
  kr::DynamicStruct clones;
  kr::DynamicStruct lacking_one;
  // The bound has to follow the number of fields in Window. If a fortieth were added, clones would
  // lack it and the first equality below would fail.
  for (std::size_t i = 0; i < 39; ++i) {
    const std::string name(*struct_of(w).name_at(i));
    auto clone = struct_of(w).field_at(i)->reflect_clone();
    ASSERT_TRUE(clone.has_value()) << name;
    // reflect_clone gives concrete values, which the enum fields need in order to compare equal.
    // The clone is moved away here, so the second struct takes a fresh one below.
    clones.insert_boxed(name, std::move(*clone).into_partial_reflect());
    // Index 20 is window_theme, an empty optional in this window. Leaving out even a field that
    // holds nothing makes the comparison false.
    if (i != 20)
      lacking_one.insert_boxed(name,
                               std::move(*struct_of(w).field_at(i)->reflect_clone()).into_partial_reflect());
  }
  EXPECT_EQ(kr::as_partial_reflect(w).reflect_partial_eq(clones), true);
  EXPECT_EQ(kr::as_partial_reflect(w).reflect_partial_eq(lacking_one), false);
  // The enum fields equal only concrete values, so the window's own dynamic copy is unequal.
  EXPECT_EQ(kr::as_partial_reflect(w).reflect_partial_eq(struct_of(w).to_dynamic_struct()), false);
  // Comparing with a value of another kind gives false, not an error or a missing answer.
  EXPECT_EQ(kr::as_partial_reflect(w).reflect_partial_eq(kr::as_partial_reflect(LIST)), false);

  const CursorOptions cursor;
  kr::DynamicStruct shuffled;
  // The fields go in as hit_test, grab_mode, visible, the reverse of the order in which
  // CursorOptions lists them.
  shuffled.insert("hit_test", true);
  shuffled.insert("grab_mode", CursorGrabMode::None);
  shuffled.insert("visible", true);
  EXPECT_EQ(kr::as_partial_reflect(cursor).reflect_partial_eq(shuffled), true);
  // Both values given here match the cursor, so the absent grab_mode is the sole reason for the
  // result false.
  kr::DynamicStruct two;
  two.insert("hit_test", true);
  two.insert("visible", true);
  EXPECT_EQ(kr::as_partial_reflect(cursor).reflect_partial_eq(two), false);

  // A copy owns its strings.
  auto clone = kr::as_partial_reflect(w).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The downcast shows that the clone is a real Window and not a dynamic struct with the same
  // fields.
  const Window* copied = clone->as_ref().downcast_ref<Window>();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->title, w.title);
  // Equal text at different addresses means separate storage. This also holds for a short string
  // whose characters sit inside the string object, since the two windows are different objects.
  EXPECT_NE(copied->title.data(), w.title.data());
}

TEST(WindowReflect, RegistrationsDataAndDependencies) {
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  // Neither type is named in a register_type call on this registry, so the lookups below succeed
  // only if this one call brings both in.
  automatic.register_derived_types();
  for (const kr::TypeRegistration* r : {automatic.get<Window>(), automatic.get<CursorOptions>()}) {
    ASSERT_NE(r, nullptr);
    // Exactly the four entries checked below. Attaching further type data to either type changes
    // this number.
    EXPECT_EQ(r->len(), 4U);
    EXPECT_TRUE(r->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(r->contains<kr::ReflectFromReflect>());
    EXPECT_TRUE(r->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(r->contains<kr::ReflectDefault>());
  }
  // The default is made from a type id alone, as code that does not know Window at compile time
  // would do it. The box hides the type, hence the downcast before the fields are checked.
  const kr::ReflectBox made =
      automatic.get_type_data<kr::ReflectDefault>(kr::type_id_of<Window>())->create_default();
  const Window* made_window = made.as_ref().downcast_ref<Window>();
  ASSERT_NE(made_window, nullptr);
  EXPECT_EQ(made_window->title, DEFAULT_WINDOW_TITLE.get());
  EXPECT_EQ(made_window->resolution, WindowResolution{});

  // This registry starts empty and is given Window alone, so whatever else it holds came in as a
  // dependency of Window, even bool and std::String.
  kr::TypeRegistry alone = kr::TypeRegistry::empty();
  alone.register_type<Window>();
  // Registration goes deeper than the direct fields. MonitorSelection, VideoModeSelection and
  // VideoMode are not the type of any Window field and have to be reached through another type,
  // such as WindowMode.
  for (const char* path : {"kelvra_window::window::PresentMode",
                           "kelvra_window::window::WindowMode",
                           "kelvra_window::window::MonitorSelection",
                           "kelvra_window::window::VideoModeSelection",
                           "kelvra_window::monitor::VideoMode",
                           "kelvra_window::window::WindowPosition",
                           "kelvra_window::window::WindowResolution",
                           "std::String",
                           "std::Option<std::String>",
                           "kelvra_window::window::CompositeAlphaMode",
                           "kelvra_window::window::WindowResizeConstraints",
                           "bool",
                           "kelvra_window::window::EnabledButtons",
                           "kelvra_window::window::WindowLevel",
                           "kelvra_window::window::InternalWindowState",
                           "vecmath::Vec2",
                           "std::Option<kelvra_window::window::WindowTheme>",
                           "std::Option<std::NonZeroU32>",
                           "std::Option<(u8, u8)>",
                           "kelvra_window::window::ScreenEdge"}) {
    EXPECT_NE(alone.get_with_type_path(path), nullptr) << path;
  }
  // No Window field leads to these types, so registering Window does not bring them in. Code that
  // reads CursorOptions has to register it separately, as the reader test below does.
  EXPECT_EQ(alone.get<CursorOptions>(), nullptr);
  EXPECT_EQ(alone.get<CursorGrabMode>(), nullptr);
  EXPECT_EQ(alone.get<PrimaryWindow>(), nullptr);
  // The count is measured rather than written out, because it depends on how many types Window
  // pulls in. A second registration must leave it unchanged.
  const std::size_t count = alone.len();
  alone.register_type<Window>();
  EXPECT_EQ(alone.len(), count);
}

// A window inserted from reflected data brings its default cursor options, as a typed insert does.
TEST(WindowReflect, ComponentTableInsertsAWindowWithItsCursorOptions) {
  // Window is the one type registered by name here, and still the entity ends up with
  // CursorOptions as well.
  kr::TypeRegistry registry;
  registry.register_type<Window>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kr::type_id_of<Window>());
  ASSERT_NE(component, nullptr);
  kelvra_ecs::World world;
  kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
  kr::DynamicStruct titled;
  titled.insert("title", std::string("From a scene"));
  // The data names one field, yet the entity receives a complete Window: the insert has to convert
  // the dynamic struct first, with the remaining fields at their defaults.
  component->insert(entity, titled, registry);
  ASSERT_NE(entity.get<Window>(), nullptr);
  EXPECT_EQ(entity.get<Window>()->title, "From a scene");
  ASSERT_NE(entity.get<CursorOptions>(), nullptr);
  EXPECT_EQ(*entity.get<CursorOptions>(), CursorOptions{});
}

// Window settings come from scene and settings text: wrong kinds, unknown names and short tuples are
// refused by the reader with its error, never by stopping the program.
TEST(WindowReflect, HostileTextIsRefusedByTheReader) {
  kr::TypeRegistry registry;
  registry.register_type<Window>();
  registry.register_type<CursorOptions>();
  struct Case {
    const char* text;
    const char* error;  // empty when the text reads
  };
  // Each error is a fragment looked for in the full message, as loose as "1:" where the wording
  // does not matter. Inner parentheses count as a sequence, so At((1)) fails for having length 1.
  // In the pan gesture 300 fails because a u8 ends at 255, and the frame latency refuses 0 because
  // its type is a non-zero u32.
  const Case cases[] = {
      {"(title: \"Game\", mode: BorderlessFullscreen(Index(1)), recognize_pan_gesture: Some((1, 2)))", ""},
      {"(title: 5)", "expected a string"},
      {"(mode: Maximized)", "unknown variant `Maximized`"},
      {"(position: At((x: 1)))", "invalid type: identifier `x`, expected i32"},
      {"(position: At((1)))", "invalid length 1"},
      {"(recognize_pan_gesture: Some((1)))", "invalid length 1, expected 2"},
      {"(recognize_pan_gesture: Some((1, 300)))", "300"},
      {"(desired_maximum_frame_latency: Some(0))", "expected a non-zero u32"},
      {"(resolution: (physical_width: -1))", "-1"},
      {"(resolution: [1280, 720])", "1:"},
      {"(window_theme: Some(Purple))", "unknown variant `Purple`"},
      {"(internal: (drag_resize_request: Some(Up)))", "Unexpected variant named `Up`"},
      {"(colour: 3)", "unknown field `colour`"},
      {"(title: \"unterminated", "1:"},
      {"((((((((", "1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text does not name its type; the registration passed here decides that it is read as a
    // Window.
    auto read = kr::read_reflect_text(c.text, *registry.get<Window>(), registry);
    // An empty fragment marks a text that must read. A failure is then reported with the reader's
    // own message, and the loop goes on to the next text.
    if (*c.error == 0) {
      if (!read.has_value()) ADD_FAILURE() << read.error().to_string();
      continue;
    }
    // This leaves the whole test at the first text that reads by mistake, because a successful
    // read has no error for the next line to inspect.
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
  }
  // The same reader with the other registration: the variants of CursorGrabMode are checked by
  // name as well.
  auto cursor = kr::read_reflect_text("(grab_mode: Trapped)", *registry.get<CursorOptions>(), registry);
  ASSERT_FALSE(cursor.has_value());
  EXPECT_NE(cursor.error().to_string().find("unknown variant `Trapped`"), std::string::npos);
}

}  // namespace window_reflect_test
}  // namespace kelvra_window::window
