#pragma once

// Morph targets, module kelvra_mesh::morph: the image that packs the displacements of every target
// of a mesh, the two weight components (the weights animation writes on a node and the copy each
// drawn mesh entity carries), the error of their constructors, the size chooser of the image, and
// the system set in which weights are copied down to the mesh entities.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_image/image.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_mesh {

class Mesh;

// The most morph targets one mesh may have, and the most weights a weight component's `make` takes.
inline constexpr std::size_t MAX_MORPH_WEIGHTS = 64;
// The largest width and height of a morph-target image.
inline constexpr std::uint32_t MAX_MORPH_TEXTURE_SIDE = 2048;
// The most float components one target may have: a full 2048 × 2048 layer.
inline constexpr std::uint32_t MAX_MORPH_COMPONENTS = MAX_MORPH_TEXTURE_SIDE * MAX_MORPH_TEXTURE_SIDE;

// The displacement of one vertex in one target. The image stores it as 9 floats in field order:
// position x, y, z, normal x, y, z, tangent x, y, z.
struct MorphAttributes {
  static constexpr std::uint32_t COMPONENT_COUNT = 9;

  vecmath::Vec3 position{0.0F, 0.0F, 0.0F};
  vecmath::Vec3 normal{0.0F, 0.0F, 0.0F};
  vecmath::Vec3 tangent{0.0F, 0.0F, 0.0F};

  friend constexpr bool operator==(const MorphAttributes&, const MorphAttributes&) = default;
};

// Why a morph-target image or a weight component could not be built.
struct MorphBuildError {
  enum class Kind : std::uint8_t { TooManyAttributes, TooManyTargets };

  Kind kind = Kind::TooManyTargets;
  // `TooManyAttributes`: the mesh's vertex count and 9 × that count. A product past the 32-bit
  // range is held as the largest 32-bit number.
  std::uint64_t vertex_count = 0;
  std::uint32_t component_count = 0;
  // `TooManyTargets`: the number of targets or weights offered.
  std::uint64_t target_count = 0;

  [[nodiscard]] static MorphBuildError too_many_attributes(std::uint64_t vertex_count,
                                                           std::uint32_t component_count) noexcept {
    return {Kind::TooManyAttributes, vertex_count, component_count, 0};
  }
  [[nodiscard]] static MorphBuildError too_many_targets(std::uint64_t target_count) noexcept {
    return {Kind::TooManyTargets, 0, 0, target_count};
  }

  // "Kelvra only supports up to 64 morph targets (individual poses), tried to create a model with
  // 65 morph targets" or "Too many vertex×components in morph target, max is 4194304, got
  // 466034×9 = 4194306".
  [[nodiscard]] std::string to_string() const;
  // "TooManyAttributes { vertex_count: 466034, component_count: 4194306 }" or
  // "TooManyTargets { target_count: 65 }".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const MorphBuildError& a, const MorphBuildError& b) noexcept {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::TooManyTargets) return a.target_count == b.target_count;
    return a.vertex_count == b.vertex_count && a.component_count == b.component_count;
  }
};

// The width, height and number of left-over cells of a 2D grid that holds `count` cells.
struct Lowest2d {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fill = 0;

  friend constexpr bool operator==(const Lowest2d&, const Lowest2d&) = default;
};

// The grid for `count` cells with width and height at most `max` that leaves the fewest cells
// over, the narrowest among equals; none when no such grid exists (max 0, or count > max × max).
// Count 0 gives width 1, height 0.
[[nodiscard]] std::optional<Lowest2d> lowest_2d(std::uint32_t count, std::uint32_t max) noexcept;

// The morph targets an image is built from, read one target after the other in target order and
// each target in runs of records in vertex order. `MorphTargetImage::make_from` adapts any sized
// range of ranges of `MorphAttributes`.
class MorphTargetSource {
 public:
  // The number of targets, known before any is read.
  [[nodiscard]] virtual std::size_t target_count() const = 0;
  // Moves to the next target; the first call moves to the first one.
  virtual void next_target() = 0;
  // Writes the next records of the current target to the front of `out`, at most out.size(), and
  // returns how many it wrote; fewer than out.size() only once the target has no more.
  virtual std::size_t read(std::span<MorphAttributes> out) = 0;

 protected:
  MorphTargetSource() = default;
  MorphTargetSource(const MorphTargetSource&) = default;
  MorphTargetSource& operator=(const MorphTargetSource&) = default;
  ~MorphTargetSource() = default;
};

// The displacements of all morph targets of one mesh as one 3D r32float image: one layer per
// target, each layer `lowest_2d(9 × vertex count, 2048)` texels, component c of vertex v of
// target t at linear texel 9v + c of layer t, and zeros after the last vertex. The caller takes
// the image out and stores it as an image asset.
struct MorphTargetImage {
  kelvra_image::Image image;

