/*
 * Runs the touch system over whole frames of messages and checks the maps it leaves in `Touches`,
 * then checks equality, debug text and reflection of the touch types. Most system tests go through
 * `TouchFrames`, whose world keeps `Touches` from one `frame` call to the next, so the order of
 * calls is part of what each test states. The validation test builds its own worlds because it has
 * to leave out what `TouchFrames` sets up. The value and reflection tests need no world and work
 * on plain values, mostly built with `touch_input`.
 */
#include "kelvra_input/reflect/touch.hpp"
#include "kelvra_input/touch.hpp"
#include "kelvra_input/touch_system.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace kelvra_input::touch_test {

using kelvra_ecs::Entity;
using platform::testing::panic_text;
using vecmath::Vec2;

// The debug text tests spell this entity as `3v0`, so a different index here would break their
// expected strings.
const Entity WINDOW = Entity::from_index(3);
const Entity OTHER_WINDOW = Entity::from_index(4);

TouchInput touch_input(TouchPhase phase, unsigned long long id, Vec2 position,
                       std::optional<ForceTouch> force = std::nullopt, Entity window = WINDOW) {
  // The braces fill the fields in declaration order, with the id last, which differs from the
  // order of this helper's parameters.
  return TouchInput{phase, position, window, force, id};
}

// A world with the touch queue, `Touches` and the touch system, run one frame at a time.
class TouchFrames {
 public:
  TouchFrames() : system_(kelvra_ecs::into_system<&touch_screen_input_system>()) {
    // The system needs both the queue and the resource in the world by the time it runs; without
    // either one, `validate_param` reports an error.
    kelvra_ecs::MessageRegistry::register_message<TouchInput>(world_);
    world_.insert_resource(Touches{});
    system_.initialize(world_);
  }

  // Writes the messages, runs the system once and answers whether it marked `Touches` changed.
  bool frame(const std::vector<TouchInput>& inputs = {}) {
    // All inputs are queued before the single run, so they count as one frame and keep the order
    // of the list. Nothing here empties the queue between frames; the idle-frame checks hold only
    // because the system does not handle a message a second time.
    for (const TouchInput& input : inputs)
      world_.resource_mut<kelvra_ecs::Messages<TouchInput>>().write(input);
    // Forgets earlier changes, including the insertion of `Touches` in the constructor, so that
    // the answer below covers this run alone. Without it the very first idle frame would report a
    // change.
    world_.clear_trackers();
    EXPECT_TRUE(system_.run(world_));
    return world_.is_resource_changed<Touches>();
  }

  // Refers to the resource inside the world, not to a snapshot. Look records up again after each
  // `frame`, since a run can move or drop them.
  [[nodiscard]] const Touches& touches() const { return world_.resource<Touches>(); }

 private:
  kelvra_ecs::World world_;
  // The type comes from the same call as in the constructor, so both have to name the same system
  // function.
  decltype(kelvra_ecs::into_system<&touch_screen_input_system>()) system_;
};

// Answers null for an id that is not in the map. The pointer leads into the map and must not be
// used once the record is removed.
const Touch* find(const Touches::Map& map, unsigned long long id) {
  auto found = map.find(id);
  return found == map.end() ? nullptr : &found->second;
}

// ---- The system ----

TEST(TouchSystem, StartMoveEndInOneFrameReleasesTheMovedRecord) {
  TouchFrames frames;
  const ForceTouch pressed_hard = ForceTouch::Normalized{0.75};
  EXPECT_TRUE(frames.frame({touch_input(TouchPhase::Started, 1, {1, 1}, ForceTouch::Normalized{0.25}),
                            touch_input(TouchPhase::Moved, 1, {2, 2}, pressed_hard),
                            touch_input(TouchPhase::Ended, 1, {3, 3})}));
  const Touches& touches = frames.touches();
  // The end takes the contact out of `pressed` within the same run, yet its start stays visible in
  // `just_pressed`, so one contact can be in two maps at once.
  EXPECT_TRUE(touches.pressed.empty());
  const Touch* released = find(touches.just_released, 1);
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->position, Vec2(2, 2)) << "the Ended message's own position is not applied";
  EXPECT_EQ(released->force, pressed_hard);
  EXPECT_EQ(released->start_position, Vec2(1, 1));
  // Previous values are refreshed before the messages are applied, when this contact did not exist
  // yet. They therefore still hold the start at (1, 1), although the move went to (2, 2).
  EXPECT_EQ(released->previous_position, Vec2(1, 1));
  // `just_pressed` has its own copy taken at the start, so neither the move to (2, 2) nor the
  // force of 0.75 reaches it.
  const Touch* began = find(touches.just_pressed, 1);
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(*began,
            Touch::from_input(touch_input(TouchPhase::Started, 1, {1, 1}, ForceTouch::Normalized{0.25})));
  EXPECT_TRUE(touches.just_canceled.empty());
}

