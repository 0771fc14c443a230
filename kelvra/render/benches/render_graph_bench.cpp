/*
 * Measures the graph runner on a chain of 30 trivial nodes whose first node queues four runs of a
 * five-node sub-graph, one per camera. The nodes only hand an entity from slot to slot, so the
 * time is mostly the runner's own bookkeeping. The baseline calls the same kind of nodes through
 * the same context type but follows an order stored beforehand, 30 + 4 × 5 = 50 node runs per
 * pass. Both build their graphs once, outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/world/world.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace render_graph_bench {

namespace rg = kelvra_render::render_graph;
using platform::base::Expected;

// Equality and hash both rest on the index alone and must stay in agreement, so that Step(3) made
// anew finds the node added under an earlier Step(3). The main graph and the sub-graph both number
// their steps from 0; each lookup goes through one graph, so the labels do not clash.
struct Step : rg::RenderLabelBase<Step> {
  std::size_t index = 0;
  explicit Step(std::size_t i) : index(i) {}
  friend bool operator==(const Step& a, const Step& b) noexcept { return a.index == b.index; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(index); }
  void debug_fmt(std::string& out) const { out += "Step(" + std::to_string(index) + ")"; }
};
struct CameraGraph : rg::RenderSubGraphBase<CameraGraph> {
  static constexpr std::string_view NAME = "CameraGraph";
};

constexpr std::size_t MAIN_NODES = 30;
constexpr std::size_t SUB_NODES = 5;
constexpr std::uint32_t CAMERAS = 4;

// Passes its input entity on (the first node of a chain makes one); the
// first node of the main graph also asks for one camera sub-graph run per camera.
struct PassNode : rg::NodeBase<PassNode> {
  // Set both flags before the node is added to a graph: has_input decides which slots input()
  // declares, and run() reads inputs()[0] on the strength of it.
  bool has_input = true;
  bool drives_cameras = false;

  rg::SlotInfos input() const override {
    if (!has_input) return {};
    return {rg::SlotInfo("in", rg::SlotType::Entity)};
  }
  rg::SlotInfos output() const override { return {rg::SlotInfo("out", rg::SlotType::Entity)}; }
  Expected<void, rg::NodeRunError> run(rg::RenderGraphContext& ctx, kelvra_render::renderer::RenderContext&,
                                       const kelvra_ecs::World&) const override {
    if (drives_cameras) {
      for (std::uint32_t camera = 0; camera < CAMERAS; ++camera) {
        // The cameras get entities 10 to 13. Each is passed twice, as the value for the
        // sub-graph's input slot and as the view entity of the run.
        const kelvra_ecs::Entity view = kelvra_ecs::Entity::from_index(10 + camera);
        (void)ctx.run_sub_graph(CameraGraph{}, rg::SlotValues{view}, view);
      }
    }
    // A node without an input slot must not index inputs(), so it starts the chain with entity 1,
    // which the following nodes pass on unchanged.
    const rg::SlotValue value =
        has_input ? ctx.inputs()[0] : rg::SlotValue(kelvra_ecs::Entity::from_index(1));
    (void)ctx.set_output(rg::SlotLabel::index(0), value);
    return {};
  }
};

// A chain of `count` nodes joined by slot edges, fed by the graph's input
// node when `with_input` holds.
rg::RenderGraph chain(std::size_t count, bool with_input, bool drive_cameras) {
  // With count 30 and no input node this gives 29 edges; with count 5 and an input node it gives
  // 5, the extra one leading from GraphInput to Step(0). Nodes are added before linking because
  // link dereferences the looked-up states unchecked.
  rg::RenderGraph graph;
  if (with_input) {
    PassNode input;
    graph.add_node(rg::GraphInput{}, input);
  }
  for (std::size_t i = 0; i < count; ++i) {
    PassNode node;
    node.has_input = with_input || i > 0;
    node.drives_cameras = drive_cameras && i == 0;
    graph.add_node(Step(i), node);
  }
  // An edge is recorded on both of its ends, as an output of one node and an input of the other,
  // so both calls must get the same edge.
  auto link = [&graph](rg::InternedRenderLabel from, rg::InternedRenderLabel to) {
    const rg::Edge edge =
        rg::SlotEdge{.input_node = to, .input_index = 0, .output_node = from, .output_index = 0};
    (void)(*graph.get_node_state_mut(from))->edges.add_output_edge(edge);
    (void)(*graph.get_node_state_mut(to))->edges.add_input_edge(edge);
  };
  if (with_input) link(rg::GraphInput{}.intern(), Step(0).intern());
  for (std::size_t i = 1; i < count; ++i) link(Step(i - 1).intern(), Step(i).intern());
  return graph;
}

kelvra_render::renderer::RenderDevice null_device() {
  platform::gpu::InstanceDescriptor instance;
  instance.backends = platform::gpu::Backends::NOOP;
  const auto adapter =
      platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
  return kelvra_render::renderer::RenderDevice(adapter.request_device({})->first);
}

struct Setup {
  rg::RenderGraph main = chain(MAIN_NODES, false, true);
  kelvra_ecs::World world;
  kelvra_render::renderer::RenderContext render_storage{null_device(), std::nullopt};

  // Only the main chain has a node that drives cameras. The sub-graph's nodes queue nothing, so
  // runs nest one level deep.
  Setup() { main.add_sub_graph(CameraGraph{}, chain(SUB_NODES, true, false)); }
  // The nodes never touch the render context.
  kelvra_render::renderer::RenderContext& render() { return render_storage; }
};

void BM_RunGraph(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    auto result = rg::RenderGraphRunner::run_graph(setup.main, std::nullopt, setup.render(), setup.world, {},
                                                   std::nullopt);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RunGraph);

// Gathers the nodes in chain order, which is already a valid running order. The count must not
// exceed the number of steps in the graph, and the pointers refer to the graph's own node states,
// so the graph has to outlive the list. A GraphInput node is left out.
std::vector<const rg::NodeState*> order_of(const rg::RenderGraph& graph, std::size_t count) {
  std::vector<const rg::NodeState*> order;
  for (std::size_t i = 0; i < count; ++i) order.push_back(*graph.get_node_state(Step(i).intern()));
  return order;
}

// The floor: the same nodes in an order worked out once, each with a fresh
// context as the runner builds it, values handed straight on.
struct Precomputed {
  // Declared first because the initializers of both orders below read it, and members are
  // initialized in declaration order.
  Setup& setup;
  std::vector<const rg::NodeState*> main_order = order_of(setup.main, MAIN_NODES);
  std::vector<const rg::NodeState*> sub_order = order_of(*setup.main.get_sub_graph(CameraGraph{}), SUB_NODES);

  rg::SlotValue run_chain(const rg::RenderGraph& graph, const std::vector<const rg::NodeState*>& order,
                          const rg::SlotValues& first_inputs, std::optional<kelvra_ecs::Entity> view) {
    rg::SlotValues inputs = first_inputs;
    for (const rg::NodeState* node : order) {
      rg::OptionalSlotValues outputs(node->output_slots.size());
      rg::SlotValues node_inputs;
      // The first main node declares no input slots, so the empty first_inputs is not indexed. For
      // a sub-graph, first_inputs holds the camera entity and goes straight to Step(0), standing
      // in for the input node.
      if (!node->input_slots.empty()) node_inputs.push_back(inputs[0]);
      rg::RenderGraphContext ctx(
          graph, *node, std::span<const rg::SlotValue>(node_inputs.data(), node_inputs.size()), outputs);
      if (view) ctx.set_view_entity(view);
      (void)node->node->run(ctx, setup.render(), setup.world);
      // Sub-graph runs are queued during the node's run and carried out here, after it returns.
      // Using sub_order for each of them is right only while CameraGraph is the one sub-graph that
      // nodes ask for.
      for (rg::RunSubGraph& run : ctx.queued_runs()) {
        benchmark::DoNotOptimize(
            run_chain(*graph.get_sub_graph(run.sub_graph), sub_order, run.inputs, run.view_entity));
      }
      // The node's single output replaces the previous value and becomes the next node's input;
      // after the last node it is the result of the chain. Each node must therefore set output 0.
      inputs.clear();
      inputs.push_back(*outputs[0]);
    }
    return inputs[0];
  }
};

void BM_PrecomputedOrder(benchmark::State& state) {
  Setup setup;
  Precomputed baseline{setup};
  for (auto _ : state) {
    benchmark::DoNotOptimize(baseline.run_chain(setup.main, baseline.main_order, {}, std::nullopt));
  }
}
BENCHMARK(BM_PrecomputedOrder);

}  // namespace render_graph_bench
