#pragma once

// The labels of the sub-assets a glTF import stores beside the whole-file asset (module
// kelvra_gltf::label), and the asset paths built from them.
//
// Text forms, numbers in plain decimal (a full machine word: node 4294967296 is "Node4294967296"):
//
//   Scene{n}                     "Scene{n}"                  the scene built from glTF scene n
//   Node{n}                      "Node{n}"                   the node record of node n
//   Mesh{n}                      "Mesh{n}"                   the mesh record of mesh n
//   Primitive{mesh, primitive}   "Mesh{m}/Primitive{p}"      that primitive's geometry
//   MorphTarget{mesh, primitive} "Mesh{m}/Primitive{p}/MorphTargets"  its morph-target image
//   Texture{n}                   "Texture{n}"                an embedded texture's image
//   Material{index, inverted}    "Material{i}", " (inverted)" appended for the front-face-culling copy
//   DefaultMaterial{inverted}    "DefaultMaterial", " (inverted)" appended for the front-face-culling copy
//                                                            (the material of primitives naming none)
//   Animation{n}                 "Animation{n}"              the clip of animation n
//   Skin{n}                      "Skin{n}"                   the skin record of skin n
//   InverseBindMatrices{n}       "Skin{n}/InverseBindMatrices"  skin n's inverse bind poses
//
// Asset paths name sub-assets by these texts, so they are fixed character for character.

#include <kelvra_asset/path.hpp>

#include <fmt/core.h>
#include <platform/base/expected.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kelvra_gltf::label {

// A glTF sub-asset label: one of eleven kinds, each with its indices. Every index is the object's
// position in its top-level array of the document (a primitive's: in its mesh's primitive list).
class GltfAssetLabel {
 public:
  struct Scene {
    std::size_t index = 0;
    friend bool operator==(const Scene&, const Scene&) = default;
  };
  struct Node {
    std::size_t index = 0;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Mesh {
    std::size_t index = 0;
    friend bool operator==(const Mesh&, const Mesh&) = default;
  };
  struct Primitive {
    std::size_t mesh = 0;
    std::size_t primitive = 0;
    friend bool operator==(const Primitive&, const Primitive&) = default;
  };
  struct MorphTarget {
    std::size_t mesh = 0;
    std::size_t primitive = 0;
    friend bool operator==(const MorphTarget&, const MorphTarget&) = default;
  };
  struct Texture {
    std::size_t index = 0;
    friend bool operator==(const Texture&, const Texture&) = default;
  };
  struct Material {
    std::size_t index = 0;
    // The copy that culls front faces, used under nodes whose scale is inverted.
    bool inverted = false;
    friend bool operator==(const Material&, const Material&) = default;
  };
  // The material of primitives that name none; like a document material it has a copy that culls
  // front faces, so nodes of either handedness never share one culling.
  struct DefaultMaterial {
    bool inverted = false;
    friend bool operator==(const DefaultMaterial&, const DefaultMaterial&) = default;
  };
  struct Animation {
    std::size_t index = 0;
    friend bool operator==(const Animation&, const Animation&) = default;
  };
  struct Skin {
    std::size_t index = 0;
    friend bool operator==(const Skin&, const Skin&) = default;
  };
  struct InverseBindMatrices {
    std::size_t index = 0;
    friend bool operator==(const InverseBindMatrices&, const InverseBindMatrices&) = default;
  };

  using Variant = std::variant<Scene, Node, Mesh, Primitive, MorphTarget, Texture, Material, DefaultMaterial,
                               Animation, Skin, InverseBindMatrices>;

  // Any kind converts: `GltfAssetLabel label = GltfAssetLabel::Scene{0};`.
  template <class Kind>
    requires std::is_constructible_v<Variant, Kind>
  constexpr GltfAssetLabel(Kind kind) noexcept : value_(kind) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Variant& value() const noexcept { return value_; }

  // The text form ("Mesh3/Primitive0").
  [[nodiscard]] std::string to_string() const;
  // Appends the text form to `out`.
  void append_to(std::string& out) const;

  // The asset path of this sub-asset of the file at `path`: the text parsed as an asset path
  // (source, path, label), made owned, with its label replaced by this label's text. "trees/oak.glb"
  // with Scene 0 gives "trees/oak.glb#Scene0"; a label the text carried is dropped. A text the asset
  // path parser refuses is answered with its error.
  [[nodiscard]] platform::base::Expected<kelvra_asset::AssetPath, kelvra_asset::ParseAssetPathError> from_asset(
      std::string_view path) const;

  friend bool operator==(const GltfAssetLabel&, const GltfAssetLabel&) = default;

 private:
  Variant value_;
};

std::ostream& operator<<(std::ostream& out, const GltfAssetLabel& label);

}  // namespace kelvra_gltf::label

namespace kelvra_gltf {
using label::GltfAssetLabel;
}  // namespace kelvra_gltf

template <>
struct fmt::formatter<kelvra_gltf::label::GltfAssetLabel> : fmt::formatter<std::string_view> {
  auto format(const kelvra_gltf::label::GltfAssetLabel& label, fmt::format_context& ctx) const {
    const std::string text = label.to_string();
    return fmt::formatter<std::string_view>::format(text, ctx);
  }
};
