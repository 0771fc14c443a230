#pragma once

// What a device lets each texture format do, for code that picks formats and sample counts before
// it makes anything: the same answers the device's own creation checks give.

#include <cstdint>

#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {

// The format's usages and features on `device`: the adapter's own when the device enabled
// TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES, else what every device with its features guarantees.
// Nothing for a null device.
[[nodiscard]] TextureFormatFeatures device_format_features(const Device& device, TextureFormat format);

// Whether a render pipeline on `device` may draw into the format as a colour target with
// `samples` samples: a colour format the device renders to, with the sample count.
[[nodiscard]] bool is_color_target_format(const Device& device, TextureFormat format, std::uint32_t samples = 1);

}  // namespace platform::gpu
