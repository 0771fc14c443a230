/*
 * Loads an animation graph from RON text in two steps. Seeds and visitors first read the bytes
 * into a SerializedAnimationGraph: a seed hands its visitor to the reader, and the enclosing
 * visitor collects the filled value afterwards. build_animation_graph then creates the nodes and
 * edges and calls back to load the clips. AnimationGraphAssetLoader::load joins the two once the
 * whole input is in memory, and the first error ends the load as an AnimationGraphLoadError.
 */
#include "kelvra_animation/graph_loader.hpp"

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/loader.hpp>

#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>
#include <platform/ron/reader.hpp>
#include <platform/ron/value.hpp>
#include <platform/serial/base_values.hpp>
#include <platform/serial/form.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace kelvra_animation::graph {

namespace {

namespace serial = platform::serial;
using platform::ron::Value;
using serial::Error;
using serial::Status;

constexpr std::array<std::string_view, 2> GRAPH_EXTENSIONS = {"animgraph", "animgraph.ron"};

constexpr std::string_view NODE_HOLES_TEXT = "Graph can not have holes in the node set, found non-empty node_holes";
constexpr std::string_view EDGE_HOLES_TEXT = "Graph can not have holes in the edge set, found None, expected edge";
constexpr std::string_view UNTAGGED_CLIP_TEXT =
    "data did not match any variant of untagged enum MigrationSerializedAnimationClip";
// The largest count the 32-bit indices can address, one value being kept as the end marker.
constexpr std::uint64_t INDEX_TYPE_MAX = 4'294'967'295;

// A name's position in its list is the index that read_fields reports, so the switch cases and the
// REQUIRED arrays below depend on this order.
constexpr std::array<std::string_view, 3> TOP_FIELDS = {"graph", "root", "mask_groups"};
constexpr std::array<std::string_view, 4> GRAPH_FIELDS = {"nodes", "node_holes", "edge_property", "edges"};
constexpr std::array<std::string_view, 3> NODE_FIELDS = {"node_type", "mask", "weight"};
// NodeTypeVisitor switches on the position: 0 is Clip, 1 is Blend and 2 is Add.
constexpr std::array<std::string_view, 3> NODE_TYPE_VARIANTS = {"Clip", "Blend", "Add"};
// EdgePropertyVisitor tests for position 1, so "directed" has to stay second.
constexpr std::array<std::string_view, 2> EDGE_PROPERTY_VARIANTS = {"undirected", "directed"};

// The conversion wraps to the largest size_t, an index that no field list reaches.
constexpr std::size_t UNKNOWN_FIELD = static_cast<std::size_t>(-1);

// Reads a field name and gives its index among `names`, or UNKNOWN_FIELD for a name the record
// does not know (its value is then skipped).
class FieldSeed final : public serial::Seed {
 public:
  explicit FieldSeed(std::span<const std::string_view> names) noexcept : names_(names) {}
  // A name outside the list is not an error here: among NODE_FIELDS "mask" gives 1, while "colour"
  // gives UNKNOWN_FIELD and a successful status.
  Status read(serial::Reader& reader) override {
    serial::IdentifierSeed name;
    if (Status read = name.read(reader); !read) return read;
    const auto found = std::find(names_.begin(), names_.end(), name.value);
    index = found == names_.end() ? UNKNOWN_FIELD : static_cast<std::size_t>(found - names_.begin());
    return {};
  }
  std::size_t index = UNKNOWN_FIELD;

 private:
  std::span<const std::string_view> names_;
};

// Walks the fields of a record: `read_field(index, map)` reads the value of each known field (each
// at most once); unknown fields are skipped. Answers the first error.
template <class F>
Status read_fields(serial::MapAccess& map, std::span<const std::string_view> names, std::span<bool> seen,
                   F&& read_field) {
  for (;;) {
    FieldSeed key(names);
    serial::Result<bool> more = map.next_key_seed(key);
    if (!more) return serial::fail(std::move(more).error());
    if (!*more) return {};
    // The value has to be consumed even though it is unwanted, or the next key would be read from
    // the middle of this entry.
    if (key.index == UNKNOWN_FIELD) {
      if (Status skipped = map.skip_value(); !skipped) return skipped;
      continue;
    }
    // Tested before the value is read, because NodesVisitor and EdgesVisitor append: a second list
    // would otherwise be added to the first.
    if (seen[key.index]) return serial::fail(Error::duplicate_field(names[key.index]));
    seen[key.index] = true;
    if (Status read = read_field(key.index, map); !read) return read;
  }
}

// The three spans run in parallel, with names giving the length. The field reported is the first
// one missing in list order, whatever the order in the text.
Status require_fields(std::span<const std::string_view> names, std::span<const bool> seen,
                      std::span<const bool> required) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (required[i] && !seen[i]) return serial::fail(Error::missing_field(names[i]));
  }
  return {};
}

