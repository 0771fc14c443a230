#pragma once

// The two render-world components the sky systems put on sky views (skybox/pipeline.hpp), apart so
// that the main opaque pass, which reads them, needs nothing else of the sky.

#include <cstdint>

#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

namespace kelvra_core_pipeline::skybox {

// The view's sky pipeline.
struct SkyboxPipelineId {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

// The view's sky bind group and the byte offset of its record in the skybox uniform buffer (the
// dynamic offset of binding 3).
struct SkyboxBindGroup {
  kelvra_render::render_resource::BindGroup bind_group;
  std::uint32_t uniform_offset = 0;
};

}  // namespace kelvra_core_pipeline::skybox
