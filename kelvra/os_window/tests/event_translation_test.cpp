/*
 * Drives events of the platform event loop through translation and checks what comes out. Tests
 * build a Fixture, send OS events with translate, and then look at the window's component, its
 * cached copy and the two buffers of PendingOsEvents: typed messages and raw copies. Size and
 * scale messages bypass those buffers and land directly in the world's queues, where held reads
 * them. The last test moves the buffers into the world with forward_kelvra_events. Order matters
 * throughout, since cursor deltas, held keys and logical sizes depend on the events sent before.
 */
#include "kelvra_os_window/event_translation.hpp"

#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_os_window::event_translation_test {

namespace el = platform::event_loop;
namespace we = platform::event_loop::window_event;
using event_translation::PendingOsEvents;
using event_translation::RawOsWindowEvent;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_input::ButtonState;
using kelvra_input::keyboard::Key;
using kelvra_input::keyboard::KeyboardInput;
using kelvra_input::keyboard::KeyCode;
using kelvra_input::mouse::MouseButton;
using kelvra_input::mouse::MouseButtonInput;
using kelvra_input::mouse::MouseMotion;
using kelvra_input::mouse::MouseScrollUnit;
using kelvra_input::mouse::MouseWheel;
using kelvra_input::touch::ForceTouch;
using kelvra_input::touch::TouchInput;
using kelvra_input::touch::TouchPhase;
using kelvra_window::event::CursorLeft;
using kelvra_window::event::CursorMoved;
using kelvra_window::event::FileDragAndDrop;
using kelvra_window::event::Ime;
using kelvra_window::event::WindowBackendScaleFactorChanged;
using kelvra_window::event::WindowCloseRequested;
using kelvra_window::event::WindowEvent;
using kelvra_window::event::WindowFocused;
using kelvra_window::event::WindowMoved;
using kelvra_window::event::WindowResized;
using kelvra_window::event::WindowScaleFactorChanged;
using kelvra_window::window::Window;
using system::OsWindowPressedKeys;

// The number itself carries no meaning; it has to match the pair Fixture puts into its lookup. The
// failure test passes 99 instead, which is not in the map.
constexpr el::WindowId OS_WINDOW{7};

// Takes the place of the window registry, so translation runs without any OS window. An id that is
// not in the map gives nullopt, the unknown-window case. A pair stays after its entity is
// despawned, because nothing here removes it.
class MapLookup final : public event_translation::OsWindowLookup {
 public:
  // Keyed by the id's plain integer, so the map asks for no ordering on WindowId itself.
  std::map<std::uint64_t, Entity> entities;
  std::optional<Entity> get_window_entity(el::WindowId id) const override {
    const auto found = entities.find(id.value);
    if (found == entities.end()) return std::nullopt;
    return found->second;
  }
};

// Copies what the queue of T holds at this moment and does not drain it, so a second call can see
// the same messages. The queue has to be registered first, by Fixture or add_message.
template <class T>
std::vector<T> held(kelvra_ecs::World& world) {
  std::vector<T> out;
  for (const T& message : world.resource<Messages<T>>().iter()) out.push_back(message);
  return out;
}

// Registration is left to the individual test because an absent queue is itself a case: the
// forwarding test leaves one out on purpose.
template <class M>
void add_message(kelvra_ecs::World& world) {
  kelvra_ecs::MessageRegistry::register_message<M>(world);
}

// A world with the immediate queues and one window at scale factor 2 behind OS window 7.
struct Fixture {
  kelvra_ecs::World world;
  Entity window;
  MapLookup lookup;
  // Optional only to delay construction: the pending state is built from the world, and here that
  // happens last, once the queues and the window are in place.
  std::optional<PendingOsEvents> state;

