/*
 * Pins down how SDL input is translated for the event loop: repair of ill-formed UTF-8, scancodes
 * to physical keys, keycodes to logical keys, scancodes to key locations, and the text names of
 * enumerators. Both tests call the functions directly with fixed values, so they open no window
 * and pump no events.
 */
#include "sdl_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sdl_keys_test {

using namespace platform::event_loop;
using namespace platform::event_loop::sdl;

TEST(WellFormedUtf8, ReplacesEachIllFormedPieceWithOneReplacementCharacter) {
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // A sequence cut short after a valid start counts as one piece: E2 82 gives one replacement.
  // Where the second byte can't follow the first, each byte is a piece of its own: after ED only
  // 80 to 9F may come, so ED A0 80 gives three.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},                  // é
      {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},  // a four-byte character
      {"a\xFF"
       "b",
       "a" + r + "b"},                      // a byte that begins nothing
      {"\x80\x80", r + r},                  // stray continuation bytes
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"ok\xE2\x82", "ok" + r},             // cut off at the end
      {"\xE2\x82x", r + "x"},               // cut off in the middle
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(well_formed_utf8(c.in), c.out) << c.in;
}

TEST(SdlKeys, MapsScancodesAndKeycodesToTheKeysOfTheSameName) {
  EXPECT_EQ(physical_key(SDL_SCANCODE_A), PhysicalKey(KeyCode::KeyA));
  EXPECT_EQ(physical_key(SDL_SCANCODE_NONUSHASH), PhysicalKey(KeyCode::Backslash));
  EXPECT_EQ(physical_key(SDL_SCANCODE_KP_ENTER), PhysicalKey(KeyCode::NumpadEnter));
  EXPECT_EQ(physical_key(SDL_SCANCODE_F24), PhysicalKey(KeyCode::F24));
  EXPECT_EQ(physical_key(SDL_SCANCODE_UNKNOWN), PhysicalKey(NativeKeyCode{}));
  // A value past SDL's last scancode must give the same unidentified key as SDL_SCANCODE_UNKNOWN.
  EXPECT_EQ(physical_key(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 7)), PhysicalKey(NativeKeyCode{}));

  EXPECT_EQ(logical_key(SDLK_RETURN), LogicalKey(NamedKey::Enter));
  EXPECT_EQ(logical_key(SDLK_DELETE), LogicalKey(NamedKey::Delete));
  EXPECT_EQ(logical_key(SDLK_RALT), LogicalKey(NamedKey::AltGraph));
  EXPECT_EQ(logical_key(SDLK_a), LogicalKey(CharacterKey{"a"}));
  // A keycode without the scancode mask is a code point: 0xE9 becomes the two bytes C3 A9.
  EXPECT_EQ(logical_key(0xE9), LogicalKey(CharacterKey{"\xC3\xA9"}));
  EXPECT_EQ(logical_key(0xD800), LogicalKey(NativeKey{}));  // no character is a surrogate
  // The mask marks a keycode made from a scancode, so 400 must not be read as the character
  // U+0190.
  EXPECT_EQ(logical_key(SDLK_SCANCODE_MASK | 400), LogicalKey(NativeKey{}));

  EXPECT_EQ(key_location(SDL_SCANCODE_RSHIFT), KeyLocation::Right);
  EXPECT_EQ(key_location(SDL_SCANCODE_KP_7), KeyLocation::Numpad);
  EXPECT_EQ(key_location(SDL_SCANCODE_Q), KeyLocation::Standard);

  EXPECT_EQ(key_code_name(KeyCode::Backquote), "Backquote");
  EXPECT_EQ(key_code_name(KeyCode::F35), "F35");
  // Holds only while F35 is the last enumerator and the values run from 0 without gaps; a key
  // added after it must move this check.
  EXPECT_EQ(static_cast<std::size_t>(KeyCode::F35) + 1, KEY_CODE_COUNT);
  EXPECT_EQ(named_key_name(NamedKey::F35), "F35");
  EXPECT_EQ(static_cast<std::size_t>(NamedKey::F35) + 1, NAMED_KEY_COUNT);
  EXPECT_EQ(cursor_icon_name(CursorIcon::ZoomOut), "ZoomOut");
  EXPECT_EQ(static_cast<std::size_t>(CursorIcon::ZoomOut) + 1, CURSOR_ICON_COUNT);
}

}  // namespace sdl_keys_test
