/*
 * Pins down how the gamepad types behave as values: variant indices and names, equality, hashing
 * and debug text. It starts with buttons, axes and the input that wraps either, then moves on to
 * connections, event records, event streams and rumble requests. The tests share only constants
 * and small builders and construct their own values, so they can run in any order. Expected
 * results are mostly literal numbers and strings, so reordering variants or renaming printed
 * fields shows up here as a failure.
 */
#include <kelvra_input/gamepad/events.hpp>
#include <kelvra_input/gamepad/types.hpp>

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/base/hash.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_input::gamepad_types_test {

namespace kr = kelvra_reflect;
using gamepad::GAMEPAD_AXIS_VARIANT_NAMES;
using gamepad::GAMEPAD_BUTTON_VARIANT_NAMES;
using kelvra_ecs::Entity;

// Relies on the conversion from the `Connected` alternative to `GamepadConnection`. An id left out
// stays nullopt, which is not the same as an id of 0: the equality test below keeps the two apart.
GamepadConnection connected(std::string name, std::optional<std::uint16_t> vendor_id = std::nullopt,
                            std::optional<std::uint16_t> product_id = std::nullopt) {
  return GamepadConnection::Connected{std::move(name), vendor_id, product_id};
}

// Index 3 with the default generation prints as `3v0`, so a change here must be carried into the
// expected debug strings.
const Entity PAD = Entity::from_index(3);
// NaN is unequal to itself, which tells a float comparison from a comparison of bytes.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Records the words a value feeds to a hasher.
struct WordHasher {
  // Kept in call order, because the tests compare the whole sequence and not a combined hash.
  std::vector<std::uint64_t> words;
  // The only way in, so a value that fed its hash through some other call would not compile
  // against this recorder.
  void write_u64(std::uint64_t word) { words.push_back(word); }
};

// Each call uses a new recorder, so the result holds just what this one value fed.
template <class T>
std::vector<std::uint64_t> hash_words(const T& value) {
  WordHasher h;
  value.reflect_hash_into(h);
  return h.words;
}

// Every named button and axis, and `Other` of each with two codes.
std::vector<GamepadInput> every_input() {
  // The range constructor converts each button to an input, and the insert does the same for axes.
  // With 19 buttons, 6 axes and two codes for each type, the list ends up with 29 entries.
  std::vector<GamepadInput> out(NAMED_GAMEPAD_BUTTONS.begin(), NAMED_GAMEPAD_BUTTONS.end());
  out.insert(out.end(), NAMED_GAMEPAD_AXES.begin(), NAMED_GAMEPAD_AXES.end());
  // Code 0 matters because it equals the index of the first named variant; a comparison that
  // looked at the number alone would confuse the two.
  for (std::uint8_t code : {0, 3}) {
    out.emplace_back(GamepadButton::Other(code));
    out.emplace_back(GamepadAxis::Other(code));
  }
  return out;
}

TEST(GamepadControls, VariantIndicesAndNames) {
  struct Case {
    // Rows hold results already computed, because they come from three different types and the
    // loop could not call them uniformly.
    std::size_t index;
    std::size_t expected;
    std::string_view name;
    std::string_view expected_name;
  };
  const Case cases[] = {
      {GamepadButton::South.variant_index(), 0, GamepadButton::South.variant_name(), "South"},
      {GamepadButton::C.variant_index(), 4, GamepadButton::C.variant_name(), "C"},
      {GamepadButton::RightTrigger2.variant_index(), 9, GamepadButton::RightTrigger2.variant_name(),
       "RightTrigger2"},
      {GamepadButton::DPadRight.variant_index(), 18, GamepadButton::DPadRight.variant_name(), "DPadRight"},
      {GamepadButton::Other(7).variant_index(), 19, GamepadButton::Other(7).variant_name(), "Other"},
      {GamepadAxis::LeftStickX.variant_index(), 0, GamepadAxis::LeftStickX.variant_name(), "LeftStickX"},
      {GamepadAxis::RightZ.variant_index(), 5, GamepadAxis::RightZ.variant_name(), "RightZ"},
      {GamepadAxis::Other(7).variant_index(), 6, GamepadAxis::Other(7).variant_name(), "Other"},
      {GamepadInput::Axis(GamepadAxis::LeftZ).variant_index(), 0,
       GamepadInput::Axis(GamepadAxis::LeftZ).variant_name(), "Axis"},
      {GamepadInput::Button(GamepadButton::West).variant_index(), 1,
       GamepadInput::Button(GamepadButton::West).variant_name(), "Button"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.index, c.expected) << c.expected_name;
    EXPECT_EQ(c.name, c.expected_name);
  }
  // Each name table is one longer than its list of named constants, 20 against 19 and 7 against 6,
  // because `Other` has a name but no single constant.
  EXPECT_EQ(GAMEPAD_BUTTON_VARIANT_NAMES.size(), 20U);
  EXPECT_EQ(GAMEPAD_AXIS_VARIANT_NAMES.size(), 7U);
  // Asserted rather than expected, since the loops below take their positions from these lists and
  // use them to index the name tables.
  ASSERT_EQ(NAMED_GAMEPAD_BUTTONS.size(), 19U);
  ASSERT_EQ(NAMED_GAMEPAD_AXES.size(), 6U);
  for (std::size_t i = 0; i < NAMED_GAMEPAD_BUTTONS.size(); ++i) {
    // Position i must hold the variant with index i. Together with the name check this ties list
    // order, index and name table to each other, so a new variant has to go into all of them at
    // the same place.
    EXPECT_EQ(NAMED_GAMEPAD_BUTTONS[i].variant_index(), i);
    EXPECT_EQ(NAMED_GAMEPAD_BUTTONS[i].variant_name(), GAMEPAD_BUTTON_VARIANT_NAMES[i]);
  }
  for (std::size_t i = 0; i < NAMED_GAMEPAD_AXES.size(); ++i) {
    EXPECT_EQ(NAMED_GAMEPAD_AXES[i].variant_index(), i);
    EXPECT_EQ(NAMED_GAMEPAD_AXES[i].variant_name(), GAMEPAD_AXIS_VARIANT_NAMES[i]);
  }
  // The tables and the enumerators agree all the way through.
  EXPECT_EQ(GamepadButton(GamepadButton::Variant::DPadLeft).variant_name(), "DPadLeft");
  EXPECT_EQ(GamepadAxis(GamepadAxis::Variant::RightStickY).variant_name(), "RightStickY");
  // A named variant has no code and answers null, so callers must test the pointer before reading
  // it.
  EXPECT_EQ(GamepadButton::South.other_code(), nullptr);
  ASSERT_NE(GamepadAxis::Other(200).other_code(), nullptr);
  // The pointer is read within the expression that creates the temporary, as a pointer into it
  // would dangle afterwards. 200 is above 127, so a code kept as a signed byte would fail here.
  EXPECT_EQ(*GamepadAxis::Other(200).other_code(), 200);
}

TEST(GamepadControls, EqualityByVariantAndCode) {
  // Code 0 and variant index 0 are different things: the variant has to match before the code
  // counts.
  EXPECT_NE(GamepadButton::Other(0), GamepadButton::South);
  EXPECT_EQ(GamepadButton::Other(5), GamepadButton::Other(5));
  EXPECT_NE(GamepadButton::Other(5), GamepadButton::Other(6));
  EXPECT_NE(GamepadAxis::Other(0), GamepadAxis::LeftStickX);
  // Both sides hold `Other` with code 3, so only the wrapping variant keeps them apart.
  EXPECT_NE(GamepadInput::Axis(GamepadAxis::Other(3)), GamepadInput::Button(GamepadButton::Other(3)));
  // Same variant position, different types.
  EXPECT_NE(GamepadInput(GamepadAxis::LeftStickX), GamepadInput(GamepadButton::South));
  // Converting a bare button must select the same variant as the named factory.
  EXPECT_EQ(GamepadInput(GamepadButton::Other(9)), GamepadInput::Button(GamepadButton::Other(9)));

  const GamepadInput input = GamepadButton::North;
  // The accessor for the alternative not held gives null, which is how a caller finds out which
  // one is present.
  EXPECT_EQ(input.axis(), nullptr);
  ASSERT_NE(input.button(), nullptr);
  EXPECT_EQ(*input.button(), GamepadButton::North);
}

TEST(GamepadControls, HashFollowsEquality) {
  const std::vector<GamepadInput> inputs = every_input();
  platform::base::HashSet<GamepadInput> set(inputs.begin(), inputs.end());
  // A hash set settles collisions by equality, so 29 entries prove the inputs pairwise unequal,
  // not that their hashes all differ.
  EXPECT_EQ(set.size(), inputs.size()) << "no two distinct inputs fall together";
  EXPECT_TRUE(set.contains(GamepadInput::Axis(GamepadAxis::Other(3))));
  // `every_input` uses only codes 0 and 3, so code 4 must be missing although its variant is in
  // the set.
  EXPECT_FALSE(set.contains(GamepadInput::Axis(GamepadAxis::Other(4))));

  platform::base::HashSet<GamepadButton> buttons{GamepadButton::Other(5), GamepadButton::Other(5),
                                                 GamepadButton::South};
  // The repeated `Other(5)` merges, leaving two of three entries; this needs equal values to hash
  // alike.
  EXPECT_EQ(buttons.size(), 2U);
  EXPECT_EQ(GamepadButton::Other(5).fixed_hash(), GamepadButton::Other(5).fixed_hash());
  // Holds for this pair of codes and is no general promise, since unequal values may share a hash.
  EXPECT_NE(GamepadButton::Other(5).fixed_hash(), GamepadButton::Other(6).fixed_hash());

  // The reflection hash input: the variant index, then the code or the wrapped value's input.
  using Words = std::vector<std::uint64_t>;
  // A named variant feeds its index and nothing after it, so the sequence has a single word.
  EXPECT_EQ(hash_words(GamepadButton::DPadRight), (Words{18}));
  EXPECT_EQ(hash_words(GamepadButton::Other(3)), (Words{19, 3}));
  EXPECT_EQ(hash_words(GamepadAxis::Other(3)), (Words{6, 3}));
  // Read from the outside in: 1 for `Button`, 19 for the button's `Other`, then the code 3.
  // Dropping the first word would make a button and an axis harder to tell apart.
  EXPECT_EQ(hash_words(GamepadInput::Button(GamepadButton::Other(3))), (Words{1, 19, 3}));
  EXPECT_EQ(hash_words(GamepadInput::Axis(GamepadAxis::RightZ)), (Words{0, 5}));
}

TEST(GamepadControls, DebugText) {
  EXPECT_EQ(kr::debug_string(GamepadButton::DPadLeft), "DPadLeft");
  EXPECT_EQ(kr::debug_string(GamepadAxis::RightStickY), "RightStickY");
  EXPECT_EQ(kr::debug_string(GamepadAxis::LeftZ), "LeftZ");
  // The code is one byte wide but must print as a number, not as a character.
  EXPECT_EQ(kr::debug_string(GamepadButton::Other(7)), "Other(7)");
  EXPECT_EQ(kr::debug_string(GamepadAxis::Other(255)), "Other(255)");
  EXPECT_EQ(kr::debug_string(GamepadInput::Button(GamepadButton::Other(7))), "Button(Other(7))");
  EXPECT_EQ(kr::debug_string(GamepadInput::Axis(GamepadAxis::LeftZ)), "Axis(LeftZ)");
  // Passing true selects the multi-line form, where each nesting level adds four spaces and each
  // payload ends with a comma.
  EXPECT_EQ(kr::debug_string(GamepadInput::Button(GamepadButton::Other(7)), true),
            "Button(\n    Other(\n        7,\n    ),\n)");
}

// The generic enum text that types without a formatting of their own write.
std::string enum_text(const kr::DynamicEnum& value) {
  std::string out;
  // The formatter writes into `out`, so the string has to be declared first and outlive it.
  kr::Formatter f(out, false);
  // A failed write is recorded but does not stop the helper; the caller still compares whatever
  // text was produced.
  EXPECT_TRUE(kr::enum_debug(value.as_enum(), f));
  return out;
}

// Covers the three shapes: a unit variant prints its name, a tuple variant adds parentheses, and a
// struct variant adds named fields in insertion order.
TEST(GamepadControls, EnumDebugOfEachVariantShape) {
  EXPECT_EQ(enum_text(kr::DynamicEnum("South", kr::DynamicVariant())), "South");

  kr::DynamicTuple code;
  code.insert(std::uint8_t{7});
  EXPECT_EQ(enum_text(kr::DynamicEnum("Other", kr::DynamicVariant(std::move(code)))), "Other(7)");

  kr::DynamicStruct stop;
  stop.insert("gamepad", 2.5F);
  stop.insert("code", std::uint8_t{1});
  EXPECT_EQ(enum_text(kr::DynamicEnum("Stop", kr::DynamicVariant(std::move(stop)))),
            "Stop { gamepad: 2.5, code: 1 }");
}

TEST(GamepadConnection, EqualityAndCopies) {
  const GamepadConnection pad = connected("Pad", 1118, std::nullopt);
  EXPECT_EQ(pad, connected("Pad", 1118, std::nullopt));
  EXPECT_NE(pad, connected("Pad", 1118, 0)) << "absent and present product id";
  EXPECT_NE(pad, connected("pad", 1118, std::nullopt)) << "names byte for byte";
  // The explicit length keeps the trailing NUL, giving four characters. Built from the literal
  // alone, the string would stop at the NUL and equal "Pad".
  EXPECT_NE(pad, connected(std::string("Pad\0", 4), 1118, std::nullopt));
  EXPECT_NE(pad, GamepadConnection());
  EXPECT_EQ(GamepadConnection(GamepadConnection::Disconnected{}), GamepadConnection());

  GamepadConnection copy = pad;
  // Writes through the pointer into the copy, so a name shared between copies would show the
  // change in `pad` as well.
  copy.connected()->name += " 2";
  EXPECT_EQ(pad.connected()->name, "Pad") << "a copy owns its own name";
  EXPECT_EQ(GamepadConnection().connected(), nullptr);
  EXPECT_EQ(pad.index(), 0U);
  EXPECT_EQ(GamepadConnection().variant_name(), "Disconnected");
}

TEST(GamepadRecords, EqualityComparesEveryFieldAsFloats) {
  using gamepad::GamepadAxisChangedEvent;
  const GamepadAxisChangedEvent half{PAD, GamepadAxis::LeftZ, 0.5F};
  EXPECT_EQ(half, (GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F}));
  EXPECT_NE(half, (GamepadAxisChangedEvent{Entity::from_index(4), GamepadAxis::LeftZ, 0.5F}));
  EXPECT_NE(half, (GamepadAxisChangedEvent{PAD, GamepadAxis::Other(2), 0.5F}));
  // The two zeros differ in their bits yet compare equal, so a bytewise comparison would fail
  // here.
  EXPECT_EQ((GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.0F}),
            (GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, -0.0F}));
  const GamepadAxisChangedEvent nan{PAD, GamepadAxis::LeftZ, NAN_F};
  // Comparing the object with itself also catches an equality that returns early when both
  // addresses match.
  EXPECT_FALSE(nan == nan);

  using gamepad::GamepadButtonChangedEvent;
  EXPECT_NE((GamepadButtonChangedEvent{PAD, GamepadButton::South, ButtonState::Pressed, 1.0F}),
            (GamepadButtonChangedEvent{PAD, GamepadButton::South, ButtonState::Released, 1.0F}));
  const gamepad::GamepadConnectionEvent came{PAD, connected("Pad")};
  EXPECT_NE(came, (gamepad::GamepadConnectionEvent{PAD, GamepadConnection::Disconnected{}}));

  const gamepad::GamepadRumbleIntensity strong{NAN_F, 0.5F};
  // One NaN motor is enough to make the whole record unequal, even though the other motor matches.
  EXPECT_FALSE(strong == strong);
  EXPECT_EQ((gamepad::GamepadRumbleIntensity{0.0F, 1.0F}), (gamepad::GamepadRumbleIntensity{-0.0F, 1.0F}));
}

