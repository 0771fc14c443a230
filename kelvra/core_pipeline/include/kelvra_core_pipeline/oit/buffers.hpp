#pragma once

// The GPU memory of order-independent transparency, module `kelvra_core_pipeline::oit`.
//
// One `OitBuffers` serves every OIT view of the render world. Its two storage buffers are as large
// as the largest view needs and only ever grow, to exactly what is needed; a smaller view uses the
// start of each. The CPU never writes them: the transparent pass appends fragments and the resolve
// pass reads them and resets the counters.
//
// - `layers`: 8-byte fragments (two u32 words), W x H planes, one plane per layer; "oit_layers".
// - `layer_ids`: one i32 counter per pixel; "oit_layer_ids".
// - `settings`: one `OrderIndependentTransparencySettings` record (8 bytes) per OIT view, each in a
//   slot of the device's minimum uniform offset alignment; "oit_settings". Not made until a frame
//   has an OIT view.
//
// Systems (render sub-app, added by `OrderIndependentTransparencyPlugin`):
// - `init_oit_buffers` in `RenderStartup`: the three containers, the two storage buffers one
//   element large so that a binding exists from the first frame.
// - `prepare_oit_buffers` in `RenderSystems::PrepareResources`: grows the storage buffers for this
//   frame's OIT cameras with a physical target size, writes every OIT view's settings record and
//   gives the view its `OrderIndependentTransparencySettingsOffset`. A camera whose layer count is 0
//   or below is left out of all of it (warned about once per camera entity).

#include <cstdint>

#include <platform/buffer_layout/shader_type.hpp>

#include <kelvra_render/render_resource/buffer_vec.hpp>
#include <kelvra_render/render_resource/uniform_buffer.hpp>

#include "kelvra_core_pipeline/oit/settings.hpp"

template <>
struct platform::buffer_layout::ShaderType<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings>
    : Struct<&kelvra_core_pipeline::oit::OrderIndependentTransparencySettings::layer_count,
             &kelvra_core_pipeline::oit::OrderIndependentTransparencySettings::alpha_threshold> {};

namespace kelvra_core_pipeline::oit {

// Bytes of one stored fragment and of one pixel counter.
inline constexpr std::uint64_t OIT_LAYER_SIZE = 8;
inline constexpr std::uint64_t OIT_LAYER_ID_SIZE = 4;

// Render-world resource.
struct OitBuffers {
  kelvra_render::render_resource::UntypedUninitBufferVec layers;
  kelvra_render::render_resource::UntypedUninitBufferVec layer_ids;
  kelvra_render::render_resource::DynamicUniformBuffer<OrderIndependentTransparencySettings> settings;

  OitBuffers();
};

// Render-world component of every OIT view: the byte offset of its settings record in
// `OitBuffers::settings`, the dynamic offset it is bound with. Replaced every frame.
struct OrderIndependentTransparencySettingsOffset {
  std::uint32_t offset = 0;

  friend constexpr bool operator==(OrderIndependentTransparencySettingsOffset,
                                   OrderIndependentTransparencySettingsOffset) noexcept = default;
};

}  // namespace kelvra_core_pipeline::oit
