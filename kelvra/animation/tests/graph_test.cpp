// The animation graph asset: building graphs in code, node kinds, mask groups, the graph as an
// asset and its handle component.

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/graph.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace graph_test {

using kelvra_animation::AnimationClip;
using kelvra_animation::AnimationTargetId;
using kelvra_animation::GraphNodeIndex;
using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphHandle;
using kelvra_animation::graph::ThreadedAnimationGraph;
using kelvra_animation::graph::ThreadedAnimationGraphs;
using kelvra_animation::graph::ThreadingError;
using Range = ThreadedAnimationGraph::EdgeRange;
using ClipHandle = kelvra_asset::Handle<AnimationClip>;

// Builds a handle straight from a fixed UUID, 0x1000 + n, so clip_handle(2) holds 0x1002. Equal
// numbers give equal handles and different numbers give different ones. No clip asset is stored
// for them in these tests: the graph only has to keep and return the handle.
ClipHandle clip_handle(unsigned n) { return ClipHandle(platform::base::Uuid::from_u128(0x1000 + n)); }

// Lists the child indices in the order neighbors() yields them, without sorting, so the
// expectations built on it pin the enumeration order as well as the set of children.
std::vector<std::uint32_t> children(const AnimationGraph& graph, std::uint32_t node) {
  std::vector<std::uint32_t> out;
  for (const GraphNodeIndex child : graph.graph.neighbors(GraphNodeIndex{node})) out.push_back(child.index);
  return out;
}

TEST(AnimationGraph, NewHasOneBlendRoot) {
  // make() already places the root at index 0, which is why the first node added in the tests
  // below gets index 1.
  const AnimationGraph graph = AnimationGraph::make();
  EXPECT_EQ(graph.graph.node_count(), 1u);
  EXPECT_EQ(graph.graph.edge_count(), 0u);
  EXPECT_EQ(graph.root, GraphNodeIndex{0});
  EXPECT_TRUE(graph.mask_groups.empty());
  const auto* root = graph.get(GraphNodeIndex{0});
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->node_type.is_blend());
  EXPECT_EQ(root->weight, 1.0f);
  EXPECT_EQ(root->mask, 0u);
  // Index 1 is one past the last node. get() answers null there, whereas add_edge panics on an
  // index out of range.
  EXPECT_EQ(graph.get(GraphNodeIndex{1}), nullptr);
}

TEST(AnimationGraph, ClipsGetIndicesInOrderAndNeighboursEnumerateNewestFirst) {
  AnimationGraph graph = AnimationGraph::make();
  EXPECT_EQ(graph.add_clip(clip_handle(1), 1.0f, graph.root), GraphNodeIndex{1});
  EXPECT_EQ(graph.add_clip(clip_handle(2), 0.5f, graph.root), GraphNodeIndex{2});
  EXPECT_EQ(graph.graph.node_count(), 3u);
  EXPECT_EQ(graph.graph.edge_count(), 2u);
  // The edges went in as 0 -> 1 and then 0 -> 2, and the last one added is listed first. Code that
  // needs ascending children has to sort them itself.
  EXPECT_EQ(children(graph, 0), (std::vector<std::uint32_t>{2, 1}));
  const auto* second = graph.get(GraphNodeIndex{2});
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->node_type.clip(), nullptr);
  EXPECT_EQ(*second->node_type.clip(), clip_handle(2));
  EXPECT_EQ(second->weight, 0.5f);
  EXPECT_EQ(second->mask, 0u);

  AnimationGraph batch = AnimationGraph::make();
  // The batch form matches two add_clip calls: indices come back in the order of the handles, with
  // one edge from the parent to each new clip.
  EXPECT_EQ(batch.add_clips({clip_handle(1), clip_handle(2)}, 1.0f, batch.root),
            (std::vector<GraphNodeIndex>{GraphNodeIndex{1}, GraphNodeIndex{2}}));
  EXPECT_EQ(children(batch, 0), (std::vector<std::uint32_t>{2, 1}));
}

