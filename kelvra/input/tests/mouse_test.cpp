/*
 * Checks the mouse messages, the button store and the per-frame motion and scroll totals, first as
 * plain values, then through their systems, then through reflection. MouseWorld carries the system
 * tests: a frame call queues messages, runs one system on the world, and the test then reads the
 * resource that system updated. The reflection tests need no frames; they compare type
 * descriptions, apply dynamic values, convert them back and inspect registrations. Two fixed
 * window entities and a few small helpers are shared, and the expected debug texts depend on the
 * index and generation of those windows.
 */
#include "kelvra_input/mouse.hpp"
#include "kelvra_input/mouse_systems.hpp"
#include "kelvra_input/reflect/mouse.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_input::mouse_test {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_ecs::World;
using platform::testing::panic_text;
using vecmath::Vec2;

// The debug texts below print these as 3v0 and 4v2, so changing an index or generation here breaks
// them.
const Entity WINDOW_A = Entity::from_index(3);
const Entity WINDOW_B = Entity::from_index(4, kelvra_ecs::EntityGeneration{2});

// Flattens a result to text, so a success and a specific error can both be checked with one string
// comparison that shows the difference on failure.
std::string result_text(const kr::ApplyResult& result) {
  return result ? std::string("ok") : kr::debug_string(result.error());
}

kr::DynamicEnum unit_named(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// The payload keeps its C++ type inside the dynamic tuple, and that matters: Other with a u16 of 6
// applies to a MouseButton, while Other with a u32 of 6 is refused.
template <class V>
kr::DynamicEnum tuple_named(std::string_view name, V payload) {
  kr::DynamicTuple fields;
  fields.insert(std::move(payload));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(fields)));
}

// A world holding the three message queues and the three state resources, the mouse systems
// initialised on it, and a frame step that writes messages and runs one system.
class MouseWorld {
 public:
  // The queues and resources go in before the systems are initialised. write() and the accessors
  // below look them up in the world by type, so a message type added to the tests needs its
  // registration here as well.
  MouseWorld() {
    kelvra_ecs::MessageRegistry::register_message<MouseButtonInput>(world);
    kelvra_ecs::MessageRegistry::register_message<MouseMotion>(world);
    kelvra_ecs::MessageRegistry::register_message<MouseWheel>(world);
    world.insert_resource(ButtonInput<MouseButton>{});
    world.insert_resource(AccumulatedMouseMotion{});
    world.insert_resource(AccumulatedMouseScroll{});
    buttons.initialize(world);
    motion.initialize(world);
    scroll.initialize(world);
  }

  // Queues the messages in vector order, which the button and scroll systems depend on for their
  // results. An empty vector queues nothing, and the frame functions still run their system, which
  // is how idle frames are made.
  template <class T>
  void write(std::vector<T> messages) {
    for (T& message : messages) world.resource_mut<Messages<T>>().write(message);
  }

  void button_frame(std::vector<MouseButtonInput> messages) {
    write(std::move(messages));
    // ASSERT_TRUE is possible because this function returns void. It leaves only this function, so
    // a calling test carries on after a failure; the two functions below return values and
    // therefore use EXPECT_TRUE.
    ASSERT_TRUE(buttons.run(world));
  }
  Vec2 motion_frame(std::vector<MouseMotion> messages) {
    write(std::move(messages));
    EXPECT_TRUE(motion.run(world));
    // Equal ticks mean the resource was marked by the run that just ended. This is checked for
    // idle frames too, in contrast to the button store, which is marked only when messages arrive.
    EXPECT_EQ(world.get_resource_change_ticks<AccumulatedMouseMotion>()->changed, motion.get_last_run())
        << "marked changed on every run";
    return world.resource<AccumulatedMouseMotion>().delta;
  }
  // Returns a copy, so a test can keep one frame's total while later frames overwrite the
  // resource.
  AccumulatedMouseScroll scroll_frame(std::vector<MouseWheel> messages) {
    write(std::move(messages));
    EXPECT_TRUE(scroll.run(world));
    EXPECT_EQ(world.get_resource_change_ticks<AccumulatedMouseScroll>()->changed, scroll.get_last_run())
        << "marked changed on every run";
    return world.resource<AccumulatedMouseScroll>();
  }

  // This is a reference into the world, so it shows the state after the latest frame and not a
  // snapshot. store_changed() returns its tick by value and can be kept across frames.
  const ButtonInput<MouseButton>& store() const { return world.resource<ButtonInput<MouseButton>>(); }
  kelvra_ecs::Tick store_changed() const {
    return world.get_resource_change_ticks<ButtonInput<MouseButton>>()->changed;
  }

  // Declared before the systems, so it is constructed before them and destroyed after them.
  World world;
  // decltype takes over whatever type into_system returns for this function, so the member type
  // follows the system's signature without being spelled out.
  decltype(kelvra_ecs::into_system<&mouse_button_input_system>()) buttons =
      kelvra_ecs::into_system<&mouse_button_input_system>();
  decltype(kelvra_ecs::into_system<&accumulate_mouse_motion_system>()) motion =
      kelvra_ecs::into_system<&accumulate_mouse_motion_system>();
  decltype(kelvra_ecs::into_system<&accumulate_mouse_scroll_system>()) scroll =
      kelvra_ecs::into_system<&accumulate_mouse_scroll_system>();
};

