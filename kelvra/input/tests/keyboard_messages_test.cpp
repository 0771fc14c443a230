/*
 * Checks how two keyboard messages behave as plain values, through reflection, in a type registry
 * and when read from text. One filled-in KeyboardInput from sample() serves as the reference, and
 * both the expected debug text and the readable text case spell out its values, so a change to it
 * must be carried into both. Values go from message to dynamic copy and back through FromReflect,
 * or from text through the reader and then through the same conversion. Registries are built
 * inside the tests that use them, so no state passes between tests.
 */
#include "kelvra_input/reflect/keyboard_messages.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelvra_input::keyboard_messages_test {

namespace kr = kelvra_reflect;
using keyboard::Key;
using keyboard::KeyboardFocusLost;
using keyboard::KeyboardInput;
using keyboard::KeyCode;

KeyboardInput sample() {
  return KeyboardInput{.key_code = KeyCode::KeyA,
                       .logical_key = Key::Character("a"),
                       .state = ButtonState::Pressed,
                       .text = platform::base::SmolStr("a"),
                       .repeat = false,
                       .window = kelvra_ecs::Entity::from_index(3, kelvra_ecs::EntityGeneration{1})};
}

TEST(KeyboardMessages, ValuesEqualityAndDebug) {
  const KeyboardInput input = sample();
  // The two copies differ from input in one field apiece, so an inequality below can come only
  // from window or from repeat.
  KeyboardInput other_window = input;
  other_window.window = kelvra_ecs::PLACEHOLDER;
  KeyboardInput repeated = input;
  repeated.repeat = true;
  EXPECT_EQ(input, sample());
  EXPECT_NE(input, other_window);
  EXPECT_NE(input, repeated);
  EXPECT_EQ(kr::as_partial_reflect(input).reflect_hash(), kr::as_partial_reflect(sample()).reflect_hash());
  // The reflected hash has to take repeat into account, since nothing else differs between these
  // two values.
  EXPECT_NE(kr::as_partial_reflect(input).reflect_hash(), kr::as_partial_reflect(repeated).reflect_hash());
  // An optional text prints with its Some wrapper, and the window prints as index, v, generation:
  // index 3 with generation 1 gives 3v1.
  EXPECT_EQ(
      kr::debug_string(kr::as_partial_reflect(input)),
      "KeyboardInput { key_code: KeyA, logical_key: Character(\"a\"), state: Pressed, text: Some(\"a\"), "
      "repeat: false, window: 3v1 }");

  const KeyboardFocusLost lost;
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(lost)), "kelvra_input::keyboard::KeyboardFocusLost");
  // A focus loss offers no reflected hash, unlike KeyboardInput, so the result is an empty
  // optional and not some constant.
  EXPECT_EQ(kr::as_partial_reflect(lost).reflect_hash(), std::nullopt);
  EXPECT_EQ(kr::as_partial_reflect(lost).reflect_partial_eq(kr::as_partial_reflect(KeyboardFocusLost{})),
            true);
  // A dynamic struct without fields still compares as a definite false, not as an empty optional:
  // the concrete type decides.
  EXPECT_EQ(kr::as_partial_reflect(lost).reflect_partial_eq(kr::DynamicStruct{}), false);
}

TEST(KeyboardMessages, FieldsConversionAndEqualityThroughReflection) {
  const KeyboardInput input = sample();
  const kr::StructInfo* info = kr::Typed<KeyboardInput>::type_info().as_struct();
  ASSERT_NE(info, nullptr);
  std::vector<std::string> fields;
  // Name and type path are joined into one string, so the comparison below pins field order, names
  // and types at once.
  for (const kr::NamedField& field : info->fields()) {
    fields.push_back(std::string(field.name()) + ": " + std::string(field.type_path()));
  }
  EXPECT_EQ(fields,
            (std::vector<std::string>{
                "key_code: kelvra_input::keyboard::KeyCode", "logical_key: kelvra_input::keyboard::Key",
                "state: kelvra_input::ButtonState", "text: std::Option<platform_base::SmolStr>",
                "repeat: bool", "window: kelvra_ecs::entity::Entity"}));
  // A dynamic copy with the same six fields is not a KeyboardInput, so it is unequal...
  const kr::PartialReflectBox copy = kr::as_partial_reflect(input).to_dynamic();
  EXPECT_EQ(kr::as_partial_reflect(input).reflect_partial_eq(copy.as_ref()), false);
  // ...but converts back to an equal one.
  EXPECT_EQ(kr::FromReflect<KeyboardInput>::from_reflect(copy.as_ref()), input);
  KeyboardInput without_text = input;
  without_text.text = std::nullopt;
  const kr::PartialReflectBox no_text = kr::as_partial_reflect(without_text).to_dynamic();
  // Fields count from zero in declaration order, so index 3 is text. In the dynamic copy the
  // optional has become a DynamicEnum whose variant is None.
  EXPECT_EQ(kr::debug_string(*kr::as_struct(no_text.as_ref())->field_at(3)), "DynamicEnum(None)");
  // Every field must be there; any struct converts to a focus loss.
  kr::DynamicStruct partial;
  partial.insert("repeat", true);
  EXPECT_EQ(kr::FromReflect<KeyboardInput>::from_reflect(partial), std::nullopt);
  EXPECT_TRUE(kr::FromReflect<KeyboardFocusLost>::from_reflect(partial).has_value());
}