TEST(AnimationGraph, ParentMayBeTheNewNodeOrAClipButNotBeyond) {
  AnimationGraph graph = AnimationGraph::make();
  // The new node's own index as parent: a self-loop, nothing leads to it from the root.
  EXPECT_EQ(graph.add_clip(clip_handle(1), 1.0f, GraphNodeIndex{1}), GraphNodeIndex{1});
  // Node 1 is its own only child, while the root has none. The node is in the graph but cannot be
  // reached from the root.
  EXPECT_EQ(children(graph, 1), (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(children(graph, 0).empty());
  // A clip node as parent is accepted.
  EXPECT_EQ(graph.add_clip(clip_handle(2), 1.0f, GraphNodeIndex{1}), GraphNodeIndex{2});
  EXPECT_EQ(children(graph, 1), (std::vector<std::uint32_t>{2, 1}));

  // The graph holds nodes 0 to 2, so the new clip would be node 3 and parent 9 does not exist even
  // after it is appended. The panic comes from add_edge, which is why the message names that
  // function.
  EXPECT_EQ(platform::testing::panic_text([&] { graph.add_clip(clip_handle(3), 1.0f, GraphNodeIndex{9}); }),
            "Graph::add_edge: node indices out of bounds");
  EXPECT_EQ(graph.graph.node_count(), 4u);  // appended before the edge failed
  // Still only the self-loop 1 -> 1 and the edge 1 -> 2. The failed call leaves node 3 behind
  // without an edge.
  EXPECT_EQ(graph.graph.edge_count(), 2u);
}

TEST(AnimationGraph, BlendAddEdgesAndNodeEdits) {
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex blend = graph.add_blend(0.25f, graph.root);
  const GraphNodeIndex add = graph.add_additive_blend(2.0f, blend);
  // Gives the additive node a second parent. The edges are now 0 -> 1, 1 -> 2 and 0 -> 2, so node
  // 2 is a child of both the root and the blend.
  graph.add_edge(graph.root, add);
  EXPECT_TRUE(graph.get(blend)->node_type.is_blend());
  EXPECT_TRUE(graph.get(add)->node_type.is_add());
  EXPECT_EQ(graph.get(add)->weight, 2.0f);  // kept unclamped
  EXPECT_EQ(children(graph, 0), (std::vector<std::uint32_t>{2, 1}));
  graph.get_mut(add)->mask = 5;
  EXPECT_EQ(graph.get(add)->mask, 5u);
  EXPECT_EQ(graph.get(blend)->node_type.debug_string(), "Blend");
  EXPECT_EQ(graph.get(add)->node_type.debug_string(), "Add");
  // Nodes 0 to 2 exist, so 3 is the first index out of range. Here it is the source of the edge,
  // while the target is valid: the source end is checked too.
  EXPECT_EQ(platform::testing::panic_text([&] { graph.add_edge(GraphNodeIndex{3}, graph.root); }),
            "Graph::add_edge: node indices out of bounds");
}

TEST(AnimationGraph, MaskGroupsDefaultToNoGroup) {
  AnimationGraph graph = AnimationGraph::make();
  const AnimationTargetId arm = AnimationTargetId::from_name("Arm");
  const AnimationTargetId leg = AnimationTargetId::from_name("Leg");
  // The group number is a bit position, and a second call for the same target adds its bit to the
  // first: groups 0 and 63 give bit 0 and bit 63 together. 63 is the highest group that fits in
  // the 64-bit mask.
  graph.add_target_to_mask_group(arm, 0);
  graph.add_target_to_mask_group(arm, 63);
  // The cast widens the 1 before the shift; a plain int cannot be shifted by 63.
  EXPECT_EQ(graph.target_mask_groups(arm), 1u | (std::uint64_t{1} << 63));
  // A target that was never put in a group reads as mask 0, with no entry needed.
  EXPECT_EQ(graph.target_mask_groups(leg), 0u);
}

TEST(AnimationGraph, IsAnAssetNamedByItsHandleComponent) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  // Has to come before the Assets<AnimationGraph> resource is fetched further down, since this
  // call sets the app up for that asset type.
  kelvra_asset::init_asset<AnimationGraph>(app);
  const kelvra_asset::AssetContainerOf<AnimationGraph> container(AnimationGraph::make());
  EXPECT_EQ(container.asset_type_name(), "kelvra_animation::graph::AnimationGraph");

  AnimationGraph graph = AnimationGraph::make();
  graph.add_clip(clip_handle(1), 1.0f, graph.root);
  auto& graphs = app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>();
  // The component wraps a strong handle. The local copy and the one on the entity both keep the
  // graph in the store during the update.
  const AnimationGraphHandle handle{graphs.add(std::move(graph))};
  const auto entity = app.world().spawn(handle).id();
  app.update();
  const auto* stored = app.world().get<AnimationGraphHandle>(entity);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, handle);
  // Goes back from the component's handle to the stored graph. Two nodes, the root and the clip,
  // show that it is the graph that was moved in.
  const AnimationGraph* in_store = app.world().resource<kelvra_asset::Assets<AnimationGraph>>().get(stored->handle);
  ASSERT_NE(in_store, nullptr);
  EXPECT_EQ(in_store->graph.node_count(), 2u);
}

