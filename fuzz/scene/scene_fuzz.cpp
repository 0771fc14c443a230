// Reads arbitrary bytes as a scene file the way the scene loader does (the text reader over the
// bytes, then the scene reader under the registry's read lock), against a registry of the ECS,
// transform, visibility, scene and glTF extras and name types, and writes every scene it reads into
// a fresh world. A refused text must give a positioned error with a message; a read scene must
// write without an error, since the reader takes only what the writer can build. Never a crash, hang
// or unbounded allocation, and the per-thread chain of reflected types is empty after every read.
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/reflect/extras.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/reflect/components.hpp>
#include <kelvra_scene/scene_loader.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "scene invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

const kelvra_ecs::reflect::AppTypeRegistry& app_registry() {
  static const kelvra_ecs::reflect::AppTypeRegistry made = [] {
    kelvra_ecs::reflect::AppTypeRegistry out = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
    kelvra_scene::components::register_scene_root_reflection(*out.write());
    return out;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kelvra_ecs::reflect::AppTypeRegistry& registry = app_registry();
  const kelvra_scene::SceneLoader loader(registry.registry);
  auto scene = loader.read(std::span(data, size));
  check(kelvra_reflect::type_info_stack::snapshot().is_empty());
  if (!scene) {
    const platform::serial::Error* error = scene.error().parse();
    check(error != nullptr && error->position().has_value() && !error->message().empty());
    return 0;
  }
  kelvra_ecs::World world;
  world.insert_resource(registry);
  kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> entity_map;
  check(scene->write_to_world_with(world, entity_map, registry).has_value());
  return 0;
}
