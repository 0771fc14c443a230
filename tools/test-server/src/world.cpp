#include "world.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostrel_test_server {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr std::string_view WALKER_PREFIX = "walker-";

// Three or fewer walkers: a row 6 m ahead of the spawn.
constexpr double ROW_Z = World::SPAWN_Z + 6.0;
constexpr double ROW_X[] = {-1.5, 0.0, 1.5};

// More: an 8 x 8 grid from 4 to 9 m ahead. Seen from the first spawn's eye (1.65 above the floor)
// with the client's camera (vertical field of view pi/4, 1280 x 720), a point d metres ahead is in
// view within d * tan(pi/8) * 16/9 to either side; each row spans 0.8 of that, so that an avatar's
// shoulders at the ends stay in view too. The feet of the front row, 1.65 below the eye at 4 m, are
// just above the bottom edge (tan(pi/8) = 0.414 > 1.65/4).
constexpr int GRID_SIDE = 8;
constexpr double GRID_NEAR = 4.0;
constexpr double GRID_FAR = 9.0;
constexpr double VIEW_HALF_WIDTH_PER_METRE = 0.41421356237309503 * 16.0 / 9.0;
constexpr double GRID_WIDTH_SHARE = 0.8;

// The rest: rows behind the spawn, clear of the lobby's two counters (with 0.3 m to spare).
constexpr double BACK_FIRST_Z = World::SPAWN_Z - 2.0;
constexpr double BACK_STEP = 0.7;
constexpr double BACK_HALF_WIDTH = 10.5;
constexpr int BACK_COLUMNS = 31;  // x -10.5 to 10.5, 0.7 apart
struct Box {
  double x0, x1, z0, z1;
};
constexpr Box COUNTERS[] = {{3.7, 10.3, -366.3, -363.2}, {-10.8, -8.7, -352.3, -339.7}};

bool on_counter(double x, double z) {
  return std::any_of(std::begin(COUNTERS), std::end(COUNTERS),
                     [&](const Box& b) { return x >= b.x0 && x <= b.x1 && z >= b.z0 && z <= b.z1; });
}

// The first `count` free spots of the rows behind the spawn.
std::vector<Pose> back_spots(int count) {
  std::vector<Pose> spots;
  spots.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int slot = 0; static_cast<int>(spots.size()) < count; ++slot) {
    const double x = -BACK_HALF_WIDTH + BACK_STEP * (slot % BACK_COLUMNS);
    const double z = BACK_FIRST_Z - BACK_STEP * (slot / BACK_COLUMNS);
    if (!on_counter(x, z)) spots.push_back(Pose{x, World::FLOOR_Y, z, World::SPAWN_YAW});
  }
  return spots;
}

// Walker ids are "walker-1" to "walker-<count>", without leading zeros; -1 for anything else.
int walker_index(std::string_view id, std::size_t count) {
  if (!id.starts_with(WALKER_PREFIX)) return -1;
  const std::string_view digits = id.substr(WALKER_PREFIX.size());
  if (digits.empty() || digits.front() == '0') return -1;
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number > count) return -1;
  return static_cast<int>(number) - 1;
}

nlohmann::ordered_json player_json(std::string_view id, double x, double y, double z,
                                   std::uint64_t last_sequence, double yaw,
                                   std::uint64_t last_look_sequence) {
  return nlohmann::ordered_json{
      {"id", id},   {"position", {{"x", x}, {"y", y}, {"z", z}}}, {"last_sequence", last_sequence},
      {"yaw", yaw}, {"last_look_sequence", last_look_sequence},   {"avatar", AVATAR}};
}

}  // namespace

World::World(int scripted_players, Walkers walkers, std::chrono::milliseconds tick_period,
             Clock::time_point start)
    : mode_(walkers),
      tick_period_(std::max(tick_period, std::chrono::milliseconds(1))),
      start_(start),
      door_time_(start) {
  const int count = std::max(scripted_players, 0);
  const int grid = std::min(count, GRID_SIDE * GRID_SIDE);
  walkers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < grid; ++i) walkers_.push_back(Walker{walker_spot(i, count), false, {}});
  // The rows behind the spawn are walked once for all, not once per walker.
  for (const Pose& spot : back_spots(count - grid)) walkers_.push_back(Walker{spot, false, {}});
}

