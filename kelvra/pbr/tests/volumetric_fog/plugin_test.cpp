// The volumetric fog plugin's build: the embedded shader, the hull meshes, the fog volumes' twins
// and, with a render sub-app, its resources, systems and graph node.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/pipeline.hpp"
#include "kelvra_pbr/volumetric_fog/render.hpp"

#include "../pbr_app_support.hpp"
#include "../schedule_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/core_3d/view_textures.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/graph.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_cache.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::volumetric_fog {
namespace {

namespace rg = kelvra_render::render_graph;
using kelvra_core_pipeline::core_3d::graph::Core3d;
using kelvra_ecs::World;
using kelvra_mesh::Mesh;
using schedule_support::contains;
using schedule_support::system_of;
using schedule_support::systems_in;

// Whether `mesh` has the vertex and index counts of `hull`.
bool is_shaped_like(const Mesh& mesh, const Mesh& hull) {
  // A mesh without indices counts as having 0, so it can be compared without a null access.
  const auto indices = [](const Mesh& m) { return m.indices() ? m.indices()->len() : 0U; };
  // Counts alone are compared. Meshes with equal counts but different positions would pass, so
  // this tells the hulls apart without checking their geometry.
  return mesh.count_vertices() == hull.count_vertices() && indices(mesh) == indices(hull);
}

// The node of the system of `type` in `graph` (not built).
std::optional<kelvra_ecs::NodeId> node_of(const kelvra_ecs::ScheduleGraph& graph,
                                          schedule_support::SystemType type) {
  // The nodes include system sets as well as systems, so sets are skipped before `as_system` is
  // called. The first system of the given type is returned.
  for (const kelvra_ecs::NodeId node : graph.dependency.graph.nodes()) {
    if (!node.is_system()) continue;
    if (const auto* system = graph.systems.get(node.as_system());
        system != nullptr && system->system->type_id() == type)
      return node;
  }
  return std::nullopt;
}

// Covers the part of the plugin that works in the main world alone, with the render sub-app left
// out.
TEST(VolumetricFogPlugin, WithoutARenderAppEmbedsTheShaderAddsThePlaneThenTheCubeAndSyncsFogVolumes) {
  EXPECT_EQ(VolumetricFogPlugin{}.name(), "kelvra_pbr::volumetric_fog::VolumetricFogPlugin");
  kelvra_app::App app = pbr_app_support::pbr_app(false);
  app.add_plugins(VolumetricFogPlugin{});

  const auto& registry = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto stored = registry.root_dir.get_asset("kelvra_pbr/volumetric_fog/volumetric_fog.wgsl");
  ASSERT_TRUE(stored.has_value());
  // Comparing the sizes shows that the embedded file has the length of the shader source; the
  // bytes themselves are not compared.
  EXPECT_EQ(stored->value.bytes().size(), volumetric_fog_shader_source().size());

  // Both meshes were added, the plane first; nothing holds them any more.
  const auto& meshes = app.world().resource<kelvra_asset::Assets<Mesh>>();
  // The ids are copied out because they may come in any order and are sorted below. They can still
  // be listed although no handle is left, since no update has run in this test.
  std::vector<kelvra_asset::AssetId<Mesh>> ids = meshes.ids();
  ASSERT_EQ(ids.size(), 2U);
  ASSERT_TRUE(ids[0].is_index() && ids[1].is_index());
  // The lower index belongs to the mesh added first, so after the swap `ids[0]` should be the
  // plane. The assertion before it makes sure that both ids have an index to read.
  if (ids[1].as_index()->index < ids[0].as_index()->index) std::swap(ids[0], ids[1]);
  EXPECT_TRUE(is_shaped_like(*meshes.get(ids[0]), plane_hull_mesh()));
  EXPECT_TRUE(is_shaped_like(*meshes.get(ids[1]), cube_hull_mesh()));

  // A fog volume gets a render twin.
  const kelvra_ecs::Entity volume = app.world().spawn(kelvra_light::FogVolume{}).id();
  // The marker is already there right after the spawn, without an update, so it comes with the
  // `FogVolume` component itself.
  EXPECT_TRUE(app.world().entity(volume).contains<kelvra_render::sync_world::SyncToRenderWorld>());
}

TEST(VolumetricFogPlugin, WiresTheRenderAppsResourcesSystemsAndTheNodeBetweenTheMainPassesAndPostProcessing) {
  kelvra_app::App app = pbr_app_support::pbr_app(true);
  app.add_plugins(VolumetricFogPlugin{});
  World& render_world = pbr_app_support::render_world(app);

  // The hull meshes, kept alive by the render world, the plane first.
  ASSERT_TRUE(render_world.contains_resource<FogAssets>());
  const FogAssets& fog_assets = render_world.resource<FogAssets>();
  // Strong handles are required: a weak one would not keep the mesh assets alive for the render
  // world.
  ASSERT_TRUE(fog_assets.plane_mesh.is_strong() && fog_assets.cube_mesh.is_strong());
  // The handles live in the render world, but the meshes they name are stored in the main world's
  // assets, so the lookup crosses from one to the other.
  const auto& meshes = app.world().resource<kelvra_asset::Assets<Mesh>>();
  ASSERT_NE(meshes.get(fog_assets.plane_mesh.id()), nullptr);
  ASSERT_NE(meshes.get(fog_assets.cube_mesh.id()), nullptr);
  EXPECT_TRUE(is_shaped_like(*meshes.get(fog_assets.plane_mesh.id()), plane_hull_mesh()));
  EXPECT_TRUE(is_shaped_like(*meshes.get(fog_assets.cube_mesh.id()), cube_hull_mesh()));
  // Indices are handed out in order of creation, so the smaller one shows that the plane was added
  // before the cube.
  EXPECT_LT(fog_assets.plane_mesh.id().as_index()->index, fog_assets.cube_mesh.id().as_index()->index);

  EXPECT_TRUE(render_world.contains_resource<
              kelvra_render::render_resource::SpecializedRenderPipelines<VolumetricFogPipeline>>());
  // The records' buffer, empty: no GPU buffer, no label, uniform and copy-destination usage.
  ASSERT_TRUE(render_world.contains_resource<VolumetricFogUniformBuffer>());
  const auto& records = render_world.resource<VolumetricFogUniformBuffer>().buffer;
  // The plugin inserts the buffer object without allocating anything on the GPU, so it can be
  // built before a record has been written.
  EXPECT_FALSE(records.buffer().has_value());
  EXPECT_FALSE(records.label().has_value());
  EXPECT_EQ(records.buffer_usage(),
            platform::gpu::BufferUsages::UNIFORM | platform::gpu::BufferUsages::COPY_DST);
  // Made at render start-up.
  EXPECT_FALSE(render_world.contains_resource<VolumetricFogPipeline>());

  EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::RenderStartup{}),
                       system_of<&init_volumetric_fog_pipeline>()));
  EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::ExtractSchedule{}),
                       system_of<&extract_volumetric_fog>()));
  const auto render = systems_in(render_world, kelvra_render::Render{});
  EXPECT_TRUE(contains(render, system_of<&prepare_volumetric_fog_pipelines>()));
  EXPECT_TRUE(contains(render, system_of<&prepare_volumetric_fog_uniforms>()));
  EXPECT_TRUE(contains(render, system_of<&prepare_view_depth_textures_for_volumetric_fog>()));
  // All three prepare; the depth textures are made sampleable before the 3D depth textures exist.
  const kelvra_ecs::ScheduleGraph& graph =
      render_world.resource<kelvra_ecs::Schedules>().get(kelvra_render::Render{}.intern())->graph();
  // Turns a set into its graph node. The key is dereferenced unchecked, so the set must already be
  // known to this schedule.
  const auto set_node = [&](kelvra_ecs::Interned<kelvra_ecs::SystemSet> set) {
    return kelvra_ecs::NodeId(*graph.system_sets.key_of(set));
  };
  // The node of the `Prepare` set, used below as the parent in the hierarchy graph.
  const kelvra_ecs::NodeId prepare =
      set_node(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Prepare).intern());
  for (const auto type :
       {system_of<&prepare_volumetric_fog_pipelines>(), system_of<&prepare_volumetric_fog_uniforms>(),
        system_of<&prepare_view_depth_textures_for_volumetric_fog>()}) {
    const auto node = node_of(graph, type);
    // Asserted for all three systems, which is what allows the ordering check after the loop to
    // dereference `node_of` directly.
    ASSERT_TRUE(node.has_value());
    // Membership is an edge from the set to the system in the hierarchy graph; running order is
    // kept apart, in the dependency graph.
    EXPECT_TRUE(graph.hierarchy.graph.contains_edge(prepare, *node));
  }
  // An edge from A to B means that A runs first. The target is the set made from the core system's
  // type, so the order is declared without needing that system's own node.
  EXPECT_TRUE(graph.dependency.graph.contains_edge(
      *node_of(graph, system_of<&prepare_view_depth_textures_for_volumetric_fog>()),
      set_node(
          kelvra_ecs::system_type_set<&kelvra_core_pipeline::core_3d::prepare_core_3d_depth_textures>())));

  const rg::RenderGraph& core = *render_world.resource<rg::RenderGraph>().get_sub_graph(Core3d{});
  // The node is looked up by its label in the `Core3d` sub-graph, so finding it also proves that
  // it was added there and not to the top-level graph.
  const auto node = core.get_node_state(graph::NodePbr(graph::NodePbr::VolumetricFog));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(
      (*node)->type_name,
      "kelvra_render::render_graph::ViewNodeRunner<kelvra_pbr::volumetric_fog::render::VolumetricFogNode>");
  // The neighbours are compared as whole lists, so one extra edge would fail the test just as a
  // missing one would.
  std::vector<std::string> before;
  // On an incoming edge, the output node is the one that runs earlier; on the outgoing edges
  // below, the input node is the one that runs later.
  for (const rg::Edge& edge : (*node)->edges.input_edges())
    before.emplace_back(edge.get_output_node()->debug_text());
  std::vector<std::string> after;
  for (const rg::Edge& edge : (*node)->edges.output_edges())
    after.emplace_back(edge.get_input_node()->debug_text());
  EXPECT_EQ(before, (std::vector<std::string>{"EndMainPass"}));
  EXPECT_EQ(after, (std::vector<std::string>{"StartMainPassPostProcessing"}));
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog
