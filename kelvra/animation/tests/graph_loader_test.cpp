// Animation graph files: reading their records (accepted shapes, the fixed error texts, hostile
// input), building graphs from them, and loads through a real App with the asset plugin.

#include "kelvra_animation/graph_loader.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/testing/await_load.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/temp_folder.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace graph_loader_test {

using kelvra_animation::graph::AnimationGraph;
using kelvra_animation::graph::AnimationGraphAssetLoader;
using kelvra_animation::graph::AnimationGraphLoadError;
using kelvra_animation::graph::build_animation_graph;
using kelvra_animation::graph::read_serialized_animation_graph;
using kelvra_animation::graph::SerializedAnimationGraph;

// The double quotes belong to the value, so the constant can be pasted into a record as a string.
// Code that wants the bare id takes substr(1, 36), the 36 characters between the quotes.
constexpr std::string_view UUID_A = "\"2b5c9a1e-6f1e-4c55-9a41-0d7e5f8b6c11\"";
constexpr std::string_view UUID_B = "\"7d0e8f6a-1b2c-4d3e-8f9a-0b1c2d3e4f50\"";

constexpr std::string_view ONE_BLEND = R"(SerializedAnimationGraph(
  graph: Graph(
    nodes: [SerializedAnimationGraphNode(node_type: Blend, mask: 0, weight: 1.0)],
    node_holes: [],
    edge_property: directed,
    edges: [],
  ),
  root: 0,
  mask_groups: {},
))";

// Copies char by char without adding a terminator, so text that is not valid UTF-8 reaches the
// reader unchanged.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A file of `nodes` (the inside of the node list), `edges` and `extra` graph fields.
std::string file_of(std::string_view nodes, std::string_view edges = "", std::string_view graph_extra = "",
                    std::string_view top_extra = "root: 0, mask_groups: {},") {
  // The pieces are pasted in unchecked, so a caller can pass broken records on purpose.
  // `node_holes` is absent unless it comes in through `graph_extra`, and record names are left
  // out, unlike in ONE_BLEND. For example, file_of(BLEND, "None") ends in `edges: [None], ), root:
  // 0, mask_groups: {},)`, which also relies on the reader accepting trailing commas.
  return "(graph: (nodes: [" + std::string(nodes) + "], edge_property: directed, edges: [" + std::string(edges) +
         "], " + std::string(graph_extra) + "), " + std::string(top_extra) + ")";
}

constexpr std::string_view BLEND = "(node_type: Blend, mask: 0, weight: 1.0)";

// What reading and building gave: the shape "Blend/Clip(path)/Add:mask:weight ... | a->b ... | root",
// the clip paths requested (legacy ones marked "~"), or the error text.
struct Outcome {
  // Written only after building succeeded, so it stays empty when `error` is set.
  std::string shape;
  // Filled while the graph is being built, so it keeps the requests made before a later node was
  // refused.
  std::vector<std::string> clips;
  // Set together with `kind`, either by the reading step or by the building step; both report the
  // same error type.
  std::optional<std::string> error;
  std::optional<AnimationGraphLoadError::Kind> kind;
};

// Runs the two steps a load goes through, without an App, and flattens the result into text that a
// table row can compare.
Outcome run(std::string_view text) {
  Outcome out;
  // The byte vector is a temporary that ends with this statement, while the result is used further
  // down, so the result must not point into those bytes.
  auto serialized = read_serialized_animation_graph(bytes_of(text));
  if (!serialized) {
    out.error = serialized.error().to_string();
    out.kind = serialized.error().kind();
    return out;
  }
  // This callback takes the place of the asset server: it notes each requested path and answers
  // with a default handle. The serialized graph is moved in and must not be read afterwards.
  auto graph = build_animation_graph(std::move(*serialized), [&](const kelvra_asset::AssetPath& path, bool legacy) {
    out.clips.push_back((legacy ? "~" : "") + path.to_string());
    return kelvra_asset::Handle<kelvra_animation::AnimationClip>();
  });
  if (!graph) {
    out.error = graph.error().to_string();
    out.kind = graph.error().kind();
    return out;
  }
  // Going by index makes the shape show the order in which nodes were stored, which the rows
  // compare with the order in the file.
  for (std::uint32_t n = 0; n < graph->graph.node_count(); ++n) {
    const auto* node = graph->get(kelvra_animation::GraphNodeIndex{n});
    // Whatever is neither a clip nor an add node prints as Blend. std::to_string writes six
    // decimals, so a weight of 2.5 appears as 2.500000.
    out.shape += std::string(node->node_type.is_clip() ? "Clip" : node->node_type.is_add() ? "Add" : "Blend") + ":" +
                 std::to_string(node->mask) + ":" + std::to_string(node->weight) + " ";
  }
  // The bar has no space of its own. Without edges, the space after the last node and the one
  // before the root give `Blend:0:1.000000 | | 0`.
  out.shape += "|";
  for (std::uint32_t e = 0; e < graph->graph.edge_count(); ++e) {
    // Both are output arguments of edge_endpoints. They start at 0 because the check below does
    // not stop the function, and the indices are printed either way.
    kelvra_animation::GraphNodeIndex a{0};
    kelvra_animation::GraphNodeIndex b{0};
    EXPECT_TRUE(graph->graph.edge_endpoints(platform::base::EdgeIndex{e}, a, b));
    out.shape += " " + std::to_string(a.get()) + "->" + std::to_string(b.get());
  }
  out.shape += " | " + std::to_string(graph->root.get());
  return out;
}