MouseButtonInput press(MouseButton button, Entity window = WINDOW_A) {
  return MouseButtonInput{button, ButtonState::Pressed, window};
}
MouseButtonInput release(MouseButton button, Entity window = WINDOW_A) {
  return MouseButtonInput{button, ButtonState::Released, window};
}

// Which of the three sets hold `button`, as "pressed just_pressed just_released" flags.
std::string where(const ButtonInput<MouseButton>& store, MouseButton button) {
  // Each flag has a fixed position, so a missing one shows as a dash. A button pressed and
  // released within one frame is no longer pressed but is in both just-sets, which gives "-jr".
  std::string out;
  out += store.pressed(button) ? 'p' : '-';
  out += store.just_pressed(button) ? 'j' : '-';
  out += store.just_released(button) ? 'r' : '-';
  return out;
}

TEST(MouseValues, ButtonsAreDistinctByTagAndNumber) {
  // Back is variant number 3 and Left is number 0, so Other(3) and Other(0) would collide with
  // them if equality looked at a single number and ignored the tag.
  EXPECT_NE(MouseButton::Other(3), MouseButton::Back);
  EXPECT_NE(MouseButton::Other(4), MouseButton::Other(5));
  EXPECT_EQ(MouseButton::Other(4), MouseButton::Other(4));
  EXPECT_NE(MouseButton::Other(0), MouseButton::Left);
  EXPECT_EQ(MouseButton(), MouseButton::Left);
  EXPECT_EQ(MouseButton::Other(9).number(), 9u);
  EXPECT_EQ(MouseButton::Back.tag(), MouseButton::Tag::Back);

  platform::base::HashSet<MouseButton> set{MouseButton::Other(3), MouseButton::Back, MouseButton::Other(4),
                                           MouseButton::Other(4), MouseButton::Left};
  // Five values go in and Other(4) is there twice, so four remain. Other(3) and Back both stay,
  // which needs equality to tell the tag from the number.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(MouseButton::Other(4).fixed_hash(), MouseButton::Other(4).fixed_hash());
}

TEST(MouseValues, DebugTexts) {
  using kr::debug_string;
  EXPECT_EQ(debug_string(MouseButton::Other(7)), "Other(7)");
  EXPECT_EQ(debug_string(MouseButton::Forward), "Forward");
  EXPECT_EQ(mouse_scroll_unit_name(MouseScrollUnit::Pixel), "Pixel");
  EXPECT_EQ(debug_string(kr::as_partial_reflect(MouseScrollUnit::Pixel)), "Pixel");
  EXPECT_EQ(debug_string(MouseButtonInput{MouseButton::Other(2), ButtonState::Released, WINDOW_B}),
            "MouseButtonInput { button: Other(2), state: Released, window: 4v2 }");
  EXPECT_EQ(debug_string(MouseMotion{Vec2(1.0F, -0.5F)}), "MouseMotion { delta: Vec2(1.0, -0.5) }");
  EXPECT_EQ(debug_string(MouseWheel{MouseScrollUnit::Pixel, 0.0F, 20.0F, WINDOW_A}),
            "MouseWheel { unit: Pixel, x: 0.0, y: 20.0, window: 3v0 }");
  // Default totals have a zero delta, and the scroll total also has the unit Line. Later tests
  // rely on these defaults for idle frames and for conversions from partial data.
  EXPECT_EQ(debug_string(AccumulatedMouseMotion{}), "AccumulatedMouseMotion { delta: Vec2(0.0, 0.0) }");
  EXPECT_EQ(debug_string(AccumulatedMouseScroll{}),
            "AccumulatedMouseScroll { unit: Line, delta: Vec2(0.0, 0.0) }");
  // Reflection prints the type's own text.
  EXPECT_EQ(debug_string(kr::as_partial_reflect(MouseMotion{Vec2(2.5F, 1.0F)})),
            "MouseMotion { delta: Vec2(2.5, 1.0) }");
  EXPECT_EQ(debug_string(kr::as_partial_reflect(MouseButton::Other(7))), "Other(7)");

  // A NaN makes a record unequal to itself.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MouseWheel wheel{MouseScrollUnit::Line, nan, 0.0F, WINDOW_A};
  // Written with == inside EXPECT_FALSE so that the equality operator itself is what gets tested.
  // NaN compares unequal to everything, itself included, so even the same object must not equal
  // itself.
  EXPECT_FALSE(wheel == wheel);
  EXPECT_FALSE((AccumulatedMouseMotion{Vec2(nan, 0.0F)} == AccumulatedMouseMotion{Vec2(nan, 0.0F)}));
}

