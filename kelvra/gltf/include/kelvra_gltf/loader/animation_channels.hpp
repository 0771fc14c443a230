#pragma once

// The channel conversion of the animation step (module kelvra_gltf::loader): the readers of a
// sampler's key times and of its values for each animated property, and the curve one channel
// becomes. `import_animations` (animation.hpp) runs them over every channel of every animation.
//
//   auto times = read_keyframe_times(document, sampler.input, buffers, budget);
//   auto curve = channel_curve(document, n, channel, buffers, convert, budget);
//
// Every reader charges the lists it makes (and the curve that will copy them) to the load's byte
// budget before it allocates them.

#include <kelvra_animation/animation_clip.hpp>
#include <kelvra_gltf/loader/gltf_error.hpp>
#include <kelvra_gltf/loader/gltf_ext.hpp>
#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/accessor.hpp>
#include <platform/gltf/document.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvra_gltf::loader {

// Why a sampler's keys could not be read.
enum class KeyframeFault : std::uint8_t {
  // The accessor has no readable data: no view, a view outside its buffer, an element window
  // outside the view.
  Unreadable,
  // Stored with a component type the property does not take (rotations and weights: 8- and 16-bit
  // integers and 32-bit floats only).
  UnsupportedComponent,
  // The sequence or the decoded list is more than the load's budget still takes.
  OverBudget,
};

template <class T>
using KeyframeList = platform::base::Expected<std::vector<T>, KeyframeFault>;

// A normalised integer component as a float: signed 8-bit c gives max(c / 127, -1), unsigned 8-bit
// c / 255, signed 16-bit max(c / 32767, -1), unsigned 16-bit c / 65535; a float passes unchanged.
// None for any other component type. `bytes` holds one component, little-endian.
[[nodiscard]] std::optional<float> normalized_component(platform::gltf::ComponentType type,
                                                        const std::uint8_t* bytes) noexcept;

// The key times (seconds): the accessor's elements read as single floats.
[[nodiscard]] KeyframeList<float> read_keyframe_times(const platform::gltf::Document& document,
                                                      platform::gltf::Index accessor,
                                                      platform::gltf::BufferBlocks buffers,
                                                      platform::gltf::ByteBudget& budget);
// Translations: three floats each; (-x, y, -z) with `convert_coordinates`.
[[nodiscard]] KeyframeList<vecmath::Vec3> read_translations(const platform::gltf::Document& document,
                                                            platform::gltf::Index accessor,
                                                            platform::gltf::BufferBlocks buffers,
                                                            bool convert_coordinates,
                                                            platform::gltf::ByteBudget& budget);
// Scales: three floats each, never converted.
[[nodiscard]] KeyframeList<vecmath::Vec3> read_scales(const platform::gltf::Document& document,
                                                      platform::gltf::Index accessor,
                                                      platform::gltf::BufferBlocks buffers,
                                                      platform::gltf::ByteBudget& budget);
// Rotations: four components each in the accessor's component type, decoded by
// `normalized_component` into (x, y, z, w) without renormalising; (-x, y, -z, w) with
// `convert_coordinates`.
[[nodiscard]] KeyframeList<vecmath::Quat> read_rotations(const platform::gltf::Document& document,
                                                         platform::gltf::Index accessor,
                                                         platform::gltf::BufferBlocks buffers,
                                                         bool convert_coordinates,
                                                         platform::gltf::ByteBudget& budget);
// Morph-target weights: the accessor's scalars decoded by `normalized_component`, in order.
[[nodiscard]] KeyframeList<float> read_weights(const platform::gltf::Document& document,
                                               platform::gltf::Index accessor,
                                               platform::gltf::BufferBlocks buffers,
                                               platform::gltf::ByteBudget& budget);

// The curve of channel `channel` of animation `animation`, or none when the channel is skipped:
// - no target node, or a target path an extension defines: skipped without a word;
// - a sparse input: the warning "Sparse accessor not supported for animation sampler input";
// - no key times: "Tried to load animation with no keyframe timestamps";
// - keys that make no curve (too few distinct finite times, value counts that do not fit, a
//   one-key channel without its value, rotations or weights in another component type, an
//   interpolation an extension defines): "Invalid keyframe data for node {}; curve could not be
//   constructed".
// Fails with `GltfError::MissingAnimationSampler` when the sampler is missing or its input or
// output cannot be read, and with `GltfError::OverBudget` when the decoded keys are more than the
// budget takes.
//
// One key time gives a constant curve over the whole line: the key's value (for CUBICSPLINE the
// middle of the in-tangent, value, out-tangent triple; for weights the whole output, or its middle
// third). More keys give the keyframe curve of the sampler's interpolation.
[[nodiscard]] platform::base::Expected<std::optional<kelvra_animation::VariableCurve>, GltfError>
channel_curve(const platform::gltf::Document& document, std::size_t animation,
              const platform::gltf::AnimationChannel& channel, platform::gltf::BufferBlocks buffers,
              bool convert_coordinates, platform::gltf::ByteBudget& budget);

// The clip of animation `animation`: each channel's curve under the target id of its node's name
// path, the path's root added to `animation_roots`; a channel whose node has no path is dropped
// with the warning "Animation ignored for node {}: part of its hierarchy is missing a name".
[[nodiscard]] platform::base::Expected<kelvra_animation::AnimationClip, GltfError> animation_clip(
    const platform::gltf::Document& document, std::size_t animation, platform::gltf::BufferBlocks buffers,
    const gltf_ext::NodePaths& paths, bool convert_coordinates, platform::gltf::ByteBudget& budget,
    platform::base::FixedBitSet& animation_roots);

}  // namespace kelvra_gltf::loader