// out is assigned only after a successful read, so on an error it keeps its earlier value.
template <class T>
Status read_value_into(serial::MapAccess& map, T& out) {
  serial::Result<T> value = map.template next_value<T>();
  if (!value) return serial::fail(std::move(value).error());
  out = std::move(*value);
  return {};
}

// ---- clip references ----

const Value* single_entry(const Value& value, std::string_view key) {
  // An enum variant with a payload shows up in a generic value as a map with one entry, keyed by
  // the variant's name. The pointer returned leads into value and is valid only as long as that
  // is.
  const platform::ron::ValueMap* map = value.get<platform::ron::ValueMap>();
  if (map == nullptr || map->size() != 1) return nullptr;
  const std::string* name = map->front().first.get<std::string>();
  if (name == nullptr || *name != key) return nullptr;
  return &map->front().second;
}

// The value of `field` in a record read as a map; null when it is missing or given twice.
const Value* field_of(const Value& record, std::string_view field) {
  const platform::ron::ValueMap* map = record.get<platform::ron::ValueMap>();
  if (map == nullptr) return nullptr;
  const Value* found = nullptr;
  for (const auto& [key, value] : *map) {
    const std::string* name = key.get<std::string>();
    if (name == nullptr || *name != field) continue;
    if (found != nullptr) return nullptr;
    found = &value;
  }
  return found;
}

// An integer may be held as unsigned or signed, so both are tried: 0 to 4294967295 passes, while
// -1 and 4294967296 fail. Null counts as a failure, which lets is_asset_id pass the result of
// field_of straight in.
bool is_u32(const Value* value) {
  if (value == nullptr) return false;
  if (const auto* u = value->get<serial::u64>()) return *u <= 0xFFFF'FFFFu;
  if (const auto* s = value->get<serial::i64>()) return *s >= 0 && *s <= 0xFFFF'FFFF;
  return false;
}

// An asset id in its generic shape: {"Index": (index: (generation: g, index: i), marker: ())}
// or {"Uuid": (uuid: "<uuid>")}.
bool is_asset_id(const Value& value) {
  if (const Value* index = single_entry(value, "Index")) {
    const Value* inner = field_of(*index, "index");
    const Value* marker = field_of(*index, "marker");
    // inner is tested first because field_of takes a reference, and the two lookups dereference
    // it.
    return inner != nullptr && is_u32(field_of(*inner, "generation")) && is_u32(field_of(*inner, "index")) &&
           marker != nullptr && marker->kind() == Value::Kind::Unit;
  }
  if (const Value* uuid = single_entry(value, "Uuid")) {
    const Value* text = field_of(*uuid, "uuid");
    // The kind is checked before get is dereferenced, and the text must also parse as a UUID;
    // another string is not accepted as an id.
    return text != nullptr && text->kind() == Value::Kind::String &&
           platform::base::Uuid::parse(*text->get<std::string>()).has_value();
  }
  return false;
}

Status parse_path(std::string_view text, kelvra_asset::AssetPath& out) {
  auto parsed = kelvra_asset::AssetPath::try_parse(text);
  if (!parsed) {
    return serial::fail(Error::custom(
        fmt::format("invalid asset path `{}`: {}", text, kelvra_asset::to_string(parsed.error()))));
  }
  // The path is kept in owned form because text belongs to a Value that is gone once
  // ClipReferenceSeed::read returns.
  out = std::move(*parsed).into_owned();
  return {};
}

