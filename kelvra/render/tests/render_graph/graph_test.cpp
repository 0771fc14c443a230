/*
 * Tests the render graph as a data structure: typed labels, stored node state, node and slot
 * edges, error texts and nested sub-graphs. An edge is held as two halves, in the output node's
 * list of output edges and in the input node's list of input edges, and many checks turn on
 * whether both halves are there. The tests build small graphs from the nodes and interned labels
 * defined first, then compare the stored state or the returned error. Nodes are added, looked up
 * and updated, but never run.
 */
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace graph_test {

namespace rg = kelvra_render::render_graph;
using rg::RenderGraphError;
using rg::SlotType;

// Two label types whose values print the same.
struct LabelA : rg::RenderLabelBase<LabelA> {
  static constexpr std::string_view NAME = "A";
};
struct OtherA : rg::RenderLabelBase<OtherA> {
  static constexpr std::string_view NAME = "A";
};
// The names are in enumerator order, so Nodes::C prints as "C"; the expected error texts depend on
// that.
struct Nodes : rg::RenderLabelEnumBase<Nodes> {
  enum Variant { B, C, D };
  static constexpr std::string_view NAMES[] = {"B", "C", "D"};
  using EnumLabelBase::EnumLabelBase;
};
struct SubGraphA : rg::RenderSubGraphBase<SubGraphA> {
  static constexpr std::string_view NAME = "SubGraphA";
};
struct SubGraphB : rg::RenderSubGraphBase<SubGraphB> {
  static constexpr std::string_view NAME = "SubGraphB";
};

// Interned forms of the four labels, to compare with stored labels and to fill in edges. LabelA
// and Nodes are separate types, yet their labels can be mixed in one graph.
rg::InternedRenderLabel a() { return LabelA{}.intern(); }
rg::InternedRenderLabel b() { return Nodes(Nodes::B).intern(); }
rg::InternedRenderLabel c() { return Nodes(Nodes::C).intern(); }
rg::InternedRenderLabel d() { return Nodes(Nodes::D).intern(); }

// A node with the given slots that counts its updates.
struct TestNode : rg::NodeBase<TestNode> {
  rg::SlotInfos inputs;
  rg::SlotInfos outputs;
  // Counters that belong to the test; null means nothing is counted. Being pointers, they are
  // shared by copies of a node, and input() can count through one although it is const.
  int* updates = nullptr;
  int* slot_reads = nullptr;

  rg::SlotInfos input() const override {
    if (slot_reads != nullptr) ++*slot_reads;
    return inputs;
  }
  rg::SlotInfos output() const override { return outputs; }
  void update(kelvra_ecs::World&) override {
    if (updates != nullptr) ++*updates;
  }
  platform::base::Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&,
                                                       kelvra_render::renderer::RenderContext&,
                                                       const kelvra_ecs::World&) const override {
    return {};
  }
};

struct EmptyNode : rg::NodeBase<EmptyNode> {
  // Lets a test see from outside when the graph destroys the node: the use count drops as the node
  // goes.
  std::shared_ptr<int> held;
  platform::base::Expected<void, rg::NodeRunError> run(rg::RenderGraphContext&,
                                                       kelvra_render::renderer::RenderContext&,
                                                       const kelvra_ecs::World&) const override {
    return {};
  }
};

// Makes a node with one slot per listed type, in that order. All inputs are called "in" and all
// outputs "out", so the slots of one side differ only by index and type.
TestNode slots(std::vector<SlotType> in, std::vector<SlotType> out) {
  TestNode node;
  for (SlotType type : in) node.inputs.emplace_back("in", type);
  for (SlotType type : out) node.outputs.emplace_back(std::string("out"), type);
  return node;
}

// Gives the error of a result that must have failed. EXPECT_FALSE doesn't stop the test, so a
// success still needs something to return instead of reading an error that isn't there; the
// callers here never expect WrongNodeType, so their comparison fails as well.
RenderGraphError error_of(const platform::base::Expected<void, RenderGraphError>& result) {
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? RenderGraphError(RenderGraphError::WrongNodeType{}) : result.error();
}

// Catches only platform::base::Panic and returns its message. If f returns normally the result is
// "<no panic>", which matches none of the expected texts.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

TEST(RenderGraphLabel, LabelsAreTypedAndInternToOneReference) {
  // Equal text doesn't make labels equal: the type counts too, both for interned labels and for
  // dyn_eq.
  EXPECT_EQ(fmt::format("{}", a()), fmt::format("{}", OtherA{}.intern()));
  EXPECT_NE(a(), OtherA{}.intern());
  EXPECT_FALSE(LabelA{}.dyn_eq(OtherA{}));

  // Two separate temporaries intern to one stored value, as the equal addresses show.
  EXPECT_EQ(&LabelA{}.intern().value(), &a().value());
  EXPECT_EQ(b(), Nodes(Nodes::B).intern());
  EXPECT_NE(b(), c());
  EXPECT_EQ(fmt::format("{}", c()), "C");
  EXPECT_EQ(rg::GraphInput{}.debug_text(), "GraphInput");
  EXPECT_EQ(SubGraphA{}.intern(), SubGraphA{}.intern());
}

TEST(RenderGraphNode, StateTakesSlotsOnceAndKeepsTheConcreteType) {
  rg::RenderGraph graph;
  int reads = 0;
  TestNode node = slots({SlotType::TextureView}, {SlotType::Buffer, SlotType::Entity});
  // Has to be set before the node is moved into the graph, so that the read made while adding it
  // is counted.
  node.slot_reads = &reads;
  graph.add_node(LabelA{}, std::move(node));

  const rg::NodeState& state = **graph.get_node_state(LabelA{});
  // Adding the node and looking it up called input() once in total; the slots checked below come
  // from the state.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(state.label, a());
  EXPECT_EQ(state.edges.label(), a());
  EXPECT_EQ(state.type_name, "graph_test::TestNode");
  ASSERT_EQ(state.input_slots.size(), 1u);
  EXPECT_EQ(state.input_slots[0].name_text(), "in");
  ASSERT_EQ(state.output_slots.size(), 2u);
  EXPECT_EQ(state.output_slots[1].slot_type, SlotType::Entity);
  EXPECT_NE(state.node->as_any<TestNode>(), nullptr);
  // Asking for the wrong concrete type gives null, so callers can probe a node's type without
  // knowing it. The into_any calls below act the same way on a pointer that is handed over.
  EXPECT_EQ(state.node->as_any<EmptyNode>(), nullptr);

  EXPECT_NE(rg::into_any<EmptyNode>(std::make_unique<EmptyNode>()), nullptr);
  EXPECT_EQ(rg::into_any<TestNode>(std::make_unique<EmptyNode>()), nullptr);
  EXPECT_NE(rg::into_any_rc<EmptyNode>(std::make_shared<EmptyNode>()), nullptr);

  EXPECT_EQ(rg::slot_type_name(SlotType::TextureView), "TextureView");
  EXPECT_EQ(rg::SlotValue(kelvra_ecs::Entity::from_index(3)).slot_type(), SlotType::Entity);
  // The slot type follows from the kind of pointer held, not from what it points at, so an empty
  // Sampler pointer will do here.
  EXPECT_EQ(rg::SlotValue(std::shared_ptr<const kelvra_render::render_resource::Sampler>()).slot_type(),
            SlotType::Sampler);
}

TEST(RenderGraph, NodeEdgesAreRecordedOnceOnBothNodes) {
  rg::RenderGraph graph;
  graph.add_node(LabelA{}, EmptyNode{});
  graph.add_node(Nodes(Nodes::B), EmptyNode{});
  graph.add_node(Nodes(Nodes::C), EmptyNode{});

  // A chain joins neighbours only: A -> B and B -> C, with no A -> C. Repeating it must neither
  // panic nor store an edge twice.
  graph.add_node_edges(LabelA{}, Nodes(Nodes::B), Nodes(Nodes::C));
  graph.add_node_edges(LabelA{}, Nodes(Nodes::B), Nodes(Nodes::C));

  // Named from the edge's point of view: input_node receives and output_node provides, so A -> B
  // has B as its input_node.
  const rg::Edge ab = rg::NodeEdge{.input_node = b(), .output_node = a()};
  const rg::Edge bc = rg::NodeEdge{.input_node = c(), .output_node = b()};
  const rg::NodeState& node_b = **graph.get_node_state(b());
  EXPECT_EQ(node_b.edges.input_edges(), std::vector<rg::Edge>{ab});
  EXPECT_EQ(node_b.edges.output_edges(), std::vector<rg::Edge>{bc});
  EXPECT_EQ((**graph.get_node_state(a())).edges.output_edges().size(), 1u);
  EXPECT_TRUE(graph.has_edge(ab));
  EXPECT_TRUE(graph.has_edge(bc));

  // Unlike the chain form, the try form reports an edge that is already there.
  EXPECT_EQ(error_of(graph.try_add_node_edge(LabelA{}, Nodes(Nodes::B))),
            RenderGraphError(RenderGraphError::EdgeAlreadyExists{ab}));

  // Each entry pairs an edge with the node at its far end: for B's inputs that is the edge A -> B
  // together with A.
  auto inputs = graph.iter_node_inputs(b());
  ASSERT_TRUE(inputs.has_value());
  ASSERT_EQ(inputs->size(), 1u);
  EXPECT_EQ(*(*inputs)[0].edge, ab);
  EXPECT_EQ((*inputs)[0].node->label, a());
  // D was never added, so the result is an error and not an empty list.
  EXPECT_FALSE(graph.iter_node_outputs(d()).has_value());
}

