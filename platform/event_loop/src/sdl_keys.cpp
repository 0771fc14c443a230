/*
 * Translates SDL2 keyboard data into the event loop's own key types through independent, stateless
 * functions. The physical side turns a scancode into a position on the keyboard through a table
 * indexed by scancode, which the compiler builds from a list of pairs. The logical side turns a
 * keycode, which depends on the active layout, into a named key by searching a second list, and
 * otherwise into the character that the keycode stands for. Separate functions derive the key's
 * location and the modifier bits, and one more repairs text so that it is valid UTF-8. The
 * functions can be called in any order, since the tables are constant.
 */
#include "sdl_keys.hpp"

#include "platform/base/utf8.hpp"

#include <array>
#include <utility>

namespace platform::event_loop::sdl {

namespace {

// One pair of the list that make_scancode_table spreads into an indexed table. Several scancodes
// may share a code: both SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH give
// KeyCode::Backslash, so the mapping cannot be reversed without choosing one of them.
struct ScancodeName {
  SDL_Scancode scancode;
  KeyCode code;
};

// SDL's scancodes are the USB keyboard usages; each one that has a name here.
constexpr ScancodeName scancode_names[] = {
    {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
    {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},
    {SDL_SCANCODE_NONUSHASH, KeyCode::Backslash},
    {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, KeyCode::BracketRight},
    {SDL_SCANCODE_COMMA, KeyCode::Comma},
    {SDL_SCANCODE_0, KeyCode::Digit0},
    {SDL_SCANCODE_1, KeyCode::Digit1},
    {SDL_SCANCODE_2, KeyCode::Digit2},
    {SDL_SCANCODE_3, KeyCode::Digit3},
    {SDL_SCANCODE_4, KeyCode::Digit4},
    {SDL_SCANCODE_5, KeyCode::Digit5},
    {SDL_SCANCODE_6, KeyCode::Digit6},
    {SDL_SCANCODE_7, KeyCode::Digit7},
    {SDL_SCANCODE_8, KeyCode::Digit8},
    {SDL_SCANCODE_9, KeyCode::Digit9},
    {SDL_SCANCODE_EQUALS, KeyCode::Equal},
    {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash},
    {SDL_SCANCODE_INTERNATIONAL1, KeyCode::IntlRo},
    {SDL_SCANCODE_INTERNATIONAL3, KeyCode::IntlYen},
    {SDL_SCANCODE_A, KeyCode::KeyA},
    {SDL_SCANCODE_B, KeyCode::KeyB},
    {SDL_SCANCODE_C, KeyCode::KeyC},
    {SDL_SCANCODE_D, KeyCode::KeyD},
    {SDL_SCANCODE_E, KeyCode::KeyE},
    {SDL_SCANCODE_F, KeyCode::KeyF},
    {SDL_SCANCODE_G, KeyCode::KeyG},
    {SDL_SCANCODE_H, KeyCode::KeyH},
    {SDL_SCANCODE_I, KeyCode::KeyI},
    {SDL_SCANCODE_J, KeyCode::KeyJ},
    {SDL_SCANCODE_K, KeyCode::KeyK},
    {SDL_SCANCODE_L, KeyCode::KeyL},
    {SDL_SCANCODE_M, KeyCode::KeyM},
    {SDL_SCANCODE_N, KeyCode::KeyN},
    {SDL_SCANCODE_O, KeyCode::KeyO},
    {SDL_SCANCODE_P, KeyCode::KeyP},
    {SDL_SCANCODE_Q, KeyCode::KeyQ},
    {SDL_SCANCODE_R, KeyCode::KeyR},
    {SDL_SCANCODE_S, KeyCode::KeyS},
    {SDL_SCANCODE_T, KeyCode::KeyT},
    {SDL_SCANCODE_U, KeyCode::KeyU},
    {SDL_SCANCODE_V, KeyCode::KeyV},
    {SDL_SCANCODE_W, KeyCode::KeyW},
    {SDL_SCANCODE_X, KeyCode::KeyX},
    {SDL_SCANCODE_Y, KeyCode::KeyY},
    {SDL_SCANCODE_Z, KeyCode::KeyZ},
    {SDL_SCANCODE_MINUS, KeyCode::Minus},
    {SDL_SCANCODE_PERIOD, KeyCode::Period},
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
    {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},
    {SDL_SCANCODE_SLASH, KeyCode::Slash},
    {SDL_SCANCODE_LALT, KeyCode::AltLeft},
    {SDL_SCANCODE_RALT, KeyCode::AltRight},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace},
    {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
    {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
    {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
    {SDL_SCANCODE_RETURN, KeyCode::Enter},
    {SDL_SCANCODE_LGUI, KeyCode::SuperLeft},
    {SDL_SCANCODE_RGUI, KeyCode::SuperRight},
    {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
    {SDL_SCANCODE_SPACE, KeyCode::Space},
    {SDL_SCANCODE_TAB, KeyCode::Tab},
    {SDL_SCANCODE_INTERNATIONAL4, KeyCode::Convert},
    {SDL_SCANCODE_INTERNATIONAL2, KeyCode::KanaMode},
    {SDL_SCANCODE_LANG1, KeyCode::Lang1},
    {SDL_SCANCODE_LANG2, KeyCode::Lang2},
    {SDL_SCANCODE_LANG3, KeyCode::Lang3},
    {SDL_SCANCODE_LANG4, KeyCode::Lang4},
    {SDL_SCANCODE_LANG5, KeyCode::Lang5},
    {SDL_SCANCODE_INTERNATIONAL5, KeyCode::NonConvert},
    {SDL_SCANCODE_DELETE, KeyCode::Delete},
    {SDL_SCANCODE_END, KeyCode::End},
    {SDL_SCANCODE_HELP, KeyCode::Help},
    {SDL_SCANCODE_HOME, KeyCode::Home},
    {SDL_SCANCODE_INSERT, KeyCode::Insert},
    {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown},
    {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
    {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},
    {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
    {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
    {SDL_SCANCODE_KP_1, KeyCode::Numpad1},
    {SDL_SCANCODE_KP_2, KeyCode::Numpad2},
    {SDL_SCANCODE_KP_3, KeyCode::Numpad3},
    {SDL_SCANCODE_KP_4, KeyCode::Numpad4},
    {SDL_SCANCODE_KP_5, KeyCode::Numpad5},
    {SDL_SCANCODE_KP_6, KeyCode::Numpad6},
    {SDL_SCANCODE_KP_7, KeyCode::Numpad7},
    {SDL_SCANCODE_KP_8, KeyCode::Numpad8},
    {SDL_SCANCODE_KP_9, KeyCode::Numpad9},
    {SDL_SCANCODE_KP_PLUS, KeyCode::NumpadAdd},
    {SDL_SCANCODE_KP_BACKSPACE, KeyCode::NumpadBackspace},
    {SDL_SCANCODE_KP_CLEAR, KeyCode::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, KeyCode::NumpadClearEntry},
    {SDL_SCANCODE_KP_COMMA, KeyCode::NumpadComma},
    {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
    {SDL_SCANCODE_KP_DIVIDE, KeyCode::NumpadDivide},
    {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
    {SDL_SCANCODE_KP_EQUALS, KeyCode::NumpadEqual},
    {SDL_SCANCODE_KP_HASH, KeyCode::NumpadHash},
    {SDL_SCANCODE_KP_MEMADD, KeyCode::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMCLEAR, KeyCode::NumpadMemoryClear},
    {SDL_SCANCODE_KP_MEMRECALL, KeyCode::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMSTORE, KeyCode::NumpadMemoryStore},
    {SDL_SCANCODE_KP_MEMSUBTRACT, KeyCode::NumpadMemorySubtract},
    {SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply},
    {SDL_SCANCODE_KP_LEFTPAREN, KeyCode::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, KeyCode::NumpadParenRight},
    {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
    {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
    {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, KeyCode::ScrollLock},
    {SDL_SCANCODE_PAUSE, KeyCode::Pause},
    {SDL_SCANCODE_AC_BACK, KeyCode::BrowserBack},
    {SDL_SCANCODE_AC_BOOKMARKS, KeyCode::BrowserFavorites},
    {SDL_SCANCODE_AC_FORWARD, KeyCode::BrowserForward},
    {SDL_SCANCODE_AC_HOME, KeyCode::BrowserHome},
    {SDL_SCANCODE_AC_REFRESH, KeyCode::BrowserRefresh},
    {SDL_SCANCODE_AC_SEARCH, KeyCode::BrowserSearch},
    {SDL_SCANCODE_AC_STOP, KeyCode::BrowserStop},
    {SDL_SCANCODE_EJECT, KeyCode::Eject},
    {SDL_SCANCODE_COMPUTER, KeyCode::LaunchApp1},
    {SDL_SCANCODE_CALCULATOR, KeyCode::LaunchApp2},
    {SDL_SCANCODE_MAIL, KeyCode::LaunchMail},
    {SDL_SCANCODE_AUDIOPLAY, KeyCode::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, KeyCode::MediaSelect},
    {SDL_SCANCODE_AUDIOSTOP, KeyCode::MediaStop},
    {SDL_SCANCODE_AUDIONEXT, KeyCode::MediaTrackNext},
    {SDL_SCANCODE_AUDIOPREV, KeyCode::MediaTrackPrevious},
    {SDL_SCANCODE_POWER, KeyCode::Power},
    {SDL_SCANCODE_SLEEP, KeyCode::Sleep},
    {SDL_SCANCODE_VOLUMEDOWN, KeyCode::AudioVolumeDown},
    {SDL_SCANCODE_MUTE, KeyCode::AudioVolumeMute},
    {SDL_SCANCODE_VOLUMEUP, KeyCode::AudioVolumeUp},
    {SDL_SCANCODE_STOP, KeyCode::Abort},
    {SDL_SCANCODE_AGAIN, KeyCode::Again},
    {SDL_SCANCODE_COPY, KeyCode::Copy},
    {SDL_SCANCODE_CUT, KeyCode::Cut},
    {SDL_SCANCODE_FIND, KeyCode::Find},
    {SDL_SCANCODE_EXECUTE, KeyCode::Open},
    {SDL_SCANCODE_PASTE, KeyCode::Paste},
    {SDL_SCANCODE_MENU, KeyCode::Props},
    {SDL_SCANCODE_SELECT, KeyCode::Select},
    {SDL_SCANCODE_UNDO, KeyCode::Undo},
    {SDL_SCANCODE_F1, KeyCode::F1},
    {SDL_SCANCODE_F2, KeyCode::F2},
    {SDL_SCANCODE_F3, KeyCode::F3},
    {SDL_SCANCODE_F4, KeyCode::F4},
    {SDL_SCANCODE_F5, KeyCode::F5},
    {SDL_SCANCODE_F6, KeyCode::F6},
    {SDL_SCANCODE_F7, KeyCode::F7},
    {SDL_SCANCODE_F8, KeyCode::F8},
    {SDL_SCANCODE_F9, KeyCode::F9},
    {SDL_SCANCODE_F10, KeyCode::F10},
    {SDL_SCANCODE_F11, KeyCode::F11},
    {SDL_SCANCODE_F12, KeyCode::F12},
    {SDL_SCANCODE_F13, KeyCode::F13},
    {SDL_SCANCODE_F14, KeyCode::F14},
    {SDL_SCANCODE_F15, KeyCode::F15},
    {SDL_SCANCODE_F16, KeyCode::F16},
    {SDL_SCANCODE_F17, KeyCode::F17},
    {SDL_SCANCODE_F18, KeyCode::F18},
    {SDL_SCANCODE_F19, KeyCode::F19},
    {SDL_SCANCODE_F20, KeyCode::F20},
    {SDL_SCANCODE_F21, KeyCode::F21},
    {SDL_SCANCODE_F22, KeyCode::F22},
    {SDL_SCANCODE_F23, KeyCode::F23},
    {SDL_SCANCODE_F24, KeyCode::F24},
};

// Starts with each slot empty and fills the slots that scancode_names mentions, so a scancode left
// out of the list stays nullopt, and physical_key reads that as "no name". Because the result
// initialises a constexpr variable, this runs during compilation, and an entry whose scancode lies
// outside the array stops the build instead of writing out of bounds.
constexpr std::array<std::optional<KeyCode>, SDL_NUM_SCANCODES> make_scancode_table() {
  std::array<std::optional<KeyCode>, SDL_NUM_SCANCODES> table{};
  for (const ScancodeName& entry : scancode_names) {
    // If a scancode is listed twice, the earlier entry wins and the later one is ignored without
    // any error. A new entry for a scancode that is already listed therefore has no effect unless
    // it is placed first.
    if (!table[entry.scancode]) table[entry.scancode] = entry.code;
  }
  return table;
}

// Makes a lookup a single array access instead of a walk through the list. The slot number is the
// scancode: SDL_SCANCODE_A is 4, so slot 4 holds KeyCode::KeyA.
constexpr auto scancode_table = make_scancode_table();

// One pair of the list that logical_key searches. Keycodes are too sparse to index an array with:
// keys without a character have their scancode combined with SDLK_SCANCODE_MASK (bit 30), so
// SDLK_F1, from scancode 0x3A, is 0x4000003A.
struct KeycodeName {
  SDL_Keycode keycode;
  NamedKey key;
};

// Keys that differ only in position share a name here: SDLK_RETURN and SDLK_KP_ENTER both give
// Enter, and left and right Shift both give Shift. Callers that must tell them apart need
// key_location or physical_key. Alt is the exception, as the right one has its own name, AltGraph.
// Space, Tab, Delete and the other keys whose keycodes are plain ASCII values have to be listed,
// because the character branch of logical_key turns those values away.
constexpr KeycodeName keycode_names[] = {
    {SDLK_RETURN, NamedKey::Enter},
    {SDLK_ESCAPE, NamedKey::Escape},
    {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_TAB, NamedKey::Tab},
    {SDLK_SPACE, NamedKey::Space},
    {SDLK_DELETE, NamedKey::Delete},
    {SDLK_CAPSLOCK, NamedKey::CapsLock},
    {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},
    {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},
    {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},
    {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},
    {SDLK_F12, NamedKey::F12},
    {SDLK_F13, NamedKey::F13},
    {SDLK_F14, NamedKey::F14},
    {SDLK_F15, NamedKey::F15},
    {SDLK_F16, NamedKey::F16},
    {SDLK_F17, NamedKey::F17},
    {SDLK_F18, NamedKey::F18},
    {SDLK_F19, NamedKey::F19},
    {SDLK_F20, NamedKey::F20},
    {SDLK_F21, NamedKey::F21},
    {SDLK_F22, NamedKey::F22},
    {SDLK_F23, NamedKey::F23},
    {SDLK_F24, NamedKey::F24},
    {SDLK_PRINTSCREEN, NamedKey::PrintScreen},
    {SDLK_SCROLLLOCK, NamedKey::ScrollLock},
    {SDLK_PAUSE, NamedKey::Pause},
    {SDLK_INSERT, NamedKey::Insert},
    {SDLK_HOME, NamedKey::Home},
    {SDLK_PAGEUP, NamedKey::PageUp},
    {SDLK_END, NamedKey::End},
    {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_RIGHT, NamedKey::ArrowRight},
    {SDLK_LEFT, NamedKey::ArrowLeft},
    {SDLK_DOWN, NamedKey::ArrowDown},
    {SDLK_UP, NamedKey::ArrowUp},
    {SDLK_NUMLOCKCLEAR, NamedKey::NumLock},
    {SDLK_KP_ENTER, NamedKey::Enter},
    {SDLK_APPLICATION, NamedKey::ContextMenu},
    {SDLK_POWER, NamedKey::Power},
    {SDLK_EXECUTE, NamedKey::Execute},
    {SDLK_HELP, NamedKey::Help},
    {SDLK_MENU, NamedKey::ContextMenu},
    {SDLK_SELECT, NamedKey::Select},
    {SDLK_STOP, NamedKey::MediaStop},
    {SDLK_AGAIN, NamedKey::Again},
    {SDLK_UNDO, NamedKey::Undo},
    {SDLK_CUT, NamedKey::Cut},
    {SDLK_COPY, NamedKey::Copy},
    {SDLK_PASTE, NamedKey::Paste},
    {SDLK_FIND, NamedKey::Find},
    {SDLK_MUTE, NamedKey::AudioVolumeMute},
    {SDLK_VOLUMEUP, NamedKey::AudioVolumeUp},
    {SDLK_VOLUMEDOWN, NamedKey::AudioVolumeDown},
    {SDLK_CANCEL, NamedKey::Cancel},
    {SDLK_CLEAR, NamedKey::Clear},
    {SDLK_CRSEL, NamedKey::CrSel},
    {SDLK_EXSEL, NamedKey::ExSel},
    {SDLK_LCTRL, NamedKey::Control},
    {SDLK_LSHIFT, NamedKey::Shift},
    {SDLK_LALT, NamedKey::Alt},
    {SDLK_LGUI, NamedKey::Super},
    {SDLK_RCTRL, NamedKey::Control},
    {SDLK_RSHIFT, NamedKey::Shift},
    {SDLK_RALT, NamedKey::AltGraph},
    {SDLK_RGUI, NamedKey::Super},
    {SDLK_MODE, NamedKey::ModeChange},
    {SDLK_AUDIONEXT, NamedKey::MediaTrackNext},
    {SDLK_AUDIOPREV, NamedKey::MediaTrackPrevious},
    {SDLK_AUDIOSTOP, NamedKey::MediaStop},
    {SDLK_AUDIOPLAY, NamedKey::MediaPlayPause},
    {SDLK_AUDIOMUTE, NamedKey::AudioVolumeMute},
    {SDLK_MAIL, NamedKey::LaunchMail},
    {SDLK_CALCULATOR, NamedKey::LaunchApplication2},
    {SDLK_COMPUTER, NamedKey::LaunchApplication1},
    {SDLK_AC_SEARCH, NamedKey::BrowserSearch},
    {SDLK_AC_HOME, NamedKey::BrowserHome},
    {SDLK_AC_BACK, NamedKey::BrowserBack},
    {SDLK_AC_FORWARD, NamedKey::BrowserForward},
    {SDLK_AC_STOP, NamedKey::BrowserStop},
    {SDLK_AC_REFRESH, NamedKey::BrowserRefresh},
    {SDLK_AC_BOOKMARKS, NamedKey::BrowserFavorites},
    {SDLK_BRIGHTNESSDOWN, NamedKey::BrightnessDown},
    {SDLK_BRIGHTNESSUP, NamedKey::BrightnessUp},
    {SDLK_EJECT, NamedKey::Eject},
    {SDLK_SLEEP, NamedKey::Standby},
    {SDLK_AUDIOREWIND, NamedKey::MediaRewind},
    {SDLK_AUDIOFASTFORWARD, NamedKey::MediaFastForward},
};

}  // namespace

// Looks only at the position of the key, so the result stays the same when the user switches
// layouts.
PhysicalKey physical_key(SDL_Scancode scancode) {
  // The conversion to an unsigned type lets one upper bound check cover both ends, since a
  // negative value would become a huge index.
  const auto index = static_cast<std::size_t>(scancode);
  if (index < scancode_table.size() && scancode_table[index]) return *scancode_table[index];
  // Reached for scancodes past the table and for empty slots, such as SDL_SCANCODE_UNKNOWN (0).
  // The scancode itself is not carried in the result.
  return NativeKeyCode{};
}

// Tries the named keys first and characters second. A named entry therefore wins over the
// character with the same value, and adding a printable keycode to keycode_names would stop that
// key from being reported as a character.
LogicalKey logical_key(SDL_Keycode keycode) {
  for (const KeycodeName& entry : keycode_names) {
    if (entry.keycode == keycode) return entry.key;
  }
  // Keys that type a character have that character (unshifted) as their SDL code.
  if ((keycode & SDLK_SCANCODE_MASK) == 0 && keycode > 0x20 && keycode != 0x7F && keycode <= 0x10FFFF &&
      !(keycode >= 0xD800 && keycode <= 0xDFFF)) {
    // The keycode is now a Unicode scalar value above the space character: control codes, 0x7F,
    // the surrogates 0xD800 to 0xDFFF and anything beyond 0x10FFFF have been excluded, and so have
    // negative values. It can thus be encoded as UTF-8. For example 0x61 becomes the single byte
    // "a", and 0xE9 becomes the two bytes C3 A9.
    std::string text;
    platform::base::append_utf8(text, static_cast<char32_t>(keycode));
    return CharacterKey{std::move(text)};
  }
  // Covers SDLK_UNKNOWN (0) and keys that have neither a listed name nor a character. The keycode
  // is not kept.
  return NativeKey{};
}

// Works from the scancode because the logical key no longer tells left from right, or the keypad's
// Enter from the main one.
KeyLocation key_location(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_LGUI:
      return KeyLocation::Left;
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_RGUI:
      return KeyLocation::Right;
    default:
      break;
  }
  // Relies on SDL numbering these keys in one unbroken run, from Num Lock (83) through the keypad
  // operators, Enter and digits to the decimal point (99). Num Lock itself therefore counts as a
  // keypad key.
  if (scancode >= SDL_SCANCODE_NUMLOCKCLEAR && scancode <= SDL_SCANCODE_KP_PERIOD) return KeyLocation::Numpad;
  if (scancode >= SDL_SCANCODE_KP_EQUALS && scancode <= SDL_SCANCODE_KP_HEXADECIMAL)
    return KeyLocation::Numpad;
  // A letter such as SDL_SCANCODE_A (4) or the main Return key (40) ends up here.
  return KeyLocation::Standard;
}

// Translates bit by bit, so the two sets of flags need not share the same values. With mod 0x0041,
// KMOD_LSHIFT (0x0001) and KMOD_LCTRL (0x0040) are set, and the result holds LSHIFT and LCONTROL.
// Lock states such as KMOD_NUM and KMOD_CAPS are dropped.
Modifiers modifiers(Uint16 mod) {
  // The lines below only add bits, so this depends on a default Modifiers having none set.
  Modifiers out;
  if (mod & KMOD_LSHIFT) out.bits |= Modifiers::LSHIFT;
  if (mod & KMOD_RSHIFT) out.bits |= Modifiers::RSHIFT;
  if (mod & KMOD_LCTRL) out.bits |= Modifiers::LCONTROL;
  if (mod & KMOD_RCTRL) out.bits |= Modifiers::RCONTROL;
  if (mod & KMOD_LALT) out.bits |= Modifiers::LALT;
  if (mod & KMOD_RALT) out.bits |= Modifiers::RALT;
  if (mod & KMOD_LGUI) out.bits |= Modifiers::LSUPER;
  if (mod & KMOD_RGUI) out.bits |= Modifiers::RSUPER;
  return out;
}

// Copies whole sequences unchanged and puts one U+FFFD replacement character in place of each
// broken one. Well-formed text comes back byte for byte, and empty text gives an empty string.
std::string well_formed_utf8(std::string_view text) {
  std::string out;
  // This is a starting size, not a limit: a replacement takes three bytes and may stand for fewer,
  // so the result can grow longer than the input.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const platform::base::Utf8Sequence sequence = platform::base::read_utf8_sequence(text, i);
    if (sequence.whole) {
      out.append(text.substr(i, sequence.taken));
    } else {
      // These three bytes are U+FFFD in UTF-8. One is added per broken sequence, however many
      // bytes that sequence took.
      out.append("\xEF\xBF\xBD");
    }
    // Whole and broken sequences both advance by what was read, so the loop ends only if
    // read_utf8_sequence takes at least one byte each time.
    i += sequence.taken;
  }
  return out;
}

}  // namespace platform::event_loop::sdl
