/*
 * Reads short texts into reflected values, converts those to the concrete focus types and checks
 * the result, or checks that the reader refuses the text. Each row of a table names a type, a text
 * and the expected outcome, and one loop runs them all against a single registry. Text that reads
 * passes through two stages, the reader and then the type's conversion record, and is compared by
 * debug text at the end.
 */
#include "kelvra_input_focus/reflect/autofocus.hpp"
#include "kelvra_input_focus/reflect/directional_navigation.hpp"
#include "kelvra_input_focus/reflect/input_focus.hpp"
#include "kelvra_input_focus/reflect/tab_navigation.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>

#include <string>

namespace kelvra_input_focus::focus_text_test {

namespace kr = kelvra_reflect;

// The focus data of a scene file, read by the reflected-value reader and converted the way the
// component and resource records convert it. Malformed text is an error naming what is wrong,
// never a stop: the reader checks kinds, variant names and lengths before any conversion runs.
struct Case {
  const char* type;  // the full type path
  // The outer parentheses hold the type's fields, by name for a struct and by position for a tuple
  // struct; the type itself is not named in the text.
  const char* text;
  // Matched as a substring, so a row can pin a telling phrase or, as with "1:", just a short
  // fragment of the message.
  const char* error;  // empty when the text reads; else a part of the error text
  // Shows defaults as well: "(modal: true)" leaves out `order`, and the converted group prints
  // `order: 0`.
  const char* debug;  // the debug text of the converted value when it reads
};

// Entities are written as numbers: 4294967292, which is 4294967295 minus 3, reads as the entity
// printed `3v0`, while 0 is refused as invalid both as a value and as a map key. 4294967296 is 2
// to the power 32 and does not fit the i32 of `TabIndex`. An array field is written in parentheses
// with exactly eight entries, so seven, nine and a bracketed list all fail. Two rows break off
// before their closing brackets.
const Case CASES[] = {
    {"kelvra_input_focus::InputFocus", "(Some(4294967292))", "", "InputFocus(Some(3v0))"},
    {"kelvra_input_focus::InputFocus", "(None)", "", "InputFocus(None)"},
    {"kelvra_input_focus::InputFocus", "(Maybe(4294967292))", "expected reflected option value", ""},
    {"kelvra_input_focus::InputFocus", "(Some(0))", "invalid entity", ""},
    {"kelvra_input_focus::InputFocus", "(Some(true))", "1:", ""},
    {"kelvra_input_focus::InputFocus", "(Some(42", "1:", ""},
    {"kelvra_input_focus::InputFocusVisible", "(true)", "", "InputFocusVisible(true)"},
    {"kelvra_input_focus::InputFocusVisible", "(1)", "1:", ""},
    {"kelvra_input_focus::autofocus::AutoFocus", "()", "", "AutoFocus"},
    {"kelvra_input_focus::autofocus::AutoFocus", "(focus: true)", "unknown field `focus`", ""},
    {"kelvra_input_focus::tab_navigation::TabIndex", "(-1)", "", "TabIndex(-1)"},
    {"kelvra_input_focus::tab_navigation::TabIndex", "(4294967296)", "1:", ""},
    {"kelvra_input_focus::tab_navigation::TabIndex", "(\"first\")", "1:", ""},
    {"kelvra_input_focus::tab_navigation::TabGroup", "(order: 2, modal: true)", "",
     "TabGroup { order: 2, modal: true }"},
    {"kelvra_input_focus::tab_navigation::TabGroup", "(modal: true)", "",
     "TabGroup { order: 0, modal: true }"},
    {"kelvra_input_focus::tab_navigation::TabGroup", "(order: true, modal: 1)", "1:", ""},
    {"kelvra_input_focus::tab_navigation::TabGroup", "(order: 1, tab: 2)", "unknown field `tab`", ""},
    {"kelvra_input_focus::directional_navigation::NavNeighbors",
     "(neighbors: (None, Some(4294967292), None, None, None, None, None, None))", "",
     "NavNeighbors { neighbors: [None, Some(3v0), None, None, None, None, None, None] }"},
    {"kelvra_input_focus::directional_navigation::NavNeighbors",
     "(neighbors: (None, None, None, None, None, None, None))", "invalid length 7, expected 8", ""},
    {"kelvra_input_focus::directional_navigation::NavNeighbors",
     "(neighbors: (None, None, None, None, None, None, None, None, None))", "1:", ""},
    {"kelvra_input_focus::directional_navigation::NavNeighbors", "(neighbors: [])", "1:", ""},
    {"kelvra_input_focus::directional_navigation::NavNeighbors",
     "(neighbors: (Left(1), None, None, None, None, None, None, None))", "expected reflected option value",
     ""},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap",
     "(neighbors: ({4294967292: (neighbors: (None, None, None, None, None, None, None, Some(4294967292)))}))",
     "",
     "DirectionalNavigationMap { neighbors: EntityHashMap({3v0: NavNeighbors { neighbors: [None, None, None, "
     "None, "
     "None, None, None, Some(3v0)] }}) }"},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap", "(neighbors: ({}))", "",
     "DirectionalNavigationMap { neighbors: EntityHashMap({}) }"},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap",
     "(neighbors: ({0: (neighbors: ())}))", "invalid entity", ""},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap", "(neighbors: ({\"a\": ()}))",
     "1:", ""},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap", "(neighbors: ({4294967292: 5}))",
     "1:", ""},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap", "(neighbors: [1, 2])", "1:", ""},
    {"kelvra_input_focus::directional_navigation::DirectionalNavigationMap",
     "(neighbors: ({4294967292: (neighbors: (None, None, None, None, None, None, None, None))", "1:", ""},
};

TEST(FocusText, HostileTextsAreRefusedWithAnError) {
  kr::TypeRegistry registry;
  // Done once, as the rows just look types up.
  registry.register_derived_types();
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    const kr::TypeRegistration* registration = registry.get_with_type_path(c.type);
    ASSERT_NE(registration, nullptr);
    // The registration says which type the text should be, and the registry is there for the types
    // nested inside it.
    auto read = kr::read_reflect_text(c.text, *registration, registry);
    // A first character of zero means an empty `error`, so the row expects the text to read.
    if (*c.error == 0) {
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      const auto* convert = registration->data<kr::ReflectFromReflect>();
      ASSERT_NE(convert, nullptr);
      // The reader's result is not yet the concrete type; this conversion builds it, and it can
      // fail on its own, hence the separate check.
      std::optional<kr::ReflectBox> value = convert->from_reflect(read->as_ref());
      ASSERT_TRUE(value.has_value());
      // The converted value is type-erased, so its debug text is what all types can be compared
      // by.
      EXPECT_EQ(kr::debug_string(value->as_partial()), c.debug);
    } else {
      // The refusal has to come from the reader. Conversion alone would let some of these through:
      // a bool for `order` or an array of seven slots would silently become the default.
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
    }
  }
}

}  // namespace kelvra_input_focus::focus_text_test