TEST(RenderGraph, MissingNodesNameTheOutputNodeFirstAndLeaveNoHalfEdge) {
  rg::RenderGraph graph;
  graph.add_node(Nodes(Nodes::B), EmptyNode{});

  EXPECT_EQ(error_of(graph.try_add_node_edge(LabelA{}, Nodes(Nodes::B))),
            RenderGraphError(RenderGraphError::InvalidNode{a()}));
  // Both ends are missing here, and the output node C is the one named.
  EXPECT_EQ(error_of(graph.try_add_node_edge(Nodes(Nodes::C), Nodes(Nodes::D))),
            RenderGraphError(RenderGraphError::InvalidNode{c()}));
  // Here the output node B exists, so the missing input node C is named. This is the case that
  // could leave half an edge behind on B.
  EXPECT_EQ(error_of(graph.try_add_node_edge(Nodes(Nodes::B), Nodes(Nodes::C))),
            RenderGraphError(RenderGraphError::InvalidNode{c()}));
  // The output node's half of the failed edge is taken back.
  EXPECT_TRUE((**graph.get_node_state(b())).edges.output_edges().empty());

  // The two panicking forms word the same kind of error differently: the chain uses the display
  // text, the single edge the debug text.
  EXPECT_EQ(panic_text([&] { graph.add_node_edges(Nodes(Nodes::B), Nodes(Nodes::C)); }),
            "node C does not exist");
  EXPECT_EQ(panic_text([&] { graph.add_node_edge(LabelA{}, Nodes(Nodes::B)); }), "InvalidNode(A)");
  EXPECT_EQ(graph.get_node_state(LabelA{}).error(), RenderGraphError(RenderGraphError::InvalidNode{a()}));
}

TEST(RenderGraph, ReaddingANodeDropsItsEdgesAndReaddedEdgesAreCompleted) {
  rg::RenderGraph graph;
  // Held by the test as well, so the count is 2 while the node lives in the graph and 1 once it
  // has been destroyed.
  const auto replaced = std::make_shared<int>(0);
  graph.add_node(LabelA{}, EmptyNode{});
  EmptyNode holder;
  holder.held = replaced;
  graph.add_node(Nodes(Nodes::B), std::move(holder));
  graph.add_node_edges(LabelA{}, Nodes(Nodes::B));
  const rg::Edge ab = rg::NodeEdge{.input_node = b(), .output_node = a()};

  graph.add_node(Nodes(Nodes::B), slots({SlotType::Buffer}, {}));
  // Back to 1: the replaced node is gone, and the moved-from holder keeps no share either.
  EXPECT_EQ(replaced.use_count(), 1);
  const rg::NodeState& node_b = **graph.get_node_state(b());
  EXPECT_EQ(node_b.input_slots.size(), 1u);
  // B starts again with no edges, but A's list isn't touched, so A -> B is now recorded on A
  // alone.
  EXPECT_TRUE(node_b.edges.input_edges().empty());
  EXPECT_EQ((**graph.get_node_state(a())).edges.output_edges(), std::vector<rg::Edge>{ab});
  // Recorded on one node only: absent, and can be added again.
  EXPECT_FALSE(graph.has_edge(ab));
  EXPECT_EQ(error_of(graph.validate_edge(ab, rg::EdgeExpectation::MustExist)),
            RenderGraphError(RenderGraphError::EdgeDoesNotExist{ab}));
  // Adding it again completes the half still held by A.
  ASSERT_TRUE(graph.try_add_node_edge(LabelA{}, Nodes(Nodes::B)).has_value());
  EXPECT_TRUE(graph.has_edge(ab));
  // Still a single entry: completing the edge fills in B's half without adding A's a second time.
  EXPECT_EQ((**graph.get_node_state(a())).edges.output_edges(), std::vector<rg::Edge>{ab});
  EXPECT_EQ((**graph.get_node_state(b())).edges.input_edges(), std::vector<rg::Edge>{ab});

  // The same with the output node replaced: B still holds the input half.
  graph.add_node(LabelA{}, EmptyNode{});
  EXPECT_FALSE(graph.has_edge(ab));
  // The chain form can complete a half edge too, here from the other side: the new A gets its
  // output half and B's list stays at one entry.
  graph.add_node_edges(LabelA{}, Nodes(Nodes::B));
  EXPECT_TRUE(graph.has_edge(ab));
  EXPECT_EQ((**graph.get_node_state(b())).edges.input_edges(), std::vector<rg::Edge>{ab});
}

