#pragma once

// The animation step of a glTF import (module kelvra_gltf::loader): every glTF animation becomes an
// `AnimationClip` stored as "Animation{n}", each channel a curve of a node's transform or morph
// weights under the target id of the node's name path below its scene root; the scene roots some
// imported channel reaches are the animation roots.
//
//   gltf_ext::NodePaths paths = gltf_ext::collect_paths(document);
//   auto animations = import_animations(document, buffers, paths, convert, context, budget);

#include <kelvra_asset/handle.hpp>
#include <kelvra_gltf/assets/records.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_ext.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>

#include <vector>

namespace kelvra_asset {
class LoadContext;
}  // namespace kelvra_asset

namespace kelvra_gltf::loader {

struct AnimationStepOutput {
  // Position n holds "Animation{n}".
  std::vector<assets::Handle<kelvra_animation::AnimationClip>> animations;
  assets::HandlesByName<kelvra_animation::AnimationClip> animations_by_name;
  // The scene roots (node indices) of the paths some imported channel targets; sized to the node
  // count.
  platform::base::FixedBitSet animation_roots;
};

// Imports every animation in document order. Fails with `GltfError::MissingAnimationSampler` when a
// channel's sampler input or output cannot be read, and with `GltfError::OverBudget` when its keys
// (or an animation's name) are more than the budget takes; every other fault of a channel skips it with
// its warning (animation_channels.hpp). A clip whose channels were all skipped is still stored.
[[nodiscard]] platform::base::Expected<AnimationStepOutput, GltfError> import_animations(
    const platform::gltf::Document& document, platform::gltf::BufferBlocks buffers,
    const gltf_ext::NodePaths& paths, bool convert_coordinates, kelvra_asset::LoadContext& context,
    platform::gltf::ByteBudget& budget);

}  // namespace kelvra_gltf::loader
