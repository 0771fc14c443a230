/*
 * Exercises the reflection of WindowEvent, an enum whose variants each wrap one message in a
 * one-field tuple. A shared list holds one value per variant in variant order, and the tests use
 * its positions as variant indices. Those values pass through views, equality, hashing, cloning,
 * debug text and conversion from dynamic copies, while further cases apply hand-built dynamic
 * enums to a live event. Results of applying are compared as text, so success and each error read
 * the same way in an assertion. The last test checks which payload types come along when the enum
 * is registered.
 */
#include "kelvra_window/reflect/event.hpp"
#include "kelvra_window/event/window_event.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kelvra_window::event::event_window_event_test {

namespace kr = kelvra_reflect;
namespace input = kelvra_input;
using kelvra_ecs::Entity;
using platform::testing::panic_text;
using vecmath::Vec2;

// Index 3 with generation 1, which debug text shows as `3v1`.
const Entity WINDOW = Entity::from_index(3, kelvra_ecs::EntityGeneration{1});
// A second entity with another index, so a test can tell whether a window field was really
// replaced.
const Entity OTHER = Entity::from_index(4);

// Turns the result into one comparable string, so a failing assertion shows the actual error
// instead of just a false value.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

// Applies to the caller's event in place; a successful call leaves it changed for the checks that
// follow.
std::string apply_text(WindowEvent& target, kr::PartialReflectRef source) {
  return result_text(kr::as_partial_reflect_mut(target).try_apply(source));
}

// Builds the shape the enum expects from a dynamic source: a variant name plus a tuple of exactly
// one field. The name is not checked here, so tests can also pair a variant with a payload of the
// wrong type.
kr::DynamicEnum tuple_named(std::string_view name, kr::PartialReflectBox payload) {
  kr::DynamicTuple fields;
  fields.insert_boxed(std::move(payload));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// Gives a new but equal value on each call, which lets the hash test compare two separately built
// events.
input::keyboard::KeyboardInput key_a() {
  return input::keyboard::KeyboardInput{.key_code = input::keyboard::KeyCode::KeyA,
                                        .logical_key = input::keyboard::Key::Character("a"),
                                        .state = input::ButtonState::Pressed,
                                        .text = platform::base::SmolStr("a"),
                                        .repeat = false,
                                        .window = WINDOW};
}

// One value of every variant, each made from its message, in variant order.
std::vector<WindowEvent> one_of_each() {
  // Each element converts implicitly from its message type. The position is the variant index, and
  // tests below rely on fixed positions such as 0, 4, 5, 22, 23, 25 and 26, so an entry added in
  // the middle means updating them.
  return {
      AppLifecycle::Running,
      CursorEntered{WINDOW},
      CursorLeft{WINDOW},
      CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt},
      FileDragAndDrop(FileDragAndDrop::DroppedFile{WINDOW, "a/b.png"}),
      Ime(Ime::Commit{WINDOW, "a"}),
      RequestRedraw{},
      WindowBackendScaleFactorChanged{WINDOW, 2.0},
      WindowCloseRequested{WINDOW},
      WindowCreated{WINDOW},
      WindowDestroyed{WINDOW},
      WindowFocused{WINDOW, true},
      WindowMoved{WINDOW, vecmath::IVec2{1, 2}},
      WindowOccluded{WINDOW, false},
      WindowResized{WINDOW, 640.0F, 360.0F},
      WindowScaleFactorChanged{WINDOW, 2.0},
      WindowThemeChanged{WINDOW, WindowTheme::Dark},
      input::mouse::MouseButtonInput{input::mouse::MouseButton::Left, input::ButtonState::Pressed, WINDOW},
      input::mouse::MouseMotion{Vec2{1.0F, 0.0F}},
      input::mouse::MouseWheel{input::mouse::MouseScrollUnit::Line, 0.0F, 1.0F, WINDOW},
      input::gestures::PinchGesture{0.5F},
      input::gestures::RotationGesture{0.25F},
      input::gestures::DoubleTapGesture{},
      input::gestures::PanGesture{Vec2{1.0F, 2.0F}},
      input::touch::TouchInput{input::touch::TouchPhase::Started, Vec2{1.0F, 2.0F}, WINDOW, std::nullopt, 7},
      key_a(),
      input::keyboard::KeyboardFocusLost{},
  };
}