TEST(RenderGraph, SlotEdgeValidation) {
  rg::RenderGraph graph;
  // A -> B: A has outputs Buffer, TextureView; B has inputs Buffer, Sampler.
  graph.add_node(LabelA{}, slots({}, {SlotType::Buffer, SlotType::TextureView}));
  graph.add_node(Nodes(Nodes::B), slots({SlotType::Buffer, SlotType::Sampler}, {}));
  graph.add_node(Nodes(Nodes::C), slots({}, {SlotType::TextureView}));
  // Takes its arguments in the direction of flow, output end first, while the struct lists the
  // input end first.
  auto slot_edge = [](rg::InternedRenderLabel out, std::size_t out_index, rg::InternedRenderLabel in,
                      std::size_t in_index) {
    return rg::Edge(rg::SlotEdge{
        .input_node = in, .input_index = in_index, .output_node = out, .output_index = out_index});
  };
  constexpr auto MUST_NOT = rg::EdgeExpectation::MustNotExist;

  // Buffer to Buffer between existing slots is valid. validate_edge only checks; nothing is
  // recorded until the halves are added by hand below.
  EXPECT_TRUE(graph.validate_edge(slot_edge(a(), 0, b(), 0), MUST_NOT).has_value());
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(d(), 0, c(), 0), MUST_NOT)),
            RenderGraphError(RenderGraphError::InvalidNode{d()}));
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(a(), 0, d(), 0), MUST_NOT)),
            RenderGraphError(RenderGraphError::InvalidNode{d()}));
  // A has outputs 0 and 1, so 2 is the first index out of range. B's inputs are tested at the same
  // limit next.
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(a(), 2, b(), 0), MUST_NOT)),
            RenderGraphError(RenderGraphError::InvalidOutputNodeSlot{rg::SlotLabel::index(2)}));
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(a(), 0, b(), 2), MUST_NOT)),
            RenderGraphError(RenderGraphError::InvalidInputNodeSlot{rg::SlotLabel::index(2)}));
  // Both indexes exist, but output 1 of A is a TextureView and input 1 of B a Sampler.
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(a(), 1, b(), 1), MUST_NOT)),
            RenderGraphError(RenderGraphError::MismatchedNodeSlots{
                .output_node = a(), .output_slot = 1, .input_node = b(), .input_slot = 1}));

  // Record A.0 -> B.0 by hand on both nodes; a second edge into B.0 is
  // reported as occupied even though its slot types also differ.
  const rg::Edge recorded = slot_edge(a(), 0, b(), 0);
  // The edge lists belong to the nodes and are filled separately; with just one of these two lines
  // the edge would not count as existing.
  ASSERT_TRUE((*graph.get_node_state_mut(a()))->edges.add_output_edge(recorded).has_value());
  ASSERT_TRUE((*graph.get_node_state_mut(b()))->edges.add_input_edge(recorded).has_value());
  EXPECT_EQ(error_of(graph.validate_edge(slot_edge(c(), 0, b(), 0), MUST_NOT)),
            RenderGraphError(RenderGraphError::NodeInputSlotAlreadyOccupied{
                .node = b(), .input_slot = 0, .occupied_by_node = a()}));
  // B.0 is occupied by this very edge, and that is reported as a duplicate, not as an occupied
  // slot.
  EXPECT_EQ(error_of(graph.validate_edge(recorded, MUST_NOT)),
            RenderGraphError(RenderGraphError::EdgeAlreadyExists{recorded}));
  EXPECT_TRUE(graph.validate_edge(recorded, rg::EdgeExpectation::MustExist).has_value());
  // A single node's list refuses duplicates by itself, and the refused call leaves the list at one
  // entry.
  EXPECT_EQ(error_of((*graph.get_node_state_mut(b()))->edges.add_input_edge(recorded)),
            RenderGraphError(RenderGraphError::EdgeAlreadyExists{recorded}));
  EXPECT_EQ((**graph.get_node_state(b())).edges.input_edges().size(), 1u);
}

