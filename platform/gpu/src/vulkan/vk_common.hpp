#pragma once

// The Vulkan back end's shared parts: the instance and device it drives, its objects behind the
// layer's states, and the conversions of the layer's records into Vulkan's.
//
// Choices: Vulkan 1.3 is required (dynamic rendering, synchronization2, timeline semaphores);
// devices below it are not offered as adapters. Shaders are written as SPIR-V 1.6. Every buffer
// and image has memory of its own; queue writes go through host-visible staging chunks that grow
// by doubling and are reused once the submission that read them is done. Descriptor sets come from
// pools of 64, 128, 256, ... sets, a new pool opened when the last one is full. Objects the GPU may
// still use are destroyed once the submissions before their release are done.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core.hpp"

namespace platform::gpu::detail::vk {

// The loader instance, shared by its adapters and their devices.
struct VulkanInstance {
  VkInstance instance = VK_NULL_HANDLE;
  std::uint32_t api_version = 0;
  bool xlib_surface = false;  // VK_KHR_xlib_surface was enabled
  ~VulkanInstance();
};

// A physical device as an adapter.
class VulkanAdapter final : public BackendAdapter {
 public:
  VulkanAdapter(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical, std::uint32_t queue_family,
                Features features);

  TextureFormatFeatures format_features(TextureFormat format) const override;
  bool supports_surface(const BackendSurface& surface) const override;
  base::Expected<std::unique_ptr<BackendDevice>, RequestDeviceError> open_device(
      const DeviceDescriptor& descriptor) override;

  const std::shared_ptr<VulkanInstance>& instance() const { return instance_; }
  VkPhysicalDevice physical() const { return physical_; }
  std::uint32_t queue_family() const { return queue_family_; }

 private:
  std::shared_ptr<VulkanInstance> instance_;
  VkPhysicalDevice physical_;
  std::uint32_t queue_family_;
  Features features_;
};

// ---- Objects -----------------------------------------------------------------------------------

class VulkanDevice;

struct Memory {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  std::uint8_t* host = nullptr;  // mapped for the object's life when host-visible
  bool host_visible = false;
  bool host_coherent = false;
};

struct VkBufferObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkBuffer buffer = VK_NULL_HANDLE;
  Memory memory;
  // A mapping of a buffer whose memory the host cannot see: the bytes, copied in at unmap.
  std::vector<std::uint8_t> shadow;
  std::uint64_t shadow_offset = 0;
  ~VkBufferObject() override;
};

// Where each subresource (mip, layer) of an image stands, so commands can move it to what they need.
struct VkTextureObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkImage image = VK_NULL_HANDLE;
  Memory memory;
  bool owned = true;  // false for swap-chain images
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspects = 0;
  std::uint32_t mip_levels = 1;
  std::uint32_t layers = 1;
  std::vector<VkImageLayout> layouts;  // mip-major: layouts[mip * layers + layer]
  ~VkTextureObject() override;
};

struct VkViewObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  ~VkViewObject() override;
};

struct VkSamplerObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkSampler sampler = VK_NULL_HANDLE;
  ~VkSamplerObject() override;
};

struct VkQuerySetObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkQueryPool pool = VK_NULL_HANDLE;
  ~VkQuerySetObject() override;
};

struct VkBindGroupLayoutObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  // Per descriptor type, how many descriptors one set of the layout takes.
  std::vector<VkDescriptorPoolSize> sizes;
  ~VkBindGroupLayoutObject() override;
};

struct VkBindGroupObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  ~VkBindGroupObject() override;
};

struct VkPipelineLayoutObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  ~VkPipelineLayoutObject() override;
};

// Shader modules are written to SPIR-V per pipeline stage (entry point and constants known then);
// the module object only marks that the module reached the back end.
struct VkShaderModuleObject final : RawObject {};

struct VkPipelineObject final : RawObject {
  VulkanDevice* device = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
  ~VkPipelineObject() override;
};

// ---- Device ------------------------------------------------------------------------------------

// Host-visible memory a submission reads queue writes from.
struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Memory memory;
  VkDeviceSize used = 0;
  SubmissionIndex last_use = 0;  // the submission that reads it
};

class VulkanDevice final : public BackendDevice {
 public:
  VulkanDevice(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical, std::uint32_t queue_family,
               VkDevice device, const Features& features);
  ~VulkanDevice() override;

