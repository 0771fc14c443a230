#pragma once

// What the core pipeline's tests share: a render device of the null GPU back end with its queue and
// pipeline cache, an app with the asset server, and one with the render sub-app on a null device too.

#include <cstdint>

#include <kelvra_app/app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/format.hpp>

namespace kelvra_core_pipeline::render_test_support {

struct NullRenderDevice {
  kelvra_render::renderer::RenderAdapter adapter;
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
  kelvra_render::render_resource::PipelineCache cache;
};

// A device of the null back end's full preset, its queue and a pipeline cache on it; the device traces
// its calls when `trace` holds.
[[nodiscard]] NullRenderDevice null_render_device(bool trace = false);

// A single-sampled view target of `width` x `height` whose two main textures have `format` (the
// first one current) and can be drawn into, sampled and copied from; its output is a third texture
// of the same size and format.
[[nodiscard]] kelvra_render::view::ViewTarget view_target(const kelvra_render::renderer::RenderDevice& device,
                                                          platform::gpu::TextureFormat format,
                                                          std::uint32_t width = 4, std::uint32_t height = 4);

// Task pools and the asset plugin, with `Shader` assets registered.
[[nodiscard]] kelvra_app::App asset_app();

// `asset_app` with the clocks, entity pairing and the render sub-app, whose world holds a null device, its queue, a pipeline cache
// and no extracted windows.
[[nodiscard]] kelvra_app::App render_app();

}  // namespace kelvra_core_pipeline::render_test_support