TEST(MouseButtonSystem, PressAndReleaseOverFrames) {
  MouseWorld w;
  w.button_frame({press(MouseButton::Left), press(MouseButton::Other(4)), press(MouseButton::Other(4))});
  EXPECT_EQ(where(w.store(), MouseButton::Left), "pj-");
  // Three messages name two distinct buttons, so the just-pressed set has two entries.
  EXPECT_EQ(w.store().get_just_pressed().size(), 2u) << "Other(4) pressed twice is listed once";
  EXPECT_EQ(where(w.store(), MouseButton::Other(5)), "---");

  // Held without a release message: pressed in every later frame, just pressed only in the first.
  for (int frame = 0; frame < 2; ++frame) {
    w.button_frame({});
    EXPECT_EQ(where(w.store(), MouseButton::Left), "p--");
  }

  struct Case {
    const char* name;
    // When true, an additional frame presses the button first. The just-pressed flag from that
    // frame is cleared before the case's own messages count, so it cannot leak into the result.
    bool held_before;
    std::vector<MouseButtonInput> messages;
    std::string after;
  };
  // Messages take effect in order. For a held button, the release moves it out of pressed and into
  // just_released, then the press puts it back into pressed and into just_pressed, giving "pjr". A
  // release of a button that is up adds nothing. The window plays no part: a press on one window
  // is ended by a release on another.
  const std::vector<Case> cases{
      {"pressed and released", false, {press(MouseButton::Middle), release(MouseButton::Middle)}, "-jr"},
      {"held, released and pressed", true, {release(MouseButton::Middle), press(MouseButton::Middle)}, "pjr"},
      {"released while up", false, {release(MouseButton::Middle)}, "---"},
      {"pressed on one window, released on another",
       false,
       {press(MouseButton::Middle, WINDOW_A), release(MouseButton::Middle, WINDOW_B)},
       "-jr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world per case keeps buttons held in one case from showing up in the next.
    MouseWorld fresh;
    if (c.held_before) fresh.button_frame({press(MouseButton::Middle)});
    fresh.button_frame(c.messages);
    EXPECT_EQ(where(fresh.store(), MouseButton::Middle), c.after);
    fresh.button_frame({});
    // The following idle frame empties both just-sets and leaves pressed alone, so only the first
    // flag carries over: "pjr" becomes "p--" and "-jr" becomes "---".
    EXPECT_EQ(where(fresh.store(), MouseButton::Middle), c.after[0] == 'p' ? "p--" : "---");
  }
}

TEST(MouseButtonSystem, MarksTheStoreChangedOnlyForMessages) {
  MouseWorld w;
  // The tick from inserting the store in the constructor is the baseline; an idle frame must leave
  // it unchanged.
  const kelvra_ecs::Tick inserted = w.store_changed();
  w.button_frame({});
  EXPECT_EQ(w.store_changed(), inserted) << "an idle frame marks nothing";

  w.button_frame({press(MouseButton::Right)});
  EXPECT_EQ(w.store_changed(), w.buttons.get_last_run());
  // Kept so that the next idle frame can be shown to empty just_pressed without moving the change
  // tick. Code that watches for changes is therefore not woken by this clearing.
  const kelvra_ecs::Tick pressed_at = w.store_changed();

  // The clearing of the just-sets goes around change detection.
  w.button_frame({});
  EXPECT_EQ(where(w.store(), MouseButton::Right), "p--");
  EXPECT_EQ(w.store_changed(), pressed_at);

  // Messages that change no set still mark the store.
  w.button_frame({press(MouseButton::Right)});
  // Right is already held, so this press alters no set, yet the store carries the tick of this
  // run. A change mark means that messages arrived, not that some button differs.
  EXPECT_EQ(w.store_changed(), w.buttons.get_last_run());
  EXPECT_EQ(where(w.store(), MouseButton::Right), "p--");
  w.button_frame({release(MouseButton::Back)});
  EXPECT_EQ(w.store_changed(), w.buttons.get_last_run());
  // Back was never pressed, so its release is not recorded, although the frame marked the store.
  EXPECT_TRUE(w.store().get_just_released().empty());
}

TEST(MouseAccumulation, MotionIsTheSumOfOneFrame) {
  MouseWorld w;
  // The x parts give 1 + 2 - 0.5 = 2.5 and the y parts give 0 + 0 + 1 = 1. These values are exact
  // in binary floating point, so plain equality works.
  EXPECT_EQ(w.motion_frame({{Vec2(1.0F, 0.0F)}, {Vec2(2.0F, 0.0F)}, {Vec2(-0.5F, 1.0F)}}), Vec2(2.5F, 1.0F));
  EXPECT_EQ(w.motion_frame({}), Vec2(0.0F, 0.0F));
  // The total is (5, 3) from this frame's two messages alone; nothing is left of the earlier (2.5,
  // 1).
  EXPECT_EQ(w.motion_frame({{Vec2(3.0F, -1.0F)}, {Vec2(2.0F, 4.0F)}}), Vec2(5.0F, 3.0F));

  // A NaN lasts one frame.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN spoils only its own component: x stays NaN whatever is added to it, while y is still 1 + 1
  // = 2. The next frame is finite again, which holds only because the sum starts from zero and not
  // from the previous total.
  const Vec2 with_nan = w.motion_frame({{Vec2(nan, 1.0F)}, {Vec2(1.0F, 1.0F)}});
  EXPECT_TRUE(std::isnan(with_nan.x));
  EXPECT_EQ(with_nan.y, 2.0F);
  EXPECT_EQ(w.motion_frame({{Vec2(1.0F, 1.0F)}}), Vec2(1.0F, 1.0F));
}

TEST(MouseAccumulation, ScrollSumsEveryUnitAndKeepsTheLast) {
  using U = MouseScrollUnit;
  struct Case {
    const char* name;
    std::vector<MouseWheel> messages;
    U unit;
    Vec2 delta;
  };
  // Deltas are added as bare numbers without converting between units: 1 line and 20 pixels make
  // 21 in either order. Only the reported unit depends on order, being that of the last message.
  // Messages for different windows go into the same sum, so (10, 0) and (0, 1) give (10, 1).
  const std::vector<Case> cases{
      {"line then pixel",
       {{U::Line, 0.0F, 1.0F, WINDOW_A}, {U::Pixel, 0.0F, 20.0F, WINDOW_A}},
       U::Pixel,
       {0, 21}},
      {"pixel then line",
       {{U::Pixel, 0.0F, 20.0F, WINDOW_A}, {U::Line, 0.0F, 1.0F, WINDOW_A}},
       U::Line,
       {0, 21}},
      {"two windows",
       {{U::Pixel, 10.0F, 0.0F, WINDOW_A}, {U::Pixel, 0.0F, 1.0F, WINDOW_B}},
       U::Pixel,
       {10, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MouseWorld w;
    const AccumulatedMouseScroll total = w.scroll_frame(c.messages);
    EXPECT_EQ(total.unit, c.unit);
    EXPECT_EQ(total.delta, c.delta);
    // The unit goes back to Line as well, even after a frame that ended on Pixel, so an idle frame
    // does not remember the last device unit.
    EXPECT_EQ(w.scroll_frame({}), AccumulatedMouseScroll{}) << "a frame without scrolling: Line, (0, 0)";
  }

  MouseWorld w;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const AccumulatedMouseScroll with_nan = w.scroll_frame({{U::Pixel, 0.0F, nan, WINDOW_A}});
  EXPECT_TRUE(std::isnan(with_nan.delta.y));
  EXPECT_EQ(w.scroll_frame({{U::Line, 1.0F, 2.0F, WINDOW_A}}),
            (AccumulatedMouseScroll{U::Line, Vec2(1.0F, 2.0F)}));
}

TEST(MouseReflection, PathsAndShapes) {
  struct Row {
    const kr::TypeInfo& info;
    std::string_view ident;
    kr::ReflectKind kind;
    // Left empty for the enum rows, whose variants are checked separately after the loop.
    std::vector<std::pair<std::string_view, std::string_view>> fields;  // name, field type path
  };
  const Row rows[] = {
      {kr::type_info<MouseButtonInput>(),
       "MouseButtonInput",
       kr::ReflectKind::Struct,
       {{"button", "kelvra_input::mouse::MouseButton"},
        {"state", "kelvra_input::ButtonState"},
        {"window", "kelvra_ecs::entity::Entity"}}},
      {kr::type_info<MouseMotion>(), "MouseMotion", kr::ReflectKind::Struct, {{"delta", "vecmath::Vec2"}}},
      {kr::type_info<MouseWheel>(),
       "MouseWheel",
       kr::ReflectKind::Struct,
       {{"unit", "kelvra_input::mouse::MouseScrollUnit"},
        {"x", "f32"},
        {"y", "f32"},
        {"window", "kelvra_ecs::entity::Entity"}}},
      {kr::type_info<AccumulatedMouseMotion>(),
       "AccumulatedMouseMotion",
       kr::ReflectKind::Struct,
       {{"delta", "vecmath::Vec2"}}},
      {kr::type_info<AccumulatedMouseScroll>(),
       "AccumulatedMouseScroll",
       kr::ReflectKind::Struct,
       {{"unit", "kelvra_input::mouse::MouseScrollUnit"}, {"delta", "vecmath::Vec2"}}},
      {kr::type_info<MouseScrollUnit>(), "MouseScrollUnit", kr::ReflectKind::Enum, {}},
      {kr::type_info<MouseButton>(), "MouseButton", kr::ReflectKind::Enum, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ident);
    // The expected path is put together from the module prefix and the identifier, so the full
    // path, short path and module path checks must agree with one another.
    std::string path = "kelvra_input::mouse::";
    path += row.ident;
    EXPECT_EQ(row.info.type_path(), path);
    EXPECT_EQ(row.info.ty().short_path(), row.ident);
    EXPECT_EQ(row.info.ty().ident(), kr::OptionalText(row.ident));
    EXPECT_EQ(row.info.ty().crate_name(), kr::OptionalText("kelvra_input"));
    EXPECT_EQ(row.info.ty().module_path(), kr::OptionalText("kelvra_input::mouse"));
    EXPECT_EQ(row.info.kind(), row.kind);
    // The result is null for the enum rows, which skip this block. For structs the length is
    // asserted first, since the loop indexes both lists.
    if (const kr::StructInfo* s = row.info.as_struct()) {
      ASSERT_EQ(s->field_len(), row.fields.size());
      for (std::size_t i = 0; i < row.fields.size(); ++i) {
        EXPECT_EQ(s->field_at(i)->name(), row.fields[i].first);
        EXPECT_EQ(s->field_at(i)->type_path(), row.fields[i].second);
      }
    }
  }

  const kr::EnumInfo* buttons = kr::type_info<MouseButton>().as_enum();
  ASSERT_NE(buttons, nullptr);
  // Variant order is part of what is pinned here: five unit variants at 0 to 4, then Other at 5 as
  // the only one with a payload.
  ASSERT_EQ(buttons->variant_len(), 6u);
  const char* names[] = {"Left", "Right", "Middle", "Back", "Forward"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(buttons->variant_at(i)->name(), names[i]);
    EXPECT_NE(buttons->variant_at(i)->as_unit(), nullptr);
  }
  const kr::TupleVariantInfo* other = buttons->variant_at(5)->as_tuple();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->name(), "Other");
  ASSERT_EQ(other->field_len(), 1u);
  EXPECT_EQ(other->field_at(0)->type_path(), "u16");
  const kr::EnumInfo* units = kr::type_info<MouseScrollUnit>().as_enum();
  ASSERT_EQ(units->variant_len(), 2u);
  EXPECT_EQ(units->variant_at(0)->name(), "Line");
  EXPECT_EQ(units->variant_at(1)->name(), "Pixel");

  // The enum views of a numbered button.
  const MouseButton seven = MouseButton::Other(7);
  const kr::EnumRef e = *kr::as_enum(kr::as_partial_reflect(seven));
  EXPECT_EQ(e.variant_name(), "Other");
  EXPECT_EQ(e.variant_index(), 5u);
  EXPECT_EQ(e.variant_type(), kr::VariantShape::Tuple);
  EXPECT_EQ(e.field_len(), 1u);
  // The payload is reached as its exact type, u16. Field 0 is the only one, so index 1 yields an
  // empty optional.
  EXPECT_EQ(*e.field_at(0)->try_as_reflect()->downcast_ref<kr::u16>(), 7u);
  EXPECT_FALSE(e.field_at(1).has_value());
  EXPECT_EQ(e.variant_path(), "kelvra_input::mouse::MouseButton::Other");
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(MouseButton::Back))->field_len(), 0u);
  EXPECT_EQ(kr::as_enum(kr::as_partial_reflect(MouseButton::Back))->variant_index(), 3u);
  // A round trip through a dynamic copy must keep both the variant and its number. The temporary
  // copy lives until the end of the full expression, long enough for the reference taken from it.
  EXPECT_EQ(kr::FromReflect<MouseButton>::from_reflect(kr::as_partial_reflect(seven).to_dynamic().as_ref()),
            seven);
}

