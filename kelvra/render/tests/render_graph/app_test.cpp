/*
 * Exercises the helpers that put sub-graphs, nodes and edges into the RenderGraph resource of a
 * world, called on a SubApp or on a World directly. One test builds a sub-graph through both and
 * reads it back out of the resource. The other walks the failures: no graph panics, an unknown
 * sub-graph logs a warning and changes nothing, and an edge chain naming an absent node panics.
 * The graph is never run, so the nodes' run methods just succeed.
 */
#include "kelvra_render/render_graph/app.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace app_test {

namespace rg = kelvra_render::render_graph;

struct Core : rg::RenderSubGraphBase<Core> {
  static constexpr std::string_view NAME = "Core";
};
struct Missing : rg::RenderSubGraphBase<Missing> {
  static constexpr std::string_view NAME = "Missing";
};
// NAMES follows the order of the enumerators: Pass::First has to print as "First" for the last
// panic text in this file to match.
struct Pass : rg::RenderLabelEnumBase<Pass> {
  enum Variant { First, Second };
  static constexpr std::string_view NAMES[] = {"First", "Second"};
  using EnumLabelBase::EnumLabelBase;
};

struct Seed {
  int value = 0;
};

// Built from the world: takes the Seed resource's value.
struct SeededNode : rg::NodeBase<SeededNode> {
  // Stays 0 unless from_world fills it, so the 7 expected later can only have come from the
  // resource.
  int seed = 0;
  static SeededNode from_world(kelvra_ecs::World& world) {
    SeededNode node;
    node.seed = world.resource<Seed>().value;
    return node;
  }
  platform::base::Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&,
                                                       kelvra_render::renderer::RenderContext&,
                                                       const kelvra_ecs::World&) const override {
    return {};
  }
};

struct PlainNode : rg::NodeBase<PlainNode> {
  platform::base::Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&,
                                                       kelvra_render::renderer::RenderContext&,
                                                       const kelvra_ecs::World&) const override {
    return {};
  }
};

// Runs f and returns the message of the Panic it throws. A normal return gives "<no panic>", which
// then fails the caller's text comparison; other exception types pass through.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

TEST(RenderGraphApp, HelpersFillTheNamedSubGraph) {
  kelvra_app::SubApp app;
  // Both resources go in before any helper is called: the helpers look up the RenderGraph, and
  // building a SeededNode reads the Seed.
  app.world().insert_resource(Seed{7});
  app.world().insert_resource(rg::RenderGraph());
  const rg::InternedRenderLabel chain[] = {Pass(Pass::First).intern(), Pass(Pass::Second).intern()};

  kelvra_app::SubApp& chained = rg::RenderGraphExt::add_render_sub_graph(app, Core{});
  rg::RenderGraphExt::add_render_graph_node<SeededNode>(chained, Core{}, Pass(Pass::First));
  // Goes through the World instead of the SubApp and must reach the same sub-graph, or the edge
  // added next would find no Second node.
  rg::RenderGraphExt::add_render_graph_node<PlainNode>(app.world(), Core{}, Pass(Pass::Second));
  // Comparing addresses shows that the helper hands back the very SubApp it was given, which is
  // what makes chaining work.
  EXPECT_EQ(&rg::RenderGraphExt::add_render_graph_edges(app, Core{}, Pass(Pass::First), Pass(Pass::Second)),
            &app);

  const rg::RenderGraph& core = *app.world().resource<rg::RenderGraph>().get_sub_graph(Core{});
  // The first dereference unwraps the lookup result, the second follows the pointer to the stored
  // state.
  const rg::NodeState& first = **core.get_node_state(Pass(Pass::First));
  EXPECT_EQ(first.node->as_any<SeededNode>()->seed, 7);
  EXPECT_EQ(first.type_name, "app_test::SeededNode");
  EXPECT_EQ(first.edges.output_edges().size(), 1u);
  // input_node is the node the edge leads into, so First -> Second has chain[1] as input_node and
  // chain[0] as output_node.
  EXPECT_TRUE(core.has_edge(rg::NodeEdge{.input_node = chain[1], .output_node = chain[0]}));
}

TEST(RenderGraphApp, AMissingSubGraphIsAWarningAndAMissingGraphStops) {
  kelvra_ecs::World world;
  world.insert_resource(Seed{1});
  const rg::InternedRenderLabel chain[] = {Pass(Pass::First).intern(), Pass(Pass::Second).intern()};
  const std::string hint = "RenderGraph not found. Make sure you are using ";
  // The world holds no RenderGraph yet. Each helper must panic with its own name after the shared
  // hint.
  EXPECT_EQ(panic_text([&] {
              rg::RenderGraphExt::add_render_graph_node<PlainNode>(world, Core{}, Pass(Pass::First));
            }),
            hint + "add_render_graph_node on the RenderApp");
  EXPECT_EQ(panic_text([&] { rg::RenderGraphExt::add_render_graph_edges(world, Core{}, chain); }),
            hint + "add_render_graph_edges on the RenderApp");
  EXPECT_EQ(panic_text([&] { rg::RenderGraphExt::add_render_sub_graph(world, Core{}); }),
            hint + "add_render_sub_graph on the RenderApp");

  world.insert_resource(rg::RenderGraph());
  rg::RenderGraphExt::add_render_sub_graph(world, Core{});
  // Created after the successful set-up calls, so the two records counted below belong to the two
  // calls on Missing.
  platform::log::CaptureLogs logs;
  rg::RenderGraphExt::add_render_graph_node<SeededNode>(world, Missing{}, Pass(Pass::First));
  rg::RenderGraphExt::add_render_graph_edges(world, Missing{}, chain);
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, platform::log::Level::Warn);
  EXPECT_EQ(records[0].message,
            "Tried adding a render graph node to Missing but the sub graph doesn't exist");
  EXPECT_EQ(records[1].message, "Tried adding render graph edges to Missing but the sub graph doesn't exist");
  const rg::RenderGraph& root = world.resource<rg::RenderGraph>();
  // The warning path neither creates the missing sub-graph nor puts the node into another one:
  // Core is still empty.
  EXPECT_EQ(root.get_sub_graph(Missing{}), nullptr);
  EXPECT_TRUE(root.get_sub_graph(Core{})->nodes().empty());

  // A chain naming a node the sub-graph lacks stops with the error's text.
  EXPECT_EQ(panic_text([&] { rg::RenderGraphExt::add_render_graph_edges(world, Core{}, chain); }),
            "node First does not exist");
}

}  // namespace app_test
