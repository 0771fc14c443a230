#pragma once

// The ids the pipeline cache hands out, apart from the cache so that phase items and keys can
// hold one cheaply.

#include <compare>
#include <cstddef>
#include <cstdint>

namespace kelvra_render::render_resource {

// The ids of queued pipelines: indices into the cache's pipeline list, shared by both kinds.
struct CachedRenderPipelineId {
  std::size_t index = 0;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return index; }
  friend auto operator<=>(CachedRenderPipelineId, CachedRenderPipelineId) = default;
};
struct CachedComputePipelineId {
  std::size_t index = 0;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return index; }
  friend auto operator<=>(CachedComputePipelineId, CachedComputePipelineId) = default;
};

}  // namespace kelvra_render::render_resource