  // With pressed_keys false the entity has its Window and CachedWindow but no OsWindowPressedKeys,
  // which makes it incomplete for translation.
  explicit Fixture(bool pressed_keys = true) {
    add_message<WindowResized>(world);
    add_message<WindowBackendScaleFactorChanged>(world);
    add_message<WindowScaleFactorChanged>(world);
    Window w;
    // At factor 2 these 800x600 physical pixels are 400x300 logical ones. Cursor events arrive in
    // physical pixels, so x = 900 lies outside this window.
    w.resolution.physical_width = 800;
    w.resolution.physical_height = 600;
    w.resolution.scale_factor = 2.0F;
    // Copied before w is moved into the world, since w must not be read afterwards. Both copies
    // start out equal, so a test can tell whether translation updated one of them or both.
    CachedWindow cached{w};
    window = world.spawn(std::move(w)).id();
    world.entity_mut(window).insert(std::move(cached));
    if (pressed_keys) world.entity_mut(window).insert(OsWindowPressedKeys{});
    lookup.entities.emplace(OS_WINDOW.value, window);
    state.emplace(world);
  }

  // Takes the event by value, so a test can keep its own copy and compare it with the raw one
  // afterwards. The result is that of translate_window_event; in these tests it is true for
  // RedrawRequested and false for the other kinds checked.
  bool translate(el::WindowEvent event, el::WindowId id = OS_WINDOW) {
    return event_translation::translate_window_event(world, *state, lookup, id, std::move(event));
  }
  // Gives the live buffer, not a copy: tests clear it, append to it and read its capacity. A
  // reference to an element must not be used after the next translate, because the vector may grow
  // and move its elements.
  std::vector<WindowEvent>& pending() { return state->pending_window_events; }
  // Dereferences the component without a check, so the window must still be alive. The same holds
  // for the two accessors below, and keys also needs a fixture built with pressed_keys true.
  const Window& get() { return *world.entity(window).get<Window>(); }
  const Window& cached() { return world.entity(window).get<CachedWindow>()->window; }
  const OsWindowPressedKeys& keys() { return *world.entity(window).get<OsWindowPressedKeys>(); }
};

// std::get throws when the message is of another kind, so a wrong kind fails the test instead of
// passing as an absent delta.
std::optional<vecmath::Vec2> delta_of(const WindowEvent& event) { return std::get<CursorMoved>(event).delta; }

// Physical code and logical key are separate arguments because the pressed keys are stored by code
// with the logical key as value. Text, location and repeat stay the same for every key built here.
el::WindowEvent key(el::KeyCode code, el::LogicalKey logical, el::ElementState state,
                    bool synthetic = false) {
  return we::KeyboardInput{el::DeviceId{},
                           el::KeyEvent{.physical_key = code,
                                        .logical_key = std::move(logical),
                                        .text = std::nullopt,
                                        .location = el::KeyLocation::Standard,
                                        .state = state,
                                        .repeat = false},
                           synthetic};
}

