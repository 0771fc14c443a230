#pragma once

// Scene building of a glTF import (module kelvra_gltf::loader): every glTF scene becomes a `Scene`
// stored as "Scene{n}", a world whose entities mirror the scene's node tree with their meshes,
// materials, lights, cameras, morph weights, skins, animation targets and extras.

#include <kelvra_asset/handle.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_loader_settings.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_gltf::loader {

class TextureFiles;

struct SceneStepInputs {
  const platform::gltf::Document& document;
  const GltfLoaderSettings& settings;
  bool convert_coordinates = false;
  // The animation roots of the animation step (empty when animations are not imported).
  const platform::base::FixedBitSet& animation_roots;
  // The inverse bind poses of every skin, by skin index.
  std::span<const assets::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> inverse_bindposes{};
  // The texture step's files, for the materials made on demand (none: their files load plainly).
  TextureFiles* texture_files = nullptr;
  // The primitives the mesh step left out, as (mesh, primitive): they get no entity.
  const std::vector<std::pair<std::size_t, std::size_t>>* left_out_primitives = nullptr;
};

struct SceneStepOutput {
  // Position n holds "Scene{n}".
  std::vector<assets::Handle<kelvra_scene::scene::Scene>> scenes;
  assets::HandlesByName<kelvra_scene::scene::Scene> scenes_by_name;
};

// What one spawned entity takes in a scene world besides the texts copied onto it: its components
// and those they require, its row in the world's tables, its place in its parent's children. The
// budget is charged this much per entity, so a tree spawned many times over (scenes sharing it, a
// node listed as the child of several) ends in a clear error rather than filling memory. Measured:
// a scene of 100,000 nodes with a mesh, two entities a node, takes about 570 bytes an entity.
inline constexpr std::uint64_t SCENE_ENTITY_BYTES = 640;

// The name of a primitive's entity: the mesh's name, else "Mesh", then "." and the material's name
// when it has one (`material` is null for the default material, which has none).
[[nodiscard]] std::string primitive_name(const platform::gltf::Mesh& mesh, const platform::gltf::Material* material);

// Builds every scene in document order; the first failure of a scene fails the step.
//
// Each scene world holds a root entity (identity `Transform`, `Visibility::Inherited`, the scene's
// extras) and below it one entity per node the scene reaches, with the node's primitives, then its
// light, then its child nodes as children in that order. The walk keeps its own stack and derives
// each node's animation target id from its parent's hasher, so a chain of any length is built in
// linear time. Materials are made on demand under their labels: "Material{i}" or "DefaultMaterial",
// with " (inverted)" below an odd number of mirroring scales. Only the file's first camera (scene
// order, then depth first) is active.
//
// Every entity is charged SCENE_ENTITY_BYTES, and every name, extras text, weight list and joint
// list copied onto an entity its size, before it is made; a refusal fails the step with
// `GltfError::OverBudget` naming the scene and the node. More than 64 morph weights on a node or a
// primitive fail it with `GltfError::MorphTarget`. A skin with a joint the scene does not reach
// leaves that scene's meshes of the skin without `SkinnedMesh`, with the warning "The glTF skin
// {name, else its index} has joint node {j}, which scene {s} does not reach: its meshes there are not
// skinned" (once per skin and scene).
[[nodiscard]] platform::base::Expected<SceneStepOutput, GltfError> build_scenes(
    const SceneStepInputs& inputs, kelvra_asset::LoadContext& context, platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