// Reads a clip reference in one of three shapes: a plain path string, an "AssetPath" entry or an
// "AssetId" entry. The shape is known only once the input has been seen, so it is first read whole
// into a generic Value and then examined.
class ClipReferenceSeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override {
    serial::Result<Value> value = serial::Form<Value>::read(reader);
    if (!value) return serial::fail(std::move(value).error());
    if (const std::string* text = value->get<std::string>()) {
      // A string settles the shape, so a malformed path fails with the message from parse_path and
      // not with the untagged text below.
      reference.form = SerializedClipReference::Form::Current;
      return parse_path(*text, reference.path);
    }
    if (const Value* path = single_entry(*value, "AssetPath")) {
      if (const std::string* text = path->get<std::string>()) {
        reference.form = SerializedClipReference::Form::LegacyPath;
        return parse_path(*text, reference.path);
      }
    } else if (const Value* id = single_entry(*value, "AssetId"); id != nullptr && is_asset_id(*id)) {
      // An id is read without an error and leaves the path unset. build_animation_graph then
      // answers with GraphContainsLegacyAssetId, which says more than the untagged text would.
      reference.form = SerializedClipReference::Form::LegacyId;
      return {};
    }
    // Also reached when "AssetPath" holds something other than a string, or "AssetId" something
    // that is_asset_id refuses.
    return serial::fail(Error::custom(std::string(UNTAGGED_CLIP_TEXT)));
  }
  SerializedClipReference reference;
};

// ---- nodes ----

class NodeTypeVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum SerializedAnimationNodeType"; }
  Status visit_enum(serial::EnumAccess& data) override {
    serial::Result<serial::NamedVariant> variant = serial::read_variant(data, NODE_TYPE_VARIANTS);
    if (!variant) return serial::fail(std::move(variant).error());
    switch (variant->index) {
      case 0: {
        ClipReferenceSeed clip;
        if (Status read = variant->access->newtype_variant_seed(clip); !read) return read;
        value = std::move(clip.reference);
        return {};
      }
      case 1:
        // The value is set before unit_variant confirms that the variant has no payload. If that
        // fails, the error goes up through the seed and the value is not used.
        value = SerializedAnimationGraphNode::Blend{};
        return variant->access->unit_variant();
      default:
        value = SerializedAnimationGraphNode::Add{};
        return variant->access->unit_variant();
    }
  }
  // Taking the type from the record's own field lets NodeVisitor move the value over without
  // conversion.
  decltype(SerializedAnimationGraphNode::node_type) value;
};

// The visitor is a public member so that the caller can move the value out of it after a
// successful read. NodeSeed, EdgeSeed and EdgePropertySeed follow the same pattern.
class NodeTypeSeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override {
    if (Status read = reader.read_enum("SerializedAnimationNodeType", NODE_TYPE_VARIANTS, visitor); !read) return read;
    return {};
  }
  NodeTypeVisitor visitor;
};

// Reads one node with its fields in whatever order they come. A node type is read through its own
// seed, while mask and weight go straight into the record.
class NodeVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "struct SerializedAnimationGraphNode"; }
  Status visit_map(serial::MapAccess& map) override {
    std::array<bool, 3> seen{};
    Status read = read_fields(map, NODE_FIELDS, seen, [&](std::size_t field, serial::MapAccess& m) -> Status {
      switch (field) {
        case 0: {
          NodeTypeSeed type;
          if (Status r = m.next_value_seed(type); !r) return r;
          node.node_type = std::move(type.visitor.value);
          return {};
        }
        case 1:
          return read_value_into(m, node.mask);
        default:
          return read_value_into(m, node.weight);
      }
    });
    if (!read) return read;
    // Nothing is defaulted: a node without a mask or a weight is an error.
    constexpr std::array<bool, 3> REQUIRED = {true, true, true};
    return require_fields(NODE_FIELDS, seen, REQUIRED);
  }
  SerializedAnimationGraphNode node;
};

class NodeSeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override {
    return reader.read_struct("SerializedAnimationGraphNode", NODE_FIELDS, visitor);
  }
  NodeVisitor visitor;
};

class NodesVisitor final : public serial::Visitor {
 public:
  explicit NodesVisitor(std::vector<SerializedAnimationGraphNode>& out) noexcept : out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "a sequence"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    for (;;) {
      // A fresh seed for each element, since its node is moved out below and no field may carry
      // over to the next. The position in out_ later becomes the node's index in the graph.
      NodeSeed node;
      serial::Result<bool> more = seq.next_element_seed(node);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      out_.push_back(std::move(node.visitor.node));
    }
  }

 private:
  std::vector<SerializedAnimationGraphNode>& out_;
};

// Adapts a visitor that the caller owns so that it can read a map value as a sequence. It holds
// only a reference, so the visitor has to outlive the seed.
class SeqSeed final : public serial::Seed {
 public:
  explicit SeqSeed(serial::Visitor& visitor) noexcept : visitor_(visitor) {}
  Status read(serial::Reader& reader) override { return reader.read_seq(visitor_); }