// Derives the same 27 lines twice, once from live values and once from the static type
// information, so the two descriptions of the enum cannot drift apart unnoticed.
TEST(WindowEvent, VariantsInOrderWithTheirPayloads) {
  const std::vector<std::string> expected{
      "0 AppLifecycle kelvra_window::event::AppLifecycle",
      "1 CursorEntered kelvra_window::event::CursorEntered",
      "2 CursorLeft kelvra_window::event::CursorLeft",
      "3 CursorMoved kelvra_window::event::CursorMoved",
      "4 FileDragAndDrop kelvra_window::event::FileDragAndDrop",
      "5 Ime kelvra_window::event::Ime",
      "6 RequestRedraw kelvra_window::event::RequestRedraw",
      "7 WindowBackendScaleFactorChanged kelvra_window::event::WindowBackendScaleFactorChanged",
      "8 WindowCloseRequested kelvra_window::event::WindowCloseRequested",
      "9 WindowCreated kelvra_window::event::WindowCreated",
      "10 WindowDestroyed kelvra_window::event::WindowDestroyed",
      "11 WindowFocused kelvra_window::event::WindowFocused",
      "12 WindowMoved kelvra_window::event::WindowMoved",
      "13 WindowOccluded kelvra_window::event::WindowOccluded",
      "14 WindowResized kelvra_window::event::WindowResized",
      "15 WindowScaleFactorChanged kelvra_window::event::WindowScaleFactorChanged",
      "16 WindowThemeChanged kelvra_window::event::WindowThemeChanged",
      "17 MouseButtonInput kelvra_input::mouse::MouseButtonInput",
      "18 MouseMotion kelvra_input::mouse::MouseMotion",
      "19 MouseWheel kelvra_input::mouse::MouseWheel",
      "20 PinchGesture kelvra_input::gestures::PinchGesture",
      "21 RotationGesture kelvra_input::gestures::RotationGesture",
      "22 DoubleTapGesture kelvra_input::gestures::DoubleTapGesture",
      "23 PanGesture kelvra_input::gestures::PanGesture",
      "24 TouchInput kelvra_input::touch::TouchInput",
      "25 KeyboardInput kelvra_input::keyboard::KeyboardInput",
      "26 KeyboardFocusLost kelvra_input::keyboard::KeyboardFocusLost",
  };
  // From the values: each message converted into the variant of its name.
  std::vector<std::string> from_values;
  for (const WindowEvent& event : one_of_each()) {
    // The view refers to the list element; the temporary list lives until the loop ends, so the
    // reference stays valid in the body.
    const kr::EnumRef view = *kr::as_enum(kr::as_partial_reflect(event));
    EXPECT_EQ(view.variant_type(), kr::VariantShape::Tuple);
    EXPECT_EQ(view.field_len(), 1U);
    // Builds index, variant name and payload path, for example `3 CursorMoved
    // kelvra_window::event::CursorMoved` for the fourth element.
    from_values.push_back(std::to_string(view.variant_index()) + " " + std::string(view.variant_name()) +
                          " " + std::string(view.field_at(0)->type_path()));
  }
  EXPECT_EQ(from_values, expected);
  // From the type information.
  const kr::EnumInfo* info = kr::Typed<WindowEvent>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  std::vector<std::string> from_info;
  for (std::size_t i = 0; i < info->variant_len(); ++i) {
    const kr::TupleVariantInfo* variant = info->variant_at(i)->as_tuple();
    ASSERT_NE(variant, nullptr);
    // Has to hold before the loop goes on, as the line after it reads field 0.
    ASSERT_EQ(variant->fields().size(), 1U);
    from_info.push_back(std::to_string(i) + " " + std::string(variant->name()) + " " +
                        std::string(variant->fields()[0].type_path()));
  }
  EXPECT_EQ(from_info, expected);
  EXPECT_EQ(kr::TypePath<WindowEvent>::type_path(), "kelvra_window::event::WindowEvent");
  EXPECT_EQ(kr::TypePath<WindowEvent>::short_type_path(), "WindowEvent");
  EXPECT_EQ(kr::TypePath<WindowEvent>::crate_name(), "kelvra_window");
  EXPECT_EQ(kr::TypePath<WindowEvent>::module_path(), "kelvra_window::event");
}

