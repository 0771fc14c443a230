#pragma once

// How much of mesh preprocessing the GPU does, module kelvra_render::batching::gpu_preprocessing.
//
// - `GpuPreprocessingLevel`: `Off` (the CPU prepares every instance), `WithoutCulling` (the GPU
//   prepares instances but does not cull them) and `WithCulling` (the GPU also culls, and views
//   may draw indirectly). Levels compare in that order.
// - `GpuPreprocessingSupport`: render-world resource, the highest level the device allows. Camera
//   extraction marks every view `NoIndirectDrawing` unless the level is `WithCulling`.
//
// Nothing here reads the device: `BatchingPlugin` (gpu_preprocessing_buffers.hpp) decides the level
// from it when the renderer starts.

#include <compare>
#include <cstdint>

namespace kelvra_render::batching::gpu_preprocessing {

enum class GpuPreprocessingLevel : std::uint8_t { Off, WithoutCulling, WithCulling };

struct GpuPreprocessingSupport {
  GpuPreprocessingLevel max_level = GpuPreprocessingLevel::Off;

  // The GPU prepares instances at all.
  [[nodiscard]] constexpr bool is_available() const noexcept {
    return max_level >= GpuPreprocessingLevel::WithoutCulling;
  }
  // The GPU also culls, so views may draw with indirect parameters.
  [[nodiscard]] constexpr bool is_culling_supported() const noexcept {
    return max_level == GpuPreprocessingLevel::WithCulling;
  }

  friend constexpr bool operator==(GpuPreprocessingSupport, GpuPreprocessingSupport) noexcept = default;
};

}  // namespace kelvra_render::batching::gpu_preprocessing

namespace kelvra_render::batching {
using gpu_preprocessing::GpuPreprocessingLevel;
using gpu_preprocessing::GpuPreprocessingSupport;
}  // namespace kelvra_render::batching