 private:
  serial::Visitor& visitor_;
};

// Any entry at all is refused: the graph's nodes are dense.
class NodeHolesVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "a sequence"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    // One element is enough to decide: an empty list passes, a number is refused with the holes
    // text, and another kind of element fails with the reader's own error.
    serial::Result<std::optional<std::uint32_t>> hole = seq.next_element<std::uint32_t>();
    if (!hole) return serial::fail(std::move(hole).error());
    if (*hole) return serial::fail(Error::custom(std::string(NODE_HOLES_TEXT)));
    return {};
  }
};

// ---- edges ----

class EdgeTripleVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "a tuple of size 3"; }
  // Reads (source, target, ()), so that (0, 2, ()) becomes an edge from node 0 to node 2. A short
  // tuple fails with the number of elements that were present.
  Status visit_seq(serial::SeqAccess& seq) override {
    serial::Result<std::optional<std::uint32_t>> source = seq.next_element<std::uint32_t>();
    if (!source) return serial::fail(std::move(source).error());
    if (!*source) return serial::fail(Error::invalid_length(0, expecting()));
    serial::Result<std::optional<std::uint32_t>> target = seq.next_element<std::uint32_t>();
    if (!target) return serial::fail(std::move(target).error());
    if (!*target) return serial::fail(Error::invalid_length(1, expecting()));
    // The third element carries no data and is dropped, but it has to be read to show that it is
    // there and to move the input past it.
    serial::Result<std::optional<std::monostate>> unit = seq.next_element<std::monostate>();
    if (!unit) return serial::fail(std::move(unit).error());
    if (!*unit) return serial::fail(Error::invalid_length(2, expecting()));
    edge = SerializedAnimationGraphEdge{**source, **target};
    return {};
  }
  SerializedAnimationGraphEdge edge;
};

// Each edge is an option: a present one holds the triple, and an absent one is a hole in the edge
// list, which is refused. The edges that are read therefore keep the positions they have in the
// text.
class EdgeVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "option"; }
  Status visit_none() override { return serial::fail(Error::custom(std::string(EDGE_HOLES_TEXT))); }
  Status visit_some(serial::Reader& reader) override { return reader.read_tuple(3, triple); }
  EdgeTripleVisitor triple;
};

class EdgeSeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override { return reader.read_option(visitor); }
  EdgeVisitor visitor;
};

class EdgesVisitor final : public serial::Visitor {
 public:
  explicit EdgesVisitor(std::vector<SerializedAnimationGraphEdge>& out) noexcept : out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "a sequence"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    for (;;) {
      EdgeSeed edge;
      serial::Result<bool> more = seq.next_element_seed(edge);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      // The triple is filled at this point, because an absent edge or a short tuple has already
      // returned an error above.
      out_.push_back(edge.visitor.triple.edge);
    }
  }

 private:
  std::vector<SerializedAnimationGraphEdge>& out_;
};

class EdgePropertyVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum EdgeProperty"; }
  Status visit_enum(serial::EnumAccess& data) override {
    serial::Result<serial::NamedVariant> variant = serial::read_variant(data, EDGE_PROPERTY_VARIANTS);
    if (!variant) return serial::fail(std::move(variant).error());
    directed = variant->index == 1;
    return variant->access->unit_variant();
  }
  bool directed = false;
};

class EdgePropertySeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override {
    return reader.read_enum("EdgeProperty", EDGE_PROPERTY_VARIANTS, visitor);
  }
  EdgePropertyVisitor visitor;
};

// ---- the graph record and the file ----

