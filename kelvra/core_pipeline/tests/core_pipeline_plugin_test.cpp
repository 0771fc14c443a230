/*
 * Adds `CorePipelinePlugin` to a test app, once without and once with a render app, and checks
 * what it leaves behind. The order of the plugins comes from the log rather than from the app:
 * `added_plugins` captures the messages of the `add_plugins` call, and `expect_in_order` compares
 * positions in that list. After that each test looks at the world that concerns it, the main world
 * for the embedded shader or the render world for the graph and its nodes.
 */
#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/plugin.hpp"
#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::core_pipeline_plugin_test {

namespace support = tonemapping::tonemapping_app_support;

// The names of the plugins `build` adds, in the order the app registers them.
std::vector<std::string> added_plugins(kelvra_app::App& app) {
  // Capturing has to start before the plugins are added, or the messages of their registration
  // would be lost.
  const platform::log::CaptureLogs logs;
  app.add_plugins(CorePipelinePlugin{});
  std::vector<std::string> names;
  constexpr std::string_view PREFIX = "added plugin: ";
  for (const auto& record : logs.records())
    if (record.message.starts_with(PREFIX)) names.push_back(record.message.substr(PREFIX.size()));
  return names;
}

// The position of each of `wanted` in `names`, which must hold each once.
std::vector<std::size_t> positions(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
  std::vector<std::size_t> found;
  for (const std::string& name : wanted) {
    // The size of the list, one past its last index, stands for a name not found; the expectation
    // below then fails with that name and the search goes on with the next.
    std::size_t at = names.size();
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) at = i;
    EXPECT_LT(at, names.size()) << name;
    found.push_back(at);
  }
  return found;
}

const std::vector<std::string> CORE_PLUGINS = {
    "kelvra_core_pipeline::core_2d::Core2dPlugin",
    "kelvra_core_pipeline::core_3d::Core3dPlugin",
    "kelvra_core_pipeline::deferred::copy_lighting_id::CopyDeferredLightingIdPlugin",
    "kelvra_core_pipeline::blit::BlitPlugin",
    "kelvra_core_pipeline::tonemapping::TonemappingPlugin",
    "kelvra_core_pipeline::upscaling::UpscalingPlugin",
    "kelvra_core_pipeline::oit::OrderIndependentTransparencyPlugin",
    "kelvra_core_pipeline::experimental::mip_generation::MipGenerationPlugin",
};

void expect_in_order(const std::vector<std::string>& names) {
  const std::vector<std::size_t> at = positions(names, CORE_PLUGINS);
  // Neighbours in the wanted list are compared, so other plugins may stand between them in the
  // log. Writing `i + 1 < at.size()` rather than subtracting from the unsigned size avoids a
  // wrap-around at zero.
  for (std::size_t i = 0; i + 1 < at.size(); ++i) EXPECT_LT(at[i], at[i + 1]) << CORE_PLUGINS[i + 1];
  // `front()` of an empty vector is undefined, so an empty list has to leave the function here.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "kelvra_core_pipeline::CorePipelinePlugin");
}

TEST(CorePipelinePlugin, WithoutARenderAppItEmbedsTheShaderAndAddsThePluginsInOrder) {
  kelvra_app::App app = support::tonemapping_test_app(false);
  expect_in_order(added_plugins(app));
  const auto& embedded = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = embedded.root_dir.get_asset("kelvra_core_pipeline/fullscreen_vertex_shader/fullscreen.wgsl");
  ASSERT_TRUE(stored.has_value());
  const std::span<const std::uint8_t> bytes = stored->value.bytes();
  // The registry hands out raw bytes; viewing them as characters lets them be compared with the
  // source text, length included.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            fullscreen_vertex_shader::fullscreen_shader_source());
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
}

TEST(CorePipelinePlugin, WithARenderAppTheGraphIsCompleteAndTheFullscreenShaderIsThere) {
  kelvra_app::App app = support::tonemapping_test_app(true);
  expect_in_order(added_plugins(app));
  kelvra_ecs::World& render = support::render_world(app);
  EXPECT_TRUE(render.contains_resource<FullscreenShader>());
  // The last two plugins found the Core3d graph in place.
  const auto* graph =
      render.resource<kelvra_render::render_graph::RenderGraph>().get_sub_graph(core_3d::graph::Core3d{});
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->get_node_state(oit::OitResolvePass{}.intern()).has_value());
  using core_3d::graph::Node3d;
  EXPECT_TRUE(graph->get_node_state(Node3d(Node3d::LateDownsampleDepth).intern()).has_value());
  // Made by the mesh preprocessing plugin in a full app.
  render.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{});
  // One whole frame runs after the plugins have finished and cleaned up; nothing is expected of it
  // beyond getting through.
  app.finish();
  app.cleanup();
  app.update();
}

}  // namespace kelvra_core_pipeline::core_pipeline_plugin_test
