#pragma once

// `Scene` (module kelvra_scene::scene): an asset that owns a whole world of entities and
// resources, built in code (the glTF import makes one per glTF scene), and the writer that copies
// that world into another one through reflection.

#include "kelvra_scene/scene_spawn_error.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>

#include <memory>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {
struct AppTypeRegistry;
}  // namespace kelvra_ecs::reflect

namespace kelvra_scene {

namespace scene {

// An asset holding one world, the scene world. Its entities with their components, its resources
// and its own component registry are what a write copies. The world sits behind a pointer so
// that the asset can move (asset storage moves its values; a world never moves).
class Scene {
 public:
  // A scene over a new, empty world.
  Scene();
  explicit Scene(std::unique_ptr<kelvra_ecs::World> world) noexcept;
  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  ~Scene();

  [[nodiscard]] kelvra_ecs::World& world() noexcept { return *world_; }
  [[nodiscard]] const kelvra_ecs::World& world() const noexcept { return *world_; }

  // Copies the scene world into `world`: its resources first (each replacing the destination's
  // value), then its entities in two passes, all in archetype order. Pass 1 spawns an empty
  // entity for every scene entity that `entity_map` does not list yet; pass 2 writes each
  // component through its registered `ReflectComponent`, with the entities inside remapped through
  // `entity_map` and the relationship hooks skipped. The scene world's `DefaultQueryFilters` and
  // components that entity clones ignore are never copied. Stops at the first resource or
  // component that is not registered for reflection (what was written before stays). Holds the
  // registry's read lock throughout. The scene world is only read.
  platform::base::Expected<void, SceneSpawnError> write_to_world_with(
      kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map,
      const kelvra_ecs::reflect::AppTypeRegistry& type_registry) const;

 private:
  std::unique_ptr<kelvra_ecs::World> world_;
};

inline constexpr kelvra_reflect::NamedPath SCENE_PATH = KELVRA_NAMED_PATH("kelvra_scene::scene", "Scene");

}  // namespace scene

using scene::Scene;

}  // namespace kelvra_scene

template <>
struct kelvra_reflect::TypePath<kelvra_scene::Scene> : kelvra_reflect::NamedTypePath<kelvra_scene::scene::SCENE_PATH> {
};