// One cursor is followed through seven events. The fixed indices into pending() work because every
// one of these events adds exactly one message; an extra event in the middle shifts the later
// indices.
TEST(TranslateCursor, PositionsAreLogicalAndDeltasNeedAPreviousPositionInside) {
  Fixture f;
  // Positions are divided by the factor 2: 301 becomes 150.5 and 200 becomes 100. The odd 301
  // would expose a conversion that rounds to whole pixels.
  f.translate(we::CursorMoved{el::DeviceId{}, {301.0, 200.0}});
  ASSERT_EQ(f.pending().size(), 1u);
  const auto& first = std::get<CursorMoved>(f.pending()[0]);
  EXPECT_EQ(first.window, f.window);
  EXPECT_EQ(first.position.x, 150.5F);
  EXPECT_EQ(first.position.y, 100.0F);
  EXPECT_FALSE(first.delta.has_value());
  // The OS's position reaches the cached copy, so it is not sent back.
  EXPECT_EQ(f.get().internal.physical_cursor_position, (vecmath::DVec2{301.0, 200.0}));
  EXPECT_EQ(f.cached().internal.physical_cursor_position, (vecmath::DVec2{301.0, 200.0}));

  // The first move only sets a known start. From (10, 10) to (14, 10) is 4 physical pixels, so the
  // delta is logical too: 4 / 2 = 2.
  f.translate(we::CursorMoved{el::DeviceId{}, {10.0, 10.0}});
  f.translate(we::CursorMoved{el::DeviceId{}, {14.0, 10.0}});
  ASSERT_TRUE(delta_of(f.pending()[2]).has_value());
  EXPECT_EQ(delta_of(f.pending()[2])->x, 2.0F);
  EXPECT_EQ(delta_of(f.pending()[2])->y, 0.0F);

  // Outside the window: stored and sent, but the next move has no delta.
  f.translate(we::CursorMoved{el::DeviceId{}, {900.0, -4.0}});
  // 900 / 2 = 450 and -4 / 2 = -2: positions outside the window are scaled like the others and not
  // clamped to its edges.
  EXPECT_EQ(std::get<CursorMoved>(f.pending()[3]).position.x, 450.0F);
  EXPECT_EQ(std::get<CursorMoved>(f.pending()[3]).position.y, -2.0F);
  f.translate(we::CursorMoved{el::DeviceId{}, {20.0, 20.0}});
  EXPECT_FALSE(delta_of(f.pending()[4]).has_value());

  // Leaving forgets the position.
  f.translate(we::CursorLeft{el::DeviceId{}});
  EXPECT_EQ(f.pending()[5], WindowEvent(CursorLeft{f.window}));
  EXPECT_FALSE(f.get().internal.physical_cursor_position.has_value());
  EXPECT_FALSE(f.cached().internal.physical_cursor_position.has_value());
  f.translate(we::CursorMoved{el::DeviceId{}, {30.0, 30.0}});
  // Had the old position (20, 20) survived the leave, this move would carry a delta of (5, 5).
  EXPECT_FALSE(delta_of(f.pending()[6]).has_value());
  // Six moves and one leave: a raw copy is kept for every one of them, whether or not a delta
  // could be computed.
  EXPECT_EQ(f.state->pending_raw_events.size(), 7u);
}

// Dividing by 0 would give infinite positions and dividing by -1 would mirror them. The expected
// values equal the physical input, so an unusable factor works like 1.
TEST(TranslateCursor, UnusableScaleFactorsGiveFinitePositions) {
  Fixture f;
  f.world.entity_mut(f.window).get_mut<Window>()->resolution.scale_factor = 0.0F;
  f.translate(we::CursorMoved{el::DeviceId{}, {30.0, 40.0}});
  // The base factor is still 0 here, so neither the override nor the value behind it can be used.
  // The touch at (8, 6) must not come out as (-8, -6).
  f.world.entity_mut(f.window).get_mut<Window>()->resolution.scale_factor_override = -1.0F;
  f.translate(we::Touch{el::DeviceId{}, el::TouchPhase::Started, {8.0, 6.0}, std::nullopt, 1});
  EXPECT_EQ(std::get<CursorMoved>(f.pending()[0]).position, (vecmath::Vec2{30.0F, 40.0F}));
  EXPECT_EQ(std::get<TouchInput>(f.pending()[1]).position, (vecmath::Vec2{8.0F, 6.0F}));
}