// The enum's own field is the unnamed payload. Names such as `window` belong to the struct inside
// it and are reached only through field 0.
TEST(WindowEvent, FieldViews) {
  const WindowEvent moved = CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt};
  const kr::EnumRef view = *kr::as_enum(kr::as_partial_reflect(moved));
  EXPECT_EQ(view.variant_path(), "kelvra_window::event::WindowEvent::CursorMoved");
  // CursorMoved does have a window, but the enum view does not look into the payload for it.
  EXPECT_EQ(view.field("window"), std::nullopt);
  EXPECT_EQ(view.index_of("window"), std::nullopt);
  EXPECT_EQ(view.name_at(0), std::nullopt);
  // One past the only field gives an empty result, not a failure.
  EXPECT_EQ(view.field_at(1), std::nullopt);
  EXPECT_TRUE(view.is_variant(kr::VariantShape::Tuple));
  EXPECT_FALSE(view.is_variant(kr::VariantShape::Struct));
  // Going through field 0 as a struct does find the window.
  EXPECT_EQ(
      kr::as_struct(*view.field_at(0))->field("window")->reflect_partial_eq(kr::as_partial_reflect(WINDOW)),
      true);
  const std::vector<WindowEvent> all = one_of_each();
  // Spot checks tie list positions to variants at both ends and around the gestures.
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(all[0]))->variant_index(), 0U);
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(all[22]))->variant_name(), "DoubleTapGesture");
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(all[23]))->variant_name(), "PanGesture");
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(all[26]))->variant_name(), "KeyboardFocusLost");

  // A mutable view of field 0 writes straight into the event's payload.
  WindowEvent mutable_event = WindowFocused{WINDOW, false};
  ASSERT_TRUE(kr::as_enum_mut(kr::as_partial_reflect_mut(mutable_event))->field_at_mut(0).has_value());
  kr::DynamicStruct focus;
  // Names only one of the two fields; `window` must keep its value, so this is a patch and not a
  // replacement.
  focus.insert("focused", true);
  EXPECT_EQ(
      result_text(
          kr::as_enum_mut(kr::as_partial_reflect_mut(mutable_event))->field_at_mut(0)->try_apply(focus)),
      "ok");
  EXPECT_EQ(mutable_event, WindowEvent(WindowFocused{WINDOW, true}));
}