// Each row goes through run, so it covers reading and building together. What is accepted here
// includes graphs that cannot be threaded, since neither step looks at the root or at cycles.
TEST(AnimationGraphFile, AcceptedShapes) {
  struct Row {
    std::string name;
    std::string text;
    std::string shape;
    std::vector<std::string> clips;
  };
  // An edge is written as source, target and a unit value. The mask 18446744073709551615 is 2^64 -
  // 1, the largest that fits, and it must survive without passing through a signed or floating
  // type. In the row with root 7 there are just nodes 0 and 1, yet the index is kept as written.
  const std::vector<Row> rows = {
      {"one blend node", std::string(ONE_BLEND), "Blend:0:1.000000 | | 0", {}},
      {"node_holes left out", file_of(BLEND), "Blend:0:1.000000 | | 0", {}},
      {"fields reordered, names left out, unknown fields, trailing commas",
       "(mask_groups: {}, colour: [1, (2)], root: 0, graph: (edges: [], other: Thing(x: 1), edge_property: directed, "
       "nodes: [(weight: 1.0, node_type: Blend, mask: 0, note: \"x\",),],),)",
       "Blend:0:1.000000 | | 0",
       {}},
      {"node order and edge order kept, self-loop and repeated edges",
       file_of("(node_type: Add, mask: 3, weight: 2.5), (node_type: Blend, mask: 0, weight: -7.0), "
               "(node_type: Clip(\"clips/walk.anim\"), mask: 18446744073709551615, weight: 0.5)",
               "Some((0, 1, ())), Some((1, 1, ())), Some((0, 2, ())), Some((0, 2, ()))"),
       "Add:3:2.500000 Blend:0:-7.000000 Clip:18446744073709551615:0.500000 | 0->1 1->1 0->2 0->2 | 0",
       {"clips/walk.anim"}},
      {"clip paths with a source and a label are used as written",
       file_of("(node_type: Clip(\"remote://models/hero.gltf#Animation2\"), mask: 0, weight: 1.0)"),
       "Clip:0:1.000000 | | 0",
       {"remote://models/hero.gltf#Animation2"}},
      {"a string reading AssetPath is a current path", file_of("(node_type: Clip(\"AssetPath\"), mask: 0, weight: 1.0)"),
       "Clip:0:1.000000 | | 0", {"AssetPath"}},
      {"legacy paths are marked, string paths are not",
       file_of("(node_type: Clip({\"AssetPath\": \"a.anim\"}), mask: 0, weight: 1.0), "
               "(node_type: Clip(\"b.anim\"), mask: 0, weight: 1.0), "
               "(node_type: Clip({\"AssetPath\": \"c.anim\"}), mask: 0, weight: 1.0)"),
       "Clip:0:1.000000 Clip:0:1.000000 Clip:0:1.000000 | | 0",
       {"~a.anim", "b.anim", "~c.anim"}},
      {"root out of range and cycles are carried over",
       file_of(std::string(BLEND) + ", " + std::string(BLEND), "Some((0, 1, ())), Some((1, 0, ()))", "",
               "root: 7, mask_groups: {},"),
       "Blend:0:1.000000 Blend:0:1.000000 | 0->1 1->0 | 7",
       {}},
      {"text after the top-level record is ignored", std::string(ONE_BLEND) + " ) garbage [[[ {",
       "Blend:0:1.000000 | | 0", {}},
  };
  // The row name is attached to each failure, and the checks do not abort, so one run reports
  // every row that broke.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = run(row.text);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.shape, row.shape);
    EXPECT_EQ(out.clips, row.clips);
  }
}

