// Vulkan descriptor set layouts and sets, pipeline layouts, shader stages and pipelines.

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

Error pipeline_unsupported(const char* what) {
  return Error{ErrorFilter::Internal, std::string(what) + ": not built in the Vulkan back end yet"};
}

}  // namespace

VkBindGroupLayoutObject::~VkBindGroupLayoutObject() = default;
VkBindGroupObject::~VkBindGroupObject() = default;
VkPipelineLayoutObject::~VkPipelineLayoutObject() = default;
VkPipelineObject::~VkPipelineObject() = default;

RawResult VulkanDevice::create_bind_group_layout(BindGroupLayoutState&) {
  return base::Unexpected(pipeline_unsupported("create_bind_group_layout"));
}
RawResult VulkanDevice::create_bind_group(BindGroupState&) {
  return base::Unexpected(pipeline_unsupported("create_bind_group"));
}
RawResult VulkanDevice::create_pipeline_layout(PipelineLayoutState&) {
  return base::Unexpected(pipeline_unsupported("create_pipeline_layout"));
}
RawResult VulkanDevice::create_shader_module(ShaderModuleState&) {
  return std::unique_ptr<RawObject>(std::make_unique<VkShaderModuleObject>());
}
RawResult VulkanDevice::create_render_pipeline(RenderPipelineState&) {
  return base::Unexpected(pipeline_unsupported("create_render_pipeline"));
}
RawResult VulkanDevice::create_compute_pipeline(ComputePipelineState&) {
  return base::Unexpected(pipeline_unsupported("create_compute_pipeline"));
}
base::Expected<std::pair<VkDescriptorSet, VkDescriptorPool>, Error> VulkanDevice::allocate_set(
    VkBindGroupLayoutObject&) {
  return base::Unexpected(pipeline_unsupported("allocate_set"));
}

}  // namespace platform::gpu::detail::vk
