/*
 * Builds small render graphs out of logging probe nodes, runs them through the graph runner, and
 * checks the order of the log, the values carried along slot edges and the error of each failing
 * run. A test adds nodes, then edges and sub-graphs, and calls the fixture's run, which supplies
 * the world, the render context and the optional input values, view entity and sub-graph label. A
 * probe made by the fixture writes its name to the fixture's log before anything else, so the log
 * also shows how far a failing run got. Later tests look at the context a node receives: sub-graph
 * requests, slot lookups and their error texts.
 */
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "../null_gpu_support.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runner_test {

namespace rg = kelvra_render::render_graph;
using platform::base::Expected;
using rg::RenderGraphRunnerError;
using rg::RunSubGraphError;
using rg::SlotType;
using rg::SlotValue;
using Entity = kelvra_ecs::Entity;

// Labels have to be distinct only within one graph, so a graph and its sub-graphs can each have an
// N::A. The names turn up in error texts, as in "nodes [B] wait on nodes that never run".
struct N : rg::RenderLabelEnumBase<N> {
  enum Variant { A, B, C, D, E };
  static constexpr std::string_view NAMES[] = {"A", "B", "C", "D", "E"};
  using EnumLabelBase::EnumLabelBase;
};
// NAME is what the runner prints for this label, as in "graph 'Some(SubOne)' could not be run".
struct SubOne : rg::RenderSubGraphBase<SubOne> {
  static constexpr std::string_view NAME = "SubOne";
};
struct SubTwo : rg::RenderSubGraphBase<SubTwo> {
  static constexpr std::string_view NAME = "SubTwo";
};

// Interning makes equal labels interchangeable, so a label built anew for each call still finds
// the node that was added under it.
rg::InternedRenderLabel label(N::Variant v) { return N(v).intern(); }
rg::InternedRenderLabel input_label() { return rg::GraphInput{}.intern(); }
Entity entity(std::uint32_t index) { return Entity::from_index(index); }

using Body = std::function<Expected<void, rg::NodeRunError>(rg::RenderGraphContext&)>;

// A node that logs its name and runs `body`; with no body it sets every
// output to entity(100 + slot).
struct Probe : rg::NodeBase<Probe> {
  std::string name;
  // Slots are held per instance, so one node type can take any shape a test needs.
  rg::SlotInfos inputs;
  rg::SlotInfos outputs;
  // Not owned. Null turns logging off; otherwise the vector must outlive every run of the node.
  std::vector<std::string>* log = nullptr;
  // Replaces the default filling of outputs altogether: a body on a node with output slots must
  // set each of them itself, or the run ends in EmptyNodeOutputSlot.
  Body body;

  rg::SlotInfos input() const override { return inputs; }
  rg::SlotInfos output() const override { return outputs; }
  // The method is const, yet it can append to the log, because constness covers the pointer and
  // not the vector behind it.
  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext& ctx, kelvra_render::renderer::RenderContext&,
                                       const kelvra_ecs::World&) const override {
    // Logged before the body runs, so a node that fails or panics is in the log as well.
    if (log != nullptr) log->push_back(name);
    if (body) return body(ctx);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      auto set = ctx.set_output(rg::SlotLabel::index(i), entity(static_cast<std::uint32_t>(100 + i)));
      // The first refused output ends the loop, and its slot error becomes the node's own result,
      // wrapped as a NodeRunError.
      if (!set) return platform::base::Unexpected<rg::NodeRunError>(set.error());
    }
    return {};
  }
};

// Slot names are the prefix followed by the index: entity_slots(2, "in") gives in0 and in1. A
// count of 0 gives an empty list, which leaves the node without slots on that side.
rg::SlotInfos entity_slots(std::size_t count, const char* prefix = "s") {
  rg::SlotInfos slots;
  for (std::size_t i = 0; i < count; ++i)
    slots.emplace_back(std::string(prefix) + std::to_string(i), SlotType::Entity);
  return slots;
}

