#pragma once

// Whether a prepared image can stand where a texture binding takes it, for code that picks the
// images of a bind group (a sky, an environment map) before it makes the group.

#include <optional>
#include <string>

#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/types.hpp>

#include "kelvra_render/texture/gpu_image.hpp"

namespace kelvra_render::texture {

// The sample type a shader reads textures of `format` with on a device of `features`: a float
// format the device filters reads as filterable float.
[[nodiscard]] std::optional<platform::gpu::TextureSampleType> device_sample_type(platform::gpu::TextureFormat format,
                                                                                 const platform::gpu::Features& features);

// Why `image` cannot be bound where a binding takes single-sampled views of `dimension` read as
// `sample_type` ("it has a `D2Array` view where a `Cube` view is bound", "it is read as Depth
// where Float { filterable: true } is bound", "it has 4 samples where one is bound"); none when it
// can.
[[nodiscard]] std::optional<std::string> texture_binding_problem(const GpuImage& image,
                                                                 const platform::gpu::Features& features,
                                                                 platform::gpu::TextureSampleType sample_type,
                                                                 platform::gpu::TextureViewDimension dimension);

// The sample type as the warnings show it ("Float { filterable: true }", "Depth", ...).
[[nodiscard]] const char* sample_type_text(platform::gpu::TextureSampleType type) noexcept;

}  // namespace kelvra_render::texture