TEST(TranslateEvents, EachKindGivesItsMessage) {
  Fixture f;
  const Entity w = f.window;
  // Pairs one OS event with the single message it must produce. Both sides are variants, so
  // comparing them checks the kind as well as the fields.
  struct Case {
    el::WindowEvent given;
    WindowEvent expected;
  };
  // The bytes FF and FE never occur in valid UTF-8. The case shows that a file name reaches the
  // message byte for byte, without being rejected or replaced.
  const std::string not_utf8 = std::string("/tmp/\xFF\xFE.png");
  // Touch positions are halved by the factor 2, as in (40, 10) to (20, 5), while wheel, pan, pinch
  // and rotation amounts pass through unscaled. Fractions such as 0.25 and 12.5 are exact in
  // binary, so narrowing to float still compares equal. The touch id 1ULL << 40 does not fit in 32
  // bits and would reveal a narrowed id.
  const Case cases[] = {
      {we::CloseRequested{}, WindowCloseRequested{w}},
      {we::Destroyed{}, kelvra_window::event::WindowDestroyed{w}},
      {we::DroppedFile{not_utf8},
       FileDragAndDrop(FileDragAndDrop::DroppedFile{w, std::filesystem::path(not_utf8)})},
      {we::HoveredFile{"/a b"},
       FileDragAndDrop(FileDragAndDrop::HoveredFile{w, std::filesystem::path("/a b")})},
      {we::HoveredFileCancelled{}, FileDragAndDrop(FileDragAndDrop::HoveredFileCanceled{w})},
      {we::ImeEvent{el::ime::Enabled{}}, Ime(Ime::Enabled{w})},
      {we::ImeEvent{el::ime::Preedit{"ka", std::pair<std::size_t, std::size_t>{0, 2}}},
       Ime(Ime::Preedit{w, "ka", std::tuple<std::size_t, std::size_t>{0, 2}})},
      {we::ImeEvent{el::ime::Preedit{"", std::nullopt}}, Ime(Ime::Preedit{w, "", std::nullopt})},
      {we::ImeEvent{el::ime::Commit{"\xE3\x81\x8B"}}, Ime(Ime::Commit{w, "\xE3\x81\x8B"})},
      {we::ImeEvent{el::ime::Disabled{}}, Ime(Ime::Disabled{w})},
      {we::CursorEntered{}, kelvra_window::event::CursorEntered{w}},
      {we::MouseWheel{el::DeviceId{}, el::PixelDelta{{1.5, -3.25}}, el::TouchPhase::Started},
       MouseWheel{MouseScrollUnit::Pixel, 1.5F, -3.25F, w}},
      {we::MouseWheel{el::DeviceId{}, el::LineDelta{0.0F, 1.0F}, el::TouchPhase::Moved},
       MouseWheel{MouseScrollUnit::Line, 0.0F, 1.0F, w}},
      {we::MouseInput{el::DeviceId{}, el::ElementState::Released, {el::MouseButtonKind::Other, 9}},
       MouseButtonInput{MouseButton::Other(9), ButtonState::Released, w}},
      {we::PinchGesture{el::DeviceId{}, 0.25, el::TouchPhase::Ended},
       kelvra_input::gestures::PinchGesture{0.25F}},
      {we::PanGesture{el::DeviceId{}, {3.0F, -1.0F}, el::TouchPhase::Moved},
       kelvra_input::gestures::PanGesture{vecmath::Vec2{3.0F, -1.0F}}},
      {we::DoubleTapGesture{}, kelvra_input::gestures::DoubleTapGesture{}},
      {we::RotationGesture{el::DeviceId{}, 12.5F, el::TouchPhase::Moved},
       kelvra_input::gestures::RotationGesture{12.5F}},
      {we::Touch{
           el::DeviceId{}, el::TouchPhase::Cancelled, {40.0, 10.0}, el::Force(el::NormalizedForce{0.5}), 9},
       TouchInput{TouchPhase::Canceled, vecmath::Vec2{20.0F, 5.0F}, w,
                  ForceTouch(ForceTouch::Normalized{0.5}), 9}},
      {we::Touch{el::DeviceId{},
                 el::TouchPhase::Started,
                 {1.0, 3.0},
                 el::Force(el::CalibratedForce{2.0, 4.0, 0.5}),
                 1ULL << 40},
       TouchInput{TouchPhase::Started, vecmath::Vec2{0.5F, 1.5F}, w,
                  ForceTouch(ForceTouch::Calibrated{2.0, 4.0, 0.5}), 1ULL << 40}},
      {we::ThemeChanged{el::Theme::Dark},
       kelvra_window::event::WindowThemeChanged{w, kelvra_window::window::WindowTheme::Dark}},
      {we::Occluded{true}, kelvra_window::event::WindowOccluded{w, true}},
  };
  for (const Case& c : cases) {
    // Both buffers are emptied so that the size checks count this case alone. The fixture itself
    // is shared, which works because even Destroyed leaves the window entity in place for the
    // later cases.
    f.pending().clear();
    f.state->pending_raw_events.clear();
    EXPECT_FALSE(f.translate(c.given));
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(f.pending().size(), 1u) << el::debug_string(c.given);
    EXPECT_EQ(f.pending()[0], c.expected) << el::debug_string(c.given);
    ASSERT_EQ(f.state->pending_raw_events.size(), 1u);
    // The raw copy keeps the OS window id and the untouched event: a touch at (40, 10) stays at
    // (40, 10) here while its message says (20, 5).
    EXPECT_EQ(f.state->pending_raw_events[0], (RawOsWindowEvent{OS_WINDOW, c.given}));
  }
  // The window's own theme setting stays as it was.
  EXPECT_FALSE(f.get().window_theme.has_value());
}

