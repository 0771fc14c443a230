#pragma once

// Animation graph files: "animgraph" and "animgraph.ron" text files in the object notation (and any
// file whose `.meta` names "kelvra_animation::graph::AnimationGraphAssetLoader"), loaded into
// `AnimationGraph` assets. A load reads the whole file into plain records first
// (`read_serialized_animation_graph`), then turns them into the asset (`build_animation_graph`):
// every clip node starts a deferred nested load of its clip, nodes and edges keep their file order.
//
//   SerializedAnimationGraph(
//     graph: Graph(
//       nodes: [
//         (node_type: Blend, mask: 0, weight: 1.0),
//         (node_type: Clip("clips/walk.anim"), mask: 0, weight: 0.5),
//       ],
//       edge_property: directed,
//       edges: [Some((0, 1, ()))],
//     ),
//     root: 0,
//     mask_groups: {},
//   )

#include "kelvra_animation/animation_clip.hpp"
#include "kelvra_animation/animation_target_id_form.hpp"
#include "kelvra_animation/graph.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/io_errors.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_tasks/async.hpp>

#include <platform/base/expected.hpp>
#include <platform/serial/error.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_asset::io {
class Reader;
}  // namespace kelvra_asset::io

namespace kelvra_animation::graph {

// Why a graph load failed. `Io`: the file's bytes could not be read. `Notation` / `SpannedNotation`:
// the text is no graph file (the second with the line and column where reading stopped; the reading
// steps only ever give that one). `GraphContainsLegacyAssetId`: a clip node names its clip by an
// asset id, which files can no longer do.
class AnimationGraphLoadError {
 public:
  enum class Kind : std::uint8_t { Io, Notation, SpannedNotation, GraphContainsLegacyAssetId };

  [[nodiscard]] static AnimationGraphLoadError Io(kelvra_asset::IoError error) {
    return AnimationGraphLoadError(Kind::Io, std::move(error));
  }
  [[nodiscard]] static AnimationGraphLoadError Notation(platform::serial::Error error) {
    return AnimationGraphLoadError(Kind::Notation, std::move(error));
  }
  [[nodiscard]] static AnimationGraphLoadError SpannedNotation(platform::serial::Error error) {
    return AnimationGraphLoadError(Kind::SpannedNotation, std::move(error));
  }
  [[nodiscard]] static AnimationGraphLoadError GraphContainsLegacyAssetId() {
    return AnimationGraphLoadError(Kind::GraphContainsLegacyAssetId, std::monostate{});
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const kelvra_asset::IoError* io() const noexcept {
    return std::get_if<kelvra_asset::IoError>(&value_);
  }
  // The reader's error of `Notation` and `SpannedNotation`.
  [[nodiscard]] const platform::serial::Error* notation() const noexcept {
    return std::get_if<platform::serial::Error>(&value_);
  }

  // The held error's own text, or the legacy-id text.
  [[nodiscard]] std::string to_string() const;
  // "Io(<io debug>)", "SpannedNotation(<reader debug>)", ..., or "GraphContainsLegacyAssetId".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const AnimationGraphLoadError&, const AnimationGraphLoadError&) = default;

 private:
  AnimationGraphLoadError(Kind kind, std::variant<std::monostate, kelvra_asset::IoError, platform::serial::Error> value)
      : kind_(kind), value_(std::move(value)) {}

  Kind kind_;
  std::variant<std::monostate, kelvra_asset::IoError, platform::serial::Error> value_;
};

inline constexpr std::string_view LEGACY_ASSET_ID_TEXT =
    "The deserialized AnimationGraph contained an AnimationClip referenced by an AssetId, which is no longer "
    "supported. Consider manually deserializing the SerializedAnimationGraph type and determine how to migrate "
    "any SerializedAnimationClip::AssetId animation clips";

// A clip reference as a file holds it: a path string (`Current`), or the older one-entry map from
// "AssetPath" to a path string (`LegacyPath`) or from "AssetId" to an id (`LegacyId`, no path).
struct SerializedClipReference {
  enum class Form : std::uint8_t { Current, LegacyPath, LegacyId };
  Form form = Form::Current;
  kelvra_asset::AssetPath path;  // owned; default for `LegacyId`
};

struct SerializedAnimationGraphNode {
  struct Blend {};
  struct Add {};
  std::variant<SerializedClipReference, Blend, Add> node_type{Blend{}};
  std::uint64_t mask = 0;
  float weight = 1.0f;
};

struct SerializedAnimationGraphEdge {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
};

// One graph file's records, in file order; every edge names nodes below the node count.
struct SerializedAnimationGraph {
  std::vector<SerializedAnimationGraphNode> nodes;
  std::vector<SerializedAnimationGraphEdge> edges;
  std::uint32_t root = 0;
  AnimationMaskGroups mask_groups;
};

// The reading steps of a load, on bytes already read: the text must be UTF-8, what follows the
// top-level record is not examined, and every failure is `SpannedNotation`. A clip path the asset
// path parser refuses fails here too ("invalid asset path `<text>`: <reason>").
[[nodiscard]] platform::base::Expected<SerializedAnimationGraph, AnimationGraphLoadError>
read_serialized_animation_graph(std::span<const std::uint8_t> bytes);

// Turns the records into the asset: node n of the file is node n of the graph, edges keep their
// order. `load_clip` gets the path of each clip node in order and whether it came in the legacy
// form; a `LegacyId` reference stops the conversion with `GraphContainsLegacyAssetId`. The root and
// the edges are carried over as read: the result may have a root out of range or cycles, which
// threading the graph reports.
using ClipLoadFn = std::function<kelvra_asset::Handle<AnimationClip>(const kelvra_asset::AssetPath&, bool legacy)>;
[[nodiscard]] platform::base::Expected<AnimationGraph, AnimationGraphLoadError> build_animation_graph(
    SerializedAnimationGraph serialized, const ClipLoadFn& load_clip);

// The stateless loader of graph files; its settings are the empty value (`()` in a `.meta` file).
class AnimationGraphAssetLoader {
 public:
  using Asset = AnimationGraph;
  using Settings = std::monostate;
  using Error = AnimationGraphLoadError;

  // "animgraph", "animgraph.ron".
  static const std::span<const std::string_view> EXTENSIONS;

  [[nodiscard]] std::span<const std::string_view> extensions() const noexcept { return EXTENSIONS; }

  // Reads the whole file, reads its records and builds the graph; clips load as deferred nested
  // loads. The first node with a legacy path logs one warning for the load.
  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<AnimationGraph, AnimationGraphLoadError>> load(
      kelvra_asset::io::Reader& reader, const std::monostate& settings, kelvra_asset::LoadContext& context) const;
};

inline constexpr kelvra_reflect::NamedPath ANIMATION_GRAPH_ASSET_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::graph", "AnimationGraphAssetLoader");

}  // namespace kelvra_animation::graph

template <>
struct kelvra_reflect::TypePath<kelvra_animation::graph::AnimationGraphAssetLoader>
    : kelvra_reflect::NamedTypePath<kelvra_animation::graph::ANIMATION_GRAPH_ASSET_LOADER_PATH> {};
