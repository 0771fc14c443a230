// Vulkan textures, views, samplers and query pools.

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

Error texture_unsupported(const char* what) {
  return Error{ErrorFilter::Internal, std::string(what) + ": not built in the Vulkan back end yet"};
}

}  // namespace

VkTextureObject::~VkTextureObject() = default;
VkViewObject::~VkViewObject() = default;
VkSamplerObject::~VkSamplerObject() = default;
VkQuerySetObject::~VkQuerySetObject() = default;

RawResult VulkanDevice::create_texture(TextureState&) { return base::Unexpected(texture_unsupported("create_texture")); }
void VulkanDevice::write_texture(TextureState&, std::uint32_t, Origin3d, TextureAspect, std::span<const std::uint8_t>,
                                 const TexelCopyBufferLayout&, Extent3d) {}
void VulkanDevice::destroy_texture(TextureState& texture) { texture.raw.reset(); }
RawResult VulkanDevice::create_texture_view(TextureViewState&) {
  return base::Unexpected(texture_unsupported("create_texture_view"));
}
RawResult VulkanDevice::create_sampler(SamplerState&) { return base::Unexpected(texture_unsupported("create_sampler")); }
RawResult VulkanDevice::create_query_set(QuerySetState&) {
  return base::Unexpected(texture_unsupported("create_query_set"));
}

void VulkanDevice::transition(VkCommandBuffer, VkTextureObject&, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, VkImageLayout) {}

}  // namespace platform::gpu::detail::vk