// Listeners of the raw stream still receive these kinds, although no typed message is made for
// them.
TEST(TranslateEvents, SomeKindsLeaveOnlyTheRawCopy) {
  Fixture f;
  const el::WindowEvent raw_only[] = {
      we::ModifiersChanged{el::Modifiers{el::Modifiers::LSHIFT}},
      we::TouchpadPressure{el::DeviceId{}, 0.5F, 1},
      we::AxisMotion{el::DeviceId{}, 2, 0.5},
      we::ActivationTokenDone{3, "token"},
      we::RedrawRequested{},
  };
  for (const el::WindowEvent& event : raw_only) {
    // RedrawRequested is the one kind in this list that makes translate return true, so the
    // expected value is worked out from the event itself: four times false, then true.
    EXPECT_EQ(f.translate(event), std::holds_alternative<we::RedrawRequested>(event))
        << el::debug_string(event);
  }
  EXPECT_TRUE(f.pending().empty());
  EXPECT_EQ(f.state->pending_raw_events.size(), 5u);
}

TEST(TranslateWindowState, MoveFocusResizeAndScaleChangeTheWindow) {
  Fixture f;
  // Window positions stay in physical pixels: (-20, 35) arrives unhalved in spite of the factor 2,
  // and a negative coordinate is kept.
  f.translate(we::Moved{{-20, 35}});
  f.translate(we::Focused{false});
  EXPECT_EQ(f.get().position,
            kelvra_window::window::WindowPosition(kelvra_window::window::WindowPosition::At{{-20, 35}}));
  EXPECT_FALSE(f.get().focused);
  // Component and cached copy must change together. If only the component changed, the difference
  // would look like a request from the game.
  EXPECT_FALSE(f.cached().focused);
  ASSERT_EQ(f.pending().size(), 2u);
  EXPECT_EQ(f.pending()[0], WindowEvent(WindowMoved{f.window, {-20, 35}}));
  // Focus loss sends no KeyboardFocusLost of its own.
  EXPECT_EQ(f.pending()[1], WindowEvent(WindowFocused{f.window, false}));

  // Sent before the scale change on purpose: 1000x500 at factor 2 is reported as 500x250 logical.
  // After the change to 1 the same event would report 1000x500.
  f.translate(we::Resized{{1000, 500}});
  f.translate(we::ScaleFactorChanged{1.0, {2000, 1000}});
  // Still the two messages from the move and the focus change; the resize and the scale change
  // went to the world's queues instead.
  EXPECT_EQ(f.pending().size(), 2u);
  EXPECT_EQ(held<WindowResized>(f.world), (std::vector{WindowResized{f.window, 500.0F, 250.0F}}));
  // This message carries the factor the OS reports, the next one the factor in effect. No override
  // is set, so both hold 1.0.
  EXPECT_EQ(held<WindowBackendScaleFactorChanged>(f.world),
            (std::vector{WindowBackendScaleFactorChanged{f.window, 1.0}}));
  EXPECT_EQ(held<WindowScaleFactorChanged>(f.world), (std::vector{WindowScaleFactorChanged{f.window, 1.0}}));
  // Stays at the 1000 from the resize and not the 2000 that came along with the scale change.
  EXPECT_EQ(f.get().resolution.physical_width, 1000u);
  EXPECT_EQ(f.cached().resolution.physical_width, 1000u);
  EXPECT_EQ(f.cached().resolution.scale_factor, 1.0F);
  // The size the OS offers is left alone.
  EXPECT_EQ(f.get().resolution.physical_height, 500u);
}