// Ended and Canceled follow the same rules and differ only in the map that receives the record, so
// one script checks both.
TEST(TouchSystem, EndOrCancelTakesThePressedRecordOrMakesAFreshOne) {
  struct Case {
    TouchPhase phase;
    // Pointers to members pick the map for each case: `into` has to receive the records and
    // `untouched` has to stay empty.
    const Touches::Map Touches::*into;
    const Touches::Map Touches::*untouched;
  };
  const Case cases[] = {
      {TouchPhase::Ended, &Touches::just_released, &Touches::just_canceled},
      {TouchPhase::Canceled, &Touches::just_canceled, &Touches::just_released},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(touch_phase_name(c.phase));
    TouchFrames frames;
    frames.frame(
        {touch_input(TouchPhase::Started, 1, {10, 10}), touch_input(TouchPhase::Started, 2, {0, 0})});
    // The move gets a frame of its own so that the refresh in the next frame has a new position to
    // copy.
    frames.frame({touch_input(TouchPhase::Moved, 1, {20, 10})});

    // An end for a contact that was never started records a touch built from the message.
    const TouchInput stray = touch_input(c.phase, 9, {5, 6}, ForceTouch::Calibrated{1.0, 2.0, 0.5});
    frames.frame({touch_input(c.phase, 1, {30, 30}), stray});
    const Touches& touches = frames.touches();
    const Touch* known = find(touches.*c.into, 1);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->position, Vec2(20, 10));
    // After the move the record held previous (10, 10) and position (20, 10). The ending frame
    // first refreshes previous to (20, 10), then takes the record as it is, ignoring the message's
    // (30, 30).
    EXPECT_EQ(known->previous_position, Vec2(20, 10));
    EXPECT_EQ(known->start_position, Vec2(10, 10));
    const Touch* fresh = find(touches.*c.into, 9);
    ASSERT_NE(fresh, nullptr);
    // With no pressed record to take, the start and previous values come from the message too: the
    // start is (5, 6) and the previous force equals the message's own.
    EXPECT_EQ(*fresh, Touch::from_input(stray));
    EXPECT_EQ(fresh->start_position, Vec2(5, 6));
    EXPECT_EQ(fresh->previous_force, stray.force);
    EXPECT_EQ((touches.*c.into).size(), 2u);
    EXPECT_TRUE((touches.*c.untouched).empty());
    // Contact 2 got no ending message, so it has to survive while contact 1 leaves `pressed`.
    EXPECT_EQ(touches.pressed.size(), 1u);
    EXPECT_NE(find(touches.pressed, 2), nullptr);

    // One frame later the record is gone.
    frames.frame();
    EXPECT_TRUE((frames.touches().*c.into).empty());
  }
}

