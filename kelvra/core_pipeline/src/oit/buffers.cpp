// The OIT layer buffers and the per-view settings uniform.

#include "kelvra_core_pipeline/oit/buffers.hpp"

namespace kelvra_core_pipeline::oit {

namespace buffers_detail {

constexpr platform::gpu::BufferUsages STORAGE_USAGE =
    platform::gpu::BufferUsages::STORAGE | platform::gpu::BufferUsages::COPY_DST;

}  // namespace buffers_detail

OitBuffers::OitBuffers()
    : layers(OIT_LAYER_SIZE, buffers_detail::STORAGE_USAGE), layer_ids(OIT_LAYER_ID_SIZE, buffers_detail::STORAGE_USAGE) {}

}  // namespace kelvra_core_pipeline::oit
