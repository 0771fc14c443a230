/*
 * Runs the real client in one process with a test server and leads it through a scripted visit:
 * walking, opening the door, watching the walkers and turning with the mouse. Once a frame
 * observe_world copies what the client's world holds into run.facts, and drive, ordered after it,
 * checks those facts and the network state against the current phase. When a phase's state is
 * reached, drive pushes SDL events, moves the player on the server or asks for a screenshot, and
 * goes on to the next phase. The systems are plain functions, so all progress lives in the global
 * run. The walk ends when run.exit_code is set, which the next call of drive turns into the app's
 * exit.
 */
#include "walk_run.hpp"

#include "pictures.hpp"

#include "ostrel_client/avatar.hpp"
#include "ostrel_client/client_app.hpp"
#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/environment/water.hpp"
#include "ostrel_client/environment/water_material.hpp"
#include "ostrel_client/network.hpp"
#include "ostrel_client/remotes.hpp"
#include "ostrel_client/world.hpp"
#include "ostrel_test_server/server.hpp"
#include "platform/gui/testing/x_windows.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/view/window/screenshot.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/records.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/vecmath/euler.hpp>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/gpu.hpp"

namespace ostrel_client_walk {

namespace {

namespace fs = std::filesystem;
namespace environment = ostrel_client::environment;
using kelvra_render::view::window::screenshot::Screenshot;
using kelvra_render::view::window::screenshot::ScreenshotCaptured;
using kelvra_window::window::CursorGrabMode;
using kelvra_window::window::PrimaryWindow;

// Also the text by which the Focus phase finds the client's window on the X display. The two
// escaped bytes are a middle dot in UTF-8.
constexpr const char* TITLE_PREFIX = "Ostrel Kestry \xC2\xB7 ";
// The space after the escape has to stay: E is a hex digit, so without it the compiler would read
// the letter as part of the escape.
constexpr const char* DOOR_HINT = " \xC2\xB7 E: entrance door";
constexpr const char* LOADING_HINT = " \xC2\xB7 Loading assets";
// Frames between a state being reached and its screenshot being asked for: what comes into view
// is specialized, queued and drawn within a few frames. Each frame costs the software rasteriser
// a few hundred milliseconds on two cores, so the walk asks for no more than it needs.
constexpr int SHOT_DELAY = 10;
// Frames between the two screenshots that must differ while walking and while the walkers move.
constexpr int SHOT_GAP = 15;
// The most frames any one phase may wait for its state.
constexpr int PHASE_LIMIT = 3600;
// Frames the door leaves get to follow the door's angle to its quarter turn.
constexpr int LEAF_FRAMES = 10;
// The height used for each placement of the player; with EYE_HEIGHT added, the camera is expected
// at y 10.41.
constexpr float FLOOR_Y = 8.76F;
constexpr float EYE_HEIGHT = 1.65F;
constexpr double QUARTER_TURN = std::numbers::pi / 2.0;
// The spots of the three still walkers: 6 m ahead of the spawn, 1.5 m apart.
constexpr float WALKERS_Z = -338.0F;
constexpr float MOUSE_UNITS = 100.0F;
// Radians of yaw expected for MOUSE_UNITS of motion to the right, that is -0.003 a unit.
constexpr float MOUSE_YAW = -0.3F;
// Game time per frame. While the world streams in, a frame stands for 0.125 s: the terrain and
// the trees stream in passes 0.25 s of game time apart, and at 1/60 s a frame the sixteen tiles
// took over a hundred frames of the software rasteriser. The walk itself runs at 1/30 s a frame.
constexpr std::int64_t LOADING_STEP_NANOS = 125'000'000;
// At this step the SHOT_GAP of 15 frames is half a second of game time.
constexpr std::int64_t WALK_STEP_NANOS = 33'333'333;

kelvra_time::TimeUpdateStrategy step_of(std::int64_t nanos) {
  return kelvra_time::TimeUpdateStrategy{
      kelvra_time::TimeUpdateStrategy::GivenDuration{platform::base::Duration::from_nanos(nanos)}};
}

// What the frame's queries saw, gathered before the driver acts on it.
struct Facts {
  bool focused = false;
  std::string title;
  bool grabbed = false;
  bool cursor_visible = true;
  // Camera and look stay empty in a frame without a single Walker entity; standing_at tests for
  // that, while look_yaw and walkers_region need both to be there.
  std::optional<vecmath::Vec3> camera;
  std::optional<vecmath::Quat> look;
  std::vector<std::pair<std::uint64_t, kelvra_transform::Transform>> leaves;
  // Counts avatars, not meshes: an avatar is in view as soon as one entity of its tree is.
  std::size_t visible_avatars = 0;
  std::size_t actors = 0;
  std::size_t walking_actors = 0;
  // Keyed by the entity's bits, so that two frames can be compared joint by joint.
  std::map<std::uint64_t, kelvra_transform::Transform> joints;  // local transforms below the avatars
  bool world_loaded = false;
  std::size_t tiles = 0;
  // Also true when no tile is loaded at all, so it means something only together with the tile
  // count.
  bool tiles_settled = false;
  std::size_t trees = 0;
};

// The phases run in the order declared here, and drive never goes back to an earlier one. Most are
// named for the state they wait for, so the action that leads to that state happens at the end of
// the phase before.
enum class Phase {
  Focus,
  Spawned,
  SpawnShot,
  Walking,
  WalkingShot,
  WalkedToDoor,
  PlacedInLobby,
  WalkShot,
  DoorOpening,
  PlacedAtDoor,
  DoorShot,
  PlacedAtSpawn,
  WalkersWalking,
  JointsMoving,
  AvatarShots,
  AvatarShotLater,
  Captured,
  Turned,
  Released,
  Done,
};

struct Run {
  WalkArguments arguments;
  // Borrowed from run_walk, whose local variable owns the server; valid only until that function
  // returns.
  ostrel_test_server::Server* server = nullptr;
  std::optional<platform::gui::testing::XWindows> x;
  std::optional<Uint32> sdl_window;
  Facts facts;
  Phase phase = Phase::Focus;
  int frame = 0;
  // Counts the calls of drive in this phase. The count goes up before the phase is looked at, so a
  // phase's first call sees 1.
  int phase_frame = 0;
  // True from the request for a screenshot until captured has run for it.
  bool shot_waiting = false;
  std::optional<Picture> shot;
  std::optional<Picture> earlier_shot;
  // Empty while the walk is going on. The first value set stays, since fail does nothing once
  // there is one.
  std::optional<int> exit_code;
  float start_z = 0.0F;
  bool w_held = false;
  // Remembered rather than failed at once; the Released phase turns it into exit code 1.
  bool pictures_differ = false;
  float yaw_before = 0.0F;
  // The frame the door's angle reached its quarter turn.
  std::optional<int> quarter_turn_frame;
  std::map<std::uint64_t, kelvra_transform::Transform> joints_before;
};
// Never reset between walks: run_walk fills in only the arguments, the display and the server, so
// a process can do one walk.
Run run;

void say(const std::string& line) {
  std::printf("[frame %d] %s\n", run.frame, line.c_str());
  std::fflush(stdout);
}

// Only records the result and returns, so the caller's remaining lines still run and may even move
// on to the next phase. Just the first failure is printed; drive ends the app on its next call.
void fail(const std::string& why) {
  if (run.exit_code) return;
  say("FAILED: " + why);
  run.exit_code = 1;
}

// Sets the count to 0, so a waiting_for further down in the same case neither reports nor times
// out for the phase just begun.
void next(Phase phase, const std::string& passed) {
  say("ok: " + passed);
  run.phase = phase;
  run.phase_frame = 0;
}

std::string own_place();

// Fails the phase once it has waited too long for `what`; says what it waits for now and then.
void waiting_for(const std::string& what) {
  // The test for more than 0 is needed because 0 % 120 is also 0: without it, each change of phase
  // would print a waiting line.
  if (run.phase_frame > 0 && run.phase_frame % 120 == 0) say("waiting for " + what + ": " + own_place() + ", title \"" + run.facts.title + "\"");
  if (run.phase_frame > PHASE_LIMIT) fail("no " + what + " within " + std::to_string(PHASE_LIMIT) + " frames");
}

// --- SDL events for the client's window -------------------------------------------------------

std::optional<Uint32> client_window_id() {
  // Without keyboard focus in SDL, takes the lowest window id below 64 that exists; SDL numbers
  // windows from 1. An empty result keeps the walk in the Focus phase.
  if (SDL_Window* focused = SDL_GetKeyboardFocus()) return SDL_GetWindowID(focused);
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_GetWindowFromID(id) != nullptr) return id;
  return std::nullopt;
}

// SDL copies the event into its queue, so a local one will do. Only a negative result is an error;
// 0 means that an event filter dropped it.
void push(SDL_Event event) {
  if (SDL_PushEvent(&event) < 0) fail(std::string("SDL_PushEvent: ") + SDL_GetError());
}

// Needs run.sdl_window, which the Focus phase sets before any event is pushed. A key stays down
// until a second call sends SDL_KEYUP for it.
void push_key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.windowID = *run.sdl_window;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  push(event);
}

