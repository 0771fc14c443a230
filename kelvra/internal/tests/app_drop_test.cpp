// Dropping an app while its renderer still works: loads, shader files and pipeline compiles in
// flight. The drop must end everything the renderer made (the device, the queue, the instance and
// so every thread of the driver), and the program must then end cleanly: a driver thread still
// compiling while the static destructors run crashes the process at exit.

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <kelvra_app/terminal_ctrl_c_handler.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/testing/rerun.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::app_drop_test {

namespace ms = milestone_support;

// Set in the child that drops the apps; the parent only starts it and reads how it ended.
constexpr const char* CHILD = "KESTRY_APP_DROP_CHILD";
constexpr const char* TEST_NAME = "AppDrop.AppsDroppedWhileTheGpuWorksEndTheDriverAndExitClean";

// A triangle with a material, under one node of one scene.
constexpr const char* TRIANGLE = R"({
  "asset": {"version": "2.0"},
  "buffers": [{"byteLength": 36,
               "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.2, 0.6, 0.9, 1.0]}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
  "nodes": [{"mesh": 0}],
  "scenes": [{"nodes": [0]}],
  "scene": 0
})";

// The threads of this process, by id.
std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    }
    closedir(tasks);
  }
  return ids;
}

std::string thread_name(const std::string& id) {
  std::ifstream comm("/proc/self/task/" + id + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The names of the threads alive now that were not alive in `before`.
std::vector<std::string> threads_since(const std::set<std::string>& before) {
  std::vector<std::string> names;
  for (const std::string& id : thread_ids()) {
    if (!before.contains(id)) names.push_back(thread_name(id));
  }
  return names;
}

// The child's body: apps dropped after 0 to 5 frames, each with four glTF scenes and twelve shader
// files loading and the lit scene's pipelines queued. After each drop every thread the app's
// renderer or its driver started has ended (the engine's task pools, made before, stay).
void drop_apps(const std::filesystem::path& folder) {
  for (int i = 0; i < 4; ++i) std::ofstream(folder / fmt::format("triangle{}.gltf", i)) << TRIANGLE;
  for (int i = 0; i < 12; ++i) {
    std::ofstream(folder / fmt::format("shader{}.wgsl", i))
        << fmt::format("fn value{}() -> f32 {{ return {}.0; }}\n", i, i);
  }
  // What stays for the whole process, made by the first app and taken over by the later ones: the
  // task pools and the Ctrl+C handler's thread.
  kelvra_app::App().add_plugins(kelvra_app::terminal_ctrl_c_handler::TerminalCtrlCHandlerPlugin{});
  (void)kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  (void)kelvra_tasks::AsyncComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  (void)kelvra_tasks::IoTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  const std::set<std::string> before = thread_ids();
  for (int frames = 0; frames <= 5; ++frames) {
    {
      kelvra_app::App app = ms::vulkan_app({}, {}, true, folder.string());
      auto& server = app.world().resource<kelvra_asset::AssetServer>();
      for (int i = 0; i < 4; ++i) {
        (void)app.world().spawn(kelvra_scene::SceneRoot{
            server.load<kelvra_scene::Scene>(fmt::format("triangle{}.gltf#Scene0", i))});
      }
      for (int i = 0; i < 12; ++i) (void)server.load<kelvra_shader::Shader>(fmt::format("shader{}.wgsl", i));
      (void)lit_scene::spawn_scene(app, {});
      for (int frame = 0; frame < frames; ++frame) app.update();
    }
    std::vector<std::string> left;
    const bool ended = platform::testing::wait_until([&] {
      left = threads_since(before);
      return left.empty();
    });
    EXPECT_TRUE(ended) << "dropped after " << frames
                       << " frames, threads left: " << fmt::format("{}", fmt::join(left, ", "));
  }
}

TEST(AppDrop, AppsDroppedWhileTheGpuWorksEndTheDriverAndExitClean) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  if (std::getenv(CHILD) != nullptr) {
    const platform::testing::TempFolder folder;
    drop_apps(folder.path());
    return;
  }
  // The child runs this test alone and ends as any program does, through the static destructors.
  const auto [status, output] =
      platform::testing::rerun_with(CHILD, {std::string("--gtest_filter=") + TEST_NAME}, true);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("double free"), std::string::npos) << output;
}

}  // namespace kelvra_internal::app_drop_test
