#pragma once

// The three 3D lookup tables of the table-based tonemapping methods (`AgX`, `TonyMcMapface`,
// `BlenderFilmic`), compiled into the program as KTX2 files with Zstandard supercompression, made into
// `Image` assets once at plugin build, and the choice of the table a method binds.
//
// | table                | edge | texel format      | uncompressed level |
// | blender_filmic_lut   | 64   | rgba16float       | 2,097,152 bytes    |
// | agx_lut              | 32   | rgba16float       | 262,144 bytes      |
// | tony_mc_mapface_lut  | 48   | rgb9e5ufloat      | 442,368 bytes      |
//
// The tables are written at build time by tools/lut-gen; docs/tonemapping-luts.md gives their formulas.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include <kelvra_asset/handle.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_render::texture::fallback_image {
struct FallbackImage;
}

namespace kelvra_core_pipeline::tonemapping {

// Main-world resource, copied to the render world when it changes: strong handles to the three tables.
struct TonemappingLuts {
  kelvra_asset::Handle<kelvra_image::Image> blender_filmic;
  kelvra_asset::Handle<kelvra_image::Image> agx;
  kelvra_asset::Handle<kelvra_image::Image> tony_mc_mapface;
};

// One table's image: decoded from `bytes` as `image_type` ("ktx2"), not sRGB, with the linear,
// clamp-to-edge "Tonemapping LUT sampler", for the render world only. A decoding error stops the
// program with "called `Result::unwrap()` on an `Err` value" and the error.
[[nodiscard]] kelvra_image::Image setup_tonemapping_lut_image(std::span<const std::uint8_t> bytes,
                                                              std::string_view image_type);

// The handle a method binds: `agx` below index 6, `tony_mc_mapface` at 6, `blender_filmic` above.
[[nodiscard]] const kelvra_asset::Handle<kelvra_image::Image>& lut_for(const TonemappingLuts& luts,
                                                                      Tonemapping method) noexcept;

using LutBindings =
    std::pair<const kelvra_render::render_resource::TextureView&, const kelvra_render::render_resource::Sampler&>;

// The texture view and sampler to bind for `method`: those of its table's GPU image, or of the 3D
// fallback image while that table is not on the GPU.
[[nodiscard]] LutBindings get_lut_bindings(
    const kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>& images,
    const TonemappingLuts& luts, Tonemapping method,
    const kelvra_render::texture::fallback_image::FallbackImage& fallback_image);

}  // namespace kelvra_core_pipeline::tonemapping

// The render world's `TonemappingLuts` is a copy of the main world's (its handles cloned), made by
// `ExtractResourcePlugin<TonemappingLuts>` when missing and refreshed when the main one changed.
// Written out here, rather than through `CopyExtractResource`, so that this header stays free of the
// extraction machinery.
namespace kelvra_render::extract_resource {

template <class R>
struct ExtractResource;

template <>
struct ExtractResource<kelvra_core_pipeline::tonemapping::TonemappingLuts> {
  using Source = kelvra_core_pipeline::tonemapping::TonemappingLuts;
  static Source from_source(const Source& source) { return source; }
};

}  // namespace kelvra_render::extract_resource