TEST(WindowEvent, EqualityHashAndDebugText) {
  const std::vector<WindowEvent> all = one_of_each();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const kr::PartialReflectRef ref = kr::as_partial_reflect(all[i]);
    // Compared with a freshly built list, so equality cannot come from both sides being the same
    // object.
    EXPECT_EQ(ref.reflect_partial_eq(kr::as_partial_reflect(one_of_each()[i])), true) << i;
    // The neighbour is always another variant; the modulo pairs the last one, 26, with 0.
    EXPECT_EQ(ref.reflect_partial_eq(kr::as_partial_reflect(all[(i + 1) % all.size()])), false) << i;
    // A dynamic copy never equals the concrete event, even though the conversion at the end of
    // this loop turns it back into an equal one.
    EXPECT_EQ(ref.reflect_partial_eq(ref.to_dynamic().as_ref()), false) << i;
    // Only AppLifecycle, FileDragAndDrop, Ime and KeyboardInput events give a hash; the others
    // must report none.
    const bool hashed = i == 0 || i == 4 || i == 5 || i == 25;
    EXPECT_EQ(ref.reflect_hash().has_value(), hashed) << i;
    auto clone = ref.reflect_clone();
    ASSERT_TRUE(clone.has_value());
    // Unlike the dynamic copy, a reflected clone keeps the concrete type and therefore compares
    // equal.
    EXPECT_EQ(ref.reflect_partial_eq(clone->as_partial()), true) << i;
    EXPECT_EQ(kr::FromReflect<WindowEvent>::from_reflect(ref.to_dynamic().as_ref()), all[i]) << i;
  }
  // Equal events built separately must hash alike, and two lifecycle values must differ, so the
  // payload takes part in the hash.
  EXPECT_EQ(kr::as_partial_reflect(all[25]).reflect_hash(),
            kr::as_partial_reflect(WindowEvent(key_a())).reflect_hash());
  EXPECT_NE(kr::as_partial_reflect(all[0]).reflect_hash(),
            kr::as_partial_reflect(WindowEvent(AppLifecycle::Idle)).reflect_hash());

  // Floats compare by value: NaN makes an event unequal even to itself, which rules out a shortcut
  // on identical addresses.
  const WindowEvent nan_pinch = input::gestures::PinchGesture{std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(kr::as_partial_reflect(nan_pinch).reflect_partial_eq(kr::as_partial_reflect(nan_pinch)), false);
  // Positive and negative zero count as equal, as in ordinary float comparison.
  const WindowEvent plus_zero = WindowResized{WINDOW, 0.0F, 1.0F};
  EXPECT_EQ(kr::as_partial_reflect(plus_zero).reflect_partial_eq(
                kr::as_partial_reflect(WindowEvent(WindowResized{WINDOW, -0.0F, 1.0F}))),
            true);
  // The payloads hold the same window, so only the variant tells these two apart.
  EXPECT_EQ(kr::as_partial_reflect(WindowEvent(CursorLeft{WINDOW}))
                .reflect_partial_eq(kr::as_partial_reflect(WindowEvent(CursorEntered{WINDOW}))),
            false);

  // The outer word is the variant and the inner text is the payload's own. A payload without
  // fields prints just its name, so the word appears twice; an enum payload prints its variant
  // instead of its type name.
  const auto text = [](const WindowEvent& event) { return kr::debug_string(kr::as_partial_reflect(event)); };
  EXPECT_EQ(text(RequestRedraw{}), "RequestRedraw(RequestRedraw)");
  EXPECT_EQ(text(CursorLeft{WINDOW}), "CursorLeft(CursorLeft { window: 3v1 })");
  EXPECT_EQ(text(AppLifecycle::WillSuspend), "AppLifecycle(WillSuspend)");
  EXPECT_EQ(text(input::keyboard::KeyboardFocusLost{}), "KeyboardFocusLost(KeyboardFocusLost)");
  EXPECT_EQ(text(input::gestures::PinchGesture{0.5F}), "PinchGesture(PinchGesture(0.5))");
  EXPECT_EQ(text(Ime(Ime::Enabled{WINDOW})), "Ime(Enabled { window: 3v1 })");
}

// Runs in sequence on one event: five refused sources that must leave it alone, then successful
// ones, each starting from the state the previous step left.
TEST(WindowEvent, TryApplySwitchesVariantsOrReportsTheFirstError) {
  WindowEvent event = CursorMoved{WINDOW, Vec2{1.0F, 2.0F}, std::nullopt};
  const WindowEvent before = event;
  // Switching variants needs a whole new payload. With an empty variant, field 0 is missing and is
  // reported as `.0`.
  EXPECT_EQ(apply_text(event, kr::DynamicEnum("CursorLeft", kr::DynamicVariant())),
            kr::debug_string(kr::ApplyError::missing_enum_field("CursorLeft", ".0")));
  EXPECT_EQ(event, before);
  // The payload is a bare entity where a CursorLeft is wanted; the error names the given type
  // first and the wanted one second.
  EXPECT_EQ(apply_text(event, tuple_named("CursorLeft", kr::as_partial_reflect(WINDOW).to_dynamic())),
            kr::debug_string(kr::ApplyError::mismatched_types("kelvra_ecs::entity::Entity",
                                                              "kelvra_window::event::CursorLeft")));
  // Variant names match exactly, so a lower-case first letter makes the name unknown.
  EXPECT_EQ(
      apply_text(event, kr::DynamicEnum("cursorMoved", kr::DynamicVariant())),
      kr::debug_string(kr::ApplyError::unknown_variant("kelvra_window::event::WindowEvent", "cursorMoved")));
  // The source must itself be an enum; a plain struct fails on its kind before any variant is
  // looked at.
  EXPECT_EQ(apply_text(event, kr::DynamicStruct{}), kr::debug_string(kr::ApplyError::mismatched_kinds(
                                                        kr::ReflectKind::Struct, kr::ReflectKind::Enum)));
  // The same variant: the payload's own error, unchanged.
  EXPECT_EQ(
      apply_text(event, tuple_named("CursorMoved", kr::DynamicEnum("A", kr::DynamicVariant()).into_box())),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Enum, kr::ReflectKind::Struct)));
  // Covers all the failures above at once: none of them left a half-changed event.
  EXPECT_EQ(event, before);

  // A different variant with a convertible payload replaces the event as a whole.
  EXPECT_EQ(
      apply_text(event, tuple_named("CursorLeft", kr::as_partial_reflect(CursorLeft{OTHER}).to_dynamic())),
      "ok");
  EXPECT_EQ(event, WindowEvent(CursorLeft{OTHER}));
  // The same variant from a tuple patches the payload; from a struct it changes nothing.
  kr::DynamicStruct window;
  // Holds OTHER while the event is brought back to WINDOW, so an unwanted write by the struct form
  // would show.
  window.insert("window", OTHER);
  kr::DynamicStruct window_copy;
  window_copy.insert("window", WINDOW);
  EXPECT_EQ(apply_text(event, tuple_named("CursorLeft", std::move(window_copy).into_box())), "ok");
  EXPECT_EQ(event, WindowEvent(CursorLeft{WINDOW}));
  // Reports success although nothing is written; callers cannot take `ok` as proof of a change.
  EXPECT_EQ(apply_text(event, kr::DynamicEnum("CursorLeft", kr::DynamicVariant(std::move(window)))), "ok");
  EXPECT_EQ(event, WindowEvent(CursorLeft{WINDOW}));

  // Input payloads convert through their own reflection.
  EXPECT_EQ(apply_text(event, kr::as_partial_reflect(WindowEvent(key_a())).to_dynamic().as_ref()), "ok");
  EXPECT_EQ(event, WindowEvent(key_a()));
}