void push_button(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  event.button.type = type;
  event.button.windowID = *run.sdl_window;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  // The middle of the 1280 x 720 window the golden pictures are taken of.
  event.button.x = 640;
  event.button.y = 360;
  push(event);
}

// The same dx goes into the position and the relative motion; the vertical part stays 0, so only
// yaw is asked for.
void push_motion(int dx) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.type = SDL_MOUSEMOTION;
  event.motion.windowID = *run.sdl_window;
  event.motion.x = 640 + dx;
  event.motion.y = 360;
  event.motion.xrel = dx;
  push(event);
}

// --- the frame's facts ---------------------------------------------------------------------------

bool is_below_remote(kelvra_ecs::Entity entity, kelvra_ecs::Query<const kelvra_ecs::ChildOf&>& parents,
                     kelvra_ecs::Query<const ostrel_client::Remote&>& remotes, kelvra_ecs::Entity* root) {
  // Climbs from the entity through its parents until it meets a Remote, at most 64 levels. The
  // entity itself counts, so a Remote is found to be its own root. The root is written only when
  // the answer is true.
  for (int depth = 0; depth < 64; ++depth) {
    if (remotes.contains(entity)) {
      *root = entity;
      return true;
    }
    auto parent = parents.get(entity);
    if (!parent) return false;
    entity = (*parent).get().parent();
  }
  return false;
}