// Records a slot edge on both of its nodes; the graph checks it first.
void connect(rg::RenderGraph& graph, rg::InternedRenderLabel out, std::size_t out_index,
             rg::InternedRenderLabel in, std::size_t in_index) {
  // The ASSERT macros return from the function they stand in, so this helper has to return void,
  // and a failed check ends the helper rather than the calling test.
  const rg::Edge edge =
      rg::SlotEdge{.input_node = in, .input_index = in_index, .output_node = out, .output_index = out_index};
  // MustNotExist also turns down an edge that is already recorded, so connecting the same two
  // slots twice fails here before either list changes.
  ASSERT_TRUE(graph.validate_edge(edge, rg::EdgeExpectation::MustNotExist).has_value());
  ASSERT_TRUE((*graph.get_node_state_mut(out))->edges.add_output_edge(edge).has_value());
  ASSERT_TRUE((*graph.get_node_state_mut(in))->edges.add_input_edge(edge).has_value());
}

class Fixture : public ::testing::Test {
 protected:
  // probe("B", 2, 1) is a node that logs "B", takes in0 and in1 and gives out0. It points at this
  // fixture's log, so it must not run after the fixture is gone.
  Probe probe(std::string name, std::size_t in = 0, std::size_t out = 0, Body body = {}) {
    Probe node;
    node.name = std::move(name);
    node.inputs = entity_slots(in, "in");
    node.outputs = entity_slots(out, "out");
    node.log = &log;
    node.body = std::move(body);
    return node;
  }
  // The defaults describe a top-level run: no input values, no view entity and no sub-graph label,
  // which error texts print as 'None'.
  Expected<void, RenderGraphRunnerError> run(const rg::RenderGraph& graph, std::vector<SlotValue> inputs = {},
                                             std::optional<Entity> view = std::nullopt,
                                             std::optional<rg::InternedRenderSubGraph> sub = std::nullopt) {
    return rg::RenderGraphRunner::run_graph(graph, sub, render_context(), world, inputs, view);
  }
  // The nodes here never touch the render context; they only pass it on.
  kelvra_render::renderer::RenderContext& render_context() { return render_storage; }

  kelvra_ecs::World world;
  kelvra_render::renderer::RenderContext render_storage{kelvra_render::testing::null_gpu().device, std::nullopt};
  // Starts empty for each test, since gtest builds a new fixture every time, but run does not
  // clear it: several runs within one test add to the same list.
  std::vector<std::string> log;
};

using Runner = Fixture;

TEST_F(Runner, EmptyGraphAndInputOnlyGraphSucceed) {
  rg::RenderGraph empty;
  EXPECT_TRUE(run(empty).has_value());

  rg::RenderGraph input_only;
  input_only.add_node(rg::GraphInput{}, probe("input", 1));
  EXPECT_TRUE(run(input_only, {entity(1)}).has_value());
  // The input node is part of the second graph and still leaves no entry: the runner hands on the
  // given values in its place and does not call its run method.
  EXPECT_TRUE(log.empty());
}

