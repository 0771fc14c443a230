// The loader's instance and physical devices as adapters: what each offers, read from the device
// and reported as it is (alignments no finer than 32 bytes), and the devices made from them.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/log/log.hpp"
#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail {

namespace vk {

namespace {

// Shared by the messages of make_instance and of the device loop in vulkan_adapters, so a single
// log target covers the search for adapters.
constexpr const char* VK_TARGET = "platform_gpu::vulkan";
// Enabled on two conditions: the descriptor asks for validation and the loader lists the layer.
// Naming an absent layer would make vkCreateInstance fail.
constexpr const char* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";

// Vulkan's two-call pattern: a null array yields the number of entries, then the second call fills
// a vector of that size. A count of zero leaves the vector empty and the answer false.
bool instance_extension_available(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// The same two calls as for extensions, here over the loader's layers. Asking first lets a machine
// without the validation layer still get an instance, merely without validation.
bool layer_available(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(),
                     [&](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}

// Asks one physical device instead of the loader, so two adapters of the same instance can answer
// differently. open_device uses it for the swap chain extensions.
bool device_extension_available(VkPhysicalDevice physical, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Makes the instance that the adapters of one vulkan_adapters call share, or logs the reason and
// returns null. Null is an ordinary outcome on a machine without usable Vulkan; the caller turns
// it into an empty list.
std::shared_ptr<VulkanInstance> make_instance(const InstanceDescriptor& descriptor) {
  // Starts at 1.0, so the test below fails if the query writes nothing. Versions pack major above
  // minor above patch, which makes integer comparison order them: 1.2.200 is below 1.3.0.
  std::uint32_t loader_version = VK_API_VERSION_1_0;
  vkEnumerateInstanceVersion(&loader_version);
  if (loader_version < VK_API_VERSION_1_3) {
    log::info(VK_TARGET, "The Vulkan loader offers version {}.{}; the layer needs 1.3", VK_API_VERSION_MAJOR(loader_version),
              VK_API_VERSION_MINOR(loader_version));
    return nullptr;
  }
  auto instance = std::make_shared<VulkanInstance>();
  std::vector<const char*> extensions;
  // The two go together because VK_KHR_xlib_surface depends on VK_KHR_surface, and
  // vkCreateInstance refuses an extension that isn't offered. Without the pair the instance is
  // still made, but xlib_surface is not set here, and open_device reads that flag before it asks
  // for a swap chain.
  if (instance_extension_available(VK_KHR_SURFACE_EXTENSION_NAME) &&
      instance_extension_available("VK_KHR_xlib_surface")) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    extensions.push_back("VK_KHR_xlib_surface");
    instance->xlib_surface = true;
  }
  std::vector<const char*> layers;
  if (contains(descriptor.flags, InstanceFlags::VALIDATION) && layer_available(VALIDATION_LAYER)) {
    layers.push_back(VALIDATION_LAYER);
  }
  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "Kelvra";
  application.pEngineName = "Kelvra";
  // The highest version the code means to use, not the loader's own: a 1.4 loader passes the check
  // above and is still asked for 1.3.
  application.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  if (const auto result = vkCreateInstance(&info, nullptr, &instance->instance); result != VK_SUCCESS) {
    // Logged as information because the program can go on without Vulkan. A loader that finds no
    // driver, for example, returns VK_ERROR_INCOMPATIBLE_DRIVER, shown as result -9.
    log::info(VK_TARGET, "No Vulkan instance (result {})", static_cast<int>(result));
    return nullptr;
  }
  // load_stage takes the lower of this and the device's own version to choose the SPIR-V version.
  instance->api_version = VK_API_VERSION_1_3;
  return instance;
}

// Kinds beyond the four named, including values a later Vulkan may add, become Other.
DeviceType device_type_of(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// What the physical device supports, in one chain.
struct DeviceFeatureChain {
  // Head of the chain. The constructor's query fills it together with the three structures linked
  // behind it, and open_device hands the same chain back to enable what was found.
  VkPhysicalDeviceFeatures2 core{};
  VkPhysicalDeviceVulkan11Features v11{};
  VkPhysicalDeviceVulkan12Features v12{};
  VkPhysicalDeviceVulkan13Features v13{};

  // The driver recognises a chained structure by its sType, so the types and links must be in
  // place before the query. The order is core, v11, v12, v13, and v13's null pNext ends it.
  // vulkan_adapters checks for Vulkan 1.3 before it builds one, since the v13 structure belongs to
  // that version.
  explicit DeviceFeatureChain(VkPhysicalDevice physical) {
    core.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    v11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
    v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    core.pNext = &v11;
    v11.pNext = &v12;
    v12.pNext = &v13;
    vkGetPhysicalDeviceFeatures2(physical, &core);
  }
  // The pNext fields hold addresses of this object's own members. A copy would still link to the
  // source's members and dangle once the source is gone.
  DeviceFeatureChain(const DeviceFeatureChain&) = delete;
  DeviceFeatureChain& operator=(const DeviceFeatureChain&) = delete;
};

// All the wanted bits must be present: with sampling and storage asked for, a format that can just
// be sampled gives false. Optimal tiling alone is examined.
bool format_supports(VkPhysicalDevice physical, VkFormat format, VkFormatFeatureFlags wanted) {
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(physical, format, &properties);
  return (properties.optimalTilingFeatures & wanted) == wanted;
}

// Turns device capabilities into the layer's feature flags. The result is used three times: in the
// offer, in limits_of for the binding array counts, and in the adapter, whose format_features
// checks it.
Features features_of(VkPhysicalDevice physical, const DeviceFeatureChain& chain) {
  using N = FeaturesNative;
  using W = FeaturesWebGpu;
  const auto& f = chain.core.features;
  const auto& v11 = chain.v11;
  const auto& v12 = chain.v12;
  VkPhysicalDeviceSubgroupProperties subgroup{};
  subgroup.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &subgroup;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  // This limit promises timestamps on all graphics and compute queues, so the queue family need
  // not be known yet.
  const bool timestamps = properties.properties.limits.timestampComputeAndGraphics == VK_TRUE;

  Features out;
  const auto add = [&](bool present, Features feature) {
    if (present) out = out | feature;
  };
  // Given without a query. Push constants, for one, are core Vulkan, with at least 128 bytes
  // guaranteed.
  add(true, N::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES | N::MAPPABLE_PRIMARY_BUFFERS | N::PUSH_CONSTANTS |
                N::ADDRESS_MODE_CLAMP_TO_BORDER | N::ADDRESS_MODE_CLAMP_TO_ZERO | N::SHADER_EARLY_DEPTH_TEST);
  add(format_supports(physical, VK_FORMAT_R16_UNORM,
                      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT),
      N::TEXTURE_FORMAT_16BIT_NORM);
  add(f.pipelineStatisticsQuery == VK_TRUE, N::PIPELINE_STATISTICS_QUERY);
  add(timestamps, N::TIMESTAMP_QUERY_INSIDE_ENCODERS | N::TIMESTAMP_QUERY_INSIDE_PASSES);
  add(timestamps, W::TIMESTAMP_QUERY);
  add(f.shaderSampledImageArrayDynamicIndexing == VK_TRUE, N::TEXTURE_BINDING_ARRAY);
  // One flag covers arrays of uniform and of storage buffers, so both kinds must allow dynamic
  // indexing; a device lacking either, or descriptorIndexing, does not get it.
  add(f.shaderUniformBufferArrayDynamicIndexing == VK_TRUE && f.shaderStorageBufferArrayDynamicIndexing == VK_TRUE &&
          v12.descriptorIndexing == VK_TRUE,
      N::BUFFER_BINDING_ARRAY);
  add(f.shaderStorageBufferArrayDynamicIndexing == VK_TRUE && f.shaderStorageImageArrayDynamicIndexing == VK_TRUE &&
          v12.descriptorIndexing == VK_TRUE,
      N::STORAGE_RESOURCE_BINDING_ARRAY);
  // Non-uniform indexing is spread over three flags: this one pairs sampled images with storage
  // buffers, and the next two take storage images and uniform buffers. load_stage turns the
  // writer's option on if the device has one of the three.
  add(v12.shaderSampledImageArrayNonUniformIndexing == VK_TRUE && v12.shaderStorageBufferArrayNonUniformIndexing == VK_TRUE,
      N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
  add(v12.shaderStorageImageArrayNonUniformIndexing == VK_TRUE, N::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING);
  add(v12.shaderUniformBufferArrayNonUniformIndexing == VK_TRUE, N::UNIFORM_BUFFER_BINDING_ARRAYS);
  add(v12.descriptorBindingPartiallyBound == VK_TRUE, N::PARTIALLY_BOUND_BINDING_ARRAY);
  add(f.multiDrawIndirect == VK_TRUE, N::MULTI_DRAW_INDIRECT);
  add(v12.drawIndirectCount == VK_TRUE, N::MULTI_DRAW_INDIRECT_COUNT);
  add(f.fillModeNonSolid == VK_TRUE, N::POLYGON_MODE_LINE | N::POLYGON_MODE_POINT);
  add(v11.multiview == VK_TRUE, N::MULTIVIEW);
  add(f.shaderFloat64 == VK_TRUE, N::SHADER_F64);
  // In SPIR-V a fragment shader's PrimitiveId needs a capability such as Geometry, hence the test
  // of geometryShader.
  add(f.geometryShader == VK_TRUE, N::SHADER_PRIMITIVE_INDEX);
  add(f.shaderInt64 == VK_TRUE, N::SHADER_INT64);
  // All or nothing: the six operation groups and both the fragment and compute stages are
  // required. A device with everything but shuffle gets none of the subgroup flags.
  const auto subgroup_ops = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_VOTE_BIT |
                            VK_SUBGROUP_FEATURE_ARITHMETIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT |
                            VK_SUBGROUP_FEATURE_SHUFFLE_BIT | VK_SUBGROUP_FEATURE_SHUFFLE_RELATIVE_BIT;
  const bool subgroups = (subgroup.supportedOperations & subgroup_ops) == subgroup_ops &&
                         (subgroup.supportedStages & (VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT)) ==
                             (VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT);
  add(subgroups, N::SUBGROUP | N::SUBGROUP_BARRIER);
  add(subgroups && (subgroup.supportedStages & VK_SHADER_STAGE_VERTEX_BIT) != 0, N::SUBGROUP_VERTEX);
  add(v12.shaderBufferInt64Atomics == VK_TRUE, N::SHADER_INT64_ATOMIC_MIN_MAX | N::SHADER_INT64_ATOMIC_ALL_OPS);
  add(format_supports(physical, VK_FORMAT_R32_UINT, VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT), N::TEXTURE_ATOMIC);

  // create_render_pipeline implements unclipped depth with depthClampEnable, which Vulkan allows
  // only with this feature.
  add(f.depthClamp == VK_TRUE, W::DEPTH_CLIP_CONTROL);
  add(format_supports(physical, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT),
      W::DEPTH32FLOAT_STENCIL8);
  add(f.textureCompressionBC == VK_TRUE, W::TEXTURE_COMPRESSION_BC);
  add(f.textureCompressionETC2 == VK_TRUE, W::TEXTURE_COMPRESSION_ETC2);
  add(f.textureCompressionASTC_LDR == VK_TRUE, W::TEXTURE_COMPRESSION_ASTC);
  add(f.drawIndirectFirstInstance == VK_TRUE, W::INDIRECT_FIRST_INSTANCE);
  // shaderFloat16 covers arithmetic on halves; reading and writing them in storage buffers needs
  // the second feature.
  add(v12.shaderFloat16 == VK_TRUE && v11.storageBuffer16BitAccess == VK_TRUE, W::SHADER_F16);
  add(format_supports(physical, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
                      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT),
      W::RG11B10UFLOAT_RENDERABLE);
  add(format_supports(physical, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT), W::BGRA8UNORM_STORAGE);
  add(format_supports(physical, VK_FORMAT_R32_SFLOAT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT),
      W::FLOAT32_FILTERABLE);
  add(f.shaderClipDistance == VK_TRUE, W::CLIP_DISTANCES);
  add(f.dualSrcBlend == VK_TRUE, W::DUAL_SOURCE_BLENDING);
  return out;
}

// Translates Vulkan's limits, taking the smallest where one value must satisfy several. It needs
// the result of features_of, so the features have to be worked out first.
Limits limits_of(VkPhysicalDevice physical, Features features) {
  VkPhysicalDeviceMaintenance4Properties maintenance4{};
  maintenance4.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES;
  VkPhysicalDeviceSubgroupSizeControlProperties subgroup_size{};
  subgroup_size.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES;
  // The chain runs indexing, subgroup_size, maintenance4. These structures are core by Vulkan 1.3,
  // so the caller's version check is enough to use them without naming extensions.
  subgroup_size.pNext = &maintenance4;
  VkPhysicalDeviceDescriptorIndexingProperties indexing{};
  indexing.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES;
  indexing.pNext = &subgroup_size;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  properties.pNext = &indexing;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  const auto& l = properties.properties.limits;

  Limits out;
  out.max_texture_dimension_1d = l.maxImageDimension1D;
  // A 2D texture may be a render target, so framebuffer limits count too: 32768 for images with
  // 16384 for framebuffers gives 16384.
  out.max_texture_dimension_2d = std::min({l.maxImageDimension2D, l.maxFramebufferWidth, l.maxFramebufferHeight});
  out.max_texture_dimension_3d = l.maxImageDimension3D;
  out.max_texture_array_layers = l.maxImageArrayLayers;
  // A driver offering 32 sets is reported as 8, one offering 4 as 4.
  out.max_bind_groups = std::min(l.maxBoundDescriptorSets, 8U);
  out.max_bindings_per_bind_group = 1000;
  out.max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic;
  out.max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic;
  out.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  out.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  out.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  out.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
  out.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  if (features.contains(FeaturesNative::TEXTURE_BINDING_ARRAY)) {
    out.max_binding_array_elements_per_shader_stage = indexing.maxPerStageDescriptorUpdateAfterBindSampledImages;
    out.max_binding_array_sampler_elements_per_shader_stage = indexing.maxPerStageDescriptorUpdateAfterBindSamplers;
  } else {
    // Zero keeps the limits in line with the missing feature: no binding arrays, so no elements.
    out.max_binding_array_elements_per_shader_stage = 0;
    out.max_binding_array_sampler_elements_per_shader_stage = 0;
  }
  out.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  out.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  out.max_vertex_buffers = std::min(l.maxVertexInputBindings, 16U);
  out.max_buffer_size = maintenance4.maxBufferSize;
  out.max_vertex_attributes = std::min(l.maxVertexInputAttributes, 32U);
  out.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  // Never finer than 32 bytes, whatever the driver allows.
  out.min_uniform_buffer_offset_alignment =
      std::max(32U, static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment));
  // Vulkan's alignments are powers of two, so the larger value is a multiple of the driver's: 16
  // becomes 32, while 64 stays 64.
  out.min_storage_buffer_offset_alignment =
      std::max(32U, static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment));
  // Vulkan guarantees at least 64 for both limits, so the unsigned subtraction cannot wrap; 128
  // and 128 give 124.
  out.max_inter_stage_shader_components = std::min(l.maxVertexOutputComponents, l.maxFragmentInputComponents) - 4;
  out.max_color_attachments = std::min(l.maxColorAttachments, 8U);
  // Uses the count capped on the line above, so the order matters: 8 attachments give 128 bytes.
  out.max_color_attachment_bytes_per_sample = out.max_color_attachments * 16;
  out.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
  out.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
  out.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
  out.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
  out.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
  // One number has to hold for the three axes: counts of 65535, 65535 and 1024 give 1024.
  out.max_compute_workgroups_per_dimension =
      std::min({l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]});
  out.min_subgroup_size = subgroup_size.minSubgroupSize;
  out.max_subgroup_size = subgroup_size.maxSubgroupSize;
  out.max_push_constant_size = l.maxPushConstantsSize;
  out.max_non_sampler_bindings = 1000000;
  out.max_blas_primitive_count = 0;
  out.max_blas_geometry_count = 0;
  out.max_tlas_instance_count = 0;
  out.max_acceleration_structures_per_shader_stage = 0;
  return out;
}

}  // namespace

// Each adapter shares ownership, so the instance outlives the adapters made from it. A null handle
// means none was created.
VulkanInstance::~VulkanInstance() {
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Stores what vulkan_adapters has already checked. Physical device handles belong to the instance
// and are not destroyed on their own, so physical_ is valid as long as instance_ is held.
VulkanAdapter::VulkanAdapter(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical,
                             std::uint32_t queue_family, Features features)
    : instance_(std::move(instance)), physical_(physical), queue_family_(queue_family), features_(features) {}

// Gives the default-constructed answer when the adapter lacks a feature the format requires or
// Vulkan has no such format. Otherwise usages and flags are added from what the driver reports for
// optimal tiling.
TextureFormatFeatures VulkanAdapter::format_features(TextureFormat format) const {
  TextureFormatFeatures out;
  if (!features_.contains(required_features(format))) return out;
  const auto vk_format = to_vk(format);
  if (vk_format == VK_FORMAT_UNDEFINED) return out;
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(physical_, vk_format, &properties);
  const auto f = properties.optimalTilingFeatures;
  using U = TextureUsages;
  using F = TextureFormatFeatureFlags;
  if ((f & VK_FORMAT_FEATURE_TRANSFER_SRC_BIT) != 0) out.allowed_usages |= U::COPY_SRC;
  if ((f & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0) out.allowed_usages |= U::COPY_DST;
  if ((f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0) out.allowed_usages |= U::TEXTURE_BINDING;
  const bool attachment =
      (f & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
  if (attachment) out.allowed_usages |= U::RENDER_ATTACHMENT;
  if ((f & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0) {
    out.allowed_usages |= U::STORAGE_BINDING;
    // Vulkan's storage bit doesn't separate loads from stores, so the three access flags are given
    // together.
    out.flags |= F::STORAGE_READ_ONLY | F::STORAGE_WRITE_ONLY | F::STORAGE_READ_WRITE;
  }
  if ((f & VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT) != 0) {
    out.allowed_usages |= U::STORAGE_ATOMIC;
    out.flags |= F::STORAGE_ATOMIC;
  }
  if ((f & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0) out.flags |= F::FILTERABLE;
  if ((f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0) out.flags |= F::BLENDABLE;
  // Sample counts need a second query, made for a particular image type, tiling and usage. The
  // usage must suit the format: asking for colour use of a depth format would fail and leave the
  // multisample flags out.
  if (attachment && !is_compressed(format)) {
    VkImageFormatProperties image{};
    const auto usage = is_depth_stencil_format(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                       : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (vkGetPhysicalDeviceImageFormatProperties(physical_, vk_format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                 usage, 0, &image) == VK_SUCCESS) {
      if ((image.sampleCounts & VK_SAMPLE_COUNT_2_BIT) != 0) out.flags |= F::MULTISAMPLE_X2;
      if ((image.sampleCounts & VK_SAMPLE_COUNT_4_BIT) != 0) out.flags |= F::MULTISAMPLE_X4;
      if ((image.sampleCounts & VK_SAMPLE_COUNT_8_BIT) != 0) out.flags |= F::MULTISAMPLE_X8;
      if ((image.sampleCounts & VK_SAMPLE_COUNT_16_BIT) != 0) out.flags |= F::MULTISAMPLE_X16;
      // Clearing the single-sample bit leaves the real multisample counts. Counts 1 and 4 make the
      // mask 0x5, of which 0x4 remains, so resolve is allowed; count 1 alone leaves nothing.
      if ((image.sampleCounts & ~VK_SAMPLE_COUNT_1_BIT) != 0 && !is_depth_stencil_format(format) &&
          (f & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0) {
        out.flags |= F::MULTISAMPLE_RESOLVE;
      }
    }
  }
  return out;
}

base::Expected<std::unique_ptr<BackendDevice>, RequestDeviceError> VulkanAdapter::open_device(
    const DeviceDescriptor& descriptor) {
  // Every feature the device has is enabled: the layer's checks keep the code within what was
  // asked for, and enabling costs nothing the drivers here charge for.
  DeviceFeatureChain chain(physical_);
  // Has to come after the query, which may have set it, and before vkCreateDevice reads the chain.
  // Bounds checks are instead an option load_stage gives the SPIR-V writer.
  chain.core.features.robustBufferAccess = VK_FALSE;
  std::vector<const char*> extensions;
  // VK_KHR_swapchain requires the surface extension on the instance, so the instance's flag is
  // tested first. A device without swap chains still opens.
  if (instance_->xlib_surface && device_extension_available(physical_, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    // Surface configurations with view formats need swap chains of mutable format; a surface
    // takes the extension's availability as its being enabled.
    if (device_extension_available(physical_, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME)) {
      extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
    }
  }
  // Vulkan wants a priority from 0 to 1 per queue. queue points at this local and info points at
  // queue, so both must live until vkCreateDevice returns.
  const float priority = 1.0F;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = queue_family_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // With the features chained here, pEnabledFeatures must stay null; Vulkan forbids giving both.
  info.pNext = &chain.core;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkDevice device = VK_NULL_HANDLE;
  if (const auto result = vkCreateDevice(physical_, &info, nullptr, &device); result != VK_SUCCESS) {
    return base::Unexpected(RequestDeviceError{fmt::format("The Vulkan device could not be created (result {})",
                                                           static_cast<int>(result))});
  }
  // Passes on the requested features, although the Vulkan device has more enabled.
  return std::unique_ptr<BackendDevice>(
      std::make_unique<VulkanDevice>(instance_, physical_, queue_family_, device, descriptor.required_features));
}

bool VulkanAdapter::supports_surface(const BackendSurface& surface) const {
  return vulkan_surface_supported(*this, surface);
}

}  // namespace vk

// Makes one instance, then turns each physical device into an offer or skips it: for a version
// below 1.3, for missing required features, or for want of a queue family with graphics and
// compute. If no device qualifies, the instance has no adapter to hold it and goes when this
// function returns.
std::vector<AdapterOffer> vulkan_adapters(const InstanceDescriptor& descriptor) {
  std::vector<AdapterOffer> offers;
  auto instance = vk::make_instance(descriptor);
  if (instance == nullptr) return offers;
  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(instance->instance, &count, physicals.data());
  for (auto* physical : physicals) {
    VkPhysicalDeviceDriverProperties driver{};
    driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
    VkPhysicalDeviceProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &properties);
    const auto& p = properties.properties;
    if (p.apiVersion < VK_API_VERSION_1_3) {
      log::info(vk::VK_TARGET, "The Vulkan device '{}' offers version {}.{}; the layer needs 1.3", p.deviceName,
                VK_API_VERSION_MAJOR(p.apiVersion), VK_API_VERSION_MINOR(p.apiVersion));
      continue;
    }
    vk::DeviceFeatureChain chain(physical);
    // Hard requirements, with no other path prepared. Dynamic rendering, for example, lets
    // create_render_pipeline describe its attachments by format, without a render pass object.
    if (chain.v12.timelineSemaphore != VK_TRUE || chain.v13.dynamicRendering != VK_TRUE ||
        chain.v13.synchronization2 != VK_TRUE) {
      log::info(vk::VK_TARGET, "The Vulkan device '{}' lacks timeline semaphores, dynamic rendering or "
                "synchronization2", p.deviceName);
      continue;
    }
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
    // open_device makes a single queue, so one family has to do both graphics and compute, and the
    // first such family is taken. Families of transfer, graphics with compute, and compute give
    // index 1. A device that splits the two between families is left out.
    std::optional<std::uint32_t> family;
    for (std::uint32_t i = 0; i < family_count; ++i) {
      const auto wanted = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
      if ((families[i].queueFlags & wanted) == wanted) {
        family = i;
        break;
      }
    }
    if (!family) continue;
    AdapterOffer offer;
    // Must precede the next line, which reads offer.features.
    offer.features = vk::features_of(physical, chain);
    offer.limits = vk::limits_of(physical, offer.features);
    // The first two hold for the devices that get here: the queue family has compute, and Vulkan's
    // indexed draws take a vertex offset. The rest each hang on one core feature.
    auto downlevel = DownlevelFlags::COMPUTE_SHADERS | DownlevelFlags::BASE_VERTEX;
    if (chain.core.features.imageCubeArray == VK_TRUE) downlevel |= DownlevelFlags::CUBE_ARRAY_TEXTURES;
    if (chain.core.features.sampleRateShading == VK_TRUE) downlevel |= DownlevelFlags::MULTISAMPLED_SHADING;
    if (chain.core.features.fragmentStoresAndAtomics == VK_TRUE) {
      downlevel |= DownlevelFlags::FRAGMENT_WRITABLE_STORAGE;
    }
    offer.downlevel.flags = downlevel;
    offer.info.name = p.deviceName;
    offer.info.vendor = p.vendorID;
    offer.info.device = p.deviceID;
    offer.info.device_type = vk::device_type_of(p.deviceType);
    offer.info.driver = driver.driverName;
    offer.info.driver_info = driver.driverInfo;
    offer.info.backend = Backend::Vulkan;
    // Shares the instance with the other adapters, which keeps it alive after the local pointer
    // goes. It reads offer.features, so it comes before offer is moved from.
    offer.backend = std::make_shared<vk::VulkanAdapter>(instance, physical, *family, offer.features);
    offers.push_back(std::move(offer));
  }
  return offers;
}

}  // namespace platform::gpu::detail
