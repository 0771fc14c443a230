#pragma once

// The physical keys of module kelvra_input::keyboard.
//
// - `KeyCode` names a key by its place on the keyboard, whatever the layout and the modifiers:
//   195 variants, `Unidentified` (index 0, carrying a `NativeKeyCode`) and the unit variants
//   `Backquote` (1) to `F35` (194). A value is one tag and the native code; the native code is
//   `NativeKeyCode::Unidentified` for every variant but `Unidentified`.
// - `NativeKeyCode` is the platform's raw code of a key that has no name here: `Unidentified` (no
//   code), `Android` (u32), `MacOS` (u16), `Windows` (u16), `Xkb` (u32).
// - Both are plain values with no default: equal when the variant and the payload are; hashed for
//   the engine's fixed-seed sets (`fixed_hash`); debug text "KeyA", "Unidentified(MacOS(12))".
//
// The unit variants are written once, in KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS: that list makes the
// tag enumerators, the named constants (`KeyCode::KeyA`) and the name table. The reflection is in
// kelvra_input/reflect/keyboard_keys.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvra_input::keyboard {

// The unit variants of `KeyCode`, in index order: X(Backquote) is index 1, X(F35) index 194.
// clang-format off
#define KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS(X) \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma) X(Digit0) X(Digit1) X(Digit2) X(Digit3) \
  X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen) \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM) \
  X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ) \
  X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash) X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) \
  X(ContextMenu) X(ControlLeft) X(ControlRight) X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight) \
  X(Space) X(Tab) X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert) X(Delete) \
  X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp) \
  X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) \
  X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma) X(NumpadDecimal) \
  X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd) X(NumpadMemoryClear) \
  X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract) X(NumpadMultiply) X(NumpadParenLeft) \
  X(NumpadParenRight) X(NumpadStar) X(NumpadSubtract) X(Escape) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) \
  X(Pause) X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) \
  X(BrowserSearch) X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) \
  X(MediaSelect) X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep) X(AudioVolumeDown) \
  X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp) X(Meta) X(Hyper) X(Turbo) X(Abort) X(Resume) X(Suspend) \
  X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Hiragana) X(Katakana) X(F1) \
  X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15) X(F16) X(F17) \
  X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27) X(F28) X(F29) X(F30) X(F31) X(F32) \
  X(F33) X(F34) X(F35)
// clang-format on

// ---- NativeKeyCode ----

inline constexpr std::array<std::string_view, 5> NATIVE_KEY_CODE_VARIANT_NAMES = {"Unidentified", "Android",
                                                                                  "MacOS", "Windows", "Xkb"};

// The platform's own code of a physical key that has no `KeyCode` name. The payload lies in the
// field of its width (`Android` and `Xkb` in the 32-bit field, `MacOS` and `Windows` in the 16-bit
// one); the other field stays 0.
class NativeKeyCode {
 public:
  enum class Variant : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb };
  static constexpr std::size_t VARIANT_COUNT = NATIVE_KEY_CODE_VARIANT_NAMES.size();

  // No code is known.
  static const NativeKeyCode Unidentified;
  static constexpr NativeKeyCode Android(std::uint32_t code) {
    return NativeKeyCode(Variant::Android, 0, code);
  }
  static constexpr NativeKeyCode MacOS(std::uint16_t code) { return NativeKeyCode(Variant::MacOS, code, 0); }
  static constexpr NativeKeyCode Windows(std::uint16_t code) {
    return NativeKeyCode(Variant::Windows, code, 0);
  }
  static constexpr NativeKeyCode Xkb(std::uint32_t code) { return NativeKeyCode(Variant::Xkb, 0, code); }

  [[nodiscard]] constexpr Variant variant() const { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] constexpr std::string_view variant_name() const {
    return NATIVE_KEY_CODE_VARIANT_NAMES[variant_index()];
  }
  [[nodiscard]] constexpr bool has_code() const { return variant_ != Variant::Unidentified; }
  // The platform's code at full width; 0 for `Unidentified`.
  [[nodiscard]] constexpr std::uint32_t code() const { return is_narrow() ? narrow_ : wide_; }

  // The payload in place, for reflection: the 16-bit code of `MacOS` and `Windows`, the 32-bit code
  // of `Android` and `Xkb`; null for the other variants.
  [[nodiscard]] const std::uint16_t* narrow_code() const { return is_narrow() ? &narrow_ : nullptr; }
  [[nodiscard]] std::uint16_t* narrow_code() { return is_narrow() ? &narrow_ : nullptr; }
  [[nodiscard]] const std::uint32_t* wide_code() const { return is_wide() ? &wide_ : nullptr; }
  [[nodiscard]] std::uint32_t* wide_code() { return is_wide() ? &wide_ : nullptr; }

  friend constexpr bool operator==(const NativeKeyCode& a, const NativeKeyCode& b) {
    return a.variant_ == b.variant_ && a.code() == b.code();
  }

  // The hash of the engine's fixed-seed sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const;
  // Feeds the hash input to any hasher with write_u64: the variant index, then the code.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (has_code()) h.write_u64(code());
  }
  // "Unidentified", or the variant name with the code in parentheses: "MacOS(12)".
  template <class F>
  auto debug(F& f) const {
    if (!has_code()) return f.write_str(variant_name());
    return f.debug_tuple(variant_name()).field(code()).finish();
  }

 private:
  constexpr NativeKeyCode(Variant variant, std::uint16_t narrow, std::uint32_t wide)
      : variant_(variant), narrow_(narrow), wide_(wide) {}
  [[nodiscard]] constexpr bool is_narrow() const {
    return variant_ == Variant::MacOS || variant_ == Variant::Windows;
  }
  [[nodiscard]] constexpr bool is_wide() const {
    return variant_ == Variant::Android || variant_ == Variant::Xkb;
  }

  Variant variant_;
  std::uint16_t narrow_;
  std::uint32_t wide_;
};