TEST(MouseReflection, EqualityAndHash) {
  const MouseButtonInput input{MouseButton::Left, ButtonState::Pressed, WINDOW_A};
  const kr::PartialReflectRef value = kr::as_partial_reflect(input);
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(input)), true);
  // The dynamic copy holds the same field values, but equality asks for the concrete type first
  // and answers a definite false.
  EXPECT_EQ(value.reflect_partial_eq(value.to_dynamic().as_ref()), false)
      << "a dynamic copy is no MouseButtonInput";
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(release(MouseButton::Left))), false);
  // The message has no reflected hash, even though its button field, taken alone, does have one.
  EXPECT_FALSE(value.reflect_hash().has_value());

  const AccumulatedMouseMotion motion{Vec2(1.0F, 2.0F)};
  kr::DynamicStruct same_delta;
  same_delta.insert("delta", Vec2(1.0F, 2.0F));
  EXPECT_EQ(kr::as_partial_reflect(motion).reflect_partial_eq(same_delta), false);
  EXPECT_FALSE(kr::as_partial_reflect(motion).reflect_hash().has_value());
  EXPECT_FALSE(kr::as_partial_reflect(MouseWheel{}).reflect_hash().has_value());

  const auto other4 = kr::as_partial_reflect(MouseButton::Other(4)).reflect_hash();
  ASSERT_TRUE(other4.has_value());
  EXPECT_EQ(other4, kr::as_partial_reflect(MouseButton::Other(4)).reflect_hash());
  EXPECT_NE(other4, kr::as_partial_reflect(MouseButton::Other(5)).reflect_hash());
  // The hash has to mix in the tag as well: Other(3) and Back share the number 3 as payload and
  // variant index.
  EXPECT_NE(kr::as_partial_reflect(MouseButton::Other(3)).reflect_hash(),
            kr::as_partial_reflect(MouseButton::Back).reflect_hash());
  EXPECT_EQ(kr::as_partial_reflect(MouseButton::Other(3))
                .reflect_partial_eq(kr::as_partial_reflect(MouseButton::Back)),
            false);
  // A matching variant name is not enough either; a dynamic enum named Back is no MouseButton.
  EXPECT_EQ(kr::as_partial_reflect(MouseButton::Back).reflect_partial_eq(unit_named("Back")), false);

  const auto line = kr::as_partial_reflect(MouseScrollUnit::Line).reflect_hash();
  ASSERT_TRUE(line.has_value()) << "the generic enum hash of a unit variant";
  EXPECT_EQ(line, kr::as_partial_reflect(MouseScrollUnit::Line).reflect_hash());
  EXPECT_NE(line, kr::as_partial_reflect(MouseScrollUnit::Pixel).reflect_hash());
  EXPECT_EQ(kr::as_partial_reflect(MouseScrollUnit::Line)
                .reflect_partial_eq(kr::as_partial_reflect(MouseScrollUnit::Line)),
            true);

  // Unlike to_dynamic(), a reflected clone keeps the concrete type, so the downcast back to
  // MouseButton succeeds.
  auto clone = kr::as_partial_reflect(MouseButton::Other(9)).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(*clone->as_ref().downcast_ref<MouseButton>(), MouseButton::Other(9));
}