// Previous values are copied from the current ones once per run, before the messages, and only if
// there is at least one message. They mean "before the last run with messages", not "one frame
// ago".
TEST(TouchSystem, PreviousPositionsRefreshOncePerRunWithMessages) {
  TouchFrames frames;
  frames.frame({touch_input(TouchPhase::Started, 1, {10, 10}, ForceTouch::Normalized{0.1})});
  frames.frame({touch_input(TouchPhase::Moved, 1, {15, 10}, ForceTouch::Normalized{0.2}),
                touch_input(TouchPhase::Moved, 1, {20, 10}, ForceTouch::Normalized{0.3})});
  // Looks the record up on each call and returns a copy, so no pointer is held across frames. It
  // dereferences without a check and relies on contact 1 staying pressed throughout the test.
  auto contact = [&] { return *find(frames.touches().pressed, 1); };
  // Two moves in one frame: the second one's values, and the previous ones from before the frame.
  EXPECT_EQ(contact().position, Vec2(20, 10));
  EXPECT_EQ(contact().force, ForceTouch(ForceTouch::Normalized{0.3}));
  EXPECT_EQ(contact().previous_position, Vec2(10, 10));
  EXPECT_EQ(contact().previous_force, ForceTouch(ForceTouch::Normalized{0.1}));

  // Runs without messages leave the previous values alone.
  for (int i = 0; i < 2; ++i) {
    frames.frame();
    EXPECT_EQ(contact().previous_position, Vec2(10, 10));
    EXPECT_EQ(contact().position, Vec2(20, 10));
  }

  // Any message, even one for another contact, refreshes them.
  frames.frame({touch_input(TouchPhase::Started, 2, {0, 0})});
  // Contact 1 did not move in this frame, yet its previous position goes from (10, 10) to its
  // current (20, 10), because the refresh covers the pressed contacts and not just those named in
  // messages.
  EXPECT_EQ(contact().previous_position, Vec2(20, 10));
  EXPECT_EQ(contact().previous_force, ForceTouch(ForceTouch::Normalized{0.3}));
  EXPECT_EQ(contact().start_position, Vec2(10, 10));
}

// A run marks `Touches` changed if one of the just maps had something to empty or if a message
// arrived. Code that reacts to changes depends on quiet runs not marking.
TEST(TouchSystem, EmptiesJustMapsAndMarksOnlyWhenSomethingChanged) {
  TouchFrames frames;
  EXPECT_FALSE(frames.frame()) << "nothing to empty and no message";
  EXPECT_TRUE(frames.frame({touch_input(TouchPhase::Started, 1, {1, 1})}));
  EXPECT_EQ(frames.touches().just_pressed.size(), 1u);

  // The next idle run empties just_pressed and marks; the one after writes nothing.
  EXPECT_TRUE(frames.frame());
  EXPECT_TRUE(frames.touches().just_pressed.empty());
  EXPECT_EQ(frames.touches().pressed.size(), 1u);
  EXPECT_FALSE(frames.frame());

  // A move of an unknown contact changes no map but still marks and refreshes previous positions.
  EXPECT_TRUE(frames.frame({touch_input(TouchPhase::Moved, 1, {4, 4})}));
  // A move fills none of the just maps, so the very next idle run has nothing to empty. After a
  // start it takes one more run to get quiet.
  EXPECT_FALSE(frames.frame());
  EXPECT_TRUE(frames.frame({touch_input(TouchPhase::Moved, 7, {9, 9})}));
  const Touches& touches = frames.touches();
  EXPECT_EQ(touches.pressed.size(), 1u);
  EXPECT_EQ(find(touches.pressed, 7), nullptr);
  // The earlier move left contact 1 at (4, 4) with previous (1, 1). The stray move of contact 7
  // triggers the refresh, which brings previous up to (4, 4).
  EXPECT_EQ(find(touches.pressed, 1)->previous_position, Vec2(4, 4));
  EXPECT_TRUE(touches.just_pressed.empty() && touches.just_released.empty() && touches.just_canceled.empty());

  // A canceled contact leaves just_canceled filled; only that emptying marks the next run.
  frames.frame({touch_input(TouchPhase::Canceled, 1, {4, 4})});
  EXPECT_EQ(frames.touches().just_canceled.size(), 1u);
  EXPECT_TRUE(frames.frame());
  EXPECT_TRUE(frames.touches().just_canceled.empty());
  EXPECT_FALSE(frames.frame());
}

