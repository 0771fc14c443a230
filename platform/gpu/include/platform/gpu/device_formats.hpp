#pragma once

// Whether a format can be a colour target on a device, for code that picks its targets before it
// makes a pipeline for them: the same answer the device's pipeline check gives, from the same
// format table (`Device::format_features`).

#include <cstdint>

#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {

// Whether a render pipeline on `device` may draw into the format as a colour target with
// `samples` samples: a colour format the device renders to, with the sample count. False for a
// null device.
[[nodiscard]] bool is_color_target_format(const Device& device, TextureFormat format, std::uint32_t samples = 1);

}  // namespace platform::gpu