// A -> B -> C with B's outputs crossed into C's inputs: C gets its values in
// input-slot order, and runs once although it is reached by two edges.
TEST_F(Runner, SlotValuesFlowInInputSlotOrderAndSharedProducerRunsConsumerOnce) {
  rg::RenderGraph graph;
  std::vector<Entity> seen;
  graph.add_node(N(N::A), probe("A", 0, 1));
  graph.add_node(N(N::B),
                 probe("B", 1, 2, [](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                   // A has no body and one output, so the value arriving here is entity(100). B
                   // passes it on through out0 and puts entity(7) into out1.
                   const Entity in = *ctx.get_input_entity(rg::SlotLabel::name("in0"));
                   (void)ctx.set_output(rg::SlotLabel::index(0), in);
                   (void)ctx.set_output(rg::SlotLabel::name("out1"), entity(7));
                   return {};
                 }));
  graph.add_node(N(N::C),
                 probe("C", 2, 0, [&seen](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                   // inputs() holds one value per input slot, in slot order, so the order of
                   // `seen` shows how the runner sorted them.
                   for (const SlotValue& value : ctx.inputs())
                     seen.push_back(std::get<Entity>(value.value()));
                   return {};
                 }));
  connect(graph, label(N::A), 0, label(N::B), 0);
  // out1 feeds in0 and out0 feeds in1, so C must see 7 and then 100. Sorting by the producer's
  // slots instead would give 100 and then 7.
  connect(graph, label(N::B), 1, label(N::C), 0);
  connect(graph, label(N::B), 0, label(N::C), 1);

  ASSERT_TRUE(run(graph).has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(seen, (std::vector<Entity>{entity(7), entity(100)}));
}

TEST_F(Runner, InputNodeChecksTheGivenValues) {
  rg::RenderGraph graph;
  // The input slot is what the values given to run are checked against. The output slot is where
  // the edge to A starts, and the value given for slot 0 comes out there.
  graph.add_node(rg::GraphInput{}, probe("input", 1, 1));
  std::vector<Entity> seen;
  graph.add_node(N(N::A),
                 probe("A", 1, 0, [&seen](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                   seen.push_back(*ctx.get_input_entity(rg::SlotLabel::index(0)));
                   return {};
                 }));
  connect(graph, input_label(), 0, label(N::A), 0);

  auto missing = run(graph);
  ASSERT_FALSE(missing.has_value());
  ASSERT_EQ(missing.error().kind(), RenderGraphRunnerError::Kind::MissingInput);
  EXPECT_EQ(missing.error().message(),
            "graph 'None' could not be run because slot 'in0' at index 0 has no value");
  EXPECT_EQ(missing.error().debug_text(),
            "MissingInput { slot_index: 0, slot_name: \"in0\", sub_graph: None }");

  // The label only changes how the message names the graph. It is not looked up in `graph`, which
  // has no sub-graph of that name.
  auto named = run(graph, {}, std::nullopt, SubOne{}.intern());
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().message(),
            "graph 'Some(SubOne)' could not be run because slot 'in0' at index 0 has no value");

  // A null pointer is enough: the SlotValue still counts as a Buffer, and the check compares types
  // without using the buffer.
  auto mismatched = run(graph, {SlotValue(std::shared_ptr<const kelvra_render::render_resource::Buffer>())});
  ASSERT_FALSE(mismatched.has_value());
  ASSERT_EQ(mismatched.error().kind(), RenderGraphRunnerError::Kind::MismatchedInputSlotType);
  EXPECT_EQ(mismatched.error().message(), "attempted to use the wrong type for input slot");
  EXPECT_EQ(
      mismatched.error().debug_text(),
      "MismatchedInputSlotType { slot_index: 0, label: Name(\"in0\"), expected: Entity, actual: Buffer }");
  // All three failures come before A could run, as the input values are checked ahead of the nodes
  // that depend on them.
  EXPECT_TRUE(log.empty());

  // Surplus values are ignored.
  ASSERT_TRUE(run(graph, {entity(3), entity(4)}).has_value());
  // One entry only: the failed runs did not reach A, and the last run gave it entity(3) for its
  // single slot and dropped entity(4).
  EXPECT_EQ(seen, std::vector<Entity>{entity(3)});
}

// The runner itself accepts such values. A node asking for a sub-graph through its context is
// stricter and gets SubGraphHasNoInputs for the same mismatch, as RunSubGraphValidatesTheRequest
// shows.
TEST_F(Runner, InputsToAGraphWithoutInputNodeAreIgnored) {
  rg::RenderGraph graph;
  graph.add_node(N(N::A), probe("A"));
  EXPECT_TRUE(run(graph, {entity(1)}).has_value());
  EXPECT_EQ(log, std::vector<std::string>{"A"});
}