TEST(GamepadRecords, DebugText) {
  // A generation other than zero shows that both parts are printed, here as `5v1`.
  const Entity other = Entity::from_index(5, kelvra_ecs::EntityGeneration{1});
  struct Case {
    // Owns its text because `debug_string` returns a temporary, while the expected text is a
    // literal and can be a view.
    std::string text;
    std::string_view expected;
  };
  // The entity is labelled `gamepad` in the raw and connection events but `entity` in the other
  // events. Whole floats keep their `.0`.
  const Case cases[] = {
      {kr::debug_string(GamepadConnection()), "Disconnected"},
      {kr::debug_string(connected("Pad", 1118, std::nullopt)),
       "Connected { name: \"Pad\", vendor_id: Some(1118), product_id: None }"},
      {kr::debug_string(GamepadConnectionEvent{kelvra_ecs::PLACEHOLDER, GamepadConnection::Disconnected{}}),
       "GamepadConnectionEvent { gamepad: PLACEHOLDER, connection: Disconnected }"},
      {kr::debug_string(RawGamepadButtonChangedEvent{PAD, GamepadButton::Other(7), 1.5F}),
       "RawGamepadButtonChangedEvent { gamepad: 3v0, button: Other(7), value: 1.5 }"},
      {kr::debug_string(RawGamepadAxisChangedEvent{other, GamepadAxis::RightZ, -3.0F}),
       "RawGamepadAxisChangedEvent { gamepad: 5v1, axis: RightZ, value: -3.0 }"},
      {kr::debug_string(
           GamepadButtonChangedEvent{PAD, GamepadButton::South, ButtonState::Pressed, 0.8333334F}),
       "GamepadButtonChangedEvent { entity: 3v0, button: South, state: Pressed, value: 0.8333334 }"},
      {kr::debug_string(GamepadButtonStateChangedEvent{PAD, GamepadButton::East, ButtonState::Released}),
       "GamepadButtonStateChangedEvent { entity: 3v0, button: East, state: Released }"},
      {kr::debug_string(GamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 1.0F}),
       "GamepadAxisChangedEvent { entity: 3v0, axis: LeftZ, value: 1.0 }"},
      {kr::debug_string(GamepadRumbleIntensity{1.0F, 0.5F}),
       "GamepadRumbleIntensity { strong_motor: 1.0, weak_motor: 0.5 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(GamepadStreams, VariantsPayloadsAndText) {
  const RawGamepadEvent axis = RawGamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, 0.5F};
  // Assigning a record picks the variant from its type; the axis record sits at index 2.
  EXPECT_EQ(axis.index(), 2U);
  EXPECT_EQ(axis.variant_name(), "Axis");
  // `std::get` throws if another alternative is held, so this also checks which record was stored.
  EXPECT_EQ(std::get<RawGamepadAxisChangedEvent>(axis).value, 0.5F);
  EXPECT_EQ(kr::debug_string(axis),
            "Axis(RawGamepadAxisChangedEvent { gamepad: 3v0, axis: LeftZ, value: 0.5 })");

  const RawGamepadEvent connection = GamepadConnectionEvent{PAD, connected("Pad")};
  EXPECT_EQ(connection.variant_name(), "Connection");
  EXPECT_EQ(connection, connection);
  EXPECT_NE(connection, (RawGamepadEvent{GamepadConnectionEvent{PAD, GamepadConnection::Disconnected{}}}));
  // Shows that stream equality reaches the float in the payload: 0.5 against NaN is unequal
  // although variant, entity and axis match.
  EXPECT_NE(axis, (RawGamepadEvent{RawGamepadAxisChangedEvent{PAD, GamepadAxis::LeftZ, NAN_F}}));

  const GamepadEvent button =
      GamepadButtonChangedEvent{PAD, GamepadButton::South, ButtonState::Pressed, 1.0F};
  EXPECT_EQ(button.variant_name(), "Button");
  EXPECT_EQ(kr::debug_string(button),
            "Button(GamepadButtonChangedEvent { entity: 3v0, button: South, state: Pressed, value: 1.0 })");
}

TEST(GamepadRumble, RequestVariants) {
  using platform::base::Duration;
  const GamepadRumbleRequest add = GamepadRumbleRequest::Add{Duration::from_millis(250), {1.0F, 0.25F}, PAD};
  EXPECT_EQ(add.variant_name(), "Add");
  // `gamepad()` must answer for both variants, without the caller finding out first which one is
  // held.
  EXPECT_EQ(add.gamepad(), PAD);
  // A different entity from the one in `add`, so a fixed answer could not pass both checks.
  const GamepadRumbleRequest stop = GamepadRumbleRequest::Stop{Entity::from_index(9)};
  EXPECT_EQ(stop.index(), 1U);
  EXPECT_EQ(stop.variant_name(), "Stop");
  EXPECT_EQ(stop.gamepad(), Entity::from_index(9));
}

}  // namespace kelvra_input::gamepad_types_test
