#pragma once

// The scene loader (module kelvra_scene::scene_loader): turns "scn" and "scn.ron" files (and any
// file whose `.meta` names "kelvra_scene::scene_loader::SceneLoader") into `DynamicScene` assets,
// reading them with the scene file reader against the app's type registry. Loads run on the IO
// task pool; one loader value serves them all and holds only its handle to the registry. Its
// settings are the empty value (`()` in a `.meta` file).

#include "kelvra_scene/dynamic_scene.hpp"

#include <kelvra_asset/io_errors.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_tasks/async.hpp>

#include <platform/base/expected.hpp>
#include <platform/serial/error.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_asset::io {
class Reader;
}  // namespace kelvra_asset::io

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_scene::scene_loader {

// Why a scene load failed: `Io` (the file's bytes could not be read) or `SpannedParseError` (the
// text is no scene the registry can read, with the line and column where the reader stood). The
// held error is the cause of either.
class SceneLoaderError {
 public:
  [[nodiscard]] static SceneLoaderError Io(kelvra_asset::IoError error) {
    return SceneLoaderError(std::move(error));
  }
  // `error` must carry its position.
  [[nodiscard]] static SceneLoaderError SpannedParseError(platform::serial::Error error) {
    return SceneLoaderError(std::move(error));
  }

  [[nodiscard]] const kelvra_asset::IoError* io() const noexcept {
    return std::get_if<kelvra_asset::IoError>(&value_);
  }
  [[nodiscard]] const platform::serial::Error* parse() const noexcept {
    return std::get_if<platform::serial::Error>(&value_);
  }

  // "Error while trying to read the scene file: {io error}" or "Could not parse ron: 3:14: {message}".
  [[nodiscard]] std::string to_string() const;
  // "Io(IoError { ... })" or "SpannedParseError(MissingField at 3:14: ...)".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const SceneLoaderError&, const SceneLoaderError&) = default;

 private:
  explicit SceneLoaderError(std::variant<kelvra_asset::IoError, platform::serial::Error> value)
      : value_(std::move(value)) {}

  std::variant<kelvra_asset::IoError, platform::serial::Error> value_;
};

class SceneLoader {
 public:
  using Asset = DynamicScene;
  using Settings = std::monostate;
  using Error = SceneLoaderError;

  // "scn", "scn.ron".
  static const std::span<const std::string_view> EXTENSIONS;

  explicit SceneLoader(kelvra_reflect::TypeRegistryArc type_registry) noexcept
      : type_registry_(std::move(type_registry)) {}
  // A loader over the registry of the world's `AppTypeRegistry` (the missing-resource panic when
  // the world has none).
  explicit SceneLoader(kelvra_ecs::World& world);
  [[nodiscard]] static SceneLoader from_world(kelvra_ecs::World& world) { return SceneLoader(world); }

  [[nodiscard]] std::span<const std::string_view> extensions() const noexcept { return EXTENSIONS; }
  [[nodiscard]] const kelvra_reflect::TypeRegistryArc& type_registry() const noexcept {
    return type_registry_;
  }

  // Reads the whole file and then reads the scene from its bytes (`read`).
  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<DynamicScene, SceneLoaderError>> load(
      kelvra_asset::io::Reader& reader, const std::monostate& settings,
      kelvra_asset::LoadContext& context) const;

  // The reading step of a load, on bytes already read: the text must be UTF-8; the registry is
  // read-locked only while the top-level record is read, and what follows it is not examined.
  [[nodiscard]] platform::base::Expected<DynamicScene, SceneLoaderError> read(
      std::span<const std::uint8_t> bytes) const;

 private:
  kelvra_reflect::TypeRegistryArc type_registry_;
};

inline constexpr kelvra_reflect::NamedPath SCENE_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_scene::scene_loader", "SceneLoader");

}  // namespace kelvra_scene::scene_loader

namespace kelvra_scene {
using scene_loader::SceneLoader;
using scene_loader::SceneLoaderError;
}  // namespace kelvra_scene

template <>
struct kelvra_reflect::TypePath<kelvra_scene::scene_loader::SceneLoader>
    : kelvra_reflect::NamedTypePath<kelvra_scene::scene_loader::SCENE_LOADER_PATH> {};