TEST_F(Runner, NodeEdgesOrderSlotlessNodes) {
  // Whatever order the graph enumerates them in, each node runs after the
  // nodes it has an edge from.
  rg::RenderGraph graph;
  graph.add_node(N(N::A), probe("A"));
  graph.add_node(N(N::B), probe("B"));
  graph.add_node(N(N::C), probe("C"));
  // The labels form a chain, C before A and A before B. That differs from both the enum order and
  // the order of adding, so a runner that went by either of those would log A, B, C.
  graph.add_node_edges(N(N::C), N(N::A), N(N::B));
  ASSERT_TRUE(run(graph).has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(Runner, NodesWithInputSlotsNeedSlotEdges) {
  // Input slots and no incoming edge: never queued, the run succeeds.
  rg::RenderGraph unfed;
  // A does not count as waiting either, otherwise the run would end as Stalled instead of
  // succeeding.
  unfed.add_node(N(N::A), probe("A", 1));
  EXPECT_TRUE(run(unfed).has_value());
  EXPECT_TRUE(log.empty());

  // Input slots fed only by a node edge: fails once the predecessor finished.
  rg::RenderGraph node_edge_only;
  node_edge_only.add_node(N(N::A), probe("A"));
  node_edge_only.add_node(N(N::B), probe("B", 2));
  // A node edge gives order but carries no value. B's turn comes once A is done, and the runner
  // then finds 0 values for 2 slots, which is why A is already in the log when the run fails.
  node_edge_only.add_node_edge(N(N::A), N(N::B));
  auto result = run(node_edge_only);
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), RenderGraphRunnerError::Kind::MismatchedInputCount);
  EXPECT_EQ(result.error().message(), "node (name: 'B') has 2 input slots, but was provided 0 values");
  EXPECT_EQ(log, std::vector<std::string>{"A"});
}

TEST_F(Runner, EdgeFromASlotTheProducerNoLongerHasFailsCleanly) {
  rg::RenderGraph graph;
  graph.add_node(N(N::A), probe("A", 0, 2));
  graph.add_node(N(N::B), probe("B", 1));
  connect(graph, label(N::A), 1, label(N::B), 0);
  // Replacing A with a node of fewer outputs leaves B's edge from slot 1.
  graph.add_node(N(N::A), probe("A", 0, 1));
  // SlotEdge lists the input side first, so {B, 0, A, 1} leads from A's output 1 to B's input 0.
  // It is written straight into the node state, without the validate_edge call that connect makes,
  // so both nodes hold the edge although A now has only slot 0.
  ASSERT_TRUE((*graph.get_node_state_mut(label(N::A)))
                  ->edges.add_output_edge(rg::SlotEdge{label(N::B), 0, label(N::A), 1})
                  .has_value());
  auto result = run(graph);
  ASSERT_FALSE(result.has_value());
  // A sets out0 alone, nothing matches the edge from slot 1, and B is left with 0 values for its 1
  // slot.
  EXPECT_EQ(result.error().kind(), RenderGraphRunnerError::Kind::MismatchedInputCount);

  // Replacing the consumer with one of fewer inputs leaves an edge into its
  // missing slot 1 as its only slot edge.
  rg::RenderGraph narrowed;
  narrowed.add_node(N(N::A), probe("A", 0, 2));
  narrowed.add_node(N(N::B), probe("B", 2));
  connect(narrowed, label(N::A), 0, label(N::B), 1);
  narrowed.add_node(N(N::B), probe("B", 1));
  // This edge leads into input 1, while the new B has only input 0. A's value finds no slot to go
  // to and slot 0 stays unfed, so the count is again 0 values for 1 slot.
  ASSERT_TRUE((*narrowed.get_node_state_mut(label(N::B)))
                  ->edges.add_input_edge(rg::SlotEdge{label(N::B), 1, label(N::A), 0})
                  .has_value());
  auto narrowed_result = run(narrowed);
  ASSERT_FALSE(narrowed_result.has_value());
  EXPECT_EQ(narrowed_result.error().message(),
            "node (name: 'B') has 1 input slots, but was provided 0 values");
}

