#pragma once

// The logical keys of module kelvra_input::keyboard.
//
// - `Key` is what a key means under the active layout and modifiers: 309 variants, `Character`
//   (index 0, the text the key types), `Unidentified` (1, a `NativeKey`), `Dead` (2, an optional
//   character) and the named keys `Alt` (3) to `F35` (308). A value is one tag and one payload
//   slot, which holds the payload of the three payload variants and nothing for a named key.
// - `NativeKey` is the platform's own identification of a key that has no name here: the variants
//   of `NativeKeyCode` and `Web`, the platform's name of the key.
// - Texts are `ShortString`s: short ones inline, long ones shared. A copy of a key shares the text
//   (one atomic increment) and never copies it; equality and hashing read the text, not its storage.
//   A moved-from key keeps its variant with an empty payload.
// - Neither type has a default. Debug text: "Enter", "Character(\"a\")", "Dead(Some('`'))",
//   "Unidentified(Web(\"Soft5\"))".
//
// The named keys are written once, in KELVRA_INPUT_KEY_UNIT_VARIANTS: that list makes the tag
// enumerators, the named constants (`Key::Enter`) and the name table. The reflection is in
// kelvra_input/reflect/keyboard_keys.hpp.

#include "kelvra_input/keyboard/key_code.hpp"

#include <platform/base/smol_str.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvra_input::keyboard {

// The immutable small string of key texts.
using ShortString = platform::base::SmolStr;

