#pragma once

// `SceneSpawnError` (module kelvra_scene::scene_spawner): why a scene could not be written into a
// world or spawned.

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/debug_name.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace kelvra_scene {

namespace scene {
class Scene;
}  // namespace scene
namespace dynamic_scene {
class DynamicScene;
}  // namespace dynamic_scene

namespace scene_spawner {

class SceneSpawnError {
 public:
  enum class Kind : std::uint8_t {
    UnregisteredComponent,         // type_path
    UnregisteredResource,          // type_path
    UnregisteredType,              // std_type_name
    UnregisteredButReflectedType,  // type_path
    NoRepresentedType,             // type_path
    NonExistentScene,              // id of a dynamic scene
    NonExistentRealScene,          // id of a scene
    InvalidValue,                  // type_path, field, reason
  };

  // A value the writer could not build or apply: its type, the part of it at fault (a dotted path
  // of field names, positions and variant names; empty for the value as a whole) and why.
  struct ValueFailure {
    std::string type_path;
    std::string field;
    std::string reason;
    friend bool operator==(const ValueFailure&, const ValueFailure&) = default;
  };

  [[nodiscard]] static SceneSpawnError UnregisteredComponent(std::string type_path) {
    return SceneSpawnError(Kind::UnregisteredComponent, std::move(type_path));
  }
  [[nodiscard]] static SceneSpawnError UnregisteredResource(std::string type_path) {
    return SceneSpawnError(Kind::UnregisteredResource, std::move(type_path));
  }
  [[nodiscard]] static SceneSpawnError UnregisteredType(kelvra_ecs::DebugName std_type_name) {
    return SceneSpawnError(Kind::UnregisteredType, std_type_name);
  }
  [[nodiscard]] static SceneSpawnError UnregisteredButReflectedType(std::string type_path) {
    return SceneSpawnError(Kind::UnregisteredButReflectedType, std::move(type_path));
  }
  [[nodiscard]] static SceneSpawnError NoRepresentedType(std::string type_path) {
    return SceneSpawnError(Kind::NoRepresentedType, std::move(type_path));
  }
  [[nodiscard]] static SceneSpawnError NonExistentScene(kelvra_asset::AssetId<dynamic_scene::DynamicScene> id) {
    return SceneSpawnError(Kind::NonExistentScene, id);
  }
  [[nodiscard]] static SceneSpawnError NonExistentRealScene(kelvra_asset::AssetId<scene::Scene> id) {
    return SceneSpawnError(Kind::NonExistentRealScene, id);
  }
  [[nodiscard]] static SceneSpawnError InvalidValue(std::string type_path, std::string field, std::string reason) {
    return SceneSpawnError(Kind::InvalidValue, ValueFailure{std::move(type_path), std::move(field), std::move(reason)});
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The type path of the text-carrying kinds and of InvalidValue; empty for the others.
  [[nodiscard]] const std::string& type_path() const noexcept;
  // The component's or resource's name for UnregisteredType.
  [[nodiscard]] const kelvra_ecs::DebugName* std_type_name() const noexcept {
    return std::get_if<kelvra_ecs::DebugName>(&field_);
  }
  [[nodiscard]] const kelvra_asset::AssetId<dynamic_scene::DynamicScene>* dynamic_scene_id() const noexcept {
    return std::get_if<kelvra_asset::AssetId<dynamic_scene::DynamicScene>>(&field_);
  }
  [[nodiscard]] const kelvra_asset::AssetId<scene::Scene>* scene_id() const noexcept {
    return std::get_if<kelvra_asset::AssetId<scene::Scene>>(&field_);
  }
  [[nodiscard]] const ValueFailure* value_failure() const noexcept { return std::get_if<ValueFailure>(&field_); }

  // The display text: "scene contains the unregistered component `{}`. ..." and so on, with a
  // hint on how to register the type where one helps.
  [[nodiscard]] std::string to_string() const;
  // The kind's name with its one field in debug form:
  // `UnregisteredComponent { type_path: "game::Health" }`.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const SceneSpawnError&, const SceneSpawnError&) = default;

 private:
  using Field = std::variant<std::string, kelvra_ecs::DebugName, kelvra_asset::AssetId<dynamic_scene::DynamicScene>,
                             kelvra_asset::AssetId<scene::Scene>, ValueFailure>;

  SceneSpawnError(Kind kind, Field field) : kind_(kind), field_(std::move(field)) {}

  Kind kind_;
  Field field_;
};

}  // namespace scene_spawner

using scene_spawner::SceneSpawnError;

}  // namespace kelvra_scene