TEST(RenderGraphError, DisplayAndDebugTexts) {
  using E = RenderGraphError;
  const rg::Edge node_edge = rg::NodeEdge{.input_node = b(), .output_node = a()};
  // The two indexes differ, so swapping them in the printed text would be noticed.
  const rg::Edge slot_edge =
      rg::SlotEdge{.input_node = b(), .input_index = 1, .output_node = a(), .output_index = 2};
  // message is the sentence for a reader; debug names the error kind along with its values.
  struct Case {
    RenderGraphError error;
    std::string message;
    std::string debug;
  };
  // Some messages leave out details that only the debug text has: the invalid slot errors don't
  // say which slot, and the edge errors don't print the edge.
  const Case cases[] = {
      {E::InvalidNode{a()}, "node A does not exist", "InvalidNode(A)"},
      {E::InvalidOutputNodeSlot{rg::SlotLabel::index(3)}, "output node slot does not exist",
       "InvalidOutputNodeSlot(Index(3))"},
      {E::InvalidInputNodeSlot{rg::SlotLabel::name("color")}, "input node slot does not exist",
       "InvalidInputNodeSlot(Name(\"color\"))"},
      {E::WrongNodeType{}, "node does not match the given type", "WrongNodeType"},
      {E::MismatchedNodeSlots{.output_node = a(), .output_slot = 0, .input_node = b(), .input_slot = 1},
       "attempted to connect output slot 0 from node A to incompatible input slot 1 from node B",
       "MismatchedNodeSlots { output_node: A, output_slot: 0, input_node: B, input_slot: 1 }"},
      {E::EdgeAlreadyExists{node_edge}, "attempted to add an edge that already exists",
       "EdgeAlreadyExists(NodeEdge { input_node: B, output_node: A })"},
      {E::EdgeDoesNotExist{slot_edge}, "attempted to remove an edge that does not exist",
       "EdgeDoesNotExist(SlotEdge { input_node: B, input_index: 1, output_node: A, output_index: 2 })"},
      {E::UnconnectedNodeInputSlot{.node = c(), .input_slot = 4}, "node C has an unconnected input slot 4",
       "UnconnectedNodeInputSlot { node: C, input_slot: 4 }"},
      {E::UnconnectedNodeOutputSlot{.node = c(), .output_slot = 5}, "node C has an unconnected output slot 5",
       "UnconnectedNodeOutputSlot { node: C, output_slot: 5 }"},
      {E::NodeInputSlotAlreadyOccupied{.node = b(), .input_slot = 0, .occupied_by_node = a()},
       "node B input slot 0 already occupied by A",
       "NodeInputSlotAlreadyOccupied { node: B, input_slot: 0, occupied_by_node: A }"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.error.message(), test.message);
    EXPECT_EQ(test.error.debug_text(), test.debug);
  }
}

TEST(RenderGraph, SubGraphsAndUpdateReachEveryNode) {
  rg::RenderGraph root;
  int updates = 0;
  TestNode counting;
  counting.updates = &updates;
  // Passed as an lvalue, so the graph gets a copy and the same node can be added again below. The
  // copies share the one counter.
  root.add_node(LabelA{}, counting);
  rg::RenderGraph inner;
  inner.add_node(LabelA{}, counting);
  inner.add_node(Nodes(Nodes::B), counting);
  rg::RenderGraph innermost;
  innermost.add_node(LabelA{}, counting);
  // The innermost graph goes into inner before inner is moved into root. LabelA is used in all
  // three graphs, since a label only has to be unique within its own graph.
  inner.add_sub_graph(SubGraphB{}, std::move(innermost));
  root.add_sub_graph(SubGraphA{}, std::move(inner));

  kelvra_ecs::World world;
  root.update(world);
  // One node in root, two in inner and one in innermost: 1 + 2 + 1 = 4, so a single update goes
  // down through both levels.
  EXPECT_EQ(updates, 4);

  ASSERT_NE(root.get_sub_graph(SubGraphA{}), nullptr);
  // Lookup covers direct children only: SubGraphB sits inside SubGraphA and is not found from
  // root.
  EXPECT_EQ(root.get_sub_graph(SubGraphB{}), nullptr);
  EXPECT_EQ(root.sub_graph_mut(SubGraphA{}).nodes().size(), 2u);
  // sub_graph_mut returns a reference and so has no null to give; it panics where get_sub_graph
  // returns nullptr.
  EXPECT_EQ(panic_text([&] { (void)root.sub_graph_mut(SubGraphB{}); }), "Subgraph SubGraphB not found");

  // Adding under a label already in use replaces the old sub-graph with its nodes; the two are not
  // merged.
  root.add_sub_graph(SubGraphA{}, rg::RenderGraph());
  EXPECT_TRUE(root.get_sub_graph(SubGraphA{})->nodes().empty());
}

}  // namespace graph_test