TEST(MouseReflection, ApplyToTheEnums) {
  MouseButton button = MouseButton::Left;
  // Captures button by reference, so every call starts from what the previous one left behind. The
  // order of the checks below matters for that reason.
  auto apply = [&](const kr::DynamicEnum& source) {
    return result_text(kr::as_partial_reflect_mut(button).try_apply(source));
  };
  EXPECT_EQ(apply(tuple_named("Other", kr::u16{6})), "ok");
  EXPECT_EQ(button, MouseButton::Other(6));
  EXPECT_EQ(apply(tuple_named("Other", kr::u16{8})), "ok") << "the same variant: the number applied in place";
  EXPECT_EQ(button, MouseButton::Other(8));
  EXPECT_EQ(apply(unit_named("Middle")), "ok");
  EXPECT_EQ(button, MouseButton::Middle);

  // Failures leave the button as it was.
  EXPECT_EQ(apply(unit_named("Other")), kr::debug_string(kr::ApplyError::missing_enum_field("Other", ".0")));
  // The number 6 would fit into a u16, but the payload is matched by type and not by value, so
  // nothing is narrowed or converted.
  EXPECT_EQ(apply(tuple_named("Other", kr::u32{6})),
            kr::debug_string(kr::ApplyError::mismatched_types("u32", "u16")));
  EXPECT_EQ(apply(unit_named("Thumb")),
            kr::debug_string(kr::ApplyError::unknown_variant("kelvra_input::mouse::MouseButton", "Thumb")));
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(button).try_apply(kr::DynamicStruct())),
      kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)));
  // Middle was the last value applied successfully, and four failed attempts of different kinds
  // have left it untouched.
  EXPECT_EQ(button, MouseButton::Middle);
  // Starting from Other takes the path where the variant already matches and only the number is
  // applied in place. A payload of the wrong type must fail there too, without disturbing the 2.
  button = MouseButton::Other(2);
  EXPECT_EQ(apply(tuple_named("Other", kr::u32{6})),
            kr::debug_string(kr::ApplyError::mismatched_types("u32", "u16")));
  EXPECT_EQ(button, MouseButton::Other(2));

  MouseScrollUnit unit = MouseScrollUnit::Line;
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(unit).try_apply(unit_named("Pixel"))), "ok");
  EXPECT_EQ(unit, MouseScrollUnit::Pixel);
  EXPECT_EQ(
      result_text(kr::as_partial_reflect_mut(unit).try_apply(unit_named("Page"))),
      kr::debug_string(kr::ApplyError::unknown_variant("kelvra_input::mouse::MouseScrollUnit", "Page")));
  EXPECT_EQ(unit, MouseScrollUnit::Pixel);

  // A struct applies by field name, skipping names it lacks.
  MouseWheel wheel;
  kr::DynamicStruct source;
  source.insert("unit", unit_named("Pixel"));
  source.insert("y", 4.0F);
  // MouseWheel has no field z, so this entry is ignored and does not make the whole application
  // fail.
  source.insert("z", 1.0F);
  EXPECT_EQ(result_text(kr::as_partial_reflect_mut(wheel).try_apply(source)), "ok");
  // Fields the source does not name keep their values: x stays 0 and window stays the placeholder
  // from the default wheel.
  EXPECT_EQ(wheel, (MouseWheel{MouseScrollUnit::Pixel, 0.0F, 4.0F, kelvra_ecs::PLACEHOLDER}));
}