void observe_world(
    kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<ostrel_client::LoadedScenes> scenes,
    kelvra_ecs::Res<environment::Terrain> terrain, kelvra_ecs::Res<environment::vegetation::Vegetation> vegetation,
    kelvra_ecs::Query<std::tuple<const kelvra_window::window::Window&, const kelvra_window::window::CursorOptions&>,
                      kelvra_ecs::With<PrimaryWindow>>
        windows,
    kelvra_ecs::Query<const kelvra_transform::Transform&, kelvra_ecs::With<ostrel_client::Walker>> walkers,
    kelvra_ecs::Query<std::tuple<const ostrel_client::DoorLeaf&, const kelvra_transform::Transform&>> leaves,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&>> visible,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::Transform&, const kelvra_ecs::ChildOf&>>
        children,
    kelvra_ecs::Query<const kelvra_ecs::ChildOf&> parents, kelvra_ecs::Query<const ostrel_client::Remote&> remotes,
    kelvra_ecs::Query<const ostrel_client::avatar::AnimatedActor&> actors) {
  // Built afresh and moved into run at the end, so a window, camera or joint that has gone leaves
  // no value from an earlier frame behind.
  Facts facts;
  if (auto window = windows.single()) {
    const auto& [value, cursor] = *window;
    facts.focused = value.focused;
    facts.title = value.title;
    facts.grabbed = cursor.grab_mode == CursorGrabMode::Locked;
    facts.cursor_visible = cursor.visible;
  }
  if (auto walker = walkers.single()) {
    facts.camera = (*walker).get().translation;
    facts.look = (*walker).get().rotation;
  }
  leaves.for_each([&facts](const ostrel_client::DoorLeaf& leaf, const kelvra_transform::Transform& transform) {
    facts.leaves.emplace_back(leaf.index, transform);
  });
  // A set, because one avatar has many visible entities below it: three avatars with ten meshes
  // each must give 3, not 30.
  std::set<std::uint64_t> shown;
  visible.for_each([&](kelvra_ecs::Entity entity, const kelvra_camera::visibility::ViewVisibility& view) {
    kelvra_ecs::Entity root{};
    if (view.get() && is_below_remote(entity, parents, remotes, &root)) shown.insert(root.to_u64());
  });
  facts.visible_avatars = shown.size();
  children.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::Transform& transform,
                        const kelvra_ecs::ChildOf&) {
    kelvra_ecs::Entity root{};
    // Leaves out the avatar's root, whose transform changes when the whole avatar is moved;
    // JointsMoving must see the limbs move, not the body's place.
    if (is_below_remote(entity, parents, remotes, &root) && root != entity) facts.joints[entity.to_u64()] = transform;
  });
  actors.for_each([&facts](const ostrel_client::avatar::AnimatedActor& actor) {
    ++facts.actors;
    if (actor.walking) ++facts.walking_actors;
  });
  facts.world_loaded = ostrel_client::world_loaded(*server, *scenes);
  facts.tiles = terrain->loaded.size();
  facts.tiles_settled = true;
  for (const auto& [id, present] : terrain->loaded)
    if (environment::tile_loading(*server, present.second)) facts.tiles_settled = false;
  facts.trees = vegetation->spawned.size();
  run.facts = std::move(facts);
}