TEST(AnimationGraphFile, MaskGroupsKeepTheLastValueOfARepeatedId) {
  // Three entries name two ids: A gets 1, B gets 4, then A gets 2. The last entry leaves out the
  // record name `AnimationTargetId`, so the repeat must be recognised by the id and not by its
  // spelling.
  const std::string text = file_of(BLEND, "", "",
                                   "root: 0, mask_groups: {AnimationTargetId(" + std::string(UUID_A) +
                                       "): 1, AnimationTargetId(" + std::string(UUID_B) + "): 4, (" +
                                       std::string(UUID_A) + "): 2},");
  // Only the reading step runs here, because the merging of repeated ids is already visible in the
  // serialized form.
  auto serialized = read_serialized_animation_graph(bytes_of(text));
  ASSERT_TRUE(serialized) << serialized.error().to_string();
  EXPECT_EQ(serialized->mask_groups.size(), 2u);
  // substr(1, 36) cuts off the quotes that the constants carry for use inside a file.
  const auto a = kelvra_animation::AnimationTargetId{*platform::base::Uuid::parse(UUID_A.substr(1, 36))};
  const auto b = kelvra_animation::AnimationTargetId{*platform::base::Uuid::parse(UUID_B.substr(1, 36))};
  EXPECT_EQ(serialized->mask_groups.at(a), 2u);
  EXPECT_EQ(serialized->mask_groups.at(b), 4u);
}

