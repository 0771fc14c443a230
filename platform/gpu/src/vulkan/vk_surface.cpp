// Vulkan surfaces on X11 windows and their swap chains.

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail {

namespace vk {

bool vulkan_surface_supported(const VulkanAdapter& /*adapter*/, const BackendSurface& /*surface*/) { return false; }

}  // namespace vk

base::Expected<std::unique_ptr<BackendSurface>, CreateSurfaceError> vulkan_create_surface(
    const InstanceState& /*instance*/, const RawDisplayHandle& /*display*/, const RawWindowHandle& /*window*/) {
  return base::Unexpected(CreateSurfaceError{"Surfaces on X11 windows are not built in the Vulkan back end yet"});
}

}  // namespace platform::gpu::detail