// --- screenshots ---------------------------------------------------------------------------------

void captured(kelvra_ecs::On<ScreenshotCaptured> event) {
  // Cleared even when the picture turns out empty, so the flag cannot stay set. In that case
  // run.shot stays empty and shot_after goes on returning false while the failure ends the app.
  run.shot_waiting = false;
  Picture picture = rgb_of(event->image);
  if (picture.width == 0) {
    fail("a screenshot came without a whole picture");
    return;
  }
  run.shot = std::move(picture);
}

// Asks for the screenshot on the phase's frame `at`; true once it has arrived (in `run.shot`).
bool shot_after(kelvra_ecs::Commands& commands, int at) {
  // Has to be called in every frame of the phase, since the request is made only when the count
  // equals `at`. With `at` 10 the screenshot is asked for in frame 10 and the earliest true comes
  // in frame 11.
  if (run.phase_frame == at) {
    // Drops any older picture, so that the value tested below can only come from this request.
    run.shot.reset();
    run.shot_waiting = true;
    commands.spawn(Screenshot::primary_window()).observe(kelvra_ecs::into_system<&captured>());
  }
  return run.phase_frame > at && !run.shot_waiting && run.shot.has_value();
}

void hold_to_golden(const char* name) {
  // The picture is written to the output directory before anything is checked, so it is there to
  // look at whatever the result. A wrong size ends the walk; a mere difference does not.
  const fs::path golden = run.arguments.goldens / (std::string(name) + ".png");
  (void)platform::gui::testing::write_png(*run.shot, run.arguments.out / (std::string(name) + ".png"));
  if (run.shot->width != 1280 || run.shot->height != 720)
    fail(std::string(name) + ": the screenshot is " + std::to_string(run.shot->width) + " x " +
         std::to_string(run.shot->height));
  const GoldenResult result = check_golden(*run.shot, golden, run.arguments.update_goldens, run.arguments.out);
  // A picture that differs fails the run at its end, so that the later steps and pictures are
  // still checked.
  if (!result.matches) run.pictures_differ = true;
  say(std::string(result.matches ? "" : "FAILED: ") + name + ".png: " + result.text);
}

// --- the walk --------------------------------------------------------------------------------------

struct Own {
  std::string id;
  std::optional<ostrel_protocol::Position> position;
  std::string status;
  float door_angle = 0.0F;
};

Own own_state(const ostrel_client::Network& network) {
  // The lock is held until the function returns. Copying the few values needed lets drive work on
  // them without holding up whoever else uses the network state.
  const auto state = network.state()->lock();
  Own own{state->player_id, std::nullopt, state->status, state->door_angle};
  // The position stays empty as long as the player list has no entry with the own id, for instance
  // before the first snapshot.
  for (const auto& player : state->players)
    if (player.id == state->player_id) {
      own.position = player.position;
      break;
    }
  return own;
}

// The own player's place in the latest snapshot, for the progress lines.
std::string own_text;
std::string own_place() { return own_text; }

bool near(float a, float b, float tolerance) { return std::abs(a - b) <= tolerance; }

// Whether the server has the player at (x, FLOOR_Y, z) and the camera stands above it.
bool standing_at(const Own& own, float x, float z) {
  // Both sides are checked because a placement reaches the client only through the network: the
  // server's position can be right while the camera still stands at the old spot, and a screenshot
  // would then show the wrong view. The tolerance is 1 cm on each axis.
  const auto& camera = run.facts.camera;
  return own.position && near(own.position->x, x, 0.01F) && near(own.position->y, FLOOR_Y, 0.01F) &&
         near(own.position->z, z, 0.01F) && camera && near(camera->x, x, 0.01F) &&
         near(camera->y, FLOOR_Y + EYE_HEIGHT, 0.01F) && near(camera->z, z, 0.01F);
}

// Moves the player on the server only. Callers that need the new place then wait for standing_at,
// or call again if a late step of the walk may have overwritten it.
void place(const Own& own, float x, float z) {
  if (!run.server->place_player(own.id, {x, FLOOR_Y, z}, 0.0)) fail("the server has no player " + own.id + " to place");
}

// With the order YXZ the first angle is the turn about the vertical axis, in radians and wrapped
// at half a turn.
float look_yaw() { return run.facts.look->to_euler(vecmath::EulerRot::YXZ)[0]; }