// The refusals come from both steps. Rows whose records cannot be read fail before a graph exists,
// while a legacy asset id is found during building, after earlier clips were requested.
TEST(AnimationGraphFile, RefusedFilesGiveTheirMessages) {
  using Kind = AnimationGraphLoadError::Kind;
  struct Row {
    std::string name;
    std::string text;
    // Looked up with find, so a row can give a fragment, such as the name of the field or variant
    // at fault, where the full wording is not fixed.
    std::string message;  // contained in the error text
    // The two rows with a well-formed legacy id, by index and by uuid, override this. `{"AssetId":
    // 3}` does not: it matches no accepted clip shape and so stays a notation error.
    Kind kind = Kind::SpannedNotation;
    // Paths requested before the refusal. The default states that no clip was asked for.
    std::vector<std::string> clips = {};
  };
  // Kept apart from the table because it is joined on behind two ordinary clip nodes, which shows
  // that clips ahead of the refused one are still requested.
  const std::string legacy_id_index =
      "(node_type: Clip({\"AssetId\": {\"Index\": (index: (generation: 0, index: 3), marker: ())}}), mask: 0, "
      "weight: 1.0)";
  const std::string legacy_id_uuid =
      "(node_type: Clip({\"AssetId\": {\"Uuid\": (uuid: " + std::string(UUID_A) + ")}}), mask: 0, weight: 1.0)";
  // The numeric rows sit right at a limit. With two nodes the valid indices are 0 and 1, so an
  // edge to 2 is refused with node bound 2. An edge (9, 4) over one node has two bad ends, and the
  // message names 9, the larger. 18446744073709551616 is 2^64 and 4294967296 is 2^32, each one
  // more than its field can hold. The undirected row has no nodes or edges, so the edge property
  // is checked by itself.
  const std::vector<Row> rows = {
      {"a node hole", file_of(BLEND, "", "node_holes: [0]"),
       "Graph can not have holes in the node set, found non-empty node_holes"},
      {"undirected without edges", "(graph: (nodes: [], edge_property: undirected, edges: []), root: 0, mask_groups: {})",
       "graph edge property mismatch, expected Directed, found Undirected"},
      {"an absent edge", file_of(BLEND, "Some((0, 0, ())), None"),
       "Graph can not have holes in the edge set, found None, expected edge"},
      {"an edge target at the node count", file_of(std::string(BLEND) + "," + std::string(BLEND), "Some((0, 2, ()))"),
       "invalid value: node index `2` does not exist in graph with node bound 2"},
      {"the larger index of an edge is named", file_of(BLEND, "Some((9, 4, ()))"),
       "invalid value: node index `9` does not exist in graph with node bound 1"},
      {"legacy variant with parentheses",
       file_of("(node_type: Clip(AssetPath(\"clips/a.anim\")), mask: 0, weight: 1.0)"),
       "data did not match any variant of untagged enum MigrationSerializedAnimationClip"},
      {"a clip reference of another shape", file_of("(node_type: Clip(3), mask: 0, weight: 1.0)"),
       "data did not match any variant of untagged enum MigrationSerializedAnimationClip"},
      {"a legacy map with two entries",
       file_of("(node_type: Clip({\"AssetPath\": \"a\", \"AssetId\": \"b\"}), mask: 0, weight: 1.0)"),
       "data did not match any variant of untagged enum MigrationSerializedAnimationClip"},
      {"an asset id of the wrong shape", file_of("(node_type: Clip({\"AssetId\": 3}), mask: 0, weight: 1.0)"),
       "data did not match any variant of untagged enum MigrationSerializedAnimationClip"},
      {"a legacy id by index after two clips",
       file_of("(node_type: Clip(\"a.anim\"), mask: 0, weight: 1.0), (node_type: Clip({\"AssetPath\": \"b.anim\"}), "
               "mask: 0, weight: 1.0), " +
               legacy_id_index),
       std::string(kelvra_animation::graph::LEGACY_ASSET_ID_TEXT), Kind::GraphContainsLegacyAssetId,
       {"a.anim", "~b.anim"}},
      {"a legacy id by uuid", file_of(legacy_id_uuid), "referenced by an AssetId", Kind::GraphContainsLegacyAssetId},
      {"a clip path the path parser refuses", file_of("(node_type: Clip(\"clips/a.anim#\"), mask: 0, weight: 1.0)"),
       "invalid asset path `clips/a.anim#`"},
      {"a path starting with the source separator", file_of("(node_type: Clip(\"://a\"), mask: 0, weight: 1.0)"),
       "invalid asset path `://a`"},
      {"a wrong record name", "Graph(graph: (nodes: [], edge_property: directed, edges: []), root: 0, mask_groups: {})",
       "SerializedAnimationGraph"},
      {"a wrong node record name", file_of("Node(node_type: Blend, mask: 0, weight: 1.0)"),
       "SerializedAnimationGraphNode"},
      {"an unknown node type", file_of("(node_type: Mix, mask: 0, weight: 1.0)"), "Mix"},
      {"an unknown edge property", "(graph: (nodes: [], edge_property: sideways, edges: []), root: 0, mask_groups: {})",
       "sideways"},
      {"a missing field", file_of("(node_type: Blend, weight: 1.0)"), "mask"},
      {"a missing graph field", "(graph: (nodes: [], edges: []), root: 0, mask_groups: {})", "edge_property"},
      {"a duplicate field", file_of("(node_type: Blend, mask: 0, mask: 1, weight: 1.0)"), "mask"},
      {"a negative mask", file_of("(node_type: Blend, mask: -1, weight: 1.0)"), ""},
      {"a mask beyond 64 bits", file_of("(node_type: Blend, mask: 18446744073709551616, weight: 1.0)"), ""},
      {"a root beyond 32 bits", file_of(BLEND, "", "", "root: 4294967296, mask_groups: {},"), ""},
      {"a negative root", file_of(BLEND, "", "", "root: -1, mask_groups: {},"), ""},
      {"an edge index beyond 32 bits", file_of(BLEND, "Some((0, 4294967296, ()))"), ""},
      {"an edge pair without its unit", file_of(BLEND, "Some((0, 0))"), ""},
      {"not UTF-8", "(graph: \xff\xfe)", ""},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = run(row.text);
    // Must abort, because the next lines dereference the error. If a file was accepted by mistake,
    // the shape it produced is printed.
    ASSERT_TRUE(out.error.has_value()) << out.shape;
    EXPECT_NE(out.error->find(row.message), std::string::npos) << *out.error;
    EXPECT_FALSE(out.error->empty());
    EXPECT_EQ(out.kind, row.kind);
    // Also shows that a path the parser refuses is not passed to the callback: those rows expect
    // an empty list.
    EXPECT_EQ(out.clips, row.clips);
  }
}

