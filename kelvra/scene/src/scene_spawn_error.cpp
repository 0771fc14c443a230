/*
 * Turns a scene spawn error into text, either a sentence for users or a structured debug form.
 * Both switch on the stored kind, which also decides what payload may be read: a type path, a type
 * name, an asset id or the details of a value failure.
 */
#include "kelvra_scene/scene_spawn_error.hpp"

#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"

#include <fmt/format.h>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_scene::scene_spawner {

namespace {

// Gives type_path() something to refer to when the error holds no path. The string is never
// destroyed, so the returned reference stays valid even during program exit.
const std::string& empty_text() {
  static const platform::base::NeverDestroyed<std::string> empty;
  return empty.get();
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new kind. The empty string after it is reached only by a value outside the enumerators.
std::string_view kind_name(SceneSpawnError::Kind kind) {
  switch (kind) {
    case SceneSpawnError::Kind::UnregisteredComponent: return "UnregisteredComponent";
    case SceneSpawnError::Kind::UnregisteredResource: return "UnregisteredResource";
    case SceneSpawnError::Kind::UnregisteredType: return "UnregisteredType";
    case SceneSpawnError::Kind::UnregisteredButReflectedType: return "UnregisteredButReflectedType";
    case SceneSpawnError::Kind::NoRepresentedType: return "NoRepresentedType";
    case SceneSpawnError::Kind::NonExistentScene: return "NonExistentScene";
    case SceneSpawnError::Kind::NonExistentRealScene: return "NonExistentRealScene";
    case SceneSpawnError::Kind::InvalidValue: return "InvalidValue";
  }
  return "";
}

}  // namespace

// The path is stored in one of two places, inside the value failure or directly as a string, and
// both are tried. An error with neither, such as a missing scene, gives an empty string, so
// callers need not test the kind first. The reference points into this error where a path exists
// and must not outlive it.
const std::string& SceneSpawnError::type_path() const noexcept {
  if (const ValueFailure* failure = value_failure()) return failure->type_path;
  const std::string* text = std::get_if<std::string>(&field_);
  return text != nullptr ? *text : empty_text();
}

std::string SceneSpawnError::to_string() const {
  switch (kind_) {
    case Kind::UnregisteredComponent:
      return fmt::format(
          "scene contains the unregistered component `{}`. consider adding the component reflection data "
          "to the type's registration (`ReflectComponent`) and registering the type",
          type_path());
    case Kind::UnregisteredResource:
      return fmt::format(
          "scene contains the unregistered resource `{}`. consider adding the resource reflection data "
          "to the type's registration (`ReflectResource`) and registering the type",
          type_path());
    case Kind::UnregisteredType:
      return fmt::format(
          "scene contains the unregistered type `{}`. consider reflecting it and registering it with "
          "the app (`register_type`)",
          *std_type_name());
    case Kind::UnregisteredButReflectedType:
      return fmt::format(
          "scene contains the reflected type `{}` but it was not found in the type registry. consider "
          "registering the type with the app (`register_type`)",
          type_path());
    case Kind::NoRepresentedType:
      return fmt::format(
          "scene contains dynamic type `{}` without a represented type. consider changing this using "
          "`set_represented_type`.",
          type_path());
    // Both kinds share one sentence without the asset id; debug_string is where the id appears.
    case Kind::NonExistentScene:
    case Kind::NonExistentRealScene: return "scene does not exist";
    case Kind::InvalidValue: {
      // The kind guarantees the payload, so the pointer is dereferenced untested. Creating an
      // InvalidValue error without a ValueFailure would break this.
      const ValueFailure& failure = *value_failure();
      // The field is optional detail. With the type `a::B`, the field `x` and the reason "bad",
      // the text ends in "(at `x`): bad"; with an empty field the bracketed part is left out.
      if (failure.field.empty()) {
        return fmt::format("scene contains a value of `{}` that cannot be written into the world: {}",
                           failure.type_path, failure.reason);
      }
      return fmt::format("scene contains a value of `{}` that cannot be written into the world (at `{}`): {}",
                         failure.type_path, failure.field, failure.reason);
    }
  }
  return {};
}

std::string SceneSpawnError::debug_string() const {
  switch (kind_) {
    case Kind::UnregisteredType:
      return fmt::format("{} {{ std_type_name: {} }}", kind_name(kind_), kelvra_ecs::DebugName::debug());
    case Kind::NonExistentScene: return fmt::format("{} {{ id: {} }}", kind_name(kind_), dynamic_scene_id()->to_string());
    case Kind::NonExistentRealScene: return fmt::format("{} {{ id: {} }}", kind_name(kind_), scene_id()->to_string());
    case Kind::InvalidValue: {
      const ValueFailure& failure = *value_failure();
      // Doubled braces print as single ones, and {:?} puts the strings in quotes and escapes them.
      return fmt::format("{} {{ type_path: {:?}, field: {:?}, reason: {:?} }}", kind_name(kind_), failure.type_path,
                         failure.field, failure.reason);
    }
    // Covers the remaining kinds through type_path(): an unregistered component `a::B` prints as
    // UnregisteredComponent { type_path: "a::B" }. A new kind with another payload needs its own
    // case above.
    default: return fmt::format("{} {{ type_path: {:?} }}", kind_name(kind_), type_path());
  }
}

}  // namespace kelvra_scene::scene_spawner
