#pragma once

// Keyboard events as the event loop reports them.
//
// - `KeyCode` names a physical key by its place on the keyboard; `PhysicalKey` is either such a
//   code or, for a key the platform cannot name, the platform's own code (`NativeKeyCode`).
// - `LogicalKey` is what the key means under the active layout and modifiers: a named key, the
//   character it types, a dead key, or a key the platform cannot name (`NativeKey`).
// - `KeyEvent` is one press or release: both keys, the text it typed (only on presses), where the key
//   sits and whether the press is an auto-repeat.
//
// The two name lists below keep the engine's key names and order (the engine's physical keys count
// from 1, after its `Unidentified`), so that a key passes from the event loop to the engine by its
// ordinal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace platform::event_loop {

// The named physical keys, in order: X(Backquote) is the first (0), X(F35) the last (193).
// clang-format off
#define PLATFORM_EVENT_LOOP_KEY_CODES(X) \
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

// The named logical keys, in order: X(Alt) is the first (0), X(F35) the last (305).
// clang-format off
#define PLATFORM_EVENT_LOOP_NAMED_KEYS(X) \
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

#define PLATFORM_EVENT_LOOP_ENUMERATOR(NAME) NAME,
// A physical key with a name.
enum class KeyCode : std::uint8_t { PLATFORM_EVENT_LOOP_KEY_CODES(PLATFORM_EVENT_LOOP_ENUMERATOR) };
// A logical key with a name.
enum class NamedKey : std::uint16_t { PLATFORM_EVENT_LOOP_NAMED_KEYS(PLATFORM_EVENT_LOOP_ENUMERATOR) };
#undef PLATFORM_EVENT_LOOP_ENUMERATOR

inline constexpr std::size_t KEY_CODE_COUNT = 194;
inline constexpr std::size_t NAMED_KEY_COUNT = 306;

// The name of a key code or named key ("KeyA", "Enter").
std::string_view key_code_name(KeyCode code);
std::string_view named_key_name(NamedKey key);

// The platform's own code of a key without a name. This layer reports `Unidentified` (no code) for
// physical keys it cannot name; the other kinds exist for events made elsewhere (a test script).
struct NativeKeyCode {
  enum class Kind : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb };
  Kind kind = Kind::Unidentified;
  std::uint32_t code = 0;
  friend bool operator==(const NativeKeyCode&, const NativeKeyCode&) = default;
};

// The platform's own value of a logical key without a name: a code as above, or a name (`Web`).
struct NativeKey {
  enum class Kind : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb, Web };
  Kind kind = Kind::Unidentified;
  std::uint32_t code = 0;
  std::string name;  // `Web` only
  friend bool operator==(const NativeKey&, const NativeKey&) = default;
};

using PhysicalKey = std::variant<KeyCode, NativeKeyCode>;

// A dead key, with the character it would type alone when known.
struct DeadKey {
  std::optional<char32_t> character;
  friend bool operator==(const DeadKey&, const DeadKey&) = default;
};

// A key that types text: the text (UTF-8), as the layout and the modifiers make it.
struct CharacterKey {
  std::string text;
  friend bool operator==(const CharacterKey&, const CharacterKey&) = default;
};

using LogicalKey = std::variant<NamedKey, CharacterKey, NativeKey, DeadKey>;

enum class ElementState : std::uint8_t { Pressed, Released };

// Where a key sits when the keyboard has it more than once.
enum class KeyLocation : std::uint8_t { Standard, Left, Right, Numpad };

struct KeyEvent {
  PhysicalKey physical_key = KeyCode::KeyA;
  LogicalKey logical_key = NamedKey::Alt;
  // The text the press typed (well-formed UTF-8); none on releases and for keys that type nothing.
  std::optional<std::string> text;
  KeyLocation location = KeyLocation::Standard;
  ElementState state = ElementState::Pressed;
  bool repeat = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The modifier keys held, each side apart.
struct Modifiers {
  enum Bits : std::uint16_t {
    LSHIFT = 1 << 0,
    RSHIFT = 1 << 1,
    LCONTROL = 1 << 2,
    RCONTROL = 1 << 3,
    LALT = 1 << 4,
    RALT = 1 << 5,
    LSUPER = 1 << 6,
    RSUPER = 1 << 7,
  };
  std::uint16_t bits = 0;
  [[nodiscard]] bool shift() const { return (bits & (LSHIFT | RSHIFT)) != 0; }
  [[nodiscard]] bool control() const { return (bits & (LCONTROL | RCONTROL)) != 0; }
  [[nodiscard]] bool alt() const { return (bits & (LALT | RALT)) != 0; }
  [[nodiscard]] bool super() const { return (bits & (LSUPER | RSUPER)) != 0; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

}  // namespace platform::event_loop