// Reader failures carry the line and column where reading stopped.
TEST(AnimationGraphFile, ReaderFailuresArePositioned) {
  // The text spans three lines and breaks off inside the graph record, so there is a real place in
  // the input to report.
  auto read = read_serialized_animation_graph(bytes_of("(graph: (\n  nodes: [],\n  node_holes: [5],"));
  ASSERT_FALSE(read);
  // Aborts on null because the pointer is dereferenced on the next line.
  ASSERT_NE(read.error().notation(), nullptr);
  // Checks that a position is present without fixing its numbers.
  EXPECT_TRUE(read.error().notation()->position().has_value());
  // rfind with start 0 can match just at the beginning, so a result of 0 means the text starts
  // with this prefix.
  EXPECT_EQ(read.error().debug_string().rfind("SpannedNotation(", 0), 0u);
}

TEST(AnimationGraphFile, HostileInputFailsCleanly) {
  // Collects inputs that must end in an error and not in a crash or an accepted graph.
  std::vector<std::string> texts;
  // Nesting far beyond the reader's limit, in the clip reference and in skipped fields.
  texts.push_back(file_of("(node_type: Clip(" + std::string(5000, '[') + "), mask: 0, weight: 1.0)"));
  // `junk` is no field of the record, so the nesting is met while skipping a value whose contents
  // nobody reads. The skipping code needs the depth limit as much as the parsing code does.
  texts.push_back("(junk: " + std::string(100000, '(') + ")");
  texts.push_back(file_of("(node_type: Clip(" + std::string(300, '{') + "), mask: 0, weight: 1.0)"));
  // Every prefix of a valid file.
  const std::string full = file_of(std::string(BLEND) + ", (node_type: Clip({\"AssetPath\": \"a.anim\"}), mask: 1, "
                                   "weight: 0.5)",
                                   "Some((0, 1, ()))");
  // Runs from the empty text up to everything but the last character. file_of ends with the
  // parenthesis that closes the top-level record, so each of these prefixes is unfinished.
  for (std::size_t n = 0; n < full.size(); ++n) texts.push_back(full.substr(0, n));
  for (const std::string& text : texts) {
    const Outcome out = run(text);
    // Cuts the printed input to 80 characters, since some of these texts are many thousands long.
    EXPECT_TRUE(out.error.has_value()) << text.substr(0, 80);
  }
  // The control for the prefixes: the complete text is accepted, so their failures come from being
  // cut short and not from a mistake in the sample.
  EXPECT_FALSE(run(full).error.has_value());
}

// A long chain read from a file builds and threads without exhausting the stack.
TEST(AnimationGraphFile, DeepChainsBuildAndThread) {
  // Long enough that a walk using one stack frame per node would go 10000 levels deep.
  constexpr std::uint32_t LENGTH = 10000;
  std::string nodes;
  std::string edges;
  for (std::uint32_t n = 0; n < LENGTH; ++n) {
    nodes += std::string(BLEND) + ",";
    // The last node gets no outgoing edge, so the chain has 9999 edges, from 0->1 to 9998->9999,
    // and no cycle.
    if (n + 1 < LENGTH) edges += "Some((" + std::to_string(n) + ", " + std::to_string(n + 1) + ", ())),";
  }
  auto serialized = read_serialized_animation_graph(bytes_of(file_of(nodes, edges)));
  ASSERT_TRUE(serialized) << serialized.error().to_string();
  // The nodes are all Blend, so this callback has nothing to resolve; it is there because building
  // takes one.
  auto graph = build_animation_graph(std::move(*serialized), [](const kelvra_asset::AssetPath&, bool) {
    return kelvra_asset::Handle<kelvra_animation::AnimationClip>();
  });
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->node_count(), LENGTH);
  kelvra_animation::graph::ThreadedAnimationGraph threaded;
  // thread_graph returns an error or nothing, so nullopt is success. The threaded order must then
  // hold one entry per node.
  EXPECT_EQ(kelvra_animation::graph::thread_graph(*graph, threaded), std::nullopt);
  EXPECT_EQ(threaded.threaded_graph.size(), LENGTH);
}