  // Refuses more than 64 targets (before looking at anything else) and more than 4194304
  // components per target. Reads at most `vertex_count` records of each target; a target with
  // fewer has the missing records written as zeros, so the pixel data always fills the image.
  [[nodiscard]] static platform::base::Expected<MorphTargetImage, MorphBuildError> make(
      MorphTargetSource& targets, std::uint64_t vertex_count, kelvra_asset::RenderAssetUsages asset_usage);
  // The same over a span of targets, each a span of records.
  [[nodiscard]] static platform::base::Expected<MorphTargetImage, MorphBuildError> make(
      std::span<const std::span<const MorphAttributes>> targets, std::uint64_t vertex_count,
      kelvra_asset::RenderAssetUsages asset_usage);
  // The same over any range with `std::size` whose elements are ranges of `MorphAttributes`.
  template <class Targets>
  [[nodiscard]] static platform::base::Expected<MorphTargetImage, MorphBuildError> make_from(
      Targets&& targets, std::uint64_t vertex_count, kelvra_asset::RenderAssetUsages asset_usage);
};

namespace morph_detail {

// Reads a range of ranges as a MorphTargetSource. An inner range that the outer one yields by
// value is kept for as long as it is read.
template <class Targets>
class RangeTargetSource final : public MorphTargetSource {
  using OuterIter = decltype(std::begin(std::declval<Targets&>()));
  using InnerRef = decltype(*std::declval<OuterIter&>());
  using Held =
      std::conditional_t<std::is_lvalue_reference_v<InnerRef>, InnerRef, std::remove_cvref_t<InnerRef>>;
  using InnerIter = decltype(std::begin(std::declval<Held&>()));
  using InnerEnd = decltype(std::end(std::declval<Held&>()));

 public:
  explicit RangeTargetSource(Targets& targets)
      : count_(static_cast<std::size_t>(std::size(targets))), next_(std::begin(targets)) {}

  [[nodiscard]] std::size_t target_count() const override { return count_; }

  void next_target() override {
    current_.reset();
    current_.emplace(*next_);
    ++next_;
    at_ = std::begin(current_->held);
    end_ = std::end(current_->held);
  }

  std::size_t read(std::span<MorphAttributes> out) override {
    std::size_t n = 0;
    for (; n < out.size() && at_ != end_; ++n, ++at_) out[n] = *at_;
    return n;
  }

 private:
  struct Slot {
    template <class R>
    explicit Slot(R&& inner) : held(std::forward<R>(inner)) {}
    Held held;
  };

  std::size_t count_;
  OuterIter next_;
  std::optional<Slot> current_;
  InnerIter at_{};
  InnerEnd end_{};
};

}  // namespace morph_detail

template <class Targets>
platform::base::Expected<MorphTargetImage, MorphBuildError> MorphTargetImage::make_from(
    Targets&& targets, std::uint64_t vertex_count, kelvra_asset::RenderAssetUsages asset_usage) {
  morph_detail::RangeTargetSource<std::remove_reference_t<Targets>> source(targets);
  return make(source, vertex_count, asset_usage);
}

// The morph weights animation writes on the entity of an animated node: one weight per target of
// the meshes it drives, in target order, and the first of those meshes (none for a node whose mesh
// has no primitive).
struct MorphWeights {
  std::vector<float> weights;
  std::optional<kelvra_asset::Handle<Mesh>> first_mesh;

  // Refuses more than 64 weights with `TooManyTargets`; both arguments are released then.
  [[nodiscard]] static platform::base::Expected<MorphWeights, MorphBuildError> make(
      std::vector<float> weights, std::optional<kelvra_asset::Handle<Mesh>> first_mesh);

  // A clone copies the weights and the handle.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<MorphWeights>();
  }

  friend bool operator==(const MorphWeights&, const MorphWeights&) = default;
};

// The morph weights of one drawn mesh entity, one per target of its mesh. The renderer uses the
// first 64; lists grown past that by `extend_weights` or direct writes are kept as they are.
struct MeshMorphWeights {
  std::vector<float> weights;

  // Refuses more than 64 weights with `TooManyTargets`.
  [[nodiscard]] static platform::base::Expected<MeshMorphWeights, MorphBuildError> make(
      std::vector<float> weights);

  // Appends a copy of `more`, without testing the 64 limit.
  void extend_weights(std::span<const float> more) {
    weights.insert(weights.end(), more.begin(), more.end());
  }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<MeshMorphWeights>();
  }
};

// The set in which the weights of animated nodes are copied into the MeshMorphWeights of their
// mesh children, in PostUpdate. Animation writes MorphWeights before it.
struct InheritWeightSystems : kelvra_ecs::SystemSetBase<InheritWeightSystems> {
  static constexpr std::string_view NAME = "InheritWeightSystems";
};

}  // namespace kelvra_mesh