// The rectangle of the screen the three walkers' circles take, from the camera's pose.
std::array<int, 4> walkers_region(int width, int height) {
  const float fov = kelvra_camera::projection::PerspectiveProjection{}.fov;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float scale = std::tan(fov / 2.0F);
  // Starts inside out, so the first corner sets all four bounds. If no corner lies in front of the
  // camera they stay that way: at 1280 x 720 the result is (1280, 720, 0, 0), whose negative size
  // the caller rejects.
  float x0 = 1.0F, x1 = -1.0F, y0 = 1.0F, y1 = -1.0F;
  for (float x : {-3.5F, 3.5F})
    for (float y : {FLOOR_Y, FLOOR_Y + 2.0F})
      for (float z : {WALKERS_Z - 2.0F, WALKERS_Z + 2.0F}) {
        // Brings a corner of the walkers' box into the camera's space, where forward is -z. The
        // box spans 7 m across, 2 m up from the floor and z -340 to -336.
        const vecmath::Vec3 view = run.facts.look->inverse() * (vecmath::Vec3(x, y, z) - *run.facts.camera);
        // Corners behind the camera or closer than 0.1 m are left out; dividing by their depth
        // would mirror them or throw them far off.
        if (view.z >= -0.1F) continue;
        // Perspective division to the range -1 to 1. The field of view is the vertical one, so
        // only x is divided by the aspect ratio as well.
        const float nx = view.x / (-view.z * scale * aspect);
        const float ny = view.y / (-view.z * scale);
        x0 = std::min(x0, nx), x1 = std::max(x1, nx), y0 = std::min(y0, ny), y1 = std::max(y1, ny);
      }
  const auto px = [width](float n) { return static_cast<int>((std::clamp(n, -1.0F, 1.0F) + 1.0F) / 2.0F * width); };
  // Rows count downward while y points up: 1 gives row 0 and -1 gives the full height. That is why
  // the highest y, y1, becomes the top edge of the rectangle.
  const auto py = [height](float n) {
    return static_cast<int>((1.0F - std::clamp(n, -1.0F, 1.0F)) / 2.0F * height);
  };
  return {px(x0), py(y1), px(x1), py(y0)};
}