// The wrapping kinds pass the inner message through unchanged and add their own name only in the
// debug form.
TEST(AnimationGraphLoadError, TextsAndDebugForms) {
  const AnimationGraphLoadError legacy = AnimationGraphLoadError::GraphContainsLegacyAssetId();
  EXPECT_EQ(legacy.to_string(), kelvra_animation::graph::LEGACY_ASSET_ID_TEXT);
  EXPECT_EQ(legacy.debug_string(), "GraphContainsLegacyAssetId");
  const platform::serial::Error inner = platform::serial::Error::custom("bad thing");
  const AnimationGraphLoadError notation = AnimationGraphLoadError::Notation(inner);
  EXPECT_EQ(notation.to_string(), inner.to_string());
  EXPECT_EQ(notation.debug_string(), "Notation(" + inner.debug_text() + ")");
  EXPECT_EQ(AnimationGraphLoadError::SpannedNotation(inner).debug_string(), "SpannedNotation(" + inner.debug_text() + ")");
  // Both wrap the same inner error, so this shows that the kind takes part in equality.
  EXPECT_NE(notation, AnimationGraphLoadError::SpannedNotation(inner));
}

// ---- through an App ----

struct GraphApp {
  // Points the asset plugin at the temporary folder, then registers both asset types and the graph
  // loader. No loader for clips is added, so clip handles are requested without their files ever
  // being read into clips.
  GraphApp() {
    kelvra_asset::AssetPlugin assets;
    assets.asset_folder = folder.path();
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets));
    kelvra_asset::init_asset<kelvra_animation::AnimationClip>(app);
    kelvra_asset::init_asset<AnimationGraph>(app);
    kelvra_asset::register_asset_loader(app, AnimationGraphAssetLoader{});
  }

  [[nodiscard]] const kelvra_asset::AssetServer& server() const {
    return app.world().resource<kelvra_asset::AssetServer>();
  }

  // Separate from the namespace's Outcome, which it hides inside this struct. Tests therefore
  // write GraphApp::Outcome.
  struct Outcome {
    // Empty optional: no graph was stored. Empty list: a graph was stored and has no clip nodes.
    std::optional<std::vector<std::string>> clips;  // the clip paths of a stored graph's nodes
    std::optional<std::size_t> nodes;
    std::optional<std::string> error;
    std::optional<AnimationGraphLoadError> loader_error;
  };
  // Requests the graph and waits until one of the two callbacks has filled in the outcome. The
  // handle is held in a local for the whole wait.
  Outcome load(std::string_view path) {
    // `path` is a view of the caller's text, so the parsed path is turned into an owning one
    // before the server gets it.
    const auto handle = server().load<AnimationGraph>(kelvra_asset::AssetPath::parse(path).into_owned());
    Outcome out;
    const bool done = kelvra_asset::testing::await_load(
        app, handle,
        [&](const AnimationGraph& graph) {
          out.nodes = graph.node_count();
          out.clips.emplace();
          for (std::uint32_t n = 0; n < graph.node_count(); ++n) {
            const auto* clip = graph.get(kelvra_animation::GraphNodeIndex{n})->node_type.clip();
            // Blend and add nodes are counted in `nodes` but add nothing to `clips`.
            if (clip == nullptr) continue;
            EXPECT_TRUE(clip->is_strong());
            out.clips->push_back(clip->path() != nullptr ? clip->path()->to_string() : "?");
          }
        },
        [&](const kelvra_asset::AssetLoadError& error) {
          out.error = error.to_string();
          out.loader_error = kelvra_asset::testing::loader_error_of<AnimationGraphLoadError>(error);
        });
    // Records a failure without stopping, so the caller still gets an outcome, with all its fields
    // unset.
    if (!done) ADD_FAILURE() << "no outcome for " << path;
    return out;
  }

  // Declared before `app` on purpose: members are built in this order, so the constructor can read
  // the path, and destroyed in reverse, so the folder outlives the app that reads from it.
  platform::testing::TempFolder folder{"kelvra-animgraph-loader"};
  kelvra_app::App app;
};

