#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_test_server/server.hpp"

namespace ostrel_test_server {

// A place on the ground and the way it faces: yaw 0 looks towards -z, and a positive yaw turns
// towards -x, as the client's camera and avatars do.
struct Pose {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double yaw = 0.0;
};

// The shared world every connection sees: the clients' own players, the scripted walkers and the
// entrance door. Safe to use from any thread.
class World {
 public:
  using Clock = std::chrono::steady_clock;

  World(int scripted_players, Walkers walkers, std::chrono::milliseconds tick_period,
        Clock::time_point start);

  // Where the n-th client to join (n = 1, 2, ...) starts: on the lobby floor at z -344, x = 0, 1.2,
  // -1.2, 2.4, -2.4, ..., facing the entrance.
  static Pose spawn(std::uint64_t n);
  // The spot of walker `index` (0-based) of `count`, and the way it faces when still. Three or fewer
  // stand in a row 6 m ahead of the spawn, facing it. Of more, the first 64 fill an 8 x 8 grid 4 to
  // 9 m ahead, each row as wide as 0.8 of the view from the first spawn's eye at its distance, front
  // row first, facing the spawn; the rest fill rows 0.7 m apart behind the spawn, x -10.5 to 10.5,
  // from z -346 back towards the back wall (past it beyond 1,105 walkers), around the two counters,
  // facing the entrance.
  static Pose walker_spot(int index, int count);

  // Adds a player at its spawn and gives its id, "p1", "p2", ...
  std::string join();
  void leave(std::string_view id);

  // Applies one "move": (x, z) is a direction on the ground plane, cut to unit length.
  void apply_move(std::string_view id, std::uint64_t sequence, double x, double z);
  void apply_look(std::string_view id, std::uint64_t sequence, double yaw);
  void toggle_door(Clock::time_point now);
  void set_door_angle(double radians, Clock::time_point now);
  // Switches every walker to `walkers` and sends placed ones back to their spots.
  void set_walkers(Walkers walkers);
  // Puts a client's player or a walker at (x, y, z) facing `yaw`. A placed walker stands there, in
  // either mode, until the next set_walkers. False for an unknown id or a value that is not finite.
  bool place(std::string_view id, double x, double y, double z, double yaw);

  // Members in the order the client declares them.
  // {"type":"snapshot","world_id":...,"tick":...,"door_angle":...,"players":[...]} at `now`.
  nlohmann::ordered_json snapshot(Clock::time_point now);

  static constexpr double FLOOR_Y = 8.76;  // the lobby floor's top
  static constexpr double SPAWN_Z = -344.0;
  static constexpr double SPAWN_STEP = 1.2;               // metres between neighbouring spawns
  static constexpr double SPAWN_YAW = 3.141592653589793;  // facing +z, the entrance
  static constexpr double WALKER_RADIUS = 1.5;            // of a walking walker's circle, metres
  static constexpr double WALKER_ANGULAR_SPEED = 0.5;     // radians per second along the circle
  static constexpr double WALK_SPEED = 4.0;               // metres per second
  static constexpr double MOVE_STEP = 0.05;               // seconds of walking per "move"
  static constexpr double DOOR_SPEED = 2.0;               // radians per second
  static constexpr double DOOR_OPEN = 1.5707963267948966;

 private:
  struct Player {
    std::string id;
    double x = 0.0, y = 0.0, z = 0.0;
    double yaw = 0.0;
    std::uint64_t last_sequence = 0;
    std::uint64_t last_look_sequence = 0;
  };

  struct Walker {
    Pose spot;
    bool placed = false;
    Pose placed_at;
  };

  Player* find(std::string_view id);
  Walker* find_walker(std::string_view id);
  void advance_door(Clock::time_point now);

  std::mutex mutex_;
  std::vector<Walker> walkers_;
  Walkers mode_;
  std::chrono::milliseconds tick_period_;
  Clock::time_point start_;
  std::uint64_t next_player_ = 1;
  std::uint64_t tick_ = 0;
  std::vector<Player> players_;
  double door_angle_ = 0.0;
  double door_target_ = 0.0;
  Clock::time_point door_time_;
};

inline constexpr std::string_view WORLD_ID = "kestry-test";
inline constexpr std::string_view AVATAR = "lorvin-human-vbnd-v01";

}  // namespace ostrel_test_server
