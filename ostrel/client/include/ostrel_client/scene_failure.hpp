#pragma once

// The end of a run whose world can never be whole: a scene of `LoadedScenes` that failed to load
// would leave everything that waits for the world waiting for the rest of the run, so the client
// ends instead, the way a missing asset file ends it at start-up.

#include "ostrel_client/environment/asset_root.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel_client {

// The line for standard error, with its line feed, once a scene of `scenes` has failed to load, the
// scene itself or one of its dependencies: the first such scene in load order gives
// `Cannot load scene "<its file below root>": <reason>`, the reason being the loader's own text
// when the loader refused the scene's file, else the whole load error (which names what failed).
// None while every scene is loaded or still loading.
[[nodiscard]] std::optional<std::string> failed_scene_message(const kelvra_asset::AssetServer& server,
                                                              const LoadedScenes& scenes,
                                                              const std::filesystem::path& root);

// Once `failed_scene_message` has a line: writes it to standard error and ends the app with exit
// code 1, once. Runs in `Update`, apart from the client's chain.
void end_on_failed_scene(kelvra_ecs::Res<kelvra_asset::AssetServer> server,
                         kelvra_ecs::Res<LoadedScenes> scenes, kelvra_ecs::Res<environment::AssetRoot> root,
                         kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
                         kelvra_ecs::Local<bool> reported);

}  // namespace ostrel_client