TEST(AnimationGraphAssetLoader, IdentityTowardsTheAssetSystem) {
  const kelvra_asset::ErasedAssetLoaderOf<AnimationGraphAssetLoader> erased{AnimationGraphAssetLoader{}};
  EXPECT_EQ(erased.type_name(), "kelvra_animation::graph::AnimationGraphAssetLoader");
  EXPECT_EQ(erased.asset_type_name(), "kelvra_animation::graph::AnimationGraph");
  EXPECT_EQ(erased.type_id(), kelvra_reflect::type_id_of<AnimationGraphAssetLoader>());
  EXPECT_EQ(erased.asset_type_id(), kelvra_reflect::type_id_of<AnimationGraph>());
  // Compared as a list, so the order of the extensions is fixed too.
  const std::vector<std::string_view> extensions(erased.extensions().begin(), erased.extensions().end());
  EXPECT_EQ(extensions, (std::vector<std::string_view>{"animgraph", "animgraph.ron"}));
  // The default meta is compared byte for byte, including indentation and trailing commas, and
  // must then be readable by the same loader.
  const std::vector<std::uint8_t> meta = erased.default_meta()->serialize();
  EXPECT_EQ(std::string(meta.begin(), meta.end()),
            "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
            "\"kelvra_animation::graph::AnimationGraphAssetLoader\",\n        settings: (),\n    ),\n)");
  EXPECT_TRUE(erased.deserialize_meta(meta).has_value());
  // Names the right loader and differs in its settings alone, so the refusal can be traced to the
  // unknown `speed` field.
  const std::string other =
      "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_animation::graph::AnimationGraphAssetLoader\", "
      "settings: (speed: 2)))";
  EXPECT_FALSE(erased.deserialize_meta(bytes_of(other)).has_value());
}

TEST(AnimationGraphAssetLoader, LoadsByExtensionOrByMeta) {
  GraphApp t;
  t.folder.write("graphs/one.animgraph", ONE_BLEND);
  t.folder.write("graphs/one.animgraph.ron", ONE_BLEND);
  // `.graph` is not among the loader's extensions, so this file depends on the meta beside it to
  // name the loader.
  t.folder.write("graphs/one.graph", ONE_BLEND);
  t.folder.write("graphs/one.graph.meta",
                 "(meta_format_version: \"1.0\", asset: Load(loader: "
                 "\"kelvra_animation::graph::AnimationGraphAssetLoader\", settings: ()))");
  for (const std::string_view path : {"graphs/one.animgraph", "graphs/one.animgraph.ron", "graphs/one.graph"}) {
    SCOPED_TRACE(path);
    const GraphApp::Outcome out = t.load(path);
    EXPECT_EQ(out.error, std::nullopt);
    EXPECT_EQ(out.nodes, std::optional<std::size_t>(1));
    EXPECT_EQ(out.clips, std::optional<std::vector<std::string>>(std::vector<std::string>{}));
  }
}

TEST(AnimationGraphAssetLoader, MetaWithOtherSettingsFails) {
  GraphApp t;
  t.folder.write("graphs/one.animgraph", ONE_BLEND);
  // The extension alone would pick the right loader, yet the load must fail: an unreadable meta is
  // not passed over in favour of the extension.
  t.folder.write("graphs/one.animgraph.meta",
                 "(meta_format_version: \"1.0\", asset: Load(loader: "
                 "\"kelvra_animation::graph::AnimationGraphAssetLoader\", settings: (speed: 2)))");
  const GraphApp::Outcome out = t.load("graphs/one.animgraph");
  EXPECT_TRUE(out.error.has_value());
  EXPECT_EQ(out.nodes, std::nullopt);
}

TEST(AnimationGraphAssetLoader, ClipNodesStartNestedLoadsAndLegacyPathsWarnOnce) {
  GraphApp t;
  // Two legacy nodes in one file, so that a warning per node and a warning per file give different
  // counts. The clip files themselves are not written, and the graph must load all the same.
  t.folder.write("graphs/legacy.animgraph",
                 file_of("(node_type: Clip({\"AssetPath\": \"clips/a.anim\"}), mask: 0, weight: 1.0), "
                         "(node_type: Clip({\"AssetPath\": \"clips/b.anim#Run\"}), mask: 0, weight: 1.0)"));
  t.folder.write("graphs/current.animgraph",
                 file_of("(node_type: Clip(\"clips/a.anim\"), mask: 0, weight: 1.0), " + std::string(BLEND)));
  std::vector<platform::log::Record> warnings;
  GraphApp::Outcome legacy;
  GraphApp::Outcome current;
  {
    // Capturing lasts as long as this object. The outcomes and the warnings are declared outside
    // the block so they can be checked after it has ended.
    const platform::log::CaptureLogs logs;
    legacy = t.load("graphs/legacy.animgraph");
    current = t.load("graphs/current.animgraph");
    for (platform::log::Record& record : logs.records()) {
      // Other parts of the app may log during a load, so only records of the graph target are
      // counted.
      if (record.target == "kelvra_animation::graph") warnings.push_back(std::move(record));
    }
  }
  EXPECT_EQ(legacy.error, std::nullopt);
  EXPECT_EQ(legacy.clips, std::optional<std::vector<std::string>>({"clips/a.anim", "clips/b.anim#Run"}));
  EXPECT_EQ(current.clips, std::optional<std::vector<std::string>>({"clips/a.anim"}));
  // Aborts unless there is exactly one, since warnings[0] is read next. Legacy nodes give one
  // warning between them, and the current-style file gives none.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, platform::log::Level::Warn);
  EXPECT_EQ(warnings[0].message,
            "Loaded an AnimationGraph asset at \"graphs/legacy.animgraph\" which contains a legacy-style "
            "SerializedAnimationClip. Please re-save the asset using AnimationGraph::save to automatically migrate "
            "to the new format");
}