class GraphVisitor final : public serial::Visitor {
 public:
  explicit GraphVisitor(SerializedAnimationGraph& out) noexcept : out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "struct Graph"; }
  Status visit_map(serial::MapAccess& map) override {
    // The fields may come in a different order, with edges ahead of nodes, so the checks across
    // fields wait until the whole record has been read.
    std::array<bool, 4> seen{};
    bool directed = false;
    Status read = read_fields(map, GRAPH_FIELDS, seen, [&](std::size_t field, serial::MapAccess& m) -> Status {
      switch (field) {
        case 0: {
          NodesVisitor nodes(out_.nodes);
          SeqSeed seed(nodes);
          return m.next_value_seed(seed);
        }
        case 1: {
          NodeHolesVisitor holes;
          SeqSeed seed(holes);
          return m.next_value_seed(seed);
        }
        case 2: {
          EdgePropertySeed property;
          if (Status r = m.next_value_seed(property); !r) return r;
          directed = property.visitor.directed;
          return {};
        }
        default: {
          EdgesVisitor edges(out_.edges);
          SeqSeed seed(edges);
          return m.next_value_seed(seed);
        }
      }
    });
    if (!read) return read;
    // node_holes may be left out, as a missing list means the same as an empty one. The other
    // three are required.
    constexpr std::array<bool, 4> REQUIRED = {true, false, true, true};
    if (Status all = require_fields(GRAPH_FIELDS, seen, REQUIRED); !all) return all;

    // require_fields has already made sure that edge_property was given, so false means the text
    // said "undirected" and not that the field was absent.
    if (!directed) {
      return serial::fail(
          Error::custom(fmt::format("graph edge property mismatch, expected {}, found {}", "Directed", "Undirected")));
    }
    for (const auto& [what, count] : {std::pair<std::string_view, std::size_t>{"node", out_.nodes.size()},
                                      std::pair<std::string_view, std::size_t>{"edge", out_.edges.size()}}) {
      // Equality is refused too, so 4294967294 entries are the most that pass.
      if (count >= INDEX_TYPE_MAX) {
        return serial::fail(Error::custom(
            fmt::format("invalid size: graph {} count {} exceeds index type maximum {}", what, count, INDEX_TYPE_MAX)));
      }
    }
    const std::size_t bound = out_.nodes.size();
    for (const SerializedAnimationGraphEdge& edge : out_.edges) {
      // Testing the larger end covers both. With 3 nodes the indices 0 to 2 exist, so an edge (0,
      // 3) fails on 3, and in a graph without nodes an edge always fails.
      const std::uint32_t larger = std::max(edge.source, edge.target);
      if (larger >= bound) {
        return serial::fail(Error::custom(
            fmt::format("invalid value: node index `{}` does not exist in graph with node bound {}", larger, bound)));
      }
    }
    return {};
  }

 private:
  SerializedAnimationGraph& out_;
};

// Writes into a record that the caller owns, so nothing has to be moved out after the read.
class GraphSeed final : public serial::Seed {
 public:
  explicit GraphSeed(SerializedAnimationGraph& out) noexcept : visitor_(out) {}
  Status read(serial::Reader& reader) override { return reader.read_struct("Graph", GRAPH_FIELDS, visitor_); }

 private:
  GraphVisitor visitor_;
};

class TopVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "struct SerializedAnimationGraph"; }
  Status visit_map(serial::MapAccess& map) override {
    std::array<bool, 3> seen{};
    Status read = read_fields(map, TOP_FIELDS, seen, [&](std::size_t field, serial::MapAccess& m) -> Status {
      switch (field) {
        case 0: {
          // The nested graph record has no object of its own: its nodes and edges land in the same
          // value that holds root and mask_groups.
          GraphSeed graph(value);
          return m.next_value_seed(graph);
        }
        case 1:
          // The root is stored as read, without a comparison to the node count. thread_graph makes
          // that test later and reports RootNotInGraph.
          return read_value_into(m, value.root);
        default:
          return read_value_into(m, value.mask_groups);
      }
    });
    if (!read) return read;
    constexpr std::array<bool, 3> REQUIRED = {true, true, true};
    return require_fields(TOP_FIELDS, seen, REQUIRED);
  }
  SerializedAnimationGraph value;
};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
const std::span<const std::string_view> AnimationGraphAssetLoader::EXTENSIONS = GRAPH_EXTENSIONS;

// The stored errors are tried in turn; when there is neither an I/O nor a notation error, the
// legacy id text is what remains.
std::string AnimationGraphLoadError::to_string() const {
  if (const kelvra_asset::IoError* error = io()) return error->to_string();
  if (const platform::serial::Error* error = notation()) return error->to_string();
  return std::string(LEGACY_ASSET_ID_TEXT);
}

std::string AnimationGraphLoadError::debug_string() const {
  // notation() serves both notation kinds, so the choice goes by kind_ and not by which error is
  // present, as to_string can do.
  switch (kind_) {
    case Kind::Io:
      return "Io(" + io()->debug_string() + ")";
    case Kind::Notation:
      return "Notation(" + notation()->debug_text() + ")";
    case Kind::SpannedNotation:
      return "SpannedNotation(" + notation()->debug_text() + ")";
    case Kind::GraphContainsLegacyAssetId:
      break;
  }
  return "GraphContainsLegacyAssetId";
}