Pose World::spawn(std::uint64_t n) {
  const double step = static_cast<double>(n / 2) * SPAWN_STEP;
  // n = 1 sits at 0 (not -0, which would read "-0.0" in a snapshot); even n to +x, odd to -x.
  const double x = n / 2 == 0 ? 0.0 : (n % 2 == 0 ? step : -step);
  return Pose{x, FLOOR_Y, SPAWN_Z, SPAWN_YAW};
}

Pose World::walker_spot(int index, int count) {
  if (count <= 3) return Pose{ROW_X[std::clamp(index, 0, 2)], FLOOR_Y, ROW_Z, 0.0};
  if (index >= GRID_SIDE * GRID_SIDE) return back_spots(index - GRID_SIDE * GRID_SIDE + 1).back();
  const int row = index / GRID_SIDE;
  const int column = index % GRID_SIDE;
  const double ahead = GRID_NEAR + (GRID_FAR - GRID_NEAR) * row / (GRID_SIDE - 1);
  const double half_width = GRID_WIDTH_SHARE * VIEW_HALF_WIDTH_PER_METRE * ahead;
  const double x = half_width * (2.0 * column / (GRID_SIDE - 1) - 1.0);
  return Pose{x, FLOOR_Y, SPAWN_Z + ahead, 0.0};
}

std::string World::join() {
  std::lock_guard lock(mutex_);
  const Pose at = spawn(next_player_);
  Player player;
  player.id = "p";
  player.id += std::to_string(next_player_++);
  player.x = at.x;
  player.y = at.y;
  player.z = at.z;
  player.yaw = at.yaw;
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

World::Walker* World::find_walker(std::string_view id) {
  const int index = walker_index(id, walkers_.size());
  return index < 0 ? nullptr : &walkers_[static_cast<std::size_t>(index)];
}

void World::set_walkers(Walkers walkers) {
  std::lock_guard lock(mutex_);
  mode_ = walkers;
  for (auto& w : walkers_) w.placed = false;
}

bool World::place(std::string_view id, double x, double y, double z, double yaw) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(yaw)) return false;
  std::lock_guard lock(mutex_);
  if (Player* p = find(id)) {
    p->x = x;
    p->y = y;
    p->z = z;
    p->yaw = yaw;
    return true;
  }
  if (Walker* w = find_walker(id)) {
    w->placed = true;
    w->placed_at = Pose{x, y, z, yaw};
    return true;
  }
  return false;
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
  const std::size_t count = walkers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Walker& w = walkers_[i];
    Pose at = w.placed ? w.placed_at : w.spot;
    if (!w.placed && mode_ == Walkers::Walk) {
      // Each walker circles its spot from its own phase. Facing along the circle's tangent
      // (-sin a, cos a): with yaw 0 looking towards -z, the forward direction (-sin yaw, -cos yaw)
      // matches at yaw = pi - a.
      const double angle = WALKER_ANGULAR_SPEED * seconds + TWO_PI * static_cast<double>(i) / count;
      at.x += WALKER_RADIUS * std::cos(angle);
      at.z += WALKER_RADIUS * std::sin(angle);
      at.yaw = std::remainder(TWO_PI / 2 - angle, TWO_PI);
    }
    players.push_back(player_json(std::string(WALKER_PREFIX) + std::to_string(i + 1), at.x, at.y, at.z, tick,
                                  at.yaw, tick));
  }
  return nlohmann::ordered_json{{"type", "snapshot"},
                                {"world_id", WORLD_ID},
                                {"tick", tick},
                                {"door_angle", door_angle_},
                                {"players", std::move(players)}};
}

}  // namespace ostrel_test_server