TEST_F(Runner, WaitingNodesThatCanNeverRunFailTheRun) {
  // A cycle of slotless nodes.
  rg::RenderGraph cycle;
  cycle.add_node(N(N::A), probe("A"));
  cycle.add_node(N(N::B), probe("B"));
  cycle.add_node(N(N::C), probe("C"));
  // Naming A twice closes the loop: A before B and B before A. C stands outside it with no
  // incoming edge, so it can run and the run gets started.
  cycle.add_node_edges(N(N::A), N(N::B), N(N::A));
  cycle.add_node_edge(N(N::C), N(N::A));
  auto looped = run(cycle);
  ASSERT_FALSE(looped.has_value());
  ASSERT_EQ(looped.error().kind(), RenderGraphRunnerError::Kind::Stalled);
  auto waiting = looped.error().get_if<RenderGraphRunnerError::Stalled>()->waiting;
  // The two labels are searched for rather than compared as a list, so the test does not depend on
  // the order in which waiting nodes are reported.
  EXPECT_EQ(waiting.size(), 2U);
  EXPECT_NE(std::find(waiting.begin(), waiting.end(), label(N::A)), waiting.end());
  EXPECT_NE(std::find(waiting.begin(), waiting.end(), label(N::B)), waiting.end());
  // C ran and released its edge to A, but A still waits for B and B for A.
  EXPECT_EQ(log, std::vector<std::string>{"C"});

  // A node waiting on one that is never queued.
  rg::RenderGraph orphan;
  // A has an input slot and no slot edge, so it is never queued and B's wait cannot end. The
  // message lists only B, since A itself is not waiting on a node.
  orphan.add_node(N(N::A), probe("A", 1));
  orphan.add_node(N(N::B), probe("B"));
  orphan.add_node_edge(N(N::A), N(N::B));
  auto stuck = run(orphan);
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().message(),
            "graph 'None' could not be run because nodes [B] wait on nodes that never run");
}

// A node queueing `subs` (each with the given view entity), then running `after`.
Body queue_subs(std::vector<std::pair<rg::InternedRenderSubGraph, std::optional<Entity>>> subs,
                Body after = {}) {
  // Both arguments are captured by copy, because the returned body is stored in a node and runs
  // long after this function has returned.
  return [subs, after](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
    for (const auto& [sub, view] : subs) {
      // A request is only put on the context's queue here. The runner starts it after the body has
      // returned, so `after` runs before any of the sub-graphs. The first refused request ends the
      // body with its error.
      auto queued = ctx.run_sub_graph(sub, {}, view);
      if (!queued) return platform::base::Unexpected<rg::NodeRunError>(queued.error());
    }
    if (after) return after(ctx);
    return {};
  };
}

TEST_F(Runner, SubGraphsRunRightAfterTheirNodeWithTheRequestedViewEntity) {
  std::vector<std::optional<Entity>> views;
  auto record_view = [&views](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
    // get_view_entity returns an optional and so can record a missing view; view_entity would
    // panic in the run of `two`, which has none.
    views.push_back(ctx.get_view_entity());
    return {};
  };
  rg::RenderGraph graph;
  graph.add_node(N(N::A),
                 probe("A", 0, 0, queue_subs({{SubOne{}.intern(), entity(9)}, {SubTwo{}.intern(), {}}})));
  graph.add_node(N(N::B), probe("B"));
  // With this edge B may start only after A, so its place in the log shows that both sub-graphs
  // finish before the outer graph moves on.
  graph.add_node_edge(N(N::A), N(N::B));
  rg::RenderGraph one;
  one.add_node(N(N::A), probe("one", 0, 0, record_view));
  graph.add_sub_graph(SubOne{}, std::move(one));
  rg::RenderGraph two;
  two.add_node(N(N::A), probe("two", 0, 0, record_view));
  graph.add_sub_graph(SubTwo{}, std::move(two));

  // The outer run's view entity is not inherited by a request without one.
  ASSERT_TRUE(run(graph, {}, entity(5)).has_value());
  // The sub-graphs run in the order they were queued, SubOne and then SubTwo.
  EXPECT_EQ(log, (std::vector<std::string>{"A", "one", "two", "B"}));
  EXPECT_EQ(views, (std::vector<std::optional<Entity>>{entity(9), std::nullopt}));
}