TEST(MouseReflection, FromReflect) {
  // The enums.
  EXPECT_EQ(kr::FromReflect<MouseButton>::from_reflect(unit_named("Forward")), MouseButton::Forward);
  EXPECT_EQ(kr::FromReflect<MouseButton>::from_reflect(tuple_named("Other", kr::u16{3})),
            MouseButton::Other(3));
  // The name alone is not enough for Other: without a number the conversion fails instead of
  // choosing one. A payload of type float fails in the next line as well.
  EXPECT_FALSE(kr::FromReflect<MouseButton>::from_reflect(unit_named("Other")).has_value());
  EXPECT_FALSE(kr::FromReflect<MouseButton>::from_reflect(tuple_named("Other", 3.0F)).has_value());
  EXPECT_FALSE(kr::FromReflect<MouseButton>::from_reflect(kr::DynamicStruct()).has_value());
  EXPECT_FALSE(kr::FromReflect<MouseButton>::from_reflect(unit_named("Thumb")).has_value());
  EXPECT_EQ(kr::FromReflect<MouseScrollUnit>::from_reflect(unit_named("Pixel")), MouseScrollUnit::Pixel);
  // Pixel has variant index 1, but a bare number is not accepted as a variant; conversion goes by
  // name from an enum value.
  EXPECT_FALSE(kr::FromReflect<MouseScrollUnit>::from_reflect(kr::as_partial_reflect(kr::u8{1})).has_value());
  EXPECT_FALSE(kr::FromReflect<MouseScrollUnit>::from_reflect(unit_named("Page")).has_value());

  // The messages need every field.
  kr::DynamicStruct wheel;
  wheel.insert("unit", unit_named("Pixel"));
  wheel.insert("x", 1.0F);
  wheel.insert("y", 2.0F);
  // One missing field makes the whole conversion fail, with no default filled in. Adding the
  // window to the same struct is all it takes to succeed.
  EXPECT_FALSE(kr::FromReflect<MouseWheel>::from_reflect(wheel).has_value()) << "no window";
  wheel.insert("window", WINDOW_B);
  EXPECT_EQ(kr::FromReflect<MouseWheel>::from_reflect(wheel),
            (MouseWheel{MouseScrollUnit::Pixel, 1.0F, 2.0F, WINDOW_B}));
  const MouseButtonInput input{MouseButton::Other(1), ButtonState::Released, WINDOW_A};
  EXPECT_EQ(
      kr::FromReflect<MouseButtonInput>::from_reflect(kr::as_partial_reflect(input).to_dynamic().as_ref()),
      input);
  kr::DynamicStruct motion;
  // The field is present under the right name, but a single float does not convert to a Vec2, and
  // for a message that fails the whole conversion.
  motion.insert("delta", 1.0F);
  EXPECT_FALSE(kr::FromReflect<MouseMotion>::from_reflect(motion).has_value()) << "a delta that is no vector";

  // The totals keep their defaults for what is missing or does not convert.
  kr::DynamicStruct only_delta;
  only_delta.insert("delta", Vec2(3.0F, 4.0F));
  EXPECT_EQ(kr::FromReflect<AccumulatedMouseScroll>::from_reflect(only_delta),
            (AccumulatedMouseScroll{MouseScrollUnit::Line, Vec2(3.0F, 4.0F)}));
  kr::DynamicStruct numeric_unit;
  // For the totals a field that does not convert is treated like a missing one: the u8 is dropped
  // and the unit stays Line.
  numeric_unit.insert("unit", kr::u8{1});
  EXPECT_EQ(kr::FromReflect<AccumulatedMouseScroll>::from_reflect(numeric_unit), AccumulatedMouseScroll{});
  EXPECT_EQ(kr::FromReflect<AccumulatedMouseMotion>::from_reflect(kr::DynamicStruct()),
            AccumulatedMouseMotion{});
  // The leniency covers fields only. A source that is not a struct at all still yields no value.
  EXPECT_FALSE(kr::FromReflect<AccumulatedMouseMotion>::from_reflect(unit_named("Line")).has_value());
}