TEST(TranslateKeys, PressedKeysFollowPressesAndReleases) {
  Fixture f;
  f.translate(key(el::KeyCode::KeyA, el::CharacterKey{"a"}, el::ElementState::Pressed));
  // A second press without a release, now with another logical key, as when shift goes down in
  // between. The entry is found by physical code, so it is overwritten with "A" and the map keeps
  // one key.
  f.translate(key(el::KeyCode::KeyA, el::CharacterKey{"A"}, el::ElementState::Pressed));
  ASSERT_EQ(f.keys().keys.size(), 1u);
  EXPECT_EQ(f.keys().keys.at(KeyCode::KeyA), Key::Character("A"));

  // A release of a key not held is still reported.
  f.translate(key(el::KeyCode::KeyB, el::CharacterKey{"b"}, el::ElementState::Released));
  EXPECT_EQ(f.keys().keys.size(), 1u);
  // Two presses and one release. The repeated press is reported too, even though the map did not
  // grow.
  ASSERT_EQ(f.pending().size(), 3u);
  const auto& released = std::get<KeyboardInput>(f.pending()[2]);
  EXPECT_EQ(released.key_code, KeyCode::KeyB);
  EXPECT_EQ(released.state, ButtonState::Released);
  EXPECT_EQ(released.window, f.window);

  // Synthetic keys leave only the raw copy.
  f.translate(key(el::KeyCode::KeyA, el::CharacterKey{"a"}, el::ElementState::Released, true));
  f.translate(key(el::KeyCode::KeyC, el::CharacterKey{"c"}, el::ElementState::Pressed, true));
  // The synthetic release did not drop KeyA and the synthetic press did not add KeyC, so the
  // single held key is unchanged.
  EXPECT_EQ(f.keys().keys.size(), 1u);
  EXPECT_EQ(f.pending().size(), 3u);
  EXPECT_EQ(f.state->pending_raw_events.size(), 5u);

  // The release says "a" while the held entry says "A". It is removed all the same, because
  // removal goes by the physical code.
  f.translate(key(el::KeyCode::KeyA, el::CharacterKey{"a"}, el::ElementState::Released));
  EXPECT_TRUE(f.keys().keys.empty());
}

// The warnings of the translation's target while `f` runs.
template <class F>
std::vector<std::string> warnings(F&& f) {
  // Has to exist before f runs, or its messages are missed. Filtering by target and level keeps
  // unrelated log lines from changing the counts.
  platform::log::CaptureLogs capture;
  f();
  std::vector<std::string> out;
  for (const platform::log::Record& record : capture.records()) {
    if (record.target == event_translation::LOG_TARGET && record.level == platform::log::Level::Warn) {
      out.push_back(record.message);
    }
  }
  return out;
}

TEST(TranslateFailures, UnknownWindowsAndIncompleteEntitiesAreSkipped) {
  Fixture f(false);
  const auto lines = warnings([&] {
    // Three events, two reasons to skip: the first two find the entity but it lacks
    // OsWindowPressedKeys, the third names an id the lookup does not know.
    f.translate(we::Resized{{10, 10}});
    f.translate(we::MouseInput{el::DeviceId{}, el::ElementState::Pressed, {}});
    f.translate(we::Focused{true}, el::WindowId{99});
  });
  ASSERT_EQ(lines.size(), 3u);
  const std::string window_text = fmt::format("{}", f.window);
  // The fixture does have a Window; leaving out OsWindowPressedKeys is enough to get this text.
  // The event's debug text follows, so the log shows what was dropped.
  EXPECT_EQ(lines[0], "Window " + window_text + " is missing `Window` component, skipping event " +
                          el::debug_string(el::WindowEvent(we::Resized{{10, 10}})));
  EXPECT_NE(lines[1].find("is missing `Window` component"), std::string::npos);
  EXPECT_NE(lines[2].find("WindowId(99)"), std::string::npos);
  EXPECT_NE(lines[2].find(el::debug_string(el::WindowEvent(we::Focused{true}))), std::string::npos);
  EXPECT_TRUE(f.pending().empty());
  // A skipped event leaves no raw copy either, unlike the kinds that have no typed message.
  EXPECT_TRUE(f.state->pending_raw_events.empty());
  EXPECT_TRUE(held<WindowResized>(f.world).empty());
  // The 10x10 resize was dropped before it could write to the window, so the width is the original
  // 800.
  EXPECT_EQ(f.get().resolution.physical_width, 800u);

  // The lookup still maps id 7 to the dead entity, so the lookup succeeds and the skip has to come
  // from checking the entity.
  f.world.despawn(f.window);
  EXPECT_EQ(warnings([&] { f.translate(we::CloseRequested{}); }).size(), 1u);
  EXPECT_TRUE(f.state->pending_raw_events.empty());
}

