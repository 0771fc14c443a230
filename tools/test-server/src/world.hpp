#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel_test_server {

// The shared world every connection sees: the clients' own players, the scripted walkers and the
// entrance door. Safe to use from any thread.
class World {
 public:
  using Clock = std::chrono::steady_clock;

  World(int scripted_players, std::chrono::milliseconds tick_period, Clock::time_point start);

  // Adds a player at the spawn point and gives its id, "p1", "p2", ...
  std::string join();
  void leave(std::string_view id);

  // Applies one "move": (x, z) is a direction on the ground plane, cut to unit length.
  void apply_move(std::string_view id, std::uint64_t sequence, double x, double z);
  void apply_look(std::string_view id, std::uint64_t sequence, double yaw);
  void toggle_door(Clock::time_point now);
  void set_door_angle(double radians, Clock::time_point now);

  // Members in the order the client declares them.
  // {"type":"snapshot","world_id":...,"tick":...,"door_angle":...,"players":[...]} at `now`.
  nlohmann::ordered_json snapshot(Clock::time_point now);

  static constexpr double SPAWN_X = 0.0;
  static constexpr double SPAWN_Y = 10.0;
  static constexpr double SPAWN_Z = -300.0;
  static constexpr double WALK_SPEED = 4.0;  // metres per second
  static constexpr double MOVE_STEP = 0.05;  // seconds of walking per "move"
  static constexpr double DOOR_SPEED = 2.0;  // radians per second
  static constexpr double DOOR_OPEN = 1.5707963267948966;

 private:
  struct Player {
    std::string id;
    double x = SPAWN_X, y = SPAWN_Y, z = SPAWN_Z;
    double yaw = 0.0;
    std::uint64_t last_sequence = 0;
    std::uint64_t last_look_sequence = 0;
  };

  Player* find(std::string_view id);
  void advance_door(Clock::time_point now);

  std::mutex mutex_;
  int scripted_players_;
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