TEST_F(Runner, FailingNodeRunsNoneOfItsSubGraphsAndNoLaterNode) {
  rg::RenderGraph graph;
  // Both requests are accepted before the body fails. Queued runs start only after a body has
  // succeeded, so neither of them takes place.
  graph.add_node(N(N::A),
                 probe("A", 0, 0,
                       queue_subs({{SubOne{}.intern(), {}}, {SubOne{}.intern(), {}}},
                                  [](rg::RenderGraphContext&) -> Expected<void, rg::NodeRunError> {
                                    // A has no output slots at all. The index 3 is there to be
                                    // recognised again in the source message and the debug text
                                    // below.
                                    return platform::base::Unexpected<rg::NodeRunError>(rg::OutputSlotError(
                                        rg::OutputSlotError::InvalidSlot{rg::SlotLabel::index(3)}));
                                  })));
  graph.add_node(N(N::B), probe("B"));
  graph.add_node_edge(N(N::A), N(N::B));
  rg::RenderGraph one;
  one.add_node(N(N::A), probe("one"));
  graph.add_sub_graph(SubOne{}, std::move(one));

  auto result = run(graph);
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), RenderGraphRunnerError::Kind::NodeRunError);
  // message() names only the outer kind of failure, while source_message() gives the wrapped slot
  // error with its label.
  EXPECT_EQ(result.error().message(), "encountered an output slot error");
  EXPECT_EQ(result.error().source_message(), "output slot `Index(3)` does not exist");
  EXPECT_EQ(result.error().debug_text(), "NodeRunError(OutputSlotError(InvalidSlot(Index(3))))");
  EXPECT_EQ(log, std::vector<std::string>{"A"});
}

TEST_F(Runner, SubGraphFailureAbortsTheEnclosingRuns) {
  rg::RenderGraph graph;
  graph.add_node(N(N::A), probe("A", 0, 0, queue_subs({{SubOne{}.intern(), {}}})));
  graph.add_node(N(N::B), probe("B"));
  graph.add_node_edge(N(N::A), N(N::B));
  rg::RenderGraph one;
  one.add_node(N(N::A), probe("one", 0, 0, queue_subs({{SubTwo{}.intern(), {}}})));
  rg::RenderGraph two;
  // The node declares out0 and its body succeeds without setting it, so the failure comes from the
  // runner's check of outputs and not from a node's error.
  two.add_node(N(N::A), probe("two", 0, 1, [](rg::RenderGraphContext&) -> Expected<void, rg::NodeRunError> {
                 return {};
               }));
  // SubTwo belongs to `one`, whose node asks for it, and not to `graph`. It has to be added before
  // `one` is itself moved into `graph`.
  one.add_sub_graph(SubTwo{}, std::move(two));
  graph.add_sub_graph(SubOne{}, std::move(one));

  auto result = run(graph);
  ASSERT_FALSE(result.has_value());
  // The error passes up from `two` through `one` to the outer run with its kind unchanged; the
  // enclosing runs do not wrap it as a NodeRunError. B never starts.
  EXPECT_EQ(result.error().kind(), RenderGraphRunnerError::Kind::EmptyNodeOutputSlot);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "one", "two"}));
}