TEST(ForwardEvents, RawCopiesThenTypedMessagesThenTheOrderedStream) {
  Fixture f;
  // These are the queues of everything sent below except WindowFocused, whose absence is part of
  // the test.
  add_message<RawOsWindowEvent>(f.world);
  add_message<WindowEvent>(f.world);
  add_message<CursorMoved>(f.world);
  add_message<WindowCloseRequested>(f.world);
  add_message<MouseMotion>(f.world);
  f.translate(we::CursorMoved{el::DeviceId{}, {4.0, 6.0}});
  // Put into the buffer by hand, since no window event used here produces it. It has no raw copy,
  // hence five pending messages but four raw ones.
  f.pending().emplace_back(MouseMotion{vecmath::Vec2{1.0F, -1.0F}});
  f.translate(we::CloseRequested{});
  f.translate(we::CursorMoved{el::DeviceId{}, {8.0, 6.0}});
  // Its queue was never added: an error, and it is missing only from its own queue.
  f.translate(we::Focused{true});
  // Copied now because forwarding empties the buffer, and the ordered stream is compared with it
  // afterwards.
  const std::vector<WindowEvent> buffered = f.pending();
  const std::size_t capacity = f.pending().capacity();

  platform::log::CaptureLogs capture;
  event_translation::forward_kelvra_events(f.world, *f.state);
  std::size_t errors = 0;
  for (const platform::log::Record& record : capture.records()) {
    if (record.level == platform::log::Level::Error && record.target == "kelvra_ecs::world") {
      ++errors;
      EXPECT_NE(record.message.find("WindowFocused"), std::string::npos) << record.message;
    }
  }
  // Exactly one error: a missing queue must not stop the remaining messages or be reported twice.
  EXPECT_EQ(errors, 1u);

  EXPECT_EQ(held<RawOsWindowEvent>(f.world).size(), 4u);
  // Index 1 is the close request, although a mouse motion was buffered before it, because that
  // motion never entered the raw buffer.
  EXPECT_EQ(held<RawOsWindowEvent>(f.world)[1].os_event, el::WindowEvent(we::CloseRequested{}));
  const auto moves = held<CursorMoved>(f.world);
  ASSERT_EQ(moves.size(), 2u);
  // From x = 4 to x = 8 is 4 physical pixels, or 2 logical ones at factor 2; y did not change.
  EXPECT_EQ(moves[1].delta, (vecmath::Vec2{2.0F, 0.0F}));
  EXPECT_EQ(held<WindowCloseRequested>(f.world), (std::vector{WindowCloseRequested{f.window}}));
  EXPECT_EQ(held<MouseMotion>(f.world).size(), 1u);
  // The stream holds all kinds in the order they were buffered, including WindowFocused, which has
  // no queue of its own.
  EXPECT_EQ(held<WindowEvent>(f.world), buffered);
  EXPECT_TRUE(f.pending().empty());
  EXPECT_TRUE(f.state->pending_raw_events.empty());
  // Forwarding clears the vector but keeps its memory, so the next batch can reuse it without
  // allocating.
  EXPECT_EQ(f.pending().capacity(), capacity);

  // Nothing buffered: the queues are not touched, so they need not exist.
  kelvra_ecs::World bare;
  PendingOsEvents empty(bare);
  event_translation::forward_kelvra_events(bare, empty);
}

}  // namespace kelvra_os_window::event_translation_test