// Turns a node list into plain numbers in the same order. Threaded lists are order-sensitive, so
// nothing is sorted here.
std::vector<std::uint32_t> indices(const std::vector<GraphNodeIndex>& nodes) {
  std::vector<std::uint32_t> out;
  for (const GraphNodeIndex n : nodes) out.push_back(n.index);
  return out;
}

// Threads a graph that is expected to be accepted and reports a test failure otherwise. The error
// is dereferenced only in the failure message, which gtest evaluates only when the check fails, so
// an empty optional is never read.
ThreadedAnimationGraph threaded(const AnimationGraph& graph) {
  ThreadedAnimationGraph out;
  const auto error = kelvra_animation::graph::thread_graph(graph, out);
  EXPECT_FALSE(error.has_value()) << kelvra_animation::graph::threading_error_text(*error);
  return out;
}

TEST(ThreadedAnimationGraph, NewGraphThreadsToItsRoot) {
  const ThreadedAnimationGraph out = threaded(AnimationGraph::make());
  EXPECT_EQ(indices(out.threaded_graph), (std::vector<std::uint32_t>{0}));
  // There is one range per node, indexed by node number, and each is a half-open span into
  // sorted_edges. {0, 0} means that the root has no children.
  EXPECT_EQ(out.sorted_edge_ranges, (std::vector<Range>{{0, 0}}));
  EXPECT_TRUE(out.sorted_edges.empty());
  EXPECT_EQ(out.computed_masks, (std::vector<unsigned long long>{0}));
}