// The named variants of `Key`, in index order: X(Alt) is index 3, X(F35) index 308.
// clang-format off
#define KELVRA_INPUT_KEY_UNIT_VARIANTS(X) \
  X(Alt) X(AltGraph) X(CapsLock) X(Control) X(Fn) X(FnLock) X(NumLock) X(ScrollLock) X(Shift) X(Symbol) \
  X(SymbolLock) X(Meta) X(Hyper) X(Super) X(Enter) X(Tab) X(Space) X(ArrowDown) X(ArrowLeft) X(ArrowRight) \
  X(ArrowUp) X(End) X(Home) X(PageDown) X(PageUp) X(Backspace) X(Clear) X(Copy) X(CrSel) X(Cut) X(Delete) \
  X(EraseEof) X(ExSel) X(Insert) X(Paste) X(Redo) X(Undo) X(Accept) X(Again) X(Attn) X(Cancel) X(ContextMenu) \
  X(Escape) X(Execute) X(Find) X(Help) X(Pause) X(Play) X(Props) X(Select) X(ZoomIn) X(ZoomOut) \
  X(BrightnessDown) X(BrightnessUp) X(Eject) X(LogOff) X(Power) X(PowerOff) X(PrintScreen) X(Hibernate) \
  X(Standby) X(WakeUp) X(AllCandidates) X(Alphanumeric) X(CodeInput) X(Compose) X(Convert) X(FinalMode) \
  X(GroupFirst) X(GroupLast) X(GroupNext) X(GroupPrevious) X(ModeChange) X(NextCandidate) X(NonConvert) \
  X(PreviousCandidate) X(Process) X(SingleCandidate) X(HangulMode) X(HanjaMode) X(JunjaMode) X(Eisu) X(Hankaku) \
  X(Hiragana) X(HiraganaKatakana) X(KanaMode) X(KanjiMode) X(Katakana) X(Romaji) X(Zenkaku) X(ZenkakuHankaku) \
  X(Soft1) X(Soft2) X(Soft3) X(Soft4) X(ChannelDown) X(ChannelUp) X(Close) X(MailForward) X(MailReply) \
  X(MailSend) X(MediaClose) X(MediaFastForward) X(MediaPause) X(MediaPlay) X(MediaPlayPause) X(MediaRecord) \
  X(MediaRewind) X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(New) X(Open) X(Print) X(Save) \
  X(SpellCheck) X(Key11) X(Key12) X(AudioBalanceLeft) X(AudioBalanceRight) X(AudioBassBoostDown) \
  X(AudioBassBoostToggle) X(AudioBassBoostUp) X(AudioFaderFront) X(AudioFaderRear) X(AudioSurroundModeNext) \
  X(AudioTrebleDown) X(AudioTrebleUp) X(AudioVolumeDown) X(AudioVolumeUp) X(AudioVolumeMute) \
  X(MicrophoneToggle) X(MicrophoneVolumeDown) X(MicrophoneVolumeUp) X(MicrophoneVolumeMute) \
  X(SpeechCorrectionList) X(SpeechInputToggle) X(LaunchApplication1) X(LaunchApplication2) X(LaunchCalendar) \
  X(LaunchContacts) X(LaunchMail) X(LaunchMediaPlayer) X(LaunchMusicPlayer) X(LaunchPhone) X(LaunchScreenSaver) \
  X(LaunchSpreadsheet) X(LaunchWebBrowser) X(LaunchWebCam) X(LaunchWordProcessor) X(BrowserBack) \
  X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch) X(BrowserStop) \
  X(AppSwitch) X(Call) X(Camera) X(CameraFocus) X(EndCall) X(GoBack) X(GoHome) X(HeadsetHook) \
  X(LastNumberRedial) X(Notification) X(MannerMode) X(VoiceDial) X(TV) X(TV3DMode) X(TVAntennaCable) \
  X(TVAudioDescription) X(TVAudioDescriptionMixDown) X(TVAudioDescriptionMixUp) X(TVContentsMenu) \
  X(TVDataService) X(TVInput) X(TVInputComponent1) X(TVInputComponent2) X(TVInputComposite1) \
  X(TVInputComposite2) X(TVInputHDMI1) X(TVInputHDMI2) X(TVInputHDMI3) X(TVInputHDMI4) X(TVInputVGA1) \
  X(TVMediaContext) X(TVNetwork) X(TVNumberEntry) X(TVPower) X(TVRadioService) X(TVSatellite) X(TVSatelliteBS) \
  X(TVSatelliteCS) X(TVSatelliteToggle) X(TVTerrestrialAnalog) X(TVTerrestrialDigital) X(TVTimer) X(AVRInput) \
  X(AVRPower) X(ColorF0Red) X(ColorF1Green) X(ColorF2Yellow) X(ColorF3Blue) X(ColorF4Grey) X(ColorF5Brown) \
  X(ClosedCaptionToggle) X(Dimmer) X(DisplaySwap) X(DVR) X(Exit) X(FavoriteClear0) X(FavoriteClear1) \
  X(FavoriteClear2) X(FavoriteClear3) X(FavoriteRecall0) X(FavoriteRecall1) X(FavoriteRecall2) \
  X(FavoriteRecall3) X(FavoriteStore0) X(FavoriteStore1) X(FavoriteStore2) X(FavoriteStore3) X(Guide) \
  X(GuideNextDay) X(GuidePreviousDay) X(Info) X(InstantReplay) X(Link) X(ListProgram) X(LiveContent) X(Lock) \
  X(MediaApps) X(MediaAudioTrack) X(MediaLast) X(MediaSkipBackward) X(MediaSkipForward) X(MediaStepBackward) \
  X(MediaStepForward) X(MediaTopMenu) X(NavigateIn) X(NavigateNext) X(NavigateOut) X(NavigatePrevious) \
  X(NextFavoriteChannel) X(NextUserProfile) X(OnDemand) X(Pairing) X(PinPDown) X(PinPMove) X(PinPToggle) \
  X(PinPUp) X(PlaySpeedDown) X(PlaySpeedReset) X(PlaySpeedUp) X(RandomToggle) X(RcLowBattery) \
  X(RecordSpeedNext) X(RfBypass) X(ScanChannelsToggle) X(ScreenModeNext) X(Settings) X(SplitScreenToggle) \
  X(STBInput) X(STBPower) X(Subtitle) X(Teletext) X(VideoModeNext) X(Wink) X(ZoomToggle) X(F1) X(F2) X(F3) \
  X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) \
  X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27) X(F28) X(F29) X(F30) X(F31) X(F32) X(F33) X(F34) \
  X(F35)
// clang-format on

// ---- NativeKey ----

inline constexpr std::array<std::string_view, 6> NATIVE_KEY_VARIANT_NAMES = {
    "Unidentified", "Android", "MacOS", "Windows", "Xkb", "Web"};