TEST_F(Runner, QueuedSubGraphsRunBeforeAnUnsetOutputFails) {
  rg::RenderGraph graph;
  // Of the slots out0 to out2 the body sets only out0. Slots 1 and 2 stay empty, and the error
  // names the first of them, index 1.
  graph.add_node(N(N::A),
                 probe("A", 0, 3,
                       queue_subs({{SubOne{}.intern(), {}}},
                                  [](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                                    (void)ctx.set_output(rg::SlotLabel::index(0), entity(1));
                                    return {};
                                  })));
  rg::RenderGraph one;
  one.add_node(N(N::A), probe("one"));
  graph.add_sub_graph(SubOne{}, std::move(one));

  auto result = run(graph);
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), RenderGraphRunnerError::Kind::EmptyNodeOutputSlot);
  EXPECT_EQ(result.error().message(), "node output slot not set (index 1, name out1)");
  // type_name is the C++ type of the node, not its label or the name it logs.
  EXPECT_EQ(result.error().get_if<RenderGraphRunnerError::EmptyNodeOutputSlot>()->type_name,
            kelvra_ecs::full_type_name<Probe>());
  // "one" is in the log although A's run fails, because outputs are checked after the queued
  // sub-graphs have run. An error returned by the body would have dropped the queue instead.
  EXPECT_EQ(log, (std::vector<std::string>{"A", "one"}));
}

TEST_F(Runner, ViewEntityWithoutOneStopsTheProgram) {
  rg::RenderGraph graph;
  graph.add_node(N(N::A),
                 probe("A", 0, 0, [](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                   (void)ctx.view_entity();
                   return {};
                 }));
  // The panic is an exception that passes through run_graph, not an error in its result, so it has
  // to be caught here.
  try {
    (void)run(graph);
    // Reached only when nothing was thrown; without it the test would pass in that case.
    ADD_FAILURE() << "view_entity did not stop the program";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "called `Option::unwrap()` on a `None` value");
  }
}

using Context = Fixture;

// One request and its expected outcome. An empty `error` means the request is accepted, and
// `message` is then not compared.
struct SubGraphCase {
  const char* what;
  // When true, the sub-graph gets an input node with the Entity slots in0 and in1.
  bool with_input_node;
  std::vector<SlotValue> inputs;
  std::optional<RunSubGraphError::Kind> error;
  const char* message;
};

TEST_F(Context, RunSubGraphValidatesTheRequest) {
  const SlotValue buffer(std::shared_ptr<const kelvra_render::render_resource::Buffer>{});
  // With two Entity slots to fill, one value leaves in1 empty, and an entity followed by a buffer
  // is wrong at index 1. In the last case the buffer is third, past the last slot, so its type
  // does not matter.
  const std::vector<SubGraphCase> cases = {
      {"no input node, no inputs", false, {}, std::nullopt, ""},
      {"no input node, inputs",
       false,
       {entity(1)},
       RunSubGraphError::Kind::SubGraphHasNoInputs,
       "attempted to pass inputs to sub-graph `SubOne`, which has no input slots"},
      {"missing input",
       true,
       {entity(1)},
       RunSubGraphError::Kind::MissingInput,
       "sub graph (name: `SubOne`) could not be run because slot `in1` at index 1 has no value"},
      {"wrong type",
       true,
       {entity(1), buffer},
       RunSubGraphError::Kind::MismatchedInputSlotType,
       "attempted to use the wrong type for input slot"},
      {"surplus accepted", true, {entity(1), entity(2), buffer}, std::nullopt, ""},
  };
  for (const SubGraphCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share the fixture and therefore the log; without clearing it, a case would also
    // see the names logged by the ones before.
    log.clear();
    rg::RenderGraph sub;
    if (c.with_input_node) sub.add_node(rg::GraphInput{}, probe("input", 2));
    sub.add_node(N(N::B), probe("sub"));
    rg::RenderGraph graph;
    graph.add_sub_graph(SubOne{}, std::move(sub));
    // The outer optional tells a body that never ran from one that got an answer. The answer is
    // kept here because it exists only while the node runs.
    std::optional<Expected<void, RunSubGraphError>> queued;
    std::size_t queued_runs = 0;
    const auto inputs = c.inputs;
    graph.add_node(
        N(N::A), probe("A", 0, 0, [&](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
          // The result is stored and the body still succeeds, so a refused request does not fail
          // the whole run.
          queued = ctx.run_sub_graph(SubOne{}, rg::SlotValues(inputs.begin(), inputs.end()), std::nullopt);
          queued_runs = ctx.queued_runs().size();
          return {};
        }));
    ASSERT_TRUE(run(graph).has_value());
    ASSERT_TRUE(queued.has_value());
    if (c.error) {
      ASSERT_FALSE(queued->has_value());
      EXPECT_EQ(queued->error().kind(), *c.error);
      EXPECT_EQ(queued->error().message(), c.message);
      // A refused request must leave nothing on the queue, or the runner would still start the
      // sub-graph after A.
      EXPECT_EQ(queued_runs, 0U);
      EXPECT_EQ(log, std::vector<std::string>{"A"});
    } else {
      EXPECT_TRUE(queued->has_value());
      EXPECT_EQ(log, (std::vector<std::string>{"A", "sub"}));
    }
  }
}

