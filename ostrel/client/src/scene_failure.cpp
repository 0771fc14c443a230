/*
 * Ends the program with a message when a world scene cannot be loaded. Each run of
 * `end_on_failed_scene` goes through the handles in `LoadedScenes`, asks the asset server for
 * their load states and turns the first failure into one line on stderr and an exit message with
 * code 1.
 */
#include "ostrel_client/scene_failure.hpp"

#include <kelvra_asset/errors.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/base/escape.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace ostrel_client {

namespace {

// The failed state of a scene, itself first, then its dependencies; null while none failed.
const kelvra_asset::AssetLoadError* scene_load_error(const kelvra_asset::AssetServer& server,
                                                     const kelvra_asset::UntypedAssetId& id) {
  const auto states = server.get_load_states(id);
  if (!states) return nullptr;
  // The scene's own failure is looked at first, so it wins over one in its dependencies. A failed
  // state that carries no error is passed over.
  for (const kelvra_asset::AssetLoadState* state : {&states->state, &states->rec_deps_state}) {
    if (state->is_failed() && state->error() != nullptr) return state->error().get();
  }
  return nullptr;
}

// The loader's own words when it refused `file` itself; the whole error, which names what failed,
// otherwise.
std::string scene_failure_reason(const kelvra_asset::AssetLoadError& error, std::string_view file) {
  // The paths are compared because a loader error may belong to a dependency. If a texture was
  // refused, its path differs from the scene's, and the full error is needed to say which file it
  // was.
  if (const auto* refused = error.get_if<kelvra_asset::AssetLoaderError>();
      refused != nullptr && refused->error != nullptr && refused->path.path() == file) {
    return refused->error->error().to_string();
  }
  return error.to_string();
}

}  // namespace

std::optional<std::string> failed_scene_message(const kelvra_asset::AssetServer& server,
                                                const LoadedScenes& scenes,
                                                const std::filesystem::path& root) {
  for (const auto& handle : scenes.handles) {
    const kelvra_asset::AssetLoadError* error = scene_load_error(server, handle.id().untyped());
    if (error == nullptr) continue;
    const kelvra_asset::AssetPath* path = handle.path();
    const std::string file = path != nullptr ? std::string(path->path()) : std::string();
    // The path is printed quoted and escaped, and the reason is escaped too, so a line break
    // inside either cannot split the message.
    return fmt::format("Cannot load scene {:?}: {}\n", (root / file).string(),
                       platform::base::escaped(scene_failure_reason(*error, file)));
  }
  return std::nullopt;
}

void end_on_failed_scene(kelvra_ecs::Res<kelvra_asset::AssetServer> server,
                         kelvra_ecs::Res<LoadedScenes> scenes, kelvra_ecs::Res<environment::AssetRoot> root,
                         kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
                         kelvra_ecs::Local<bool> reported) {
  // The flag persists between runs, so a failure still present in later frames is reported only
  // once.
  if (*reported) return;
  const auto message = failed_scene_message(*server, *scenes, root->path);
  if (!message) return;
  std::fwrite(message->data(), 1, message->size(), stderr);
  std::fflush(stderr);
  exit.write(kelvra_app::AppExit::from_code(1));
  *reported = true;
}

}  // namespace ostrel_client