inline constexpr NativeKeyCode NativeKeyCode::Unidentified{Variant::Unidentified, 0, 0};

// ---- KeyCode ----

#define KELVRA_INPUT_KEY_CODE_NAME(NAME) #NAME,
inline constexpr std::array<std::string_view, 195> KEY_CODE_VARIANT_NAMES = {
    "Unidentified", KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS(KELVRA_INPUT_KEY_CODE_NAME)};
#undef KELVRA_INPUT_KEY_CODE_NAME

// A physical key, by its position on the keyboard.
class KeyCode {
 public:
#define KELVRA_INPUT_KEY_CODE_ENUMERATOR(NAME) NAME,
  enum class Variant : std::uint8_t {
    Unidentified,
    KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS(KELVRA_INPUT_KEY_CODE_ENUMERATOR)
  };
#undef KELVRA_INPUT_KEY_CODE_ENUMERATOR
  static constexpr std::size_t VARIANT_COUNT = KEY_CODE_VARIANT_NAMES.size();

  // A key the platform reports without a name here, by the platform's code.
  static constexpr KeyCode Unidentified(NativeKeyCode native) {
    return KeyCode(Variant::Unidentified, native);
  }
  // The named keys: KeyCode::KeyA and so on.
#define KELVRA_INPUT_KEY_CODE_CONSTANT(NAME) static const KeyCode NAME;
  KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS(KELVRA_INPUT_KEY_CODE_CONSTANT)
#undef KELVRA_INPUT_KEY_CODE_CONSTANT

  // The key of this variant; `Unidentified` carries `NativeKeyCode::Unidentified`.
  constexpr explicit KeyCode(Variant variant) : variant_(variant), native_(NativeKeyCode::Unidentified) {}

  [[nodiscard]] constexpr Variant variant() const { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] constexpr std::string_view variant_name() const {
    return KEY_CODE_VARIANT_NAMES[variant_index()];
  }
  // The platform's code of an `Unidentified` key; null for a named key.
  [[nodiscard]] constexpr const NativeKeyCode* native() const {
    return variant_ == Variant::Unidentified ? &native_ : nullptr;
  }
  [[nodiscard]] constexpr NativeKeyCode* native() {
    return variant_ == Variant::Unidentified ? &native_ : nullptr;
  }

  friend constexpr bool operator==(const KeyCode& a, const KeyCode& b) {
    return a.variant_ == b.variant_ && a.native_ == b.native_;
  }

  // The hash of the engine's fixed-seed sets; agrees with ==.
  [[nodiscard]] std::uint64_t fixed_hash() const;
  // Feeds the hash input: the variant index as a 32-bit number, then the native code's for
  // `Unidentified`.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(static_cast<std::uint32_t>(variant_index()));
    if (variant_ == Variant::Unidentified) native_.reflect_hash_into(h);
  }
  // The variant name; `Unidentified` adds the native code's text in parentheses.
  template <class F>
  auto debug(F& f) const {
    if (variant_ != Variant::Unidentified) return f.write_str(variant_name());
    return f.debug_tuple(variant_name()).field(native_).finish();
  }

 private:
  constexpr KeyCode(Variant variant, NativeKeyCode native) : variant_(variant), native_(native) {}

  Variant variant_;
  NativeKeyCode native_;
};

#define KELVRA_INPUT_KEY_CODE_DEFINITION(NAME) inline constexpr KeyCode KeyCode::NAME{KeyCode::Variant::NAME};
KELVRA_INPUT_KEY_CODE_UNIT_VARIANTS(KELVRA_INPUT_KEY_CODE_DEFINITION)
#undef KELVRA_INPUT_KEY_CODE_DEFINITION

static_assert(KeyCode::VARIANT_COUNT == 195);
static_assert(static_cast<std::size_t>(KeyCode::Variant::F35) == 194);
static_assert(sizeof(KeyCode) <= 12);

}  // namespace kelvra_input::keyboard

namespace kelvra_input {
using keyboard::KeyCode;
using keyboard::NativeKeyCode;
}  // namespace kelvra_input