void drive(kelvra_ecs::Commands commands, kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
           kelvra_ecs::Res<ostrel_client::Network> network,
           kelvra_ecs::ResMut<kelvra_time::TimeUpdateStrategy> step) {
  ++run.frame;
  ++run.phase_frame;
  // Comes before the phases, so nothing more is pushed or placed once the result is known.
  if (run.exit_code) {
    exit.write(kelvra_app::AppExit::from_code(static_cast<std::uint8_t>(*run.exit_code)));
    return;
  }
  const Facts& facts = run.facts;
  const Own own = own_state(*network);
  own_text = own.position ? "own (" + std::to_string(own.position->x) + ", " + std::to_string(own.position->y) + ", " +
                                std::to_string(own.position->z) + ")"
                          : "no own entry";
  const auto has = [](const char* text) { return run.facts.title.find(text) != std::string::npos; };

  switch (run.phase) {
    case Phase::Focus:
      // No window manager: the program gives its own window the focus, as a click would.
      if (facts.focused && (run.sdl_window = client_window_id())) {
        next(Phase::Spawned, "the window has the focus");
        break;
      }
      // Tries in frames 1, 31, 61 and so on, as the window may not be there yet or may not have
      // its title at first.
      if (run.phase_frame % 30 == 1)
        if (const auto window = run.x->find_titled(TITLE_PREFIX)) run.x->focus(*window);
      waiting_for("focus");
      break;

    case Phase::Spawned:
      // All of this must hold in one frame, because spawn.png is taken soon after. A settled world
      // with no tiles would pass by itself, hence the exact count of 16. Only then does the game
      // time drop from the loading step to the walking one.
      if (has("Connected") && !has(LOADING_HINT) && facts.world_loaded && facts.tiles == 16 && facts.tiles_settled &&
          facts.trees > 0 && facts.visible_avatars == 3 && own.position) {
        next(Phase::SpawnShot, "connected and loaded: 16 tiles, " + std::to_string(facts.trees) +
                                   " trees, 3 avatars in view; title \"" + facts.title + "\"");
        *step = step_of(WALK_STEP_NANOS);
        break;
      }
      if (run.phase_frame % 600 == 0)
        say("waiting: title \"" + facts.title + "\", tiles " + std::to_string(facts.tiles) + ", trees " +
            std::to_string(facts.trees) + ", avatars in view " + std::to_string(facts.visible_avatars));
      waiting_for("loaded, connected world with three avatars in view");
      break;

    case Phase::SpawnShot:
      if (shot_after(commands, SHOT_DELAY)) {
        hold_to_golden("spawn");
        // The mark that WalkedToDoor measures progress from: the door hint counts only once z is
        // more than 1 m above it.
        run.start_z = own.position ? own.position->z : 0.0F;
        // No release follows here: W stays down through both walking screenshots until
        // WalkedToDoor lets it go.
        push_key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w);
        run.w_held = true;
        next(Phase::Walking, "spawn.png");
      }
      break;

    case Phase::Walking:
      if (shot_after(commands, 10)) {
        run.earlier_shot = std::move(run.shot);
        // A moved-from optional still holds a value, an emptied picture here, so it is cleared
        // explicitly.
        run.shot.reset();
        next(Phase::WalkingShot, "walking: first screenshot");
      }
      break;

    case Phase::WalkingShot:
      if (shot_after(commands, SHOT_GAP)) {
        if (!differ_in(*run.earlier_shot, *run.shot, 0, 0, run.shot->width, run.shot->height))
          fail("two screenshots 15 frames apart while walking are equal");
        next(Phase::WalkedToDoor, "walking: screenshots 15 frames apart differ");
      }
      break;

    case Phase::WalkedToDoor: {
      // The title is rebuilt every 0.5 s of game time, and a slow frame lets the walk pass the
      // door's box between two rebuilds: W is let go inside the box, and held again short of it.
      const float z = own.position ? own.position->z : run.start_z;
      // At 1/30 s a frame the title can be 15 frames old. At z -331 W is released and the player
      // waits for the hint; at z -332 W is pressed again.
      if (z > -331.8F && run.w_held) {
        push_key(SDL_KEYUP, SDL_SCANCODE_W, SDLK_w);
        run.w_held = false;
      } else if (z <= -331.8F && !run.w_held) {
        push_key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_w);
        run.w_held = true;
      }
      // If the player overran the box, W is already up and would not bring it back, so the server
      // puts it at z -330 every 30 frames until the hint shows.
      if (z > -326.2F && !run.w_held && run.phase_frame % 30 == 0) place(own, 0.0F, -330.0F);
      // W must be up before the phase ends, since the next one has to hold the player still at its
      // new place.
      if (has(DOOR_HINT) && own.position && z > run.start_z + 1.0F && !run.w_held) {
        next(Phase::PlacedInLobby, "the own z rose from " + std::to_string(run.start_z) + " to " + std::to_string(z) +
                                       "; the title shows the door hint");
        place(own, 0.0F, -336.0F);
      }
      waiting_for("door hint in the title");
      break;
    }

    case Phase::PlacedInLobby:
      if (run.phase_frame % 10 == 0) place(own, 0.0F, -336.0F);  // until the last step of W is applied
      // The 30 frames cover three repeated placements, so a late step of W cannot move the player
      // after this check has passed.
      if (standing_at(own, 0.0F, -336.0F) && run.phase_frame > 30) next(Phase::WalkShot, "placed at z -336");
      waiting_for("placed player at z -336");
      break;

    case Phase::WalkShot:
      if (shot_after(commands, SHOT_DELAY)) {
        hold_to_golden("walk");
        push_key(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e);
        next(Phase::DoorOpening, "walk.png");
      }
      break;

    case Phase::DoorOpening: {
      // Released a frame later than pressed, so that the client sees the key down in at least one
      // frame.
      if (run.phase_frame == 2) push_key(SDL_KEYUP, SDL_SCANCODE_E, SDLK_e);
      if (run.phase_frame < 3 || !near(own.door_angle, static_cast<float>(QUARTER_TURN), 1e-4F)) {
        waiting_for("quarter turn of the door");
        break;
      }
      // Leaf 0 on the -x side, turned by +pi/2; leaf 1 its mirror image. The leaves read here may
      // trail the angle by a frame (a long frame turns the door further), so they get a few frames
      // to follow it.
      if (!run.quarter_turn_frame) run.quarter_turn_frame = run.phase_frame;
      const bool last_look = run.phase_frame - *run.quarter_turn_frame >= LEAF_FRAMES;
      bool leaves_open = true;
      for (const auto& [index, transform] : facts.leaves) {
        // Gives the expected pose by mirroring: index 0 must stand at x -1.379 with yaw +1.571,
        // any other index at x +1.379 with yaw -1.571.
        const float sign = index == 0 ? -1.0F : 1.0F;
        const float yaw = transform.rotation.to_euler(vecmath::EulerRot::YXZ)[0];
        if (near(transform.translation.x, sign * 1.379F, 2e-3F) && near(transform.translation.z, -329.9475F, 2e-3F) &&
            near(yaw, -sign * static_cast<float>(QUARTER_TURN), 2e-3F))
          continue;
        leaves_open = false;
        if (last_look)
          fail("leaf " + std::to_string(index) + " stands at x " + std::to_string(transform.translation.x) + ", z " +
               std::to_string(transform.translation.z) + ", yaw " + std::to_string(yaw));
      }
      // A leaf that is still behind is looked at again next frame; on the last look its failure
      // has been recorded and the walk goes on to the exit.
      if (!leaves_open && !last_look) break;
      // An empty list would pass the loop with leaves_open still true, so the number of leaves is
      // checked on its own.
      if (facts.leaves.size() != 2) fail(std::to_string(facts.leaves.size()) + " door leaves");
      next(Phase::PlacedAtDoor, "the door stands a quarter turn open, leaves at x -+1.379, z -329.9475");
      place(own, 0.0F, -331.5F);
      break;
    }

    case Phase::PlacedAtDoor:
      if (standing_at(own, 0.0F, -331.5F)) next(Phase::DoorShot, "placed at z -331.5");
      waiting_for("placed player at z -331.5");
      break;

    case Phase::DoorShot:
      if (shot_after(commands, SHOT_DELAY)) {
        hold_to_golden("door-open");
        place(own, 0.0F, -344.0F);
        next(Phase::PlacedAtSpawn, "door-open.png");
      }
      break;

    case Phase::PlacedAtSpawn:
      if (standing_at(own, 0.0F, -344.0F)) {
        // Not earlier, because the golden pictures before this point can only match if the walkers
        // stand still.
        run.server->set_walkers(ostrel_test_server::Walkers::Walk);
        next(Phase::WalkersWalking, "back at the spawn; the walkers set walking");
      }
      waiting_for("placed player at the spawn");
      break;

    case Phase::WalkersWalking:
      // The minimum of 3 keeps a frame without actors from passing as 0 == 0.
      if (facts.actors >= 3 && facts.walking_actors == facts.actors) {
        run.joints_before = facts.joints;
        next(Phase::JointsMoving, "every one of " + std::to_string(facts.actors) + " animated actors walks");
      }
      waiting_for("walking actors");
      break;

    case Phase::JointsMoving:
      if (run.phase_frame == 5) {
        std::size_t moved = 0;
        // Joints are matched by entity, and one that was not there before is ignored, so an avatar
        // that has just appeared does not count as movement.
        for (const auto& [entity, transform] : facts.joints)
          if (const auto before = run.joints_before.find(entity);
              before != run.joints_before.end() && !(before->second == transform))
            ++moved;
        if (moved == 0) fail("no joint of the walking avatars moved in 5 frames");
        next(Phase::AvatarShots, std::to_string(moved) + " joints moved in 5 frames");
      }
      break;

    case Phase::AvatarShots:
      if (shot_after(commands, 2)) {
        run.earlier_shot = std::move(run.shot);
        run.shot.reset();
        next(Phase::AvatarShotLater, "walkers moving: first screenshot");
      }
      break;

    case Phase::AvatarShotLater:
      if (shot_after(commands, SHOT_GAP)) {
        (void)platform::gui::testing::write_png(*run.earlier_shot, run.arguments.out / "walkers-1.png");
        (void)platform::gui::testing::write_png(*run.shot, run.arguments.out / "walkers-2.png");
        // Uses the camera's pose of this frame for both pictures, which holds because no input has
        // moved the player since the return to the spawn.
        const auto [x0, y0, x1, y1] = walkers_region(run.shot->width, run.shot->height);
        if (x1 - x0 < 8 || y1 - y0 < 8) fail("the walkers' region is off screen");
        if (!differ_in(*run.earlier_shot, *run.shot, x0, y0, x1, y1))
          fail("the walkers' region is the same in two screenshots 15 frames apart");
        push_button(SDL_MOUSEBUTTONDOWN);
        next(Phase::Captured, "the walkers' region (" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" +
                                  std::to_string(x1) + ", " + std::to_string(y1) + ") differs");
      }
      break;

    case Phase::Captured:
      if (run.phase_frame == 2) push_button(SDL_MOUSEBUTTONUP);
      if (run.phase_frame > 2 && facts.grabbed && !facts.cursor_visible) {
        // Read before the motion is pushed, as the Turned phase measures against it.
        run.yaw_before = look_yaw();
        push_motion(static_cast<int>(MOUSE_UNITS));
        next(Phase::Turned, "a click captures the cursor");
      }
      waiting_for("captured cursor");
      break;

    case Phase::Turned: {
      // Yaw wraps at half a turn, and the difference is brought back into that range. From -3.0, a
      // turn of -0.3 reads as 2.983; the difference 5.983 less 6.283 is -0.3 again.
      float turned = look_yaw() - run.yaw_before;
      if (turned > std::numbers::pi_v<float>) turned -= 2.0F * std::numbers::pi_v<float>;
      if (turned < -std::numbers::pi_v<float>) turned += 2.0F * std::numbers::pi_v<float>;
      // Exactly 0 means that the motion has not reached the camera yet. The first other value is
      // taken as the whole turn.
      if (turned == 0.0F) {
        waiting_for("turn");
        break;
      }
      if (!near(turned, MOUSE_YAW, 1e-3F)) fail("100 units of motion turned the yaw by " + std::to_string(turned));
      push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
      next(Phase::Released, "100 units of mouse motion turn the yaw by " + std::to_string(turned));
      break;
    }

    case Phase::Released:
      if (run.phase_frame == 2) push_key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
      if (run.phase_frame > 2 && !facts.grabbed && facts.cursor_visible) {
        next(Phase::Done, "Escape frees the cursor");
        // The only place where the result can become 0, reached after every phase has passed.
        run.exit_code = run.pictures_differ ? 1 : 0;
        if (run.pictures_differ) say("FAILED: a picture differs from its golden one");
      }
      waiting_for("freed cursor");
      break;

    case Phase::Done:
      break;
  }
}

