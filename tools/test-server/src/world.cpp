#include "world.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel_test_server {

namespace {

constexpr double WALKER_RADIUS = 6.0;
constexpr double WALKER_ANGULAR_SPEED = 0.5;  // radians per second along the circle
constexpr double TWO_PI = 6.283185307179586;

nlohmann::ordered_json player_json(std::string_view id, double x, double y, double z,
                                   std::uint64_t last_sequence, double yaw,
                                   std::uint64_t last_look_sequence) {
  return nlohmann::ordered_json{
      {"id", id},   {"position", {{"x", x}, {"y", y}, {"z", z}}}, {"last_sequence", last_sequence},
      {"yaw", yaw}, {"last_look_sequence", last_look_sequence},   {"avatar", AVATAR}};
}

}  // namespace

World::World(int scripted_players, std::chrono::milliseconds tick_period, Clock::time_point start)
    : scripted_players_(std::max(scripted_players, 0)),
      tick_period_(std::max(tick_period, std::chrono::milliseconds(1))),
      start_(start),
      door_time_(start) {}

std::string World::join() {
  std::lock_guard lock(mutex_);
  Player player;
  player.id = "p" + std::to_string(next_player_++);
  players_.push_back(player);
  return player.id;
}

void World::leave(std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(players_, [&](const Player& p) { return p.id == id; });
}

World::Player* World::find(std::string_view id) {
  for (auto& p : players_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

void World::apply_move(std::string_view id, std::uint64_t sequence, double x, double z) {
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  std::lock_guard lock(mutex_);
  Player* p = find(id);
  if (p == nullptr) return;
  const double length = std::hypot(x, z);
  if (length > 1.0) {
    x /= length;
    z /= length;
  }
  p->x += x * WALK_SPEED * MOVE_STEP;
  p->z += z * WALK_SPEED * MOVE_STEP;
  p->last_sequence = sequence;
}

void World::apply_look(std::string_view id, std::uint64_t sequence, double yaw) {
  if (!std::isfinite(yaw)) return;
  std::lock_guard lock(mutex_);
  Player* p = find(id);
  if (p == nullptr) return;
  p->yaw = yaw;
  p->last_look_sequence = sequence;
}

void World::advance_door(Clock::time_point now) {
  if (now <= door_time_) return;
  const double seconds = std::chrono::duration<double>(now - door_time_).count();
  door_time_ = now;
  const double step = DOOR_SPEED * seconds;
  if (std::abs(door_target_ - door_angle_) <= step) {
    door_angle_ = door_target_;
  } else {
    door_angle_ += door_target_ > door_angle_ ? step : -step;
  }
}

void World::toggle_door(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  advance_door(now);
  // A closed door opens; a door open by any amount closes.
  door_target_ = door_target_ == 0.0 ? DOOR_OPEN : 0.0;
}

void World::set_door_angle(double radians, Clock::time_point now) {
  if (!std::isfinite(radians)) return;
  std::lock_guard lock(mutex_);
  advance_door(now);
  door_angle_ = radians;
  door_target_ = radians;
}

nlohmann::ordered_json World::snapshot(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  advance_door(now);
  const auto elapsed = now > start_ ? now - start_ : Clock::duration::zero();
  // Ticks follow the clock, but every snapshot gets a new one even when timers fire late and catch up.
  tick_ = std::max(tick_ + 1, static_cast<std::uint64_t>(elapsed / tick_period_));
  const std::uint64_t tick = tick_;
  const double seconds = std::chrono::duration<double>(elapsed).count();

  auto players = nlohmann::ordered_json::array();
  for (const auto& p : players_) {
    players.push_back(player_json(p.id, p.x, p.y, p.z, p.last_sequence, p.yaw, p.last_look_sequence));
  }
  for (int i = 0; i < scripted_players_; ++i) {
    // Each walker has its own circle beside the spawn point and starts at its own phase.
    const double centre_x = SPAWN_X + 15.0 * (i + 1);
    const double centre_z = SPAWN_Z + 10.0 * (i % 2 == 0 ? 1 : -1);
    const double angle = WALKER_ANGULAR_SPEED * seconds + TWO_PI * i / scripted_players_;
    const double x = centre_x + WALKER_RADIUS * std::cos(angle);
    const double z = centre_z + WALKER_RADIUS * std::sin(angle);
    // Facing along the circle's tangent (-sin a, cos a); yaw 0 looks towards -z, as the camera does,
    // so the forward direction (-sin yaw, -cos yaw) matches at yaw = pi - a.
    const double yaw = std::remainder(TWO_PI / 2 - angle, TWO_PI);
    players.push_back(player_json("walker-" + std::to_string(i + 1), x, SPAWN_Y, z, tick, yaw, tick));
  }
  return nlohmann::ordered_json{{"type", "snapshot"},
                                {"world_id", WORLD_ID},
                                {"tick", tick},
                                {"door_angle", door_angle_},
                                {"players", std::move(players)}};
}

}  // namespace ostrel_test_server