TEST(TouchSystem, RestartsForcesAndWindows) {
  TouchFrames frames;
  const ForceTouch start_force = ForceTouch::Normalized{0.5};
  frames.frame({touch_input(TouchPhase::Started, 1, {1, 1}, start_force)});

  // A move without force clears the current force; the start force stays.
  frames.frame({touch_input(TouchPhase::Moved, 1, {2, 2})});
  const Touch* moved = find(frames.touches().pressed, 1);
  // The force is overwritten by each move, even with an empty one; the last known force is not
  // kept.
  EXPECT_EQ(moved->force, std::nullopt);
  EXPECT_EQ(moved->start_force, start_force);

  // A second start of a pressed id replaces the record; another window's id 1 is the same contact.
  frames.frame({touch_input(TouchPhase::Started, 1, {7, 7}, std::nullopt, OTHER_WINDOW)});
  const Touches& touches = frames.touches();
  EXPECT_EQ(touches.pressed.size(), 1u);
  // The new start builds the record afresh, so the start position and start force of the first
  // press are gone and the count stays at one.
  EXPECT_EQ(find(touches.pressed, 1)->start_position, Vec2(7, 7));
  EXPECT_EQ(find(touches.pressed, 1)->start_force, std::nullopt);
  EXPECT_NE(find(touches.just_pressed, 1), nullptr);
  // This contact was last started from the other window and is ended from `WINDOW`. It still ends,
  // because records are keyed by id alone, and it keeps (7, 7) rather than taking (8, 8).
  frames.frame({touch_input(TouchPhase::Ended, 1, {8, 8}, std::nullopt, WINDOW)});
  EXPECT_TRUE(frames.touches().pressed.empty());
  EXPECT_EQ(find(frames.touches().just_released, 1)->position, Vec2(7, 7));
}

// Each block supplies one of the two things the system needs and leaves out the other, so the
// message tells which check failed. `initialize` has to accept the incomplete world, and the
// system is never run here.
TEST(TouchSystem, FailsValidationWithoutItsResourceOrQueue) {
  {
    kelvra_ecs::World world;
    kelvra_ecs::MessageRegistry::register_message<TouchInput>(world);
    auto system = kelvra_ecs::into_system<&touch_screen_input_system>();
    system.initialize(world);
    const auto valid = system.validate_param(world);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message, "Resource does not exist");
  }
  {
    kelvra_ecs::World world;
    world.insert_resource(Touches{});
    auto system = kelvra_ecs::into_system<&touch_screen_input_system>();
    system.initialize(world);
    const auto valid = system.validate_param(world);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().message, "Message not initialized");
  }
}

// ---- Values ----