// Holds the water's phase at 0 after its animation wrote it.
void pin_water_phase(kelvra_ecs::Res<environment::Terrain> terrain,
                     kelvra_ecs::ResMut<kelvra_asset::Assets<environment::WaterMaterial>> materials) {
  // Golden pictures need the same waves each time, however many frames the loading took. There is
  // nothing to pin until the terrain has made its water material.
  if (!terrain->water_material) return;
  if (auto* material = materials->get_mut(terrain->water_material->id())) material->extension.phase = {};
}

}  // namespace

// Returns 6 without a Vulkan device, 1 if the display cannot be opened, and otherwise the result
// of the walk, where 0 means that every check passed.
int run_walk(const WalkArguments& arguments) {
  run.arguments = arguments;
  // Points the loader at the software rasteriser and keeps its library loaded for the leak checker.
  if (!platform::testing::vulkan_device()) {
    std::printf("no Vulkan 1.3 driver\n");
    return 6;
  }
  // Opened before the app starts, because the Focus phase uses this connection from its first
  // frame.
  run.x.emplace(arguments.display);
  if (!run.x->connected()) {
    std::printf("cannot open the display %s\n", arguments.display.c_str());
    return 1;
  }
  ostrel_test_server::Options options;
  options.walkers = ostrel_test_server::Walkers::Still;
  options.record_frames = false;
  // Started before the client, whose settings need its address, and declared outside the app's
  // block so that it outlives the app.
  const auto server = ostrel_test_server::Server::start(options);
  run.server = server.get();

  ostrel_client::ClientSettings settings;
  settings.asset_root = ostrel_client::resolve_asset_root(arguments.assets);
  settings.server_address = server->ws_url();
  settings.report_path = arguments.out / "walk.fps.json";
  int code = 1;
  {
    kelvra_app::App app = ostrel_client::build_app(settings);
    // Only the starting step: drive replaces it once the world has loaded.
    app.insert_resource(step_of(LOADING_STEP_NANOS));
    // The order matters: if the animation ran second, it would overwrite the pinned phase.
    app.add_systems(kelvra_app::Update{},
                    kelvra_ecs::into_configs(kelvra_ecs::into_system<&pin_water_phase>())
                        .after(kelvra_ecs::system_type_set<&environment::animate_water>()));
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&observe_world>());
    // Run the other way round, drive would judge each phase by the facts of the frame before.
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<&drive>())
                                            .after(kelvra_ecs::system_type_set<&observe_world>()));
    const kelvra_app::AppExit exit = app.run();
    // An app that ends by itself is a failure even when it reports success: exit code 0 becomes 1,
    // while 3 stays 3.
    code = run.exit_code.value_or(exit.code == 0 ? 1 : exit.code);
    if (!run.exit_code) std::printf("the app ended before the walk did (phase %d)\n", static_cast<int>(run.phase));
  }
  // The global would otherwise keep the display connection open until the process tears down its
  // statics. The app is already destroyed here.
  run.x.reset();
  return code;
}

}  // namespace ostrel_client_walk