// Conversion either gives a complete event or nothing; bad input leads to an empty result and does
// not stop the program.
TEST(WindowEvent, FromReflect) {
  const WindowEvent left = CursorLeft{WINDOW};
  EXPECT_EQ(kr::FromReflect<WindowEvent>::from_reflect(kr::as_partial_reflect(left).to_dynamic().as_ref()),
            left);
  // The variant is known but has no payload, so there is nothing to build CursorLeft from.
  EXPECT_EQ(kr::FromReflect<WindowEvent>::from_reflect(kr::DynamicEnum("CursorLeft", kr::DynamicVariant())),
            std::nullopt);
  // An entity is not accepted in place of the struct that holds one.
  EXPECT_EQ(kr::FromReflect<WindowEvent>::from_reflect(
                tuple_named("CursorLeft", kr::as_partial_reflect(WINDOW).to_dynamic())),
            std::nullopt);
  EXPECT_EQ(kr::FromReflect<WindowEvent>::from_reflect(kr::DynamicStruct{}), std::nullopt);
  // WindowClosed is a message type but not a variant of this enum, so its name converts to none.
  EXPECT_FALSE(
      kr::FromReflect<WindowEvent>::from_reflect(kr::DynamicEnum("WindowClosed", kr::DynamicVariant()))
          .has_value());
}

TEST(WindowEvent, RegistersEveryPayload) {
  const kr::TypeRegistration registration = kr::GetTypeRegistration<WindowEvent>::get_type_registration();
  // With the two checks below, the count shows that these are the only type data present.
  EXPECT_EQ(registration.len(), 2U);
  EXPECT_TRUE(registration.contains<kr::ReflectFromPtr>());
  EXPECT_TRUE(registration.contains<kr::ReflectFromReflect>());
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  // The single registration must bring in the payload type of each variant, as the registry starts
  // empty.
  registry.register_type<WindowEvent>();
  for (const WindowEvent& event : one_of_each()) {
    const std::string_view path = kr::as_enum(kr::as_partial_reflect(event))->field_at(0)->type_path();
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // Both are window messages without a variant here, so registering the enum must not pull them
  // in.
  EXPECT_EQ(registry.get_with_type_path("kelvra_window::event::WindowClosing"), nullptr);
  EXPECT_EQ(registry.get_with_type_path("kelvra_window::event::WindowClosed"), nullptr);
}

}  // namespace kelvra_window::event::event_window_event_test
