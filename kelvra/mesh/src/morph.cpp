#include "kelvra_mesh/morph.hpp"

#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace kelvra_mesh {

// Helpers of this file alone; the named namespace keeps them apart from those of the sources
// compiled in the same unit.
namespace morph_packing {
namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Records are read from a source this many at a time.
constexpr std::size_t READ_CHUNK = 256;

// Stores `value` as 4 little-endian bytes at `out`, whatever the host's byte order.
void put_f32_le(std::uint8_t* out, float value) noexcept {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits >> 16);
  out[3] = static_cast<std::uint8_t>(bits >> 24);
}

std::uint8_t* put_vec3_le(std::uint8_t* out, const vecmath::Vec3& v) noexcept {
  put_f32_le(out, v.x);
  put_f32_le(out + 4, v.y);
  put_f32_le(out + 8, v.z);
  return out + 12;
}

// Reads the spans of a span, one after the other.
class SpanTargetSource final : public MorphTargetSource {
 public:
  explicit SpanTargetSource(std::span<const std::span<const MorphAttributes>> targets) : targets_(targets) {}

  [[nodiscard]] std::size_t target_count() const override { return targets_.size(); }
  void next_target() override {
    current_ = targets_[next_++];
    at_ = 0;
  }
  std::size_t read(std::span<MorphAttributes> out) override {
    const std::size_t n = std::min(out.size(), current_.size() - at_);
    for (std::size_t i = 0; i < n; ++i) out[i] = current_[at_ + i];
    at_ += n;
    return n;
  }

 private:
  std::span<const std::span<const MorphAttributes>> targets_;
  std::size_t next_ = 0;
  std::span<const MorphAttributes> current_;
  std::size_t at_ = 0;
};

}  // namespace
}  // namespace morph_packing

std::string MorphBuildError::to_string() const {
  if (kind == Kind::TooManyTargets) {
    return fmt::format(
        "Kelvra only supports up to {} morph targets (individual poses), tried to create a model with {} "
        "morph "
        "targets",
        MAX_MORPH_WEIGHTS, target_count);
  }
  return fmt::format("Too many vertex×components in morph target, max is {}, got {}×{} = {}",
                     MAX_MORPH_COMPONENTS, vertex_count, MorphAttributes::COMPONENT_COUNT, component_count);
}

std::string MorphBuildError::debug_string() const {
  if (kind == Kind::TooManyTargets) return fmt::format("TooManyTargets {{ target_count: {} }}", target_count);
  return fmt::format("TooManyAttributes {{ vertex_count: {}, component_count: {} }}", vertex_count,
                     component_count);
}

std::optional<Lowest2d> lowest_2d(std::uint32_t count, std::uint32_t max) noexcept {
  std::optional<Lowest2d> best;
  for (std::uint64_t a = 1; a <= max; ++a) {
    const std::uint64_t b = (count + a - 1) / a;
    if (b > max || a * b > morph_packing::U32_MAX) continue;
    const std::uint64_t fill = a * b - count;
    if (!best || fill < best->fill) {
      best = Lowest2d{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                      static_cast<std::uint32_t>(fill)};
      // No later width can leave strictly fewer than none over.
      if (fill == 0) break;
    }
  }
  return best;
}

platform::base::Expected<MorphTargetImage, MorphBuildError> MorphTargetImage::make(
    MorphTargetSource& targets, std::uint64_t vertex_count, kelvra_asset::RenderAssetUsages asset_usage) {
  const std::size_t target_count = targets.target_count();
  if (target_count > MAX_MORPH_WEIGHTS) {
    return platform::base::Unexpected(MorphBuildError::too_many_targets(target_count));
  }

  // The component count is worked out in 64 bits, and a vertex count whose components do not fit
  // 32 bits is refused outright: a wrapped product could otherwise pass as a small layer while
  // every one of the vertices is still read.
  constexpr std::uint64_t per_vertex = MorphAttributes::COMPONENT_COUNT;
  const bool fits = vertex_count <= morph_packing::U32_MAX / per_vertex;
  const auto component_count =
      static_cast<std::uint32_t>(fits ? vertex_count * per_vertex : morph_packing::U32_MAX);
  const std::optional<Lowest2d> size =
      fits ? lowest_2d(component_count, MAX_MORPH_TEXTURE_SIDE) : std::nullopt;
  if (!size) {
    return platform::base::Unexpected(MorphBuildError::too_many_attributes(vertex_count, component_count));
  }

  const std::size_t layer_bytes = std::size_t{size->width} * size->height * 4;
  // Zero-filled, so the cells after the last vertex and the records a short target lacks are 0.0.
  std::vector<std::uint8_t> data(layer_bytes * target_count);
  std::array<MorphAttributes, morph_packing::READ_CHUNK> chunk{};
  for (std::size_t t = 0; t < target_count; ++t) {
    targets.next_target();
    std::uint8_t* out = data.data() + t * layer_bytes;
    std::uint64_t left = vertex_count;
    while (left > 0) {
      const std::size_t want =
          left < morph_packing::READ_CHUNK ? static_cast<std::size_t>(left) : morph_packing::READ_CHUNK;
      const std::size_t got = std::min(targets.read(std::span(chunk.data(), want)), want);
      for (std::size_t i = 0; i < got; ++i) {
        out = morph_packing::put_vec3_le(out, chunk[i].position);
        out = morph_packing::put_vec3_le(out, chunk[i].normal);
        out = morph_packing::put_vec3_le(out, chunk[i].tangent);
      }
      left -= got;
      if (got < want) break;
    }
  }

  const platform::gpu::Extent3d extent{size->width, size->height, static_cast<std::uint32_t>(target_count)};
  return MorphTargetImage{
      kelvra_image::Image::new_image(extent, platform::gpu::TextureDimension::D3, std::move(data),
                                     platform::gpu::TextureFormat::R32Float, asset_usage)};
}

platform::base::Expected<MorphTargetImage, MorphBuildError> MorphTargetImage::make(
    std::span<const std::span<const MorphAttributes>> targets, std::uint64_t vertex_count,
    kelvra_asset::RenderAssetUsages asset_usage) {
  morph_packing::SpanTargetSource source(targets);
  return make(source, vertex_count, asset_usage);
}

platform::base::Expected<MorphWeights, MorphBuildError> MorphWeights::make(
    std::vector<float> weights, std::optional<kelvra_asset::Handle<Mesh>> first_mesh) {
  if (weights.size() > MAX_MORPH_WEIGHTS) {
    // Both arguments are released on return; a strong handle loses its reference here.
    return platform::base::Unexpected(MorphBuildError::too_many_targets(weights.size()));
  }
  return MorphWeights{std::move(weights), std::move(first_mesh)};
}

platform::base::Expected<MeshMorphWeights, MorphBuildError> MeshMorphWeights::make(
    std::vector<float> weights) {
  if (weights.size() > MAX_MORPH_WEIGHTS) {
    return platform::base::Unexpected(MorphBuildError::too_many_targets(weights.size()));
  }
  return MeshMorphWeights{std::move(weights)};
}

}  // namespace kelvra_mesh