TEST(MouseReflection, RegistrationsAndDependencies) {
  struct Row {
    const char* name;
    void (*register_fn)(kr::TypeRegistry&);
    kr::TypeId id;
    // Marks the two totals, which are world resources. They are expected to carry ReflectDefault
    // and ReflectResource on top of the two common entries, so four instead of two.
    bool resource;
    // Includes types reached indirectly: MouseButtonInput lists u16, which it needs only through
    // the payload of MouseButton::Other.
    std::vector<kr::TypeId> dependencies;
  };
  const kr::TypeId entity = kr::type_id_of<Entity>();
  const Row rows[] = {
      {"MouseButton",
       &kr::RegisterForReflection<MouseButton>::register_type,
       kr::type_id_of<MouseButton>(),
       false,
       {kr::type_id_of<kr::u16>()}},
      {"MouseButtonInput",
       &kr::RegisterForReflection<MouseButtonInput>::register_type,
       kr::type_id_of<MouseButtonInput>(),
       false,
       {kr::type_id_of<MouseButton>(), kr::type_id_of<ButtonState>(), entity, kr::type_id_of<kr::u16>()}},
      {"MouseMotion",
       &kr::RegisterForReflection<MouseMotion>::register_type,
       kr::type_id_of<MouseMotion>(),
       false,
       {kr::type_id_of<Vec2>()}},
      {"MouseScrollUnit",
       &kr::RegisterForReflection<MouseScrollUnit>::register_type,
       kr::type_id_of<MouseScrollUnit>(),
       false,
       {}},
      {"MouseWheel",
       &kr::RegisterForReflection<MouseWheel>::register_type,
       kr::type_id_of<MouseWheel>(),
       false,
       {kr::type_id_of<MouseScrollUnit>(), kr::type_id_of<kr::f32>(), entity}},
      {"AccumulatedMouseMotion",
       &kr::RegisterForReflection<AccumulatedMouseMotion>::register_type,
       kr::type_id_of<AccumulatedMouseMotion>(),
       true,
       {kr::type_id_of<Vec2>()}},
      {"AccumulatedMouseScroll",
       &kr::RegisterForReflection<AccumulatedMouseScroll>::register_type,
       kr::type_id_of<AccumulatedMouseScroll>(),
       true,
       {kr::type_id_of<MouseScrollUnit>(), kr::type_id_of<Vec2>()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty registry for every row ensures that a dependency found below was brought in by this
    // registration and not by an earlier row.
    kr::TypeRegistry registry = kr::TypeRegistry::empty();
    row.register_fn(registry);
    const kr::TypeRegistration* registration = registry.get(row.id);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->len(), row.resource ? 4u : 2u);
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>());
    EXPECT_EQ(registration->contains<kr::ReflectDefault>(), row.resource);
    EXPECT_EQ(registration->contains<kelvra_ecs::reflect::ReflectResource>(), row.resource);
    for (kr::TypeId dependency : row.dependencies) EXPECT_TRUE(registry.contains(dependency));
    if (row.dependencies.empty()) {
      // A type without dependencies registers itself and nothing else. The lists of the other rows
      // are only checked for presence, so they may be incomplete.
      EXPECT_EQ(registry.len(), 1u);
    }
  }

  kr::TypeRegistry registry;
  registry.register_type<AccumulatedMouseScroll>();
  // Builds a value knowing only the type's id, through the registered table; the result must equal
  // an ordinary default-constructed total.
  const kr::ReflectBox made =
      registry.get_type_data<kr::ReflectDefault>(kr::type_id_of<AccumulatedMouseScroll>())->create_default();
  EXPECT_EQ(*made.as_ref().downcast_ref<AccumulatedMouseScroll>(), AccumulatedMouseScroll{});

  // The resource table builds a total from partial data by conversion from the default.
  World world;
  kr::DynamicStruct only_delta;
  only_delta.insert("delta", Vec2(3.0F, 4.0F));
  // The world holds no scroll total yet, so this insert has to create one. The source has no unit,
  // and the expected Line comes from the default.
  registry.get_type_data<kelvra_ecs::reflect::ReflectResource>(kr::type_id_of<AccumulatedMouseScroll>())
      ->insert(world, only_delta, registry);
  EXPECT_EQ(world.resource<AccumulatedMouseScroll>(),
            (AccumulatedMouseScroll{MouseScrollUnit::Line, Vec2(3.0F, 4.0F)}));
}