TEST(ThreadedAnimationGraph, PostOrderWithLargestChildFirstAndChildrenAscending) {
  AnimationGraph flat = AnimationGraph::make();
  flat.add_clips({clip_handle(1), clip_handle(2)}, 1.0f, flat.root);
  const ThreadedAnimationGraph one = threaded(flat);
  // Children come before their parent, and the larger child index comes first: 2, then 1, then the
  // root.
  EXPECT_EQ(indices(one.threaded_graph), (std::vector<std::uint32_t>{2, 1, 0}));
  // The edge list runs the other way, ascending. The root owns the span {0, 2}; both clips have
  // the empty span {2, 2}, because two edges had been written when they were visited.
  EXPECT_EQ(indices(one.sorted_edges), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(one.sorted_edge_ranges, (std::vector<Range>{{0, 2}, {2, 2}, {2, 2}}));

  // Root 0 with blend 1 (children 3 and 4) and clip 2.
  AnimationGraph nested = AnimationGraph::make();
  // Indices follow the order of the calls: blend 1, clip 2, then clips 3 and 4 under the blend.
  const GraphNodeIndex blend = nested.add_blend(1.0f, nested.root);
  nested.add_clip(clip_handle(2), 1.0f, nested.root);
  nested.add_clips({clip_handle(3), clip_handle(4)}, 1.0f, blend);
  const ThreadedAnimationGraph two = threaded(nested);
  // The root visits its largest child first, so 2 comes out at once. Then the blend's children 4
  // and 3 come out, then the blend itself, and the root last.
  EXPECT_EQ(indices(two.threaded_graph), (std::vector<std::uint32_t>{2, 4, 3, 1, 0}));
  EXPECT_EQ(indices(two.sorted_edges), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // Node 2 is visited before node 1, so its empty span sits at 2. Node 1 then writes its edges
  // into {2, 4}, and its children 3 and 4 get empty spans at 4.
  EXPECT_EQ(two.sorted_edge_ranges, (std::vector<Range>{{0, 2}, {2, 4}, {2, 2}, {4, 4}, {4, 4}}));
}

TEST(ThreadedAnimationGraph, MasksAccumulateAndUnreachedNodesStayEmpty) {
  AnimationGraph graph = AnimationGraph::make();
  graph.get_mut(graph.root)->mask = 1;
  const GraphNodeIndex child = graph.add_clip(clip_handle(1), 1.0f, graph.root);
  graph.get_mut(child)->mask = 2;
  // The node about to be added gets index 2, so naming 2 as the parent gives a node that no path
  // from the root reaches.
  const GraphNodeIndex island = graph.add_clip(clip_handle(2), 1.0f, GraphNodeIndex{2});  // self-loop only
  graph.get_mut(island)->mask = 4;
  const ThreadedAnimationGraph out = threaded(graph);
  // A node's computed mask is its own mask joined with its parent's: the child gets 2 | 1 = 3. The
  // island keeps 0 although its own mask is 4, because only visited nodes are computed.
  EXPECT_EQ(out.computed_masks, (std::vector<unsigned long long>{1, 3, 0}));
  // An unvisited node still has a slot, so indexing by node number stays in range.
  EXPECT_EQ(out.sorted_edge_ranges[island.index], (Range{0, 0}));
  EXPECT_EQ(indices(out.threaded_graph), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(indices(out.sorted_edges), (std::vector<std::uint32_t>{1}));
}

TEST(ThreadedAnimationGraph, ManyChildrenComeOutAscending) {
  // Neighbours are listed newest first, here from count down to 1, so an ascending edge list shows
  // that the children really are sorted. Both a shorter and a longer list are tried.
  for (const std::uint32_t count : {9u, 21u}) {
    AnimationGraph graph = AnimationGraph::make();
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 1; i <= count; ++i) {
      graph.add_clip(clip_handle(i), 1.0f, graph.root);
      expected.push_back(i);
    }
    const ThreadedAnimationGraph out = threaded(graph);
    EXPECT_EQ(indices(out.sorted_edges), expected) << count;
    EXPECT_EQ(out.sorted_edge_ranges[0], (Range{0, count})) << count;
    EXPECT_EQ(out.threaded_graph.size(), count + 1) << count;
    // The highest index is visited first and is a leaf, so with 9 children the threaded list
    // starts with 9.
    EXPECT_EQ(out.threaded_graph.front(), GraphNodeIndex{count}) << count;
  }
}

TEST(ThreadedAnimationGraph, SharedNodeIsThreadedOncePerPath) {
  // 0 -> 1, 0 -> 2, 1 -> 3, 2 -> 3: node 3 is visited under 2, then under 1.
  AnimationGraph graph = AnimationGraph::make();
  const GraphNodeIndex a = graph.add_blend(1.0f, graph.root);
  const GraphNodeIndex b = graph.add_blend(1.0f, graph.root);
  // Only the blend at node 1 carries a mask, so the value computed for the shared node tells which
  // parent was visited last.
  graph.get_mut(a)->mask = 8;
  const GraphNodeIndex shared = graph.add_clip(clip_handle(3), 1.0f, a);
  graph.add_edge(b, shared);
  const ThreadedAnimationGraph out = threaded(graph);
  // Under node 2 the visit gives 3, 2; under node 1 it gives 3, 1; then comes the root. Node 3
  // appears twice because it is visited once per path.
  EXPECT_EQ(indices(out.threaded_graph), (std::vector<std::uint32_t>{3, 2, 3, 1, 0}));
  // The root's edges 1 and 2 come first, then the edge to 3 written for node 2, then the one
  // written for node 1.
  EXPECT_EQ(indices(out.sorted_edges), (std::vector<std::uint32_t>{1, 2, 3, 3}));
  EXPECT_EQ(out.computed_masks[shared.index], 8u);  // the last visit, under node 1, wins
}

TEST(ThreadedAnimationGraph, UnthreadableGraphsAreRefused) {
  // Each case owns its graph, so the graphs are moved in as they are built and threaded together
  // in one loop.
  struct Case {
    const char* name;
    AnimationGraph graph;
    ThreadingError error;
  };
  std::vector<Case> cases;
  {
    AnimationGraph graph = AnimationGraph::make();
    // The root is a plain field and can be set to any index. With only node 0 in the graph,
    // threading is where the bad value is noticed.
    graph.root = GraphNodeIndex{1};
    cases.push_back({"root outside", std::move(graph), ThreadingError::RootNotInGraph});
  }
  {
    AnimationGraph graph = AnimationGraph::make();
    // add_edge accepts a cycle without complaint; it is refused only when the graph is threaded.
    graph.add_edge(graph.root, graph.root);
    cases.push_back({"self-loop at the root", std::move(graph), ThreadingError::CycleReachable});
  }
  {
    AnimationGraph graph = AnimationGraph::make();
    const GraphNodeIndex a = graph.add_blend(1.0f, graph.root);
    const GraphNodeIndex b = graph.add_blend(1.0f, a);
    // Closes the loop 1 -> 2 -> 1. The root is outside it but leads into it.
    graph.add_edge(b, a);
    cases.push_back({"cycle below the root", std::move(graph), ThreadingError::CycleReachable});
  }
  {
    // A 40-node chain with two edges between neighbours: 2^39 paths reach its end.
    AnimationGraph graph = AnimationGraph::make();
    GraphNodeIndex last = graph.root;
    for (int i = 1; i < 40; ++i) {
      const GraphNodeIndex next = graph.add_blend(1.0f, last);
      // add_blend has already made one edge from last to next, and this adds a parallel one, so
      // every step doubles the number of paths.
      graph.add_edge(last, next);
      last = next;
    }
    cases.push_back({"doubled chain", std::move(graph), ThreadingError::TooManyPaths});
  }
  for (const Case& c : cases) {
    ThreadedAnimationGraph out;
    // The returned optional equals c.error only when it holds a value, so a graph that threads by
    // mistake fails here too.
    EXPECT_EQ(kelvra_animation::graph::thread_graph(c.graph, out), c.error) << c.name;
  }

  // A diamond ladder of a few rungs stays within the budget.
  AnimationGraph ladder = AnimationGraph::make();
  GraphNodeIndex last = ladder.root;
  for (int i = 1; i < 6; ++i) {
    const GraphNodeIndex next = ladder.add_blend(1.0f, last);
    ladder.add_edge(last, next);
    last = next;
  }
  // Six nodes with doubled edges are visited 1 + 2 + 4 + 8 + 16 + 32 = 63 times.
  EXPECT_EQ(threaded(ladder).threaded_graph.size(), 63u);  // 2^6 - 1 visits
}

// The graph asset, the threaded graphs and the threading system, ordered before the asset events.
void add_threading(kelvra_app::App& app) {
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<AnimationGraph>(app);
  // The map starts out empty and is filled by the system, so it has to be in the world before the
  // first update.
  app.world().insert_resource(ThreadedAnimationGraphs{});
  // The system runs ahead of the step that writes the asset events, so it sees a change one frame
  // late. That is why the tests below update twice after each change.
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&kelvra_animation::graph::thread_animation_graphs>())
                      .before(kelvra_asset::AssetEventSystems{}));
}

