#pragma once

#include <string_view>

namespace kelvra_core_pipeline::experimental::mip_generation {

// The text of "downsample_depth.wgsl": the compute shader that reduces a view's depth buffer into
// its depth pyramid, with the entry points "downsample_depth_first" (pyramid mips 0 to 5, one
// workgroup per 64 x 64 block of depth) and "downsample_depth_second" (mips 6 to 11, one
// workgroup). "MULTISAMPLE" selects a multisampled depth input; the mip count comes in a 4-byte
// push constant.
[[nodiscard]] std::string_view downsample_depth_shader_source() noexcept;

}  // namespace kelvra_core_pipeline::experimental::mip_generation
