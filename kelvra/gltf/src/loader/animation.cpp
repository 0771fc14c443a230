/*
 * Turns the animations of a glTF document into clips of curves, each clip stored as a labeled
 * asset. import_animations calls animation_clip for each animation, which calls channel_curve for
 * each channel; that reads the sampler's times and outputs and hands them to transform_curve or
 * weights_curve. A channel ends as a curve, as a skip with the rest of the clip kept, or as an
 * error that fails the whole import. One byte budget runs through all the calls: lists are charged
 * before they are allocated, and part or all of that is returned per channel.
 */
#include "kelvra_gltf/loader/animation.hpp"

#include "kelvra_gltf/convert_coordinates.hpp"
#include "kelvra_gltf/label.hpp"
#include "kelvra_gltf/loader/animation_channels.hpp"
#include "kelvra_gltf/loader/import_cost.hpp"

#include <kelvra_animation/animation_curves.hpp>
#include <kelvra_animation/animation_target_id.hpp>
#include <kelvra_animation/gltf_curves.hpp>
#include <kelvra_animation/weights_curve.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_gltf::loader {

namespace gltf = platform::gltf;

namespace {

constexpr std::string_view ANIMATION_LOG_TARGET = "kelvra_gltf::loader";

using kelvra_animation::VariableCurve;
using kelvra_animation::animation_curves::AnimatableCurve;
using kelvra_animation::animation_curves::AnimatedField;
using kelvra_animation::animation_curves::WeightsCurve;
using kelvra_animation::gltf_curves::CubicKeyframeCurve;
using kelvra_animation::gltf_curves::CubicRotationCurve;
using kelvra_animation::gltf_curves::SteppedKeyframeCurve;
using kelvra_animation::gltf_curves::WideCubicKeyframeCurve;
using kelvra_animation::gltf_curves::WideLinearKeyframeCurve;
using kelvra_animation::gltf_curves::WideSteppedKeyframeCurve;
using kelvra_math::curve::ConstantCurve;
using kelvra_math::curve::UnevenSampleAutoCurve;
using kelvra_transform::Transform;

// These three functors give the animated field types mutable access to one member of a Transform.
// They return references, not copies, so that a write through the result reaches the transform
// itself. They are separate types, so translation and scale stay distinct curve targets although
// both are Vec3.
struct AnimatedTranslationOf {
  vecmath::Vec3& operator()(Transform& transform) const { return transform.translation; }
};
struct AnimatedRotationOf {
  vecmath::Quat& operator()(Transform& transform) const { return transform.rotation; }
};
struct AnimatedScaleOf {
  vecmath::Vec3& operator()(Transform& transform) const { return transform.scale; }
};
using AnimatedTranslation = AnimatedField<Transform, vecmath::Vec3, AnimatedTranslationOf>;
using AnimatedRotation = AnimatedField<Transform, vecmath::Quat, AnimatedRotationOf>;
using AnimatedScale = AnimatedField<Transform, vecmath::Vec3, AnimatedScaleOf>;

// A list of `count` values of `size` bytes and the curve that copies it, charged together: the
// list's half goes back once the curve is made (`animation_clip`).
bool charge_keys(gltf::ByteBudget& budget, std::uint64_t count, std::uint64_t size) {
  // The factor of two covers the list and the curve's copy. With 100 float times of 4 bytes, 800
  // bytes are charged here and animation_clip later returns 400. Changing the factor means
  // changing the division there too.
  return budget.charge(count, 2 * size);
}

// The accessor's elements as `shape`, `decode(element)` each, into a list of T.
template <class T, class Decode>
KeyframeList<T> read_keys(const gltf::Document& document, gltf::Index accessor, gltf::ElementShape shape,
                          gltf::BufferBlocks buffers, gltf::ByteBudget& budget, Decode&& decode) {
  const std::optional<gltf::AccessorElements> elements =
      gltf::read_accessor(document, accessor, shape, buffers, budget);
  // The accessor gives no reason when it cannot be read, so the budget is asked whether it has
  // refused a charge. A refusal becomes OverBudget, which callers report with the budget's
  // figures; without one the data counts as Unreadable.
  if (!elements) {
    return platform::base::Unexpected(budget.refusal() ? KeyframeFault::OverBudget
                                                       : KeyframeFault::Unreadable);
  }
  // The charge must come before the reserve below: the count comes from the document, and a huge
  // one has to be refused by the budget rather than reach the allocator.
  if (!charge_keys(budget, elements->count(), sizeof(T)))
    return platform::base::Unexpected(KeyframeFault::OverBudget);
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(elements->count()));
  // Elements are decoded in accessor order, so entry i of the list belongs to element i. Key times
  // and values are later paired by this position.
  for (std::uint64_t i = 0; i < elements->count(); ++i) out.push_back(decode(elements->element(i)));
  return out;
}

