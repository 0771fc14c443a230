/*
 * Checks the adapter that turns a node with a view query into an ordinary graph node. The adapter
 * keeps query state tied to one world: update brings that state up to date with the world's
 * archetypes, and a run then looks up the context's view entity and calls the wrapped node only if
 * the entity matches. The probe node records what it was given, so an empty log means that it was
 * skipped. Most tests spawn views, call update and run the adapter directly with a hand-made
 * context; the last one runs it inside a graph.
 */
#include "kelvra_render/render_graph/view_node.hpp"
#include "kelvra_render/render_graph/app.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "../null_gpu_support.hpp"

#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace view_node_test {

namespace rg = kelvra_render::render_graph;
using Entity = kelvra_ecs::Entity;
using platform::base::Expected;

// Serves both as a component of views and, in the test of from_world, as a resource of the world.
struct Camera {
  int id = 0;
};
struct Exposure {
  float value = 0.0F;
};
struct Hidden {};
// Not mentioned by any query; adding it puts an entity into an archetype of its own.
struct Extra {};

// What the nodes saw, one entry per run.
struct Seen {
  int camera;
  float exposure;
};

// A view node over (Camera, Exposure) that skips hidden views, logs each run
// and fails when asked to.
struct ProbeNode {
  using ViewQuery = std::tuple<const Camera&, const Exposure&>;
  using ViewFilter = kelvra_ecs::Without<Hidden>;

  std::vector<Seen>* log = nullptr;
  // Copied into the result on each run, so the node fails in the same way every time.
  std::optional<rg::NodeRunError> fail;

  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&, kelvra_render::renderer::RenderContext&,
                                       std::tuple<const Camera&, const Exposure&> item,
                                       const kelvra_ecs::World&) const {
    if (log != nullptr) log->push_back(Seen{std::get<0>(item).id, std::get<1>(item).value});
    if (fail) return platform::base::Unexpected(*fail);
    return {};
  }
};

// A view node built from the world: it keeps the world's Camera resource id.
struct Built {
  using ViewQuery = const Camera&;
  int from = 0;
  // Reads the Camera resource, so it must have been inserted into the world first.
  static Built from_world(kelvra_ecs::World& world) { return Built{world.resource<Camera>().id}; }
  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&, kelvra_render::renderer::RenderContext&,
                                       const Camera&, const kelvra_ecs::World&) const {
    return {};
  }
};

// The render world is lent to nodes read-only: a writing view query is refused.
struct Writing {
  using ViewQuery = kelvra_ecs::Mut<Camera>;
  // Declared without a body, since the concept check needs only the signature and nothing calls
  // it.
  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&, kelvra_render::renderer::RenderContext&,
                                       kelvra_ecs::Mut<Camera>, const kelvra_ecs::World&) const;
};
static_assert(rg::ViewNode<ProbeNode> && rg::ViewNode<Built>);
static_assert(!rg::ViewNode<Writing>);

using Runner = rg::ViewNodeRunner<ProbeNode>;

struct Label : rg::RenderLabelBase<Label> {
  static constexpr std::string_view NAME = "View";
};

class Fixture : public ::testing::Test {
 protected:
  // The runner takes its state from a world in which the test has not yet spawned anything, so
  // later archetypes become known to it only through update.
  Fixture() : runner(ProbeNode{&log, std::nullopt}, world) {}

  // Runs `node` for `view` the way the graph runner does: one context per
  // run, the node's own state as its place in the graph.
  Expected<void, rg::NodeRunError> run(const rg::Node& node, std::optional<Entity> view,
                                       const kelvra_ecs::World& on) {
    // The state only gives the context a place in the graph and holds an empty node; the node that
    // really runs is the `node` argument.
    rg::NodeState state(Label{}.intern(), "runner", std::make_unique<rg::EmptyNode>());
    rg::OptionalSlotValues outputs;
    rg::RenderGraphContext context(graph, state, {}, outputs);
    context.set_view_entity(view);
    return node.run(context, render, on);
  }
  Expected<void, rg::NodeRunError> run(std::optional<Entity> view) { return run(runner, view, world); }

