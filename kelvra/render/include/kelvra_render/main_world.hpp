#pragma once

// The main world as the render world sees it during extraction.

#include <kelvra_ecs/world/world.hpp>

namespace kelvra_render {

// Render-world resource present only while `ExtractSchedule` runs: the main world, lent whole.
// Worlds never move, so the main world is lent in place and stays exactly as it is, entities,
// resources, ticks and trackers, apart from what extraction changes through its parameters.
class MainWorld {
 public:
  explicit MainWorld(kelvra_ecs::World& world) noexcept : world_(&world) {}

  [[nodiscard]] kelvra_ecs::World& get() const noexcept { return *world_; }
  [[nodiscard]] kelvra_ecs::World& operator*() const noexcept { return *world_; }
  [[nodiscard]] kelvra_ecs::World* operator->() const noexcept { return world_; }

 private:
  kelvra_ecs::World* world_;
};

}  // namespace kelvra_render