platform::base::Expected<SerializedAnimationGraph, AnimationGraphLoadError> read_serialized_animation_graph(
    std::span<const std::uint8_t> bytes) {
  using platform::base::Unexpected;
  // The reader works on a view of the caller's bytes, which have to stay in place until the read
  // is over.
  platform::ron::TextReader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // A fault the reader already holds after construction is reported before a field is read.
  if (const std::optional<platform::serial::Error>& fault = reader.pending_error()) {
    return Unexpected(AnimationGraphLoadError::SpannedNotation(*fault));
  }
  TopVisitor top;
  if (Status read = reader.read_struct("SerializedAnimationGraph", TOP_FIELDS, top); !read) {
    Error error = std::move(read).error();
    // An error that knows its place keeps it. Others, such as those a visitor makes after its
    // fields are read, get the place the reader has reached.
    if (!error.position()) error.set_position(reader.position());
    return Unexpected(AnimationGraphLoadError::SpannedNotation(std::move(error)));
  }
  return std::move(top.value);
}

platform::base::Expected<AnimationGraph, AnimationGraphLoadError> build_animation_graph(
    SerializedAnimationGraph serialized, const ClipLoadFn& load_clip) {
  AnimationGraph out;
  out.graph.reserve_nodes(serialized.nodes.size());
  out.graph.reserve_edges(serialized.edges.size());
  // Nodes are added in the order of the text, so that their indices match the numbers used by the
  // edges and the root. The edges come afterwards because they refer to nodes that must already
  // exist.
  for (SerializedAnimationGraphNode& node : serialized.nodes) {
    AnimationGraphNode built{.node_type = {}, .mask = node.mask, .weight = node.weight};
    if (auto* clip = std::get_if<SerializedClipReference>(&node.node_type)) {
      // One legacy id ends the whole build. Clips of earlier nodes have been passed to load_clip
      // by then.
      if (clip->form == SerializedClipReference::Form::LegacyId) {
        return platform::base::Unexpected(AnimationGraphLoadError::GraphContainsLegacyAssetId());
      }
      built.node_type.value = load_clip(clip->path, clip->form == SerializedClipReference::Form::LegacyPath);
    } else if (std::holds_alternative<SerializedAnimationGraphNode::Add>(node.node_type)) {
      // A blend matches neither branch and keeps the default-built node type.
      built.node_type.value = AnimationNodeType::Add{};
    }
    out.graph.add_node(std::move(built));
  }
  for (const SerializedAnimationGraphEdge& edge : serialized.edges) {
    out.graph.add_edge(GraphNodeIndex{edge.source}, GraphNodeIndex{edge.target});
  }
  out.root = GraphNodeIndex{serialized.root};
  out.mask_groups = std::move(serialized.mask_groups);
  return out;
}

kelvra_tasks::Async<platform::base::Expected<AnimationGraph, AnimationGraphLoadError>> AnimationGraphAssetLoader::load(
    kelvra_asset::io::Reader& reader, const std::monostate&, kelvra_asset::LoadContext& context) const {
  using Result = platform::base::Expected<AnimationGraph, AnimationGraphLoadError>;
  // Lives in the coroutine frame, so the buffer stays in place while the read is suspended.
  std::vector<std::uint8_t> bytes;
  auto reading = reader.read_to_end(bytes);
  auto read_all = co_await std::move(reading);
  if (!read_all) co_return Result(platform::base::Unexpected(AnimationGraphLoadError::Io(std::move(read_all).error())));
  auto serialized = read_serialized_animation_graph(bytes);
  if (!serialized) co_return Result(platform::base::Unexpected(std::move(serialized).error()));
  // The callback below runs once per clip reference; this flag limits the warning to one per
  // loaded graph, however many legacy paths it holds.
  bool warned = false;
  co_return build_animation_graph(
      std::move(*serialized), [&](const kelvra_asset::AssetPath& path, bool legacy) {
        if (legacy && !warned) {
          warned = true;
          platform::log::warn(
              "kelvra_animation::graph",
              "Loaded an AnimationGraph asset at \"{}\" which contains a legacy-style "
              "SerializedAnimationClip. Please re-save the asset using AnimationGraph::save to "
              "automatically migrate to the new format",
              platform::log::escaped(context.path().to_string()));
        }
        // Both path forms load in the same way; the legacy flag decides only about the warning.
        return context.loader().load<AnimationClip>(path);
      });
}

}  // namespace kelvra_animation::graph
