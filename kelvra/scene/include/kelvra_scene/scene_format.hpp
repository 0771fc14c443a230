#pragma once

// The scene file reader (module kelvra_scene::scene_format): turns one scene document of the object
// notation into a `DynamicScene`.
//
//   Scene(
//     resources: { "game::Score": (points: 3) },
//     entities: {
//       4294967295: Entity(components: { "kelvra_ecs::name::Name": "door" }),
//     },
//   )
//
// The record names "Scene" and "Entity" may be left out; the two top-level fields come in either
// order. Resources and components are keyed by the full type path of their registration and read
// by the typed reader of reflected values; entities are keyed by the 64-bit form of their id. The
// reader only takes what the scene writer can put into a world: a component type needs
// `ReflectComponent`, a resource type `ReflectResource`, and every value must be one the writer can
// build (its `ReflectFromReflect` takes it, or the type has `ReflectDefault` or `ReflectFromWorld`).
// The first error ends the read; nothing after the top-level record is examined. Errors about a key
// point at the key; the checks made once a value is read are placed at the opening brace of its map
// (docs/scene-files.md).

#include "kelvra_scene/dynamic_scene.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/refs.hpp>

#include <platform/serial/error.hpp>
#include <platform/serial/visitor.hpp>

#include <optional>
#include <vector>

namespace platform::serial {
class Reader;
}  // namespace platform::serial

namespace kelvra_reflect {
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_scene::scene_format {

// What the values of a type-keyed map are: each kind needs its own type data of the types it names.
enum class SceneMapKind : unsigned char { Resources, Components };

// Reads a type-keyed map: one boxed value per entry, in document order. A type may appear once.
class SceneMapDeserializer final : public platform::serial::Seed {
 public:
  SceneMapDeserializer(const kelvra_reflect::TypeRegistry& registry, SceneMapKind kind) noexcept
      : registry_(&registry), kind_(kind) {}
  platform::serial::Status read(platform::serial::Reader& reader) override;
  // The values read (once `read` succeeded).
  [[nodiscard]] std::vector<kelvra_reflect::PartialReflectBox>& value() noexcept { return value_; }

 private:
  const kelvra_reflect::TypeRegistry* registry_;
  SceneMapKind kind_;
  std::vector<kelvra_reflect::PartialReflectBox> value_;
};

// Reads the entities map: one `DynamicEntity` per entry, in document order; repeated ids stay.
class SceneEntitiesDeserializer final : public platform::serial::Seed {
 public:
  explicit SceneEntitiesDeserializer(const kelvra_reflect::TypeRegistry& registry) noexcept
      : registry_(&registry) {}
  platform::serial::Status read(platform::serial::Reader& reader) override;
  [[nodiscard]] std::vector<DynamicEntity>& value() noexcept { return value_; }

 private:
  const kelvra_reflect::TypeRegistry* registry_;
  std::vector<DynamicEntity> value_;
};

// Reads one entity record for the entity id its key gave.
class SceneEntityDeserializer final : public platform::serial::Seed {
 public:
  SceneEntityDeserializer(kelvra_ecs::Entity entity, const kelvra_reflect::TypeRegistry& registry) noexcept
      : entity_(entity), registry_(&registry) {}
  platform::serial::Status read(platform::serial::Reader& reader) override;
  [[nodiscard]] std::optional<DynamicEntity>& value() noexcept { return value_; }

 private:
  kelvra_ecs::Entity entity_;
  const kelvra_reflect::TypeRegistry* registry_;
  std::optional<DynamicEntity> value_;
};

// Reads the top-level record "Scene" from `reader` against `registry`, which the caller keeps
// read-locked for the whole read. The error is the first one met, as the reader positioned it.
[[nodiscard]] platform::serial::Result<DynamicScene> read_scene(platform::serial::Reader& reader,
                                                                const kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_scene::scene_format

namespace kelvra_scene {
using scene_format::read_scene;
}  // namespace kelvra_scene