// The platform's own value of a logical key that has no `Key` name: a numeric code of its width
// (`Android` and `Xkb` 32 bits, `MacOS` and `Windows` 16 bits) or, for `Web`, the key's name. The
// fields a variant does not use stay 0 or empty.
class NativeKey {
 public:
  enum class Variant : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb, Web };
  static constexpr std::size_t VARIANT_COUNT = NATIVE_KEY_VARIANT_NAMES.size();

  // The platform gave no identification.
  static const NativeKey Unidentified;
  static NativeKey Android(std::uint32_t code) { return NativeKey(Variant::Android, 0, code); }
  static NativeKey MacOS(std::uint16_t code) { return NativeKey(Variant::MacOS, code, 0); }
  static NativeKey Windows(std::uint16_t code) { return NativeKey(Variant::Windows, code, 0); }
  static NativeKey Xkb(std::uint32_t code) { return NativeKey(Variant::Xkb, 0, code); }
  static NativeKey Web(ShortString name) {
    NativeKey out(Variant::Web, 0, 0);
    out.web_ = std::move(name);
    return out;
  }
  static NativeKey Web(std::string_view name) { return Web(ShortString(name)); }

  [[nodiscard]] Variant variant() const { return variant_; }
  [[nodiscard]] std::size_t variant_index() const { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] std::string_view variant_name() const { return NATIVE_KEY_VARIANT_NAMES[variant_index()]; }
  [[nodiscard]] bool has_payload() const { return variant_ != Variant::Unidentified; }
  // The numeric code at full width; 0 for `Unidentified` and `Web`.
  [[nodiscard]] std::uint32_t code() const { return is_narrow() ? narrow_ : wide_; }

  // The payload in place, for reflection; null for the variants that lack it.
  [[nodiscard]] const std::uint16_t* narrow_code() const { return is_narrow() ? &narrow_ : nullptr; }
  [[nodiscard]] std::uint16_t* narrow_code() { return is_narrow() ? &narrow_ : nullptr; }
  [[nodiscard]] const std::uint32_t* wide_code() const { return is_wide() ? &wide_ : nullptr; }
  [[nodiscard]] std::uint32_t* wide_code() { return is_wide() ? &wide_ : nullptr; }
  [[nodiscard]] const ShortString* web_name() const { return variant_ == Variant::Web ? &web_ : nullptr; }
  [[nodiscard]] ShortString* web_name() { return variant_ == Variant::Web ? &web_ : nullptr; }

  friend bool operator==(const NativeKey& a, const NativeKey& b) {
    if (a.variant_ != b.variant_) return false;
    if (a.variant_ == Variant::Web) return a.web_.view() == b.web_.view();
    return a.code() == b.code();
  }

  [[nodiscard]] std::uint64_t fixed_hash() const;
  // Feeds the hash input: the variant index, then the code or the name's bytes.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(variant_index());
    if (variant_ == Variant::Web) {
      h.write_bytes(web_.view());
    } else if (has_payload()) {
      h.write_u64(code());
    }
  }
  // "Unidentified", "Xkb(38)" or "Web(\"Soft5\")".
  template <class F>
  auto debug(F& f) const {
    if (!has_payload()) return f.write_str(variant_name());
    if (variant_ == Variant::Web) return f.debug_tuple(variant_name()).field(web_.view()).finish();
    return f.debug_tuple(variant_name()).field(code()).finish();
  }

 private:
  constexpr NativeKey(Variant variant, std::uint16_t narrow, std::uint32_t wide)
      : variant_(variant), narrow_(narrow), wide_(wide) {}
  [[nodiscard]] bool is_narrow() const { return variant_ == Variant::MacOS || variant_ == Variant::Windows; }
  [[nodiscard]] bool is_wide() const { return variant_ == Variant::Android || variant_ == Variant::Xkb; }

  Variant variant_;
  std::uint16_t narrow_;
  std::uint32_t wide_;
  ShortString web_;
};

// ---- Key ----

#define KELVRA_INPUT_KEY_NAME(NAME) #NAME,
inline constexpr std::array<std::string_view, 309> KEY_VARIANT_NAMES = {
    "Character", "Unidentified", "Dead", KELVRA_INPUT_KEY_UNIT_VARIANTS(KELVRA_INPUT_KEY_NAME)};
#undef KELVRA_INPUT_KEY_NAME

// A logical key: the text it types, a named key, a dead key, or a key the platform does not name.
class Key {
 public:
#define KELVRA_INPUT_KEY_ENUMERATOR(NAME) NAME,
  enum class Variant : std::uint16_t {
    Character,
    Unidentified,
    Dead,
    KELVRA_INPUT_KEY_UNIT_VARIANTS(KELVRA_INPUT_KEY_ENUMERATOR)
  };
#undef KELVRA_INPUT_KEY_ENUMERATOR
  static constexpr std::size_t VARIANT_COUNT = KEY_VARIANT_NAMES.size();

  // The key that types `text`.
  static Key Character(ShortString text);
  static Key Character(std::string_view text) { return Character(ShortString(text)); }
  // A key the platform reports without a name here.
  static Key Unidentified(NativeKey native);
  // A dead key, with its character where the platform gives one.
  static Key Dead(std::optional<char32_t> character);
  // The named keys: Key::Enter and so on.
#define KELVRA_INPUT_KEY_CONSTANT(NAME) static const Key NAME;
  KELVRA_INPUT_KEY_UNIT_VARIANTS(KELVRA_INPUT_KEY_CONSTANT)
#undef KELVRA_INPUT_KEY_CONSTANT

