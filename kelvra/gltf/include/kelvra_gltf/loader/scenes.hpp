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

#include <span>
#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_gltf::loader {

struct SceneStepInputs {
  const platform::gltf::Document& document;
  const GltfLoaderSettings& settings;
  bool convert_coordinates = false;
  // The animation roots of the animation step (empty when animations are not imported).
  const platform::base::FixedBitSet& animation_roots;
  // The inverse bind poses of every skin, by skin index.
  std::span<const assets::Handle<kelvra_mesh::SkinnedMeshInverseBindposes>> inverse_bindposes{};
};

struct SceneStepOutput {
  // Position n holds "Scene{n}".
  std::vector<assets::Handle<kelvra_scene::scene::Scene>> scenes;
  assets::HandlesByName<kelvra_scene::scene::Scene> scenes_by_name;
};

// Builds every scene in document order; the first failure of a scene fails the step.
[[nodiscard]] platform::base::Expected<SceneStepOutput, GltfError> build_scenes(
    const SceneStepInputs& inputs, kelvra_asset::LoadContext& context, platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