  RawResult create_buffer(BufferState& buffer) override;
  std::optional<Error> write_buffer(BufferState& buffer, std::uint64_t offset,
                                    std::span<const std::uint8_t> data) override;
  std::span<std::uint8_t> map_buffer(BufferState& buffer, std::uint64_t offset, std::uint64_t size) override;
  void unmap_buffer(BufferState& buffer) override;
  void destroy_buffer(BufferState& buffer) override;

  RawResult create_texture(TextureState& texture) override;
  std::optional<Error> write_texture(TextureState& texture, std::uint32_t mip_level, Origin3d origin, TextureAspect aspect,
                     std::span<const std::uint8_t> data, const TexelCopyBufferLayout& layout,
                     Extent3d size) override;
  void destroy_texture(TextureState& texture) override;
  RawResult create_texture_view(TextureViewState& view) override;
  RawResult create_sampler(SamplerState& sampler) override;
  RawResult create_query_set(QuerySetState& set) override;
  RawResult create_bind_group_layout(BindGroupLayoutState& layout) override;
  RawResult create_bind_group(BindGroupState& group) override;
  RawResult create_pipeline_layout(PipelineLayoutState& layout) override;
  RawResult create_shader_module(ShaderModuleState& module) override;
  RawResult create_render_pipeline(RenderPipelineState& pipeline) override;
  RawResult create_compute_pipeline(ComputePipelineState& pipeline) override;

  void submit(SubmissionIndex index, std::span<CommandBufferState* const> command_buffers) override;
  SubmissionIndex poll(bool wait) override;
  SubmissionIndex wait_for(SubmissionIndex index) override;
  float timestamp_period() override { return timestamp_period_; }

  // ---- Shared by the back end's sources ----
  VkDevice handle() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkQueue queue() const { return queue_; }
  std::uint32_t queue_family() const { return queue_family_; }
  const std::shared_ptr<VulkanInstance>& instance() const { return instance_; }
  const Features& features() const { return features_; }
  std::mutex& queue_mutex() { return queue_mutex_; }

  // The program is ending (see end_with_program): read under the queue mutex or the compile mutex.
  bool ending() const { return ending_; }
  // When the program begins to end, before any static destructor or exit handler of the driver
  // runs: waits for the pipelines being made and the submission being recorded, then for the GPU
  // work in flight. From then on nothing reaches the driver's threads or its shader compiler:
  // submissions and presentations are abandoned (a submission counts as done at once) and
  // pipelines are made without a driver object. Other calls go on as before.
  void end_with_program();

  // Memory of the requirements, host-visible when asked (then mapped for its life).
  base::Expected<Memory, Error> allocate(const VkMemoryRequirements& requirements, bool host_visible,
                                         const char* what);
  void free(Memory& memory);

  // Copies `data` into staging memory and records its copy into the pending-writes command buffer,
  // which runs before the next submission's commands. `record` gets the staging buffer and offset.
  // Out of staging memory: an error, and nothing is recorded.
  std::optional<Error> stage(std::span<const std::uint8_t> data,
                             const std::function<void(VkCommandBuffer, VkBuffer, VkDeviceSize)>& record);
  // The command buffer of queue writes not yet submitted, begun on first use.
  VkCommandBuffer pending_writes();

  // Destroys `destroy` once every submission made so far is done.
  void defer(std::function<void()> destroy);

  // Moves a range of subresources of `texture` to `layout`, recording the barrier into `commands`.
  void transition(VkCommandBuffer commands, VkTextureObject& texture, std::uint32_t base_mip, std::uint32_t mips,
                  std::uint32_t base_layer, std::uint32_t layers, VkImageLayout layout);

  // An error for a failed Vulkan call: out of memory for the memory errors, a lost device as
  // internal, other results internal too.
  Error error_of(VkResult result, const char* what);

  // The descriptor pool a set of `layout` comes from (a new, larger pool when the last is full).
  base::Expected<std::pair<VkDescriptorSet, VkDescriptorPool>, Error> allocate_set(VkBindGroupLayoutObject& layout);

  // ---- Textures (vk_texture.cpp) ----

  // ---- Pipelines (vk_pipeline.cpp) ----
  // Frees a set of a bind group back to its pool; runs from deferred destruction, which holds the
  // queue mutex that guards the pools.
  void release_set(VkDescriptorPool pool, VkDescriptorSet set);