TEST(TouchValues, EqualityAndDebugText) {
  const TouchInput input = touch_input(TouchPhase::Moved, 7, {1.5F, -2.0F});
  EXPECT_EQ(input, input);
  EXPECT_NE(input, touch_input(TouchPhase::Moved, 8, {1.5F, -2.0F}));
  EXPECT_NE(input, touch_input(TouchPhase::Moved, 7, {1.5F, -2.0F}, std::nullopt, OTHER_WINDOW));
  EXPECT_NE(input, touch_input(TouchPhase::Moved, 7, {1.5F, -2.0F}, ForceTouch::Normalized{0.0}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TouchInput odd = touch_input(TouchPhase::Moved, 7, {nan, 0});
  // NaN differs from itself, so equality of messages is not reflexive: a message with a NaN
  // coordinate does not even equal itself.
  EXPECT_NE(odd, odd);
  // Forces compare as numbers and not by their bits, so both zeros are equal.
  EXPECT_EQ(ForceTouch(ForceTouch::Normalized{0.0}), ForceTouch(ForceTouch::Normalized{-0.0}));
  // An absent altitude angle is distinct from an angle of zero.
  EXPECT_NE(ForceTouch(ForceTouch::Calibrated{1, 2, std::nullopt}),
            ForceTouch(ForceTouch::Calibrated{1, 2, 0.0}));
  // Different variants are unequal even when they carry the same force of 1.0.
  EXPECT_NE(ForceTouch(ForceTouch::Normalized{1.0}), ForceTouch(ForceTouch::Calibrated{1, 1, std::nullopt}));

  // Whole floats keep their `.0`, and an empty force prints as `None`. A filled one is wrapped in
  // `Some(...)`, as the last check in this test shows.
  EXPECT_EQ(kelvra_reflect::debug_string(input),
            "TouchInput { phase: Moved, position: Vec2(1.5, -2.0), window: 3v0, force: None, id: 7 }");
  EXPECT_EQ(kelvra_reflect::debug_string(ForceTouch(ForceTouch::Calibrated{1, 2.5, 0.25})),
            "Calibrated { force: 1.0, max_possible_force: 2.5, altitude_angle: Some(0.25) }");
  EXPECT_EQ(
      kelvra_reflect::debug_string(touch_input(TouchPhase::Canceled, 0, {0, 0}, ForceTouch::Normalized{0.5})),
      "TouchInput { phase: Canceled, position: Vec2(0.0, 0.0), window: 3v0, force: Some(Normalized(0.5)), "
      "id: "
      "0 }");
}

// ---- Reflection ----

using namespace kelvra_reflect;

TEST(TouchReflection, PathsFieldsAndVariants) {
  const TouchInput input = touch_input(TouchPhase::Ended, 5, {1, 2}, ForceTouch::Normalized{0.5});
  const ForceTouch force = ForceTouch::Calibrated{1, 2, std::nullopt};
  const TouchPhase phase = TouchPhase::Canceled;
  struct Row {
    // A borrowed view, so the values above have to outlive the rows.
    PartialReflectRef value;
    std::string_view path, ident;
    ReflectKind kind;
  };
  const Row rows[] = {
      {as_partial_reflect(input), "kelvra_input::touch::TouchInput", "TouchInput", ReflectKind::Struct},
      {as_partial_reflect(phase), "kelvra_input::touch::TouchPhase", "TouchPhase", ReflectKind::Enum},
      {as_partial_reflect(force), "kelvra_input::touch::ForceTouch", "ForceTouch", ReflectKind::Enum},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(row.value.type_path(), row.path);
    EXPECT_EQ(row.value.short_type_path(), row.ident);
    EXPECT_EQ(row.value.type_ident(), OptionalText(row.ident));
    EXPECT_EQ(row.value.crate_name(), OptionalText("kelvra_input"));
    EXPECT_EQ(row.value.module_path(), OptionalText("kelvra_input::touch"));
    EXPECT_EQ(row.value.reflect_kind(), row.kind);
    EXPECT_EQ(row.value.get_represented_type_info()->type_path(), row.path);
  }

  const StructInfo* fields = type_info<TouchInput>().as_struct();
  ASSERT_NE(fields, nullptr);
  std::vector<std::string> described;
  for (const NamedField& f : fields->fields()) {
    std::string entry(f.name());
    entry += ": ";
    entry += f.type_path();
    described.push_back(entry);
  }
  // Fields are listed in declaration order, which the lookups by index below rely on: `force` is
  // number 3. The C++ types appear under their reflected names, `unsigned long long` as `u64` and
  // `std::optional` as `std::Option`.
  EXPECT_EQ(described,
            (std::vector<std::string>{"phase: kelvra_input::touch::TouchPhase", "position: vecmath::Vec2",
                                      "window: kelvra_ecs::entity::Entity",
                                      "force: std::Option<kelvra_input::touch::ForceTouch>", "id: u64"}));
  const StructRef s = *as_struct(as_partial_reflect(input));
  const TouchInput forceless = touch_input(TouchPhase::Started, 1, {0, 0});
  // An optional reflects as an enum, so an empty force shows up as the variant `None`.
  EXPECT_EQ(as_enum(*as_struct(as_partial_reflect(forceless))->field_at(3))->variant_name(), "None");
  // Compares addresses, not values: reflection has to hand out the field inside `input` itself and
  // not a copy.
  EXPECT_EQ(s.field("id")->try_as_reflect()->downcast_ref<unsigned long long>(), &input.id);
  EXPECT_EQ(s.field_at(3)->try_as_reflect()->downcast_ref<std::optional<ForceTouch>>(), &input.force);

  const EnumInfo* phases = type_info<TouchPhase>().as_enum();
  ASSERT_NE(phases, nullptr);
  // The count is asserted because the loop below dereferences each variant by index.
  ASSERT_EQ(phases->variant_len(), 4u);
  const char* names[] = {"Started", "Moved", "Ended", "Canceled"};
  for (usize i = 0; i < 4; ++i) {
    EXPECT_EQ(phases->variant_at(i)->name(), names[i]);
    EXPECT_NE(phases->variant_at(i)->as_unit(), nullptr);
  }
  const EnumRef e = *as_enum(as_partial_reflect(phase));
  // Variants count from zero in the order of `names` above, so Canceled, the fourth, has index 3.
  EXPECT_EQ(e.variant_index(), 3u);
  EXPECT_EQ(e.variant_path(), "kelvra_input::touch::TouchPhase::Canceled");

  const EnumInfo* forces = type_info<ForceTouch>().as_enum();
  ASSERT_NE(forces, nullptr);
  ASSERT_EQ(forces->variant_len(), 2u);
  // `Calibrated` comes first and has named fields, while `Normalized` is a tuple variant with a
  // single `f64`. Swapping the two would change the indices used here.
  const StructVariantInfo* calibrated = forces->variant_at(0)->as_struct();
  ASSERT_NE(calibrated, nullptr);
  EXPECT_EQ(calibrated->name(), "Calibrated");
  EXPECT_EQ(calibrated->field_names(),
            (std::vector<std::string_view>{"force", "max_possible_force", "altitude_angle"}));
  EXPECT_EQ(calibrated->field_at(2)->type_path(), "std::Option<f64>");
  const TupleVariantInfo* normalized = forces->variant_at(1)->as_tuple();
  ASSERT_NE(normalized, nullptr);
  EXPECT_EQ(normalized->name(), "Normalized");
  ASSERT_EQ(normalized->field_len(), 1u);
  EXPECT_EQ(normalized->field_at(0)->type_path(), "f64");
  const EnumRef f = *as_enum(as_partial_reflect(force));
  EXPECT_EQ(f.variant_name(), "Calibrated");
  // Counts the fields of the active variant; the angle counts as the third even though it is empty
  // in this value.
  EXPECT_EQ(f.field_len(), 3u);
  EXPECT_EQ(f.name_at(1), OptionalText("max_possible_force"));
}

TEST(TouchReflection, EqualityHashAndDebug) {
  const TouchInput input = touch_input(TouchPhase::Started, 5, {1, 2});
  EXPECT_EQ(as_partial_reflect(input).reflect_partial_eq(as_partial_reflect(TouchInput(input))), true);
  EXPECT_EQ(as_partial_reflect(input).reflect_partial_eq(as_partial_reflect(input).to_dynamic().as_ref()),
            false)
      << "a dynamic struct with the same fields is not a TouchInput";
  EXPECT_EQ(as_partial_reflect(input).reflect_partial_eq(
                as_partial_reflect(touch_input(TouchPhase::Started, 6, {1, 2}))),
            false);
  // `TouchInput` and `ForceTouch` offer no hash, which shows as an empty result and not as an
  // error. `TouchPhase` below does offer one.
  EXPECT_EQ(as_partial_reflect(input).reflect_hash(), std::nullopt);

  const ForceTouch force = ForceTouch::Normalized{0.5};
  EXPECT_EQ(as_partial_reflect(force).reflect_hash(), std::nullopt);
  EXPECT_EQ(as_partial_reflect(force).reflect_partial_eq(as_partial_reflect(ForceTouch(force))), true);
  EXPECT_EQ(as_partial_reflect(force).reflect_partial_eq(as_partial_reflect(force).to_dynamic().as_ref()),
            false);

  // Takes the phase by value, so two calls hash separate objects, and equal results show that the
  // hash depends on the value and not on the address.
  const auto hash = [](TouchPhase p) { return as_partial_reflect(p).reflect_hash(); };
  ASSERT_TRUE(hash(TouchPhase::Moved).has_value());
  EXPECT_EQ(hash(TouchPhase::Moved), hash(TouchPhase::Moved));
  EXPECT_NE(hash(TouchPhase::Moved), hash(TouchPhase::Ended));
  EXPECT_EQ(as_partial_reflect(TouchPhase::Moved).reflect_partial_eq(as_partial_reflect(TouchPhase::Moved)),
            true);
  // Matching variant names are not enough for equality; the other side has to be a real
  // `TouchPhase`. Converting such a dynamic value is the job of `FromReflect`.
  EXPECT_EQ(as_partial_reflect(TouchPhase::Moved).reflect_partial_eq(DynamicEnum("Moved", DynamicVariant())),
            false);

  EXPECT_EQ(debug_string(as_partial_reflect(TouchPhase::Ended)), "Ended");
  EXPECT_EQ(debug_string(as_partial_reflect(force)), "Normalized(0.5)");
  EXPECT_EQ(debug_string(as_partial_reflect(input)), debug_string(input));
  auto cloned = as_partial_reflect(input).reflect_clone();
  ASSERT_TRUE(cloned);
  EXPECT_EQ(*cloned->as_ref().downcast_ref<TouchInput>(), input);
}

TEST(TouchReflection, FromReflectByNameAndVariant) {
  // The phase and the force by their exact variant names.
  EXPECT_EQ(FromReflect<TouchPhase>::from_reflect(DynamicEnum("Canceled", DynamicVariant())),
            TouchPhase::Canceled);
  // A value of the wrong kind, here a struct in place of an enum, gives an empty result.
  EXPECT_EQ(FromReflect<TouchPhase>::from_reflect(DynamicStruct()), std::nullopt);
  // Names have to match letter for letter, so the spelling with two l's finds no variant.
  EXPECT_FALSE(FromReflect<TouchPhase>::from_reflect(DynamicEnum("Cancelled", DynamicVariant())).has_value());

  DynamicTuple normalized;
  normalized.insert(0.25);
  EXPECT_EQ(
      FromReflect<ForceTouch>::from_reflect(DynamicEnum("Normalized", DynamicVariant(std::move(normalized)))),
      ForceTouch(ForceTouch::Normalized{0.25}));
  // 0.25 is exact in both widths, so the refusal is about the type alone: a `float` is not widened
  // to `double`.
  DynamicTuple narrow;
  narrow.insert(0.25F);
  EXPECT_EQ(
      FromReflect<ForceTouch>::from_reflect(DynamicEnum("Normalized", DynamicVariant(std::move(narrow)))),
      std::nullopt)
      << "field 0 must be an f64";

  const ForceTouch calibrated = ForceTouch::Calibrated{1, 2, 0.5};
  EXPECT_EQ(FromReflect<ForceTouch>::from_reflect(as_partial_reflect(calibrated).to_dynamic().as_ref()),
            calibrated);
  // Even the optional field has to be present; leaving it out is not read as an empty angle.
  DynamicStruct partial;
  partial.insert("force", 1.0);
  partial.insert("max_possible_force", 2.0);
  EXPECT_EQ(
      FromReflect<ForceTouch>::from_reflect(DynamicEnum("Calibrated", DynamicVariant(std::move(partial)))),
      std::nullopt)
      << "altitude_angle is missing";
  EXPECT_EQ(FromReflect<ForceTouch>::from_reflect(as_partial_reflect(1.0)), std::nullopt);
  EXPECT_FALSE(FromReflect<ForceTouch>::from_reflect(DynamicEnum("Raw", DynamicVariant())).has_value());

  // The message by its five field names.
  const TouchInput input = touch_input(TouchPhase::Moved, 11, {3, 4}, calibrated);
  EXPECT_EQ(FromReflect<TouchInput>::from_reflect(as_partial_reflect(input).to_dynamic().as_ref()), input);
  // Holds four of the five fields at first, so the conversion fails; adding the id below is all it
  // takes to succeed. The force is given as an empty optional because an absent field would count
  // as missing.
  DynamicStruct without_id;
  without_id.insert("phase", TouchPhase::Moved);
  without_id.insert("position", Vec2(3, 4));
  without_id.insert("window", WINDOW);
  without_id.insert("force", std::optional<ForceTouch>());
  EXPECT_EQ(FromReflect<TouchInput>::from_reflect(without_id), std::nullopt);
  // The suffix makes the literal an `unsigned long long`, the type of the id field.
  without_id.insert("id", 11ULL);
  EXPECT_EQ(FromReflect<TouchInput>::from_reflect(without_id),
            touch_input(TouchPhase::Moved, 11, {3, 4}, std::nullopt));
}

// Applying a different variant has to build that variant from the patch alone, as the old one has
// no matching fields to fall back on. That is why a switch needs all the fields.
TEST(TouchReflection, ApplySwitchesForceVariantsOnlyWhenComplete) {
  ForceTouch force = ForceTouch::Calibrated{1, 2, std::nullopt};
  DynamicTuple value;
  value.insert(0.75);
  ASSERT_TRUE(
      as_partial_reflect_mut(force).try_apply(DynamicEnum("Normalized", DynamicVariant(std::move(value)))));
  EXPECT_EQ(force, ForceTouch(ForceTouch::Normalized{0.75}));

  // Gives one of the three fields that `Calibrated` needs, so the switch from `Normalized` fails.
  DynamicStruct partial;
  partial.insert("force", 3.0);
  EXPECT_FALSE(
      as_partial_reflect_mut(force).try_apply(DynamicEnum("Calibrated", DynamicVariant(std::move(partial)))));
  EXPECT_EQ(force, ForceTouch(ForceTouch::Normalized{0.75})) << "a failed switch keeps the old variant";

  TouchPhase phase = TouchPhase::Started;
  ASSERT_TRUE(as_partial_reflect_mut(phase).try_apply(DynamicEnum("Ended", DynamicVariant())));
  EXPECT_EQ(phase, TouchPhase::Ended);
  // An unknown variant name comes back as an error that names the type and the variant, and the
  // phase stays at Ended.
  const ApplyResult unknown =
      as_partial_reflect_mut(phase).try_apply(DynamicEnum("Lifted", DynamicVariant()));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(debug_string(unknown.error()),
            debug_string(ApplyError::unknown_variant("kelvra_input::touch::TouchPhase", "Lifted")));
  EXPECT_EQ(phase, TouchPhase::Ended);

  TouchInput input = touch_input(TouchPhase::Started, 1, {0, 0});
  // Structs are patched more loosely than enums are switched: fields the patch lacks do not make
  // it fail, and a name the target does not have is skipped without an error.
  DynamicStruct moved;
  moved.insert("position", Vec2(5, 6));
  moved.insert("unknown", 1.0);
  ASSERT_TRUE(as_partial_reflect_mut(input).try_apply(moved));
  EXPECT_EQ(input.position, Vec2(5, 6));
}

// Collecting into a set makes the comparison independent of the registry's iteration order.
std::set<std::string> registered_paths(const TypeRegistry& registry) {
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  return paths;
}

TEST(TouchReflection, RegistrationsAndDependencies) {
  struct Case {
    void (*register_one)(TypeRegistry&);
    // The complete set of paths expected after one call. Registering a type also registers the
    // types of its fields, and theirs in turn: `TouchInput` brings in `Vec2`, which brings in
    // `f32`.
    std::set<std::string> reached;
  };
  const Case cases[] = {
      {[](TypeRegistry& r) { r.register_type<TouchPhase>(); }, {"kelvra_input::touch::TouchPhase"}},
      {[](TypeRegistry& r) { r.register_type<ForceTouch>(); },
       {"kelvra_input::touch::ForceTouch", "f64", "std::Option<f64>"}},
      {[](TypeRegistry& r) { r.register_type<TouchInput>(); },
       {"kelvra_input::touch::TouchInput", "kelvra_input::touch::TouchPhase", "vecmath::Vec2", "f32",
        "kelvra_ecs::entity::Entity", "std::Option<kelvra_input::touch::ForceTouch>",
        "kelvra_input::touch::ForceTouch", "f64", "std::Option<f64>", "u64"}},
  };
  for (const Case& c : cases) {
    // Starts with no registrations at all, since the check below is for an exact match and one
    // preset type would break it.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_one(registry);
    EXPECT_EQ(registered_paths(registry), c.reached);
  }

  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<TouchInput>();
  for (TypeId id : {type_id_of<TouchInput>(), type_id_of<TouchPhase>(), type_id_of<ForceTouch>()}) {
    const TypeRegistration* r = registry.get(id);
    ASSERT_NE(r, nullptr);
    SCOPED_TRACE(r->type_path());
    // Exactly the two type data entries checked next; deriving another one for any of these types
    // changes this count.
    EXPECT_EQ(r->len(), 2u);
    EXPECT_TRUE(r->contains<ReflectFromPtr>());
    EXPECT_TRUE(r->contains<ReflectFromReflect>());
  }
  const TouchInput input = touch_input(TouchPhase::Ended, 2, {1, 1});
  // The conversion is found through the type id alone and yields a boxed value, which is then cast
  // back to compare it with the original.
  const auto* convert = registry.get_type_data<ReflectFromReflect>(type_id_of<TouchInput>());
  auto boxed = convert->from_reflect(as_partial_reflect(input).to_dynamic().as_ref());
  ASSERT_TRUE(boxed);
  EXPECT_EQ(*boxed->as_ref().downcast_ref<TouchInput>(), input);

  TypeRegistry derived;
  // Picks up the touch types without a `register_type` call for each. Only their presence is
  // checked here, not the exact set as above.
  derived.register_derived_types();
  EXPECT_TRUE(derived.contains<TouchInput>());
  EXPECT_TRUE(derived.contains<TouchPhase>());
  EXPECT_TRUE(derived.contains<ForceTouch>());
}

}  // namespace kelvra_input::touch_test