  // Members are built in this order, and the runner's initialiser uses both world and log, so they
  // have to stand before it.
  kelvra_ecs::World world;
  std::vector<Seen> log;
  Runner runner;
  rg::RenderGraph graph;
  kelvra_render::renderer::RenderContext render{kelvra_render::testing::null_gpu().device, std::nullopt};
};

using RenderGraphViewNode = Fixture;

TEST_F(RenderGraphViewNode, RunsTheNodeOnlyForMatchingViews) {
  const Entity plain = world.spawn(std::tuple{Camera{1}, Exposure{0.5F}}).id();
  const Entity hidden = world.spawn(std::tuple{Camera{2}, Exposure{1.0F}, Hidden{}}).id();
  const Entity partial = world.spawn(Camera{3}).id();
  const Entity gone = world.spawn(std::tuple{Camera{4}, Exposure{2.0F}}).id();
  world.despawn(gone);
  runner.update(world);

  // Every view that does not match succeeds without running the node.
  for (const Entity view : {hidden, partial, gone}) {
    EXPECT_TRUE(run(view).has_value());
  }
  EXPECT_TRUE(log.empty());

  ASSERT_TRUE(run(plain).has_value());
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].camera, 1);
  EXPECT_EQ(log[0].exposure, 0.5F);
}

TEST_F(RenderGraphViewNode, DeclaresNoSlotsAndPassesTheNodeErrorThrough) {
  EXPECT_TRUE(runner.input().empty());
  EXPECT_TRUE(runner.output().empty());

  const rg::NodeRunError error = rg::InputSlotError(rg::InputSlotError::InvalidSlot{rg::SlotLabel::index(7)});
  Runner failing(ProbeNode{&log, error}, world);
  // This archetype is newer than the runner's state, hence the update before the run; otherwise
  // the node would be skipped and its error never returned.
  const Entity view = world.spawn(std::tuple{Camera{5}, Exposure{}}).id();
  failing.update(world);
  const auto result = run(failing, view, world);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug_text(), error.debug_text());
  EXPECT_EQ(log.size(), 1U);
}

TEST_F(RenderGraphViewNode, UpdateMatchesArchetypesMadeAfterTheState) {
  // The (Camera, Exposure, Extra) archetype is new to the state.
  const Entity view = world.spawn(std::tuple{Camera{6}, Exposure{}, Extra{}}).id();
  // Until update is called, a matching view is treated like one that does not match: the run
  // succeeds and the node is skipped.
  EXPECT_TRUE(run(view).has_value());
  EXPECT_TRUE(log.empty());

  runner.update(world);
  EXPECT_TRUE(run(view).has_value());
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].camera, 6);
}

TEST_F(RenderGraphViewNode, AnotherWorldOrNoViewPanics) {
  EXPECT_THROW((void)run(std::nullopt), platform::base::Panic);
  kelvra_ecs::World other;
  // The other world has an entity with the right components, so the panics come from it being a
  // different world and not from a lack of matches.
  other.spawn(std::tuple{Camera{7}, Exposure{}});
  EXPECT_THROW((void)run(runner, Entity::from_index(0), other), platform::base::Panic);
  EXPECT_THROW(runner.update(other), platform::base::Panic);
  EXPECT_TRUE(log.empty());
}

TEST_F(RenderGraphViewNode, RunsInsideAGraphAndIsBuiltFromTheWorld) {
  world.insert_resource(Camera{42});
  const auto built = Runner::from_world(world);
  // ProbeNode has no from_world and comes out with its default null log, while Built has one and
  // takes 42 from the resource.
  EXPECT_EQ(built.node().log, nullptr);
  EXPECT_EQ(rg::ViewNodeRunner<Built>::from_world(world).node().from, 42);

  const Entity view = world.spawn(std::tuple{Camera{8}, Exposure{3.0F}}).id();
  rg::RenderGraph main;
  // This runner is made after the spawn, so its state already knows the view's archetype and no
  // update is needed.
  main.add_node(Label{}, Runner(ProbeNode{&log, std::nullopt}, world));
  ASSERT_TRUE(rg::RenderGraphRunner::run_graph(main, std::nullopt, render, world, {}, view).has_value());
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].exposure, 3.0F);
}

}  // namespace view_node_test