TEST(ThreadedAnimationGraph, SystemFollowsTheGraphAssetEvents) {
  kelvra_app::App app;
  add_threading(app);
  // Fetches the resource anew on each call, so no reference to it is held across an update.
  const auto threaded_map = [&]() -> const auto& { return app.world().resource<ThreadedAnimationGraphs>().graphs; };

  AnimationGraph good = AnimationGraph::make();
  good.add_clip(clip_handle(1), 1.0f, good.root);
  AnimationGraph cyclic = AnimationGraph::make();
  cyclic.add_edge(cyclic.root, cyclic.root);
  auto& store = app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>();
  // The handles are kept for the whole test, because a graph is removed once its last handle is
  // gone.
  const kelvra_asset::Handle<AnimationGraph> good_handle = store.add(std::move(good));
  const kelvra_asset::Handle<AnimationGraph> cyclic_handle = store.add(std::move(cyclic));

  app.update();  // the added events are written after the system ran
  EXPECT_TRUE(threaded_map().empty());
  app.update();
  ASSERT_TRUE(threaded_map().contains(good_handle.id()));
  EXPECT_EQ(indices(threaded_map().at(good_handle.id()).threaded_graph), (std::vector<std::uint32_t>{1, 0}));
  // The cyclic graph gets no entry, and its refusal does not keep the good graph from being
  // threaded in the same run.
  EXPECT_FALSE(threaded_map().contains(cyclic_handle.id()));

  // An edit rethreads in the next frame but one; removal drops the entry.
  auto& graphs = app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>();
  // Taking mutable access is what counts as a modification; the edit through the pointer needs no
  // further notice.
  AnimationGraph* edited = graphs.get_mut(good_handle.id());
  ASSERT_NE(edited, nullptr);
  edited->add_clip(clip_handle(2), 1.0f, edited->root);
  app.update();
  app.update();
  EXPECT_EQ(indices(threaded_map().at(good_handle.id()).threaded_graph), (std::vector<std::uint32_t>{2, 1, 0}));
  // An explicit removal takes effect even though good_handle is still held.
  app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>().remove(good_handle.id());
  app.update();
  app.update();
  EXPECT_FALSE(threaded_map().contains(good_handle.id()));
}