TEST_F(Context, MissingSubGraphIsReported) {
  rg::RenderGraph graph;
  std::optional<Expected<void, RunSubGraphError>> queued;
  graph.add_node(N(N::A),
                 probe("A", 0, 0, [&](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
                   queued = ctx.run_sub_graph(SubTwo{}, {}, std::nullopt);
                   return {};
                 }));
  // The run succeeds although the sub-graph is unknown: the request reports the problem to the
  // node, and this node does not pass it on.
  ASSERT_TRUE(run(graph).has_value());
  ASSERT_FALSE(queued->has_value());
  EXPECT_EQ(queued->error().message(), "attempted to run sub-graph `SubTwo`, but it does not exist");
  // As a NodeRunError the refusal has a general message; the name of the sub-graph stands only in
  // the inner error's text.
  EXPECT_EQ(rg::NodeRunError(queued->error()).message(), "encountered an error when running a sub-graph");
}

TEST_F(Context, SlotAccessorsReportBadLabelsAndTypes) {
  rg::RenderGraph graph;
  std::vector<std::string> errors;
  // A feeds entity(100) into B's in0, so slot 0 holds a real value when B asks for it with the
  // wrong type.
  graph.add_node(N(N::A), probe("A", 0, 1));
  graph.add_node(
      N(N::B), probe("B", 1, 1, [&errors](rg::RenderGraphContext& ctx) -> Expected<void, rg::NodeRunError> {
        errors.push_back(ctx.get_input(rg::SlotLabel::name("nope")).error().message());
        // B has one input, so index 1 is the first one past the end. The order of these calls must
        // match the list of expected texts below.
        errors.push_back(ctx.get_input(rg::SlotLabel::index(1)).error().message());
        errors.push_back(ctx.get_input_of(rg::SlotLabel::index(0), SlotType::Sampler).error().message());
        errors.push_back(ctx.set_output(rg::SlotLabel::index(2), entity(1)).error().message());
        errors.push_back(
            ctx.set_output(rg::SlotLabel::name("out0"),
                           SlotValue(std::shared_ptr<const kelvra_render::render_resource::Buffer>{}))
                .error()
                .message());
        // The two refused calls leave out0 unset. It has to be filled here, or the run would end
        // in EmptyNodeOutputSlot.
        auto set =
            ctx.set_output(rg::SlotLabel::name("out0"), *ctx.get_input_entity(rg::SlotLabel::index(0)));
        if (!set) return platform::base::Unexpected<rg::NodeRunError>(set.error());
        return {};
      }));
  connect(graph, label(N::A), 0, label(N::B), 0);
  ASSERT_TRUE(run(graph).has_value());
  EXPECT_EQ(
      errors,
      (std::vector<std::string>{
          "input slot `Name(\"nope\")` does not exist",
          "input slot `Index(1)` does not exist",
          "attempted to retrieve a value of type `Sampler` from input slot `Index(0)`, which has type "
          "`Entity`",
          "output slot `Index(2)` does not exist",
          "attempted to output a value of type `Buffer` to output slot `Name(\"out0\")`, which has type "
          "`Entity`",
      }));
}

}  // namespace runner_test
