#pragma once

#include "kelvra_render/render_resource/bind_group_layout.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}

namespace kelvra_render::render_resource {

// The bind group layout with no entries, made once when the render app starts. Reading it before
// then stops the program.
[[nodiscard]] const BindGroupLayout& empty_bind_group_layout();
// Whether it has been made.
[[nodiscard]] bool has_empty_bind_group_layout() noexcept;

// Makes the empty layout, labelled "empty_bind_group_layout". A second call is a programming error
// and stops the program. Runs in the render app's start-up schedule.
void init_empty_bind_group_layout(const renderer::RenderDevice& device);

// Drops the layout, and with it the hold it has on the device it was made on; the next
// `init_empty_bind_group_layout` makes one anew. The render app that made the layout calls it when
// its world is dropped, so that the device, and every thread of its driver, ends with the app.
void release_empty_bind_group_layout() noexcept;

}  // namespace kelvra_render::render_resource
