// Internal to the core pipeline: the size a fullscreen pass binds the view uniform with, its
// dynamic-offset uniform binding's minimum.
#pragma once

#include <cstdint>

#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/buffer_layout/shader_type.hpp>

namespace kelvra_core_pipeline::view_uniform_size {

// One `ViewUniform` as the uniform address space lays it out.
inline constexpr std::uint64_t VIEW_UNIFORM_SIZE =
    platform::buffer_layout::min_size<platform::buffer_layout::AddressSpace::Uniform, kelvra_render::view::ViewUniform>();

}  // namespace kelvra_core_pipeline::view_uniform_size