TEST(AnimationGraphAssetLoader, FailedLoadsCarryTheLoaderError) {
  GraphApp t;
  t.folder.write("graphs/id.animgraph",
                 file_of("(node_type: Clip(\"clips/a.anim\"), mask: 0, weight: 1.0), (node_type: Clip({\"AssetId\": "
                         "{\"Uuid\": (uuid: " +
                         std::string(UUID_A) + ")}}), mask: 0, weight: 1.0)"));
  t.folder.write("graphs/holes.animgraph", file_of(BLEND, "None"));
  t.folder.write("graphs/path.animgraph", file_of("(node_type: Clip(\"a#\"), mask: 0, weight: 1.0)"));
  // The loader's own error must come back out of the asset error with its type and kind intact,
  // not merely as text.
  const GraphApp::Outcome id = t.load("graphs/id.animgraph");
  ASSERT_TRUE(id.loader_error.has_value());
  EXPECT_EQ(id.loader_error->kind(), AnimationGraphLoadError::Kind::GraphContainsLegacyAssetId);
  const GraphApp::Outcome holes = t.load("graphs/holes.animgraph");
  ASSERT_TRUE(holes.loader_error.has_value());
  EXPECT_EQ(holes.loader_error->kind(), AnimationGraphLoadError::Kind::SpannedNotation);
  // The text of the asset error must contain the loader's message as well.
  EXPECT_NE(holes.error->find("Graph can not have holes in the edge set, found None, expected edge"), std::string::npos);
  const GraphApp::Outcome path = t.load("graphs/path.animgraph");
  ASSERT_TRUE(path.error.has_value());
  EXPECT_NE(path.error->find("invalid asset path `a#`"), std::string::npos) << *path.error;
}

// A root out of range or a cycle loads; threading the graph reports it instead.
TEST(AnimationGraphAssetLoader, UnthreadableGraphsLoad) {
  GraphApp t;
  t.folder.write("graphs/root.animgraph", file_of(BLEND, "", "", "root: 5, mask_groups: {},"));
  t.folder.write("graphs/cycle.animgraph",
                 file_of(std::string(BLEND) + ", " + std::string(BLEND), "Some((0, 1, ())), Some((1, 0, ()))"));
  for (const std::string_view path : {"graphs/root.animgraph", "graphs/cycle.animgraph"}) {
    SCOPED_TRACE(path);
    const auto handle = t.server().load<AnimationGraph>(kelvra_asset::AssetPath::parse(path).into_owned());
    std::optional<kelvra_animation::graph::ThreadingError> threading;
    // A graph that threads without error and a callback that did not run would both leave
    // `threading` empty; this flag tells them apart.
    bool stored = false;
    EXPECT_TRUE(kelvra_asset::testing::await_load(
        t.app, handle,
        [&](const AnimationGraph& graph) {
          stored = true;
          kelvra_animation::graph::ThreadedAnimationGraph threaded;
          // Root 5 lies outside a graph of one node, and 0->1->0 is a cycle; each must give an
          // error here although the load succeeded.
          threading = kelvra_animation::graph::thread_graph(graph, threaded);
        },
        [&](const kelvra_asset::AssetLoadError&) {}));
    EXPECT_TRUE(stored);
    EXPECT_TRUE(threading.has_value());
  }
}

}  // namespace graph_loader_test