  // The key of this variant; a payload variant gets an empty payload (the empty text,
  // `NativeKey::Unidentified`, no character).
  constexpr explicit Key(Variant variant) : variant_(variant) {
    if (has_payload()) construct_empty_payload();
  }
  Key(const Key& other) noexcept : variant_(other.variant_) { construct_copy(other); }
  Key(Key&& other) noexcept : variant_(other.variant_) { construct_moved(other); }
  Key& operator=(const Key& other) noexcept {
    if (this != &other) {
      destroy_payload();
      variant_ = other.variant_;
      construct_copy(other);
    }
    return *this;
  }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      destroy_payload();
      variant_ = other.variant_;
      construct_moved(other);
    }
    return *this;
  }
  ~Key() { destroy_payload(); }

  [[nodiscard]] constexpr Variant variant() const { return variant_; }
  [[nodiscard]] constexpr std::size_t variant_index() const { return static_cast<std::size_t>(variant_); }
  [[nodiscard]] constexpr std::string_view variant_name() const { return KEY_VARIANT_NAMES[variant_index()]; }
  // Whether the variant carries a payload (`Character`, `Unidentified`, `Dead`).
  [[nodiscard]] constexpr bool has_payload() const { return variant_index() <= 2; }

  // The payload in place; null for every other variant.
  [[nodiscard]] const ShortString* text() const {
    return variant_ == Variant::Character ? &payload_.text : nullptr;
  }
  [[nodiscard]] ShortString* text() { return variant_ == Variant::Character ? &payload_.text : nullptr; }
  [[nodiscard]] const NativeKey* native() const {
    return variant_ == Variant::Unidentified ? &payload_.native : nullptr;
  }
  [[nodiscard]] NativeKey* native() { return variant_ == Variant::Unidentified ? &payload_.native : nullptr; }
  [[nodiscard]] const std::optional<char32_t>* dead() const {
    return variant_ == Variant::Dead ? &payload_.dead : nullptr;
  }
  [[nodiscard]] std::optional<char32_t>* dead() {
    return variant_ == Variant::Dead ? &payload_.dead : nullptr;
  }

  friend bool operator==(const Key& a, const Key& b) {
    if (a.variant_ != b.variant_) return false;
    switch (a.variant_) {
      case Variant::Character:
        return a.payload_.text.view() == b.payload_.text.view();
      case Variant::Unidentified:
        return a.payload_.native == b.payload_.native;
      case Variant::Dead:
        return a.payload_.dead == b.payload_.dead;
      default:
        return true;
    }
  }

  [[nodiscard]] std::uint64_t fixed_hash() const;
  // Feeds the hash input: the variant index as a 64-bit number, then for `Character` the text's
  // bytes and a 0xFF, for `Unidentified` the native key's input, for `Dead` 0, or 1 and the
  // character.
  template <class H>
  void reflect_hash_into(H& h) const {
    h.write_u64(static_cast<std::uint64_t>(variant_index()));
    switch (variant_) {
      case Variant::Character:
        h.write_bytes(payload_.text.view());
        h.write_u64(0xFF);
        break;
      case Variant::Unidentified:
        payload_.native.reflect_hash_into(h);
        break;
      case Variant::Dead:
        h.write_u64(payload_.dead ? 1 : 0);
        if (payload_.dead) h.write_u64(static_cast<std::uint32_t>(*payload_.dead));
        break;
      default:
        break;
    }
  }
  // The variant name; a payload variant adds its payload's text in parentheses.
  template <class F>
  auto debug(F& f) const {
    switch (variant_) {
      case Variant::Character:
        return f.debug_tuple(variant_name()).field(payload_.text.view()).finish();
      case Variant::Unidentified:
        return f.debug_tuple(variant_name()).field(payload_.native).finish();
      case Variant::Dead:
        return f.debug_tuple(variant_name()).field(payload_.dead).finish();
      default:
        return f.write_str(variant_name());
    }
  }

 private:
  // The payload slot: `none` for the named keys.
  union Payload {
    constexpr Payload() : none() {}
    ~Payload() {}
    char none;
    ShortString text;
    NativeKey native;
    std::optional<char32_t> dead;
  };

  void construct_empty_payload();
  void construct_copy(const Key& other) noexcept;
  void construct_moved(Key& other) noexcept;
  void destroy_payload() noexcept {
    if (variant_ == Variant::Character) {
      std::destroy_at(&payload_.text);
    } else if (variant_ == Variant::Unidentified) {
      std::destroy_at(&payload_.native);
    }
  }

  Variant variant_;
  Payload payload_;
};

static_assert(Key::VARIANT_COUNT == 309);
static_assert(static_cast<std::size_t>(Key::Variant::F35) == 308);

}  // namespace kelvra_input::keyboard

namespace kelvra_input {
using keyboard::Key;
using keyboard::NativeKey;
using keyboard::ShortString;
}  // namespace kelvra_input
