// The reflection node on the null device: which views it draws, the pass it records, the main
// texture it flips and the texture its group 2 reads.

#include "kelvra_pbr/ssr/node.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"

#include "../render/render_device_support.hpp"
#include "../render/view_node_support.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/view/view_target.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::ssr {
namespace {

namespace gpu = platform::gpu;
namespace rg = kelvra_render::render_graph;
using kelvra_ecs::Entity;
using render::view_node_support::Lines;

class SsrNodeWorld : public render::view_node_support::ViewNodeWorld {
 public:
  SsrNodeWorld() {
    world.insert_resource(ScreenSpaceReflectionsPipeline::create(
        gpu.device, gpu.adapter, render::mesh_view_bindings::MeshPipelineViewLayouts(gpu.device, gpu.adapter),
        kelvra_core_pipeline::FullscreenShader{}, {}));
    runner_.emplace(ScreenSpaceReflectionsNode{}, world);
    pipeline_ = queue_pipeline(world.resource<ScreenSpaceReflectionsPipeline>().bind_group_layout);
  }

  // A view named `name`, reflecting when `reflects`.
  Entity view(const std::string& name, bool reflects = true) {
    auto entity = world.spawn(view_offsets());
    entity.insert(std::tuple{mesh_view_bind_group(), view_target(name)});
    if (reflects) entity.insert(ScreenSpaceReflectionsPipelineId{pipeline_});
    return entity.id();
  }

  Lines run(Entity view, Lines* created = nullptr, Lines* spans = nullptr) {
    return ViewNodeWorld::run(*runner_, view, created, spans);
  }
  std::size_t main_index(Entity view) { return world.get<kelvra_render::view::ViewTarget>(view)->main_texture_index->load(); }

 private:
  std::optional<rg::ViewNodeRunner<ScreenSpaceReflectionsNode>> runner_;
  kelvra_render::render_resource::CachedRenderPipelineId pipeline_{};
};

TEST(ScreenSpaceReflectionsNode, DrawsTheReflectedFrameIntoTheOtherMainTextureOnceThePipelineIsReady) {
  EXPECT_EQ(kelvra_ecs::full_type_name<rg::ViewNodeRunner<ScreenSpaceReflectionsNode>>(),
            "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::ssr::ScreenSpaceReflectionsNode>");
  SsrNodeWorld env;
  const Entity plain = env.view("plain", false);
  const Entity view = env.view("view");
  EXPECT_TRUE(env.run(view).empty()) << "the pipeline is still compiling";
  EXPECT_EQ(env.main_index(view), 0U);
  env.compile();
  EXPECT_TRUE(env.run(plain).empty());
  EXPECT_EQ(env.main_index(plain), 0U);

  // Group 2 over the main texture before the node; the pass into the other one, which becomes
  // current; one "ssr" span with a recorder.
  Lines created;
  Lines spans;
  EXPECT_EQ(env.run(view, &created, &spans),
            (Lines{"begin_render_pass 'ssr' color[0] 'view main b' clear(0, 0, 0, 0) store",
                   "set_pipeline 'stand-in pipeline'",
                   "set_bind_group 0 'mesh_view_bind_group' offsets [256, 512, 768, 1024, 1280, 1536]",
                   "set_bind_group 1 'binding_array'", "set_bind_group 2 'SSR bind group'",
                   "draw vertices 0..3 instances 0..1", "end_render_pass"}));
  EXPECT_EQ(created, (Lines{"create_bind_group 'SSR bind group' entries 4"}));
  EXPECT_EQ(spans, (Lines{"ssr"}));
  EXPECT_EQ(env.main_index(view), 1U);

  // The next frame reads what the last one wrote and flips back; without a recorder, no span.
  spans.clear();
  const Lines next = env.run(view);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0], "begin_render_pass 'ssr' color[0] 'view main a' clear(0, 0, 0, 0) store");
  EXPECT_EQ(env.main_index(view), 0U);
}

}  // namespace
}  // namespace kelvra_pbr::ssr