  // ---- Commands (vk_commands.cpp) ----

  // ---- Surfaces (vk_surface.cpp) ----

 private:
  void collect(SubmissionIndex completed);

  std::shared_ptr<VulkanInstance> instance_;
  VkPhysicalDevice physical_;
  std::uint32_t queue_family_;
  VkDevice device_;
  VkQueue queue_ = VK_NULL_HANDLE;
  Features features_;
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  float timestamp_period_ = 1.0F;

  std::mutex queue_mutex_;  // the queue, pending writes, staging, the deferred list, pools
  // Held shared while the driver makes a pipeline (its shader compiler runs on the calling thread).
  std::shared_mutex compile_mutex_;
  bool ending_ = false;  // written under both the compile mutex and the queue mutex
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  SubmissionIndex submitted_ = 0;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  struct InFlight {
    SubmissionIndex index;
    VkCommandBuffer commands;
  };
  std::deque<InFlight> in_flight_;
  // (timeline value, the layer's submission index) of each layer submission, oldest first.
  std::deque<std::pair<std::uint64_t, SubmissionIndex>> layer_marks_;
  SubmissionIndex layer_completed_ = 0;
  std::vector<VkCommandBuffer> free_command_buffers_;
  VkCommandBuffer pending_writes_ = VK_NULL_HANDLE;
  std::vector<StagingChunk> staging_;
  struct Deferred {
    SubmissionIndex after;
    std::function<void()> destroy;
  };
  std::deque<Deferred> deferred_;
  struct Pool {
    VkDescriptorPool pool;
    std::uint32_t capacity;
  };
  std::vector<Pool> pools_;
  bool lost_ = false;

  // ---- Textures' state (vk_texture.cpp) ----
  // What samplers may ask of anisotropic filtering (1 without the driver feature), read once.
  std::once_flag sampler_limits_once_;
  float max_anisotropy_ = 1.0F;

  // ---- Pipelines' state (vk_pipeline.cpp) ----
  std::vector<std::uint32_t> pool_live_sets_;  // per pool of pools_: sets allocated and not freed

  // ---- Commands' state (vk_commands.cpp) ----

  // ---- Surfaces' state (vk_surface.cpp) ----
};

// ---- Conversions -------------------------------------------------------------------------------

[[nodiscard]] VkFormat to_vk(TextureFormat format) noexcept;
[[nodiscard]] VkImageAspectFlags aspects_of(TextureFormat format, TextureAspect aspect) noexcept;
[[nodiscard]] VkBufferUsageFlags to_vk(BufferUsages usage) noexcept;
[[nodiscard]] VkImageUsageFlags to_vk(TextureUsages usage, TextureFormat format) noexcept;
[[nodiscard]] VkShaderStageFlags to_vk(ShaderStages stages) noexcept;
[[nodiscard]] VkCompareOp to_vk(CompareFunction function) noexcept;

// Whether the adapter's queue can present to the surface (false for surfaces of other back ends).
[[nodiscard]] bool vulkan_surface_supported(const VulkanAdapter& adapter, const BackendSurface& surface);

// Records the command list into `commands`, moving images to the layouts each command needs.
void record_commands(VulkanDevice& device, VkCommandBuffer commands, const CommandList& list);

// ---- Textures (vk_texture.cpp) ----

// ---- Pipelines (vk_pipeline.cpp) ----

// The layout a bind group's descriptor expects the view's subresources in when a command reads them:
// GENERAL for storage textures, DEPTH_STENCIL_READ_ONLY_OPTIMAL for sampled depth or stencil
// textures, SHADER_READ_ONLY_OPTIMAL for other sampled textures.
[[nodiscard]] VkImageLayout bound_image_layout(const TextureViewState& view, BindingKind kind) noexcept;

// Sees every SPIR-V binary the back end writes for a pipeline stage, before the driver does (tests
// validate them); empty: none. Called on the thread that makes the pipeline.
using SpirvObserver = std::function<void(std::span<const std::uint32_t>)>;
void set_spirv_observer(SpirvObserver observer);

// ---- Commands (vk_commands.cpp) ----

// ---- Surfaces (vk_surface.cpp) ----

}  // namespace platform::gpu::detail::vk