TEST(MouseReflection, StartUpRegistrations) {
  // The nodes run their constructors in this order; the list holds them newest first.
  const kr::AutomaticReflectRegistrations* order[] = {
      &kr::AUTOMATIC_REGISTRATION<MouseButtonInput>,
      &kr::AUTOMATIC_REGISTRATION<MouseMotion>,
      &kr::AUTOMATIC_REGISTRATION<MouseScrollUnit>,
      &kr::AUTOMATIC_REGISTRATION<MouseWheel>,
      &kr::AUTOMATIC_REGISTRATION<AccumulatedMouseMotion>,
      &kr::AUTOMATIC_REGISTRATION<AccumulatedMouseScroll>,
      &kr::AUTOMATIC_REGISTRATION<MouseButton>,
  };
  std::vector<std::size_t> seen;
  for (const kr::AutomaticRegistrationNode* node = kr::automatic_registrations().head(); node != nullptr;
       node = node->next) {
    for (std::size_t i = 0; i < std::size(order); ++i) {
      // Nodes are matched by the address of their registration object, and nodes for other types
      // are passed over, so further registrations in the program do not disturb the result.
      if (node->value == order[i]) seen.push_back(i);
    }
  }
  // Positions come out reversed because a new node goes to the head: MouseButton, at position 6,
  // was added last and is met first. Reordering the registrations means reordering the array
  // above.
  EXPECT_EQ(seen, (std::vector<std::size_t>{6, 5, 4, 3, 2, 1, 0}));

  kr::TypeRegistry derived;
  derived.register_derived_types();
  for (std::string_view path :
       {"kelvra_input::mouse::MouseButton", "kelvra_input::mouse::MouseButtonInput",
        "kelvra_input::mouse::MouseMotion", "kelvra_input::mouse::MouseScrollUnit",
        "kelvra_input::mouse::MouseWheel", "kelvra_input::mouse::AccumulatedMouseMotion",
        "kelvra_input::mouse::AccumulatedMouseScroll"}) {
    EXPECT_NE(derived.get_with_type_path(path), nullptr) << path;
  }
  // The short name must lead to the registration as well, without the module prefix.
  EXPECT_NE(derived.get_with_short_type_path("MouseWheel"), nullptr);
}

}  // namespace kelvra_input::mouse_test
