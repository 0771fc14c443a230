#include "kelvra_render/render_resource/resource_id.hpp"

#include <string>

#include "platform/base/panic.hpp"

namespace kelvra_render::render_resource {

std::string_view id_kind_name(IdKind kind) noexcept {
  switch (kind) {
    case IdKind::Buffer:
      return "BufferId";
    case IdKind::Texture:
      return "TextureId";
    case IdKind::Sampler:
      return "SamplerId";
    case IdKind::TextureView:
      return "TextureViewId";
    case IdKind::BindGroup:
      return "BindGroupId";
    case IdKind::BindGroupLayout:
      return "BindGroupLayoutId";
    case IdKind::RenderPipeline:
      return "RenderPipelineId";
    case IdKind::ComputePipeline:
      return "ComputePipelineId";
  }
  return "ResourceId";
}

namespace detail {

IdCounter id_counters[ID_KIND_COUNT]{};

void id_exhausted(IdKind kind) {
  // The take that saw 0 moved the counter on to 1: put it back, so that takes after this one stop
  // too instead of handing out the first ids again.
  id_counters[static_cast<std::size_t>(kind)].next.store(0, std::memory_order_relaxed);
  platform::base::panic("The system ran out of unique `" + std::string(id_kind_name(kind)) + "`s.");
}

std::uint32_t exchange_id_counter(IdKind kind, std::uint32_t next) noexcept {
  return id_counters[static_cast<std::size_t>(kind)].next.exchange(next, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace kelvra_render::render_resource