TEST(KeyboardMessages, Registrations) {
  // Starts from an empty registry, so the returned set holds just what register_it brought in. The
  // paths are copied into strings because the registry is gone once the lambda returns.
  auto registered_after = [](auto register_it) {
    kr::TypeRegistry registry = kr::TypeRegistry::empty();
    register_it(registry);
    std::set<std::string> paths;
    for (const kr::TypeRegistration& r : registry) paths.emplace(r.type_path());
    return paths;
  };
  EXPECT_EQ(registered_after([](kr::TypeRegistry& r) { r.register_type<KeyboardFocusLost>(); }),
            (std::set<std::string>{"kelvra_input::keyboard::KeyboardFocusLost"}));
  // Registering the message must bring in its field types too. This set is checked for membership
  // only, so further types reached through the fields do not fail the test.
  const std::set<std::string> input =
      registered_after([](kr::TypeRegistry& r) { r.register_type<KeyboardInput>(); });
  for (const char* path : {"kelvra_input::keyboard::KeyboardInput", "kelvra_input::keyboard::KeyCode",
                           "kelvra_input::keyboard::Key", "kelvra_input::ButtonState",
                           "std::Option<platform_base::SmolStr>", "bool", "kelvra_ecs::entity::Entity"}) {
    EXPECT_TRUE(input.contains(path)) << path;
  }
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  for (const kr::TypeRegistration* r : {automatic.get<KeyboardInput>(), automatic.get<KeyboardFocusLost>()}) {
    ASSERT_NE(r, nullptr);
    // The count of two is used up by the pointer and FromReflect entries checked next, so an
    // additional type data entry would fail here.
    EXPECT_EQ(r->len(), 2U);
    EXPECT_TRUE(r->contains<kr::ReflectFromPtr>());
    EXPECT_TRUE(r->contains<kr::ReflectFromReflect>());
  }
}

// Settings and scene files name keys by text: a name the enum lacks is refused by the reader, before
// any conversion could stop the program.
TEST(KeyboardMessages, TextWithUnknownNamesIsRefused) {
  kr::TypeRegistry registry;
  registry.register_type<KeyboardInput>();
  struct Case {
    const char* text;
    const char* error;  // empty when the text reads
  };
  // The first text must read as sample(); its window number is 2^32 + (2^32 - 1 - 3), which has to
  // come out as index 3, generation 1. The refused texts carry one flaw apiece, so the expected
  // fragment points at that flaw; the last one stops before its closing parenthesis.
  const Case cases[] = {
      {"(key_code: KeyA, logical_key: Character(\"a\"), state: Pressed, text: Some(\"a\"), repeat: false, "
       "window: 8589934588)",
       ""},
      {"(key_code: F36, logical_key: Enter, state: Pressed, text: None, repeat: false, window: 1)", "F36"},
      {"(key_code: KeyA, logical_key: MetaLeft, state: Pressed, text: None, repeat: false, window: 1)",
       "MetaLeft"},
      {"(key_code: KeyA, logical_key: Enter, state: Held, text: None, repeat: false, window: 1)", "Held"},
      {"(key_code: Unidentified(MacOS(70000)), logical_key: Enter, state: Pressed, text: None, repeat: "
       "false, "
       "window: 1)",
       "70000"},
      {"(key_code: KeyA, logical_key: Enter, state: Pressed", "1:"},
  };
  for (const Case& c : cases) {
    auto read = kr::read_reflect_text(c.text, *registry.get<KeyboardInput>(), registry);
    if (*c.error == 0) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
      // The reader's result is still a reflected value, so the typed message is obtained by a
      // second step through FromReflect.
      EXPECT_EQ(kr::FromReflect<KeyboardInput>::from_reflect(read->as_ref()), sample());
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      // Only a fragment of the error is looked for, which leaves the rest of its wording free to
      // change.
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
    }
  }
}

}  // namespace kelvra_input::keyboard_messages_test