// The stored component type of a rotation or weight output, when the readers take it.
std::optional<gltf::ComponentType> normalized_type(const gltf::Document& document, gltf::Index accessor) {
  // An index out of range gives none, the same result as a type that is not taken. Callers that
  // must tell the two apart check the range first.
  if (accessor >= document.accessors.size()) return std::nullopt;
  const gltf::ComponentType type = document.accessors[accessor].component_type;
  // Decoding a dummy component asks normalized_component itself which types it takes, so no second
  // list of types has to be kept in step. Four zero bytes are enough for the widest component it
  // reads. The decoded number is dropped; only its presence counts.
  const std::uint8_t zero[4] = {};
  if (!normalized_component(type, zero)) return std::nullopt;
  return type;
}

// The bytes are copied out because they need not be aligned for a float, and reading them through
// a cast pointer would be undefined behavior.
float float_at(const std::uint8_t* bytes) {
  float value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Reads 12 bytes, three packed floats in x, y, z order, by copy for the same alignment reason as
// float_at.
vecmath::Vec3 vec3_at(const std::uint8_t* bytes) {
  std::array<float, 3> v;
  std::memcpy(v.data(), bytes, sizeof(v));
  return {v[0], v[1], v[2]};
}

// A channel's keys, the property's values and what the sampler says.
template <class T>
struct ChannelKeys {
  std::vector<float> times;
  // Holds one entry per key for linear and step sampling, but three per key for cubic ones:
  // in-tangent, value, out-tangent. Two cubic keys thus have six entries here. For weights, each
  // of those is itself a run of one float per morph target.
  std::vector<T> values;
  gltf::Interpolation interpolation;
};

using CurveOrSkip = std::optional<VariableCurve>;

// The curve of a transform property over the keys, or none when the keys make none.
template <class Field, class T, class CubicCurve, class CubicValue, class ToCubic>
CurveOrSkip transform_curve(Field field, ChannelKeys<T>& keys, ToCubic&& to_cubic) {
  const bool cubic = keys.interpolation == gltf::Interpolation::CubicSpline;
  // A single key leaves no interval to interpolate over, so it becomes a constant whatever the
  // interpolation mode says.
  if (keys.times.size() == 1) {
    // The value of the one key: the middle of its (in-tangent, value, out-tangent) triple.
    const std::size_t at = cubic ? 1 : 0;
    // An output too short for the chosen entry makes no curve. A cubic key with only one stored
    // value has size 1 and at 1, so it stops here instead of reading past the end.
    if (keys.values.size() <= at) return std::nullopt;
    // The constant is unbounded, so the one value holds at every time and not just at the key's
    // own timestamp.
    return VariableCurve::make(AnimatableCurve<Field, ConstantCurve<T>>(
        std::move(field), ConstantCurve<T>(kelvra_math::curve::UNBOUNDED, keys.values[at])));
  }
  const auto pairs = [&] {
    std::vector<std::pair<float, T>> out;
    // The shorter list decides, so surplus entries on either side are dropped: 3 times and 5
    // values make 3 pairs. Linear and step curves use this; the cubic case passes its lists on
    // uncut, because their lengths differ by design.
    const std::size_t count = std::min(keys.times.size(), keys.values.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(keys.times[i], keys.values[i]);
    return out;
  };
  switch (keys.interpolation) {
    case gltf::Interpolation::Linear: {
      // Each make below may reject the keys and return nothing. That becomes an empty result here,
      // which channel_curve turns into a warning and a skipped channel, not a failed load.
      auto curve = UnevenSampleAutoCurve<T>::make(pairs());
      if (!curve) return std::nullopt;
      return VariableCurve::make(
          AnimatableCurve<Field, UnevenSampleAutoCurve<T>>(std::move(field), std::move(*curve)));
    }
    case gltf::Interpolation::Step: {
      auto curve = SteppedKeyframeCurve<T>::make(pairs());
      if (!curve) return std::nullopt;
      return VariableCurve::make(
          AnimatableCurve<Field, SteppedKeyframeCurve<T>>(std::move(field), std::move(*curve)));
    }
    case gltf::Interpolation::CubicSpline: {
      std::vector<CubicValue> values;
      values.reserve(keys.values.size());
      // Tangents and values go through the same conversion in stored order, so the triples stay
      // intact. For rotations this turns quaternions into plain four-component vectors, since a
      // tangent is a rate of change and not a rotation.
      for (const T& value : keys.values) values.push_back(to_cubic(value));
      // The times are moved out of the caller's keys, so keys must not be used again after this
      // call.
      auto curve = CubicCurve::make(std::move(keys.times), std::move(values));
      if (!curve) return std::nullopt;
      return VariableCurve::make(AnimatableCurve<Field, CubicCurve>(std::move(field), std::move(*curve)));
    }
    case gltf::Interpolation::Other:
      break;
  }
  return std::nullopt;
}

// Builds one curve for all morph target weights of a node. The values are a flat list of floats,
// and unlike transform_curve it hands that list over whole instead of pairing it with times,
// because one key owns several entries. The keys are consumed.
CurveOrSkip weights_curve(ChannelKeys<float>& keys) {
  const bool cubic = keys.interpolation == gltf::Interpolation::CubicSpline;
  if (keys.times.size() == 1) {
    // The whole output, or the middle third of a cubic key's tangents and values.
    std::vector<float> weights = std::move(keys.values);
    if (cubic) {
      // A cubic key stores three runs of equal length, so the total must divide by three. With 4
      // morph targets there are 12 floats: third is 4 and entries 4 to 7, the values between the
      // tangents, are kept. With 7 floats no split is possible and no curve is made.
      if (weights.size() % 3 != 0) return std::nullopt;
      const std::size_t third = weights.size() / 3;
      weights = std::vector<float>(weights.begin() + static_cast<std::ptrdiff_t>(third),
                                   weights.begin() + static_cast<std::ptrdiff_t>(2 * third));
    }
    // Zero floats pass the divisibility test above, so emptiness is checked after the split for
    // both modes.
    if (weights.empty()) return std::nullopt;
    using Constant = ConstantCurve<std::vector<float>>;
    return VariableCurve::make(
        WeightsCurve<Constant>(Constant(kelvra_math::curve::UNBOUNDED, std::move(weights))));
  }
  switch (keys.interpolation) {
    case gltf::Interpolation::Linear: {
      // No number of weights per key is passed; the curve gets only the times and the flat values.
      // Two keys for 3 morph targets arrive as 2 times and 6 values. Lists it cannot use give no
      // curve.
      auto curve = WideLinearKeyframeCurve<float>::make(std::move(keys.times), std::move(keys.values));
      if (!curve) return std::nullopt;
      return VariableCurve::make(WeightsCurve<WideLinearKeyframeCurve<float>>(std::move(*curve)));
    }
    case gltf::Interpolation::Step: {
      auto curve = WideSteppedKeyframeCurve<float>::make(std::move(keys.times), std::move(keys.values));
      if (!curve) return std::nullopt;
      return VariableCurve::make(WeightsCurve<WideSteppedKeyframeCurve<float>>(std::move(*curve)));
    }
    case gltf::Interpolation::CubicSpline: {
      auto curve = WideCubicKeyframeCurve<float>::make(std::move(keys.times), std::move(keys.values));
      if (!curve) return std::nullopt;
      return VariableCurve::make(WeightsCurve<WideCubicKeyframeCurve<float>>(std::move(*curve)));
    }
    case gltf::Interpolation::Other:
      break;
  }
  return std::nullopt;
}

// Also used when a sampler exists but its input or output cannot be read, so the error names the
// animation and not the exact cause, which is logged beforehand.
GltfError missing_sampler(std::size_t animation) {
  return GltfError(GltfError::MissingAnimationSampler{animation});
}

// Builds on the refusal the budget has recorded, so it is meant to be called only after a charge
// was refused.
GltfError keys_over_budget(std::size_t animation, gltf::Index sampler, const gltf::ByteBudget& budget) {
  return refusal_error(budget,
                       fmt::format("the key frames of sampler {} of animation {}", sampler, animation));
}

void warn_invalid_keyframes(gltf::Index node) {
  platform::log::warn(ANIMATION_LOG_TARGET,
                      "Invalid keyframe data for node {}; curve could not be constructed", node);
}

}  // namespace

// Maps one stored component to a float: signed integers to -1 to 1, unsigned ones to 0 to 1,
// floats unchanged. The caller must supply as many bytes as the type needs. None depends on the
// type alone, never on the bytes, and normalized_type relies on that.
std::optional<float> normalized_component(gltf::ComponentType type, const std::uint8_t* bytes) noexcept {
  switch (type) {
    case gltf::ComponentType::Byte: {
      std::int8_t c;
      std::memcpy(&c, bytes, 1);
      // The signed range has one more negative step than positive ones: -128 / 127 is about
      // -1.008, so it is clamped to -1, while 127 gives 1. The 16-bit case below does the same for
      // -32768.
      return std::max(static_cast<float>(c) * (1.0f / 127.0f), -1.0f);
    }
    case gltf::ComponentType::UnsignedByte:
      return static_cast<float>(bytes[0]) * (1.0f / 255.0f);
    case gltf::ComponentType::Short: {
      std::int16_t c;
      std::memcpy(&c, bytes, 2);
      return std::max(static_cast<float>(c) * (1.0f / 32767.0f), -1.0f);
    }
    case gltf::ComponentType::UnsignedShort: {
      std::uint16_t c;
      std::memcpy(&c, bytes, 2);
      return static_cast<float>(c) * (1.0f / 65535.0f);
    }
    case gltf::ComponentType::Float:
      return float_at(bytes);
    case gltf::ComponentType::UnsignedInt:
      break;
  }
  return std::nullopt;
}

// Times are requested as single floats only. Their order is not checked here; the lists go on to
// the curve constructors as stored.
KeyframeList<float> read_keyframe_times(const gltf::Document& document, gltf::Index accessor,
                                        gltf::BufferBlocks buffers, gltf::ByteBudget& budget) {
  return read_keys<float>(document, accessor, {gltf::ComponentType::Float, 1}, buffers, budget, float_at);
}

KeyframeList<vecmath::Vec3> read_translations(const gltf::Document& document, gltf::Index accessor,
                                              gltf::BufferBlocks buffers, bool convert_coordinates,
                                              gltf::ByteBudget& budget) {
  return read_keys<vecmath::Vec3>(document, accessor, {gltf::ComponentType::Float, 3}, buffers, budget,
                                  [&](const std::uint8_t* bytes) {
                                    // For a cubic sampler the tangents are elements of the same
                                    // accessor, so they are converted exactly as the values are.
                                    // Converting only the values would leave the tangents in the
                                    // old axes.
                                    const vecmath::Vec3 v = vec3_at(bytes);
                                    return convert_coordinates ? ConvertCoordinates::convert(v) : v;
                                  });
}

// Takes no conversion flag, unlike translations and rotations: scale factors are passed on as
// stored in either mode.
KeyframeList<vecmath::Vec3> read_scales(const gltf::Document& document, gltf::Index accessor,
                                        gltf::BufferBlocks buffers, gltf::ByteBudget& budget) {
  return read_keys<vecmath::Vec3>(document, accessor, {gltf::ComponentType::Float, 3}, buffers, budget,
                                  vec3_at);
}

KeyframeList<vecmath::Quat> read_rotations(const gltf::Document& document, gltf::Index accessor,
                                           gltf::BufferBlocks buffers, bool convert_coordinates,
                                           gltf::ByteBudget& budget) {
  // Checked before the type lookup, which would answer none for a bad index too. Without this, a
  // missing accessor would be reported as UnsupportedComponent and merely skip the channel instead
  // of failing the load.
  if (accessor >= document.accessors.size()) return platform::base::Unexpected(KeyframeFault::Unreadable);
  const std::optional<gltf::ComponentType> type = normalized_type(document, accessor);
  if (!type) return platform::base::Unexpected(KeyframeFault::UnsupportedComponent);
  const std::size_t size = gltf::component_size(*type);
  return read_keys<vecmath::Quat>(document, accessor, {*type, 4}, buffers, budget,
                                  [&](const std::uint8_t* bytes) {
                                    std::array<float, 4> c;
                                    // Components lie size bytes apart: with 16-bit storage the
                                    // four are read at offsets 0, 2, 4 and 6. The unchecked
                                    // dereference holds because normalized_type has already
                                    // accepted this type, and the result depends on nothing else.
                                    for (std::size_t i = 0; i < 4; ++i)
                                      c[i] = *normalized_component(*type, bytes + i * size);
                                    const vecmath::Quat q = vecmath::Quat::from_xyzw(c[0], c[1], c[2], c[3]);
                                    return convert_coordinates ? ConvertCoordinates::convert(q) : q;
                                  });
}

KeyframeList<float> read_weights(const gltf::Document& document, gltf::Index accessor,
                                 gltf::BufferBlocks buffers, gltf::ByteBudget& budget) {
  if (accessor >= document.accessors.size()) return platform::base::Unexpected(KeyframeFault::Unreadable);
  const std::optional<gltf::ComponentType> type = normalized_type(document, accessor);
  if (!type) return platform::base::Unexpected(KeyframeFault::UnsupportedComponent);
  // The accessor is read as scalars, so the list has one entry per weight, not per key. The range
  // and type checks above serve the same purpose as in read_rotations.
  return read_keys<float>(document, accessor, {*type, 1}, buffers, budget,
                          [&](const std::uint8_t* bytes) { return *normalized_component(*type, bytes); });
}

// Returns a curve, an empty optional for a channel to leave out, or an error that ends the import.
// The animation index must be in range. Charges made for the lists stay on the budget on return,
// so the caller has to settle them.
platform::base::Expected<std::optional<VariableCurve>, GltfError> channel_curve(
    const gltf::Document& document, std::size_t animation, const gltf::AnimationChannel& channel,
    gltf::BufferBlocks buffers, bool convert_coordinates, gltf::ByteBudget& budget) {
  // Such a channel is dropped silently and before its sampler is looked at, so a bad sampler index
  // on it does no harm. Past this line the node is known to be set.
  if (!channel.node || channel.path == gltf::TargetPath::Other) return CurveOrSkip();
  const gltf::Animation& record = document.animations[animation];
  if (channel.sampler >= record.samplers.size())
    return platform::base::Unexpected(missing_sampler(animation));
  const gltf::AnimationSampler& sampler = record.samplers[channel.sampler];
  const gltf::Index node = *channel.node;

  // The range test guards the lookup; an input index out of range is not handled here but falls
  // through to the read below, which reports it as Unreadable and fails the load.
  if (sampler.input < document.accessors.size() && document.accessors[sampler.input].sparse) {
    platform::log::warn(ANIMATION_LOG_TARGET, "Sparse accessor not supported for animation sampler input");
    return CurveOrSkip();
  }
  KeyframeList<float> times = read_keyframe_times(document, sampler.input, buffers, budget);
  if (!times) {
    // Being over budget gets its own error carrying the budget's refusal. Other faults on the
    // input are reported as a missing sampler.
    if (times.error() == KeyframeFault::OverBudget) {
      return platform::base::Unexpected(keys_over_budget(animation, channel.sampler, budget));
    }
    platform::log::warn(ANIMATION_LOG_TARGET, "Animations without a sampler input are not supported");
    return platform::base::Unexpected(missing_sampler(animation));
  }
  // No timestamps is a skip and not an error. It is tested before the output is read, so an
  // unusable channel does not charge for its values.
  if (times->empty()) {
    platform::log::warn(ANIMATION_LOG_TARGET, "Tried to load animation with no keyframe timestamps");
    return CurveOrSkip();
  }

  // The output's fault: a failed load, or (a component type the property does not take) a skip.
  const auto output_fault = [&](KeyframeFault fault) -> platform::base::Expected<CurveOrSkip, GltfError> {
    switch (fault) {
      case KeyframeFault::OverBudget:
        return platform::base::Unexpected(keys_over_budget(animation, channel.sampler, budget));
      case KeyframeFault::UnsupportedComponent:
        warn_invalid_keyframes(node);
        return CurveOrSkip();
      case KeyframeFault::Unreadable:
        break;
    }
    platform::log::warn(ANIMATION_LOG_TARGET, "Animations without a sampler output are not supported");
    return platform::base::Unexpected(missing_sampler(animation));
  };
  // Passes a curve through and adds the warning when there is none, so each property case below
  // reports unusable keys in the same way.
  const auto built = [&](CurveOrSkip curve) -> platform::base::Expected<CurveOrSkip, GltfError> {
    if (!curve) warn_invalid_keyframes(node);
    return curve;
  };
  const auto identity3 = [](const vecmath::Vec3& v) { return v; };

  switch (channel.path) {
    case gltf::TargetPath::Translation: {
      auto values = read_translations(document, sampler.output, buffers, convert_coordinates, budget);
      if (!values) return output_fault(values.error());
      // An unknown interpolation is tested only after the output was read, so a fault in the
      // output takes precedence: an unreadable one fails the load, while a readable one with
      // unknown interpolation is skipped with a warning. The other three properties follow the
      // same order.
      if (sampler.interpolation == gltf::Interpolation::Other) return built(CurveOrSkip());
      // Times and values are moved, not copied, into the keys, which keeps to the two copies that
      // charge_keys has paid for.
      ChannelKeys<vecmath::Vec3> keys{std::move(*times), std::move(*values), sampler.interpolation};
      return built(
          transform_curve<AnimatedTranslation, vecmath::Vec3, CubicKeyframeCurve<vecmath::Vec3>,
                          vecmath::Vec3>(AnimatedTranslation::new_unchecked("translation"), keys, identity3));
    }
    case gltf::TargetPath::Scale: {
      auto values = read_scales(document, sampler.output, buffers, budget);
      if (!values) return output_fault(values.error());
      if (sampler.interpolation == gltf::Interpolation::Other) return built(CurveOrSkip());
      ChannelKeys<vecmath::Vec3> keys{std::move(*times), std::move(*values), sampler.interpolation};
      return built(
          transform_curve<AnimatedScale, vecmath::Vec3, CubicKeyframeCurve<vecmath::Vec3>, vecmath::Vec3>(
              AnimatedScale::new_unchecked("scale"), keys, identity3));
    }
    case gltf::TargetPath::Rotation: {
      auto values = read_rotations(document, sampler.output, buffers, convert_coordinates, budget);
      if (!values) return output_fault(values.error());
      if (sampler.interpolation == gltf::Interpolation::Other) return built(CurveOrSkip());
      ChannelKeys<vecmath::Quat> keys{std::move(*times), std::move(*values), sampler.interpolation};
      return built(transform_curve<AnimatedRotation, vecmath::Quat, CubicRotationCurve, vecmath::Vec4>(
          AnimatedRotation::new_unchecked("rotation"), keys, [](const vecmath::Quat& q) {
            return vecmath::Vec4{q.x, q.y, q.z, q.w};
          }));
    }
    case gltf::TargetPath::Weights: {
      auto values = read_weights(document, sampler.output, buffers, budget);
      if (!values) return output_fault(values.error());
      if (sampler.interpolation == gltf::Interpolation::Other) return built(CurveOrSkip());
      ChannelKeys<float> keys{std::move(*times), std::move(*values), sampler.interpolation};
      return built(weights_curve(keys));
    }
    case gltf::TargetPath::Other:
      break;
  }
  return CurveOrSkip();
}

// Gathers the curves of one animation into a clip, and marks in animation_roots the root node of
// each animated hierarchy. The first channel error ends it and the partial clip is lost. If every
// channel is skipped, the result is an empty clip, not an error.
platform::base::Expected<kelvra_animation::AnimationClip, GltfError> animation_clip(
    const gltf::Document& document, std::size_t animation, gltf::BufferBlocks buffers,
    const gltf_ext::NodePaths& paths, bool convert_coordinates, gltf::ByteBudget& budget,
    platform::base::FixedBitSet& animation_roots) {
  kelvra_animation::AnimationClip clip;
  for (const gltf::AnimationChannel& channel : document.animations[animation].channels) {
    // The channel's key lists are freed once its curve is made: their charge goes back then, all
    // of it for a curve left out.
    gltf::ByteBudget::Scope keys(budget);
    auto curve = channel_curve(document, animation, channel, buffers, convert_coordinates, budget);
    if (!curve) return platform::base::Unexpected(std::move(curve).error());
    if (!*curve) continue;
    // The dereference relies on channel_curve, which yields a curve only when the channel names a
    // node.
    const gltf::Index node = *channel.node;
    const gltf_ext::NodePath* path = paths.find(node);
    // Targets are identified by the names along the node's path, so a node without such a path
    // cannot be addressed and its finished curve is thrown away. This comes before the charge is
    // taken, so the scope still returns all of it.
    if (path == nullptr) {
      platform::log::warn(ANIMATION_LOG_TARGET,
                          "Animation ignored for node {}: part of its hierarchy is missing a name", node);
      continue;
    }
    // Half of what the keys charged is the curve's copy of them (`charge_keys`), which stays.
    gltf::ByteBudget::Charge charged = keys.take();
    const std::uint64_t lists = charged.bytes() / 2;
    charged.keep();
    budget.give_back(lists);
    // Reached only for a curve that is really added, so a root whose channels were all skipped
    // stays unmarked by this animation.
    animation_roots.insert(path->root);
    const std::vector<kelvra_ecs::Name> names = paths.names(node);
    std::vector<std::string_view> texts;
    texts.reserve(names.size());
    // The views point into names, which therefore has to live until the target id has been
    // computed below.
    for (const kelvra_ecs::Name& name : names) texts.push_back(name.as_str());
    clip.add_variable_curve_to_target(kelvra_animation::AnimationTargetId::from_names(texts),
                                      std::move(**curve));
  }
  return clip;
}

// Imports the animations in document order. The clip of animation n ends up at index n of the
// list, empty clips included, and names are an additional way to find it. An error in one
// animation fails the whole step.
platform::base::Expected<AnimationStepOutput, GltfError> import_animations(
    const gltf::Document& document, gltf::BufferBlocks buffers, const gltf_ext::NodePaths& paths,
    bool convert_coordinates, kelvra_asset::LoadContext& context, gltf::ByteBudget& budget) {
  AnimationStepOutput out;
  // One bit per document node, shared by all clips, so the roots found by every animation add up
  // in a single set.
  out.animation_roots = platform::base::FixedBitSet(document.nodes.size());
  out.animations.reserve(document.animations.size());
  for (std::size_t n = 0; n < document.animations.size(); ++n) {
    auto clip = animation_clip(document, n, buffers, paths, convert_coordinates, budget, out.animation_roots);
    if (!clip) return platform::base::Unexpected(std::move(clip).error());
    // The label is built from the index and not the name, so unnamed animations and those with
    // equal names still get labels of their own.
    assets::Handle<kelvra_animation::AnimationClip> handle =
        context.add_labeled_asset<kelvra_animation::AnimationClip>(
            label::GltfAssetLabel(label::GltfAssetLabel::Animation{n}).to_string(), std::move(*clip));
    if (const std::optional<std::string>& name = document.animations[n].name) {
      if (!budget.charge(name->size(), 1)) {
        return platform::base::Unexpected(GltfError(GltfError::OverBudget{
            fmt::format("the name of animation {}", n), name->size(), budget.remaining()}));
      }
      // Uses the handle before it is moved into the list below; swapping the two would register a
      // moved-from handle under the name.
      assets::insert_by_name(out.animations_by_name, *name, handle);
    }
    out.animations.push_back(std::move(handle));
  }
  return out;
}

}  // namespace kelvra_gltf::loader