TEST(ThreadedAnimationGraph, SystemSkipsGoneGraphsAndRethreadsRepeatedEvents) {
  kelvra_app::App app;
  add_threading(app);
  const auto threaded_map = [&]() -> const auto& { return app.world().resource<ThreadedAnimationGraphs>().graphs; };
  const auto store = [&]() -> auto& { return app.world().resource_mut<kelvra_asset::Assets<AnimationGraph>>(); };

  // Added and removed before the system saw either: nothing is threaded.
  const auto gone = store().add(AnimationGraph::make()).id();
  store().remove(gone);
  app.update();
  app.update();
  EXPECT_TRUE(threaded_map().empty());

  // Two modifications in one frame rebuild twice, with the same result.
  AnimationGraph graph = AnimationGraph::make();
  graph.add_clips({clip_handle(1), clip_handle(2)}, 1.0f, graph.root);
  const kelvra_asset::Handle<AnimationGraph> handle = store().add(std::move(graph));  // keeps it alive
  const kelvra_asset::AssetId<AnimationGraph> id = handle.id();
  app.update();
  app.update();
  ASSERT_TRUE(threaded_map().contains(id));
  // Nothing is written through either pointer: each call to get_mut counts as a modification by
  // itself.
  ASSERT_NE(store().get_mut(id), nullptr);
  ASSERT_NE(store().get_mut(id), nullptr);
  app.update();
  app.update();
  ASSERT_TRUE(threaded_map().contains(id));
  EXPECT_EQ(indices(threaded_map().at(id).threaded_graph), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(indices(threaded_map().at(id).sorted_edges), (std::vector<std::uint32_t>{1, 2}));

  // A graph edited into a cycle loses its threaded form.
  AnimationGraph* edited = store().get_mut(id);
  // Closes the loop 0 -> 1 -> 0. The old threaded form is dropped, not kept as a stale copy.
  edited->add_edge(GraphNodeIndex{1}, edited->root);
  app.update();
  app.update();
  EXPECT_FALSE(threaded_map().contains(id));

  // A graph stored under a reused index of a new generation is threaded as itself.
  std::optional<kelvra_asset::Handle<AnimationGraph>> first_handle = store().add(AnimationGraph::make());
  const kelvra_asset::AssetId<AnimationGraph> first = first_handle->id();
  app.update();
  app.update();
  ASSERT_TRUE(threaded_map().contains(first));
  first_handle.reset();  // the last handle goes: the graph is removed and its index freed
  app.update();
  app.update();
  AnimationGraph next = AnimationGraph::make();
  next.add_clip(clip_handle(3), 1.0f, next.root);
  const kelvra_asset::Handle<AnimationGraph> reused = store().add(std::move(next));
  app.update();
  app.update();
  // The old id and the new one may share an index, but the generation sets them apart: the old one
  // has no entry while the new one has its own.
  EXPECT_FALSE(threaded_map().contains(first));
  ASSERT_TRUE(threaded_map().contains(reused.id()));
  EXPECT_EQ(indices(threaded_map().at(reused.id()).threaded_graph), (std::vector<std::uint32_t>{1, 0}));
  // The indices can be compared only when both ids are index-based; as_index() gives null
  // otherwise.
  if (first.as_index() != nullptr && reused.id().as_index() != nullptr) {
    EXPECT_EQ(first.as_index()->index, reused.id().as_index()->index);
  }
}

}  // namespace graph_test
