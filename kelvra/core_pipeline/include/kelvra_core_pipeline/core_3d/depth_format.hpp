// The format of a 3D view's main depth texture.
#pragma once

#include <platform/gpu/format.hpp>

namespace kelvra_core_pipeline::core_3d {

inline constexpr platform::gpu::TextureFormat CORE_3D_DEPTH_FORMAT = platform::gpu::TextureFormat::Depth32Float;

}  // namespace kelvra_core_pipeline::core_3d
