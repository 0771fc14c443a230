/*
 * Runs the `controls` system for one frame at a time and checks what it leaves in the input
 * record, the cursor options and the walker's rotation. A table case describes its frame;
 * `run_frame` turns that into resources and entities in a new world, runs the system once and
 * copies the results out for the case's check. The network handle has to be offline before the
 * input record is filled, because the record is shared with it. The expected numbers also fix the
 * turning rates, the frame time cap, the pitch limit and which input wins when several arrive
 * together.
 */
#include "ostrel_client/controls.hpp"

#include "idle_asset_server.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace controls_test {

using namespace ostrel_client;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_input::AccumulatedMouseMotion;
using kelvra_input::ButtonInput;
using kelvra_input::KeyCode;
using kelvra_input::MouseButton;
using kelvra_transform::Transform;
using kelvra_window::window::CursorGrabMode;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;
using vecmath::EulerRot;
using vecmath::Quat;
using vecmath::Vec2;

// A network handle whose thread refuses the empty address and ends at once; the input record is
// then the controls' alone.
Network offline_network() {
  Network network = Network::start("");
  // The lock is a temporary of the condition and is released before the sleep, so the network
  // thread can write its status in between. The loop ends only on this exact prefix.
  while (!network.state()->lock()->status.starts_with("Offline: ")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return network;
}

// The input of one frame and the state before it.
struct Frame {
  std::vector<KeyCode> held{};     // down since an earlier frame
  std::vector<KeyCode> pressed{};  // gone down in this frame
  bool click = false;              // the left button went down in this frame
  bool right_held = false;
  Vec2 motion{0.0F, 0.0F};
  // Below the 0.05 s cap on turning, so a case that sets no time is not affected by it.
  float seconds = 0.016F;
  bool focused = true;
  bool loaded = true;  // otherwise one scene never finishes loading
  bool captured = false;
  Quat look = Quat::IDENTITY;
  // Nonzero on purpose: a zero walking direction afterwards shows that it was cleared, and a yaw
  // still at 0.5 shows that it was not refreshed from the walker.
  Input before{0.6F, 0.8F, 0.5F, false};
};

// Copies taken after the run, since the world is gone once `run_frame` returns. `yaw` and `pitch`
// are worked out from `look`.
struct Outcome {
  Input input;
  CursorOptions cursor;
  Quat look;
  bool marked = false;  // the walker's transform was written
  float yaw = 0.0F;
  float pitch = 0.0F;
};

// Runs `controls` once on a world holding exactly what it reads.
Outcome run_frame(const Frame& frame) {
  World world;
  world.insert_resource(ostrel_client::idle_assets::idle_asset_server());
  // With no handles there is nothing to wait for, so an empty list counts as loaded.
  LoadedScenes scenes;
  // A handle the server does not track never counts as loaded.
  if (!frame.loaded) scenes.handles.emplace_back();
  world.insert_resource(std::move(scenes));

  ButtonInput<KeyCode> keys;
  for (const KeyCode& key : frame.held) keys.press(key);
  // Forgets that the keys have just gone down but leaves them down. Keys pressed before this call
  // are therefore held ones, and those pressed after it are new in this frame.
  keys.clear();
  for (const KeyCode& key : frame.pressed) keys.press(key);
  world.insert_resource(std::move(keys));
  ButtonInput<MouseButton> buttons;
  // Pressed before `clear`, so the right button counts as held, while the left one below counts as
  // a new click.
  if (frame.right_held) buttons.press(MouseButton::Right);
  buttons.clear();
  if (frame.click) buttons.press(MouseButton::Left);
  world.insert_resource(std::move(buttons));
  world.insert_resource(AccumulatedMouseMotion{frame.motion});
  kelvra_time::Time<> time;
  // Rounding matters: 0.04F is stored slightly below 0.04, so cutting off the fraction would give
  // 39999 microseconds instead of 40000.
  time.advance_clock(platform::base::Duration::from_micros(
      static_cast<std::uint64_t>(std::lround(static_cast<double>(frame.seconds) * 1e6))));
  world.insert_resource(time);

  Network network = offline_network();
  *network.input()->lock() = frame.before;
  // Taken before the network moves into the world, so the record can still be read after the run.
  const auto input = network.input();
  world.insert_resource(std::move(network));

  Window window;
  window.focused = frame.focused;
  CursorOptions cursor;
  if (frame.captured) cursor = CursorOptions{.visible = false, .grab_mode = CursorGrabMode::Locked};
  const Entity window_entity = world.spawn(kelvra_ecs::bundle(window, cursor, PrimaryWindow{})).id();
  Transform transform = Transform::from_xyz(0.0F, 10.57F, -344.0F);
  transform.rotation = frame.look;
  const Entity walker = world.spawn(kelvra_ecs::bundle(transform, Walker{})).id();

  auto system = kelvra_ecs::into_system<&controls>();
  system.initialize(world);
  // The run's tick must differ from the spawn's for a write to show.
  (void)world.increment_change_tick();
  // Comparing ticks shows a write even when the value stays the same, which comparing rotations
  // would miss.
  const kelvra_ecs::Tick before = world.entity(walker).get_change_ticks<Transform>()->changed;
  EXPECT_TRUE(system.run(world));

  Outcome out;
  out.input = *input->lock();
  out.cursor = *world.entity(window_entity).get<CursorOptions>();
  out.look = world.entity(walker).get<Transform>()->rotation;
  out.marked = world.entity(walker).get_change_ticks<Transform>()->changed != before;
  // The order matches `look_at`, so its two angles come back unchanged. The third angle, roll, is
  // not kept. The pitch limit of 1.4 stays short of a quarter turn (about 1.571), where yaw and
  // roll could no longer be told apart.
  const auto angles = out.look.to_euler(EulerRot::YXZ);
  out.yaw = angles[0];
  out.pitch = angles[1];
  return out;
}

// Pitch acts first, about the walker's own x axis, then yaw about the vertical. Positive yaw turns
// left and positive pitch looks up; at yaw 0 the walker faces -z.
Quat look_at(float yaw, float pitch) { return Quat::from_rotation_y(yaw) * Quat::from_rotation_x(pitch); }

constexpr float EPS = 1e-5F;
const CursorOptions FREE{};
const CursorOptions CAPTURED{.visible = false, .grab_mode = CursorGrabMode::Locked};

void expect_standing(const Outcome& o) {
  EXPECT_EQ(o.input.x, 0.0F);
  EXPECT_EQ(o.input.z, 0.0F);
}

// Stricter than an equal rotation: the transform must not have been written at all. The exact
// comparison works because no arithmetic has touched the value.
void expect_unturned(const Outcome& o, const Frame& f) {
  EXPECT_FALSE(o.marked);
  EXPECT_EQ(o.look, f.look);
}

TEST(ClientControls, OneFrameOfInput) {
  using K = KeyCode;
  // Fields that a case leaves out keep the defaults of `Frame`, and those it names must follow the
  // order of declaration there.
  const struct Case {
    const char* name;
    Frame frame;
    std::function<void(const Outcome&, const Frame&)> check;
  } cases[] = {
      {"a long frame turns only as far as a capped one",
       {.held = {K::ArrowLeft}, .seconds = 0.2F, .look = look_at(0.3F, 0.2F)},
       [](const Outcome& o, const Frame&) {
         EXPECT_TRUE(o.marked);
         // At 1.5 radians per second the full 0.2 s would turn by 0.3; capped at 0.05 s it turns
         // by 0.075.
         EXPECT_NEAR(o.yaw, 0.3F + 0.075F, EPS);
         EXPECT_NEAR(o.pitch, 0.2F, EPS);
         // Written as yaw about Y, then pitch about X, without roll.
         EXPECT_NEAR(std::abs(o.look.dot(look_at(0.375F, 0.2F))), 1.0F, EPS);
         EXPECT_NEAR(o.input.yaw, o.yaw, EPS);
       }},
      {"right arrow and down arrow turn right and down",
       {.held = {K::ArrowRight, K::ArrowDown}, .seconds = 0.04F},
       [](const Outcome& o, const Frame&) {
         // 0.04 s is under the cap and counts in full: 0.06 to the right and 0.048 down, both
         // negative.
         EXPECT_NEAR(o.yaw, -0.04F * 1.5F, EPS);
         EXPECT_NEAR(o.pitch, -0.04F * 1.2F, EPS);
       }},
      {"a huge upward mouse motion stops at the pitch limit",
       {.motion = {0.0F, -1e6F}, .captured = true},
       [](const Outcome& o, const Frame&) {
         EXPECT_TRUE(o.marked);
         // At 0.003 radians per unit of motion this would be 3000 radians, so only the clamp can
         // give 1.4.
         EXPECT_NEAR(o.pitch, 1.4F, EPS);
         EXPECT_NEAR(o.yaw, 0.0F, EPS);
       }},
      {"a huge downward mouse motion stops at the pitch limit",
       {.motion = {3.0F, 1e6F}, .captured = true, .look = look_at(0.5F, 1.0F)},
       [](const Outcome& o, const Frame&) {
         EXPECT_NEAR(o.pitch, -1.4F, EPS);
         // Yaw has no such limit: 3 units times 0.003 turn 0.009 to the right, even while pitch is
         // clamped.
         EXPECT_NEAR(o.yaw, 0.5F - 0.009F, EPS);
       }},
      {"walking forward while looking steeply down goes along the ground at full speed",
       {.held = {K::KeyW}, .look = look_at(0.7F, -1.39F)},
       [](const Outcome& o, const Frame& f) {
         expect_unturned(o, f);
         // The direction is about (-0.644, -0.765), of length 1. Flattening the tilted view
         // without rescaling would leave only cos(1.39), about 0.18 of the speed.
         EXPECT_NEAR(o.input.x, -std::sin(0.7F), EPS);
         EXPECT_NEAR(o.input.z, -std::cos(0.7F), EPS);
       }},
      {"a diagonal is as fast as a straight line",
       {.held = {K::KeyW, K::KeyD}},
       [](const Outcome& o, const Frame&) {
         // Forward is -z and right is +x; their sum (1, -1) has length sqrt(2) and is scaled back
         // to 1.
         EXPECT_NEAR(o.input.x, std::numbers::sqrt2_v<float> / 2, EPS);
         EXPECT_NEAR(o.input.z, -std::numbers::sqrt2_v<float> / 2, EPS);
       }},
      {"strafing left under the half turn goes towards +x",
       {.held = {K::KeyA}, .look = look_at(std::numbers::pi_v<float>, 0.0F)},
       [](const Outcome& o, const Frame&) {
         EXPECT_NEAR(o.input.x, 1.0F, EPS);
         EXPECT_NEAR(o.input.z, 0.0F, EPS);
         // Pi and -pi are the same heading, and rounding may give either.
         EXPECT_NEAR(std::abs(o.input.yaw), std::numbers::pi_v<float>, EPS);
       }},
      {"opposite keys cancel",
       {.held = {K::KeyW, K::KeyS, K::KeyA, K::KeyD}},
       [](const Outcome& o, const Frame&) { expect_standing(o); }},
      {"escape in the frame of a door press clears the request and frees the cursor",
       {.pressed = {K::Escape, K::KeyE}, .captured = true, .before = {0.6F, 0.8F, 0.5F, true}},
       [](const Outcome& o, const Frame& f) {
         // Escape wins over both the new press of E and the request already waiting in the record.
         EXPECT_FALSE(o.input.door);
         EXPECT_EQ(o.cursor, FREE);
         // The walker's own yaw is 0 here, so 0.5 shows that the record's yaw was left alone.
         EXPECT_EQ(o.input.yaw, 0.5F);
         expect_standing(o);
         expect_unturned(o, f);
       }},
      {"a door key held from an earlier frame asks nothing",
       {.held = {K::KeyE}},
       [](const Outcome& o, const Frame&) { EXPECT_FALSE(o.input.door); }},
      {"a door press sets the request",
       {.pressed = {K::KeyE}},
       [](const Outcome& o, const Frame&) { EXPECT_TRUE(o.input.door); }},
      {"an unsent request stays",
       {.before = {0.0F, 0.0F, 0.0F, true}},
       [](const Outcome& o, const Frame&) { EXPECT_TRUE(o.input.door); }},
      {"while loading a click does not capture and nothing moves or turns",
       {.held = {K::KeyW, K::ArrowLeft},
        .pressed = {K::KeyE},
        .click = true,
        .right_held = true,
        .motion = {5.0F, 5.0F},
        .loaded = false},
       [](const Outcome& o, const Frame& f) {
         // Movement, turning, the door and the click are all asked for at once, so one that slips
         // past the loading check shows up here.
         EXPECT_EQ(o.cursor, FREE);
         EXPECT_FALSE(o.input.door);
         EXPECT_EQ(o.input.yaw, 0.5F);
         expect_standing(o);
         expect_unturned(o, f);
       }},
      {"while loading escape still frees the cursor",
       {.pressed = {K::Escape}, .loaded = false, .captured = true},
       [](const Outcome& o, const Frame&) { EXPECT_EQ(o.cursor, FREE); }},
      {"no input with a free cursor leaves the walker unwritten",
       {.motion = {40.0F, -7.0F}},
       [](const Outcome& o, const Frame& f) {
         expect_unturned(o, f);
         expect_standing(o);
         EXPECT_EQ(o.cursor, FREE);
         // The record started at 0.5, so it takes the walker's yaw even when nothing has turned.
         EXPECT_NEAR(o.input.yaw, 0.0F, EPS);
       }},
      {"left and right arrows together do not turn",
       {.held = {K::ArrowLeft, K::ArrowRight, K::ArrowUp, K::ArrowDown}},
       [](const Outcome& o, const Frame& f) { expect_unturned(o, f); }},
      {"the yaw sent is brought back into -pi ... pi",
       {.held = {K::ArrowLeft, K::KeyW}, .seconds = 0.05F, .look = look_at(3.1F, 0.0F)},
       [](const Outcome& o, const Frame&) {
         EXPECT_GE(o.input.yaw, -std::numbers::pi_v<float>);
         EXPECT_LE(o.input.yaw, std::numbers::pi_v<float>);
         // 3.1 + 0.05 * 1.5 = 3.175 lies beyond pi, and taking off a full turn gives about -3.108.
         // The walking direction below is the same for either angle.
         EXPECT_NEAR(o.input.yaw, 3.175F - 2 * std::numbers::pi_v<float>, EPS);
         EXPECT_NEAR(o.input.x, -std::sin(3.175F), EPS);
         EXPECT_NEAR(o.input.z, -std::cos(3.175F), EPS);
       }},
      {"losing the focus frees the cursor and stops the player",
       {.held = {K::KeyW, K::ArrowLeft},
        .click = true,
        .focused = false,
        .captured = true,
        .before = {0.6F, 0.8F, 0.5F, true}},
       [](const Outcome& o, const Frame& f) {
         // Lost focus outweighs the click of the same frame, which would otherwise capture the
         // cursor.
         EXPECT_EQ(o.cursor, FREE);
         EXPECT_FALSE(o.input.door);
         EXPECT_EQ(o.input.yaw, 0.5F);
         expect_standing(o);
         expect_unturned(o, f);
       }},
      {"a click captures the cursor and the mouse turns in the same frame",
       {.click = true, .motion = {10.0F, 0.0F}},
       [](const Outcome& o, const Frame&) {
         EXPECT_EQ(o.cursor, CAPTURED);
         // The capture has to be decided before the mouse is read, or these 10 units would be lost
         // for this frame.
         EXPECT_NEAR(o.yaw, -0.03F, EPS);
       }},
      {"the right button turns with a free cursor",
       {.right_held = true, .motion = {0.0F, 100.0F}},
       [](const Outcome& o, const Frame&) {
         EXPECT_EQ(o.cursor, FREE);
         EXPECT_NEAR(o.pitch, -0.3F, EPS);
       }},
      {"a captured cursor without motion still writes the walker",
       {.captured = true},
       [](const Outcome& o, const Frame&) {
         // A captured cursor counts as turning even with zero motion, so change detection sees a
         // write in each such frame.
         EXPECT_TRUE(o.marked);
         EXPECT_EQ(o.cursor, CAPTURED);
       }},
  };
  for (const Case& c : cases) {
    // Puts the case's name into failures, also those raised inside the shared helpers.
    SCOPED_TRACE(c.name);
    c.check(run_frame(c.frame), c.frame);
  }
}

}  // namespace controls_test
