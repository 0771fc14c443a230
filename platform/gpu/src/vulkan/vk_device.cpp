// The Vulkan device: memory, buffers, staged queue writes, submission on a timeline and the
// destruction of what the GPU may still use.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/base/never_destroyed.hpp"
#include "platform/base/program_end.hpp"
#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

constexpr VkDeviceSize FIRST_STAGING_CHUNK = 1ULL << 20;

// The devices alive, for the program's end. A device leaves before it is destroyed; the lock is held
// while the program's end waits on them, so none goes meanwhile.
struct LiveDevices {
  std::mutex mutex;
  std::vector<VulkanDevice*> devices;
};

LiveDevices& live_devices() {
  static base::NeverDestroyed<LiveDevices> instance;
  return instance.get();
}

// The driver's threads may still compile and run a frame (the render thread's, the last one
// submitted) when the program ends, and the driver's own statics, some made lazily in that very
// frame, are destroyed by exit handlers that may run before any of ours. This runs before all of
// them, on the thread that ends the program.
void end_devices_with_program() {
  LiveDevices& live = live_devices();
  const std::scoped_lock lock(live.mutex);
  for (VulkanDevice* device : live.devices) device->end_with_program();
}

// Waits until the timeline semaphore reaches `value`.
VkResult wait_timeline(VkDevice device, VkSemaphore timeline, const std::uint64_t& value) {
  VkSemaphoreWaitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  info.semaphoreCount = 1;
  info.pSemaphores = &timeline;
  info.pValues = &value;
  return vkWaitSemaphores(device, &info, UINT64_MAX);
}

}  // namespace

VulkanDevice::VulkanDevice(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical,
                           std::uint32_t queue_family, VkDevice device, const Features& features)
    : instance_(std::move(instance)),
      physical_(physical),
      queue_family_(queue_family),
      device_(device),
      features_(features) {
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_properties_);
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physical_, &properties);
  timestamp_period_ = properties.limits.timestampPeriod;

  VkSemaphoreTypeCreateInfo timeline_type{};
  timeline_type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  semaphore.pNext = &timeline_type;
  vkCreateSemaphore(device_, &semaphore, nullptr, &timeline_);

  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  vkCreateCommandPool(device_, &pool, nullptr, &command_pool_);

  static std::once_flag hook_registered;
  std::call_once(hook_registered, [] { base::at_program_end(&end_devices_with_program); });
  LiveDevices& live = live_devices();
  const std::scoped_lock lock(live.mutex);
  live.devices.push_back(this);
}

VulkanDevice::~VulkanDevice() {
  {
    LiveDevices& live = live_devices();
    const std::scoped_lock lock(live.mutex);
    std::erase(live.devices, this);
  }
  vkDeviceWaitIdle(device_);
  collect(submitted_);
  for (auto& deferred : deferred_) deferred.destroy();
  deferred_.clear();
  for (auto& chunk : staging_) {
    vkDestroyBuffer(device_, chunk.buffer, nullptr);
    free(chunk.memory);
  }
  for (auto& pool : pools_) vkDestroyDescriptorPool(device_, pool.pool, nullptr);
  vkDestroyCommandPool(device_, command_pool_, nullptr);
  vkDestroySemaphore(device_, timeline_, nullptr);
  vkDestroyDevice(device_, nullptr);
}

void VulkanDevice::end_with_program() {
  const std::unique_lock compiling(compile_mutex_);
  const std::scoped_lock lock(queue_mutex_);
  if (ending_) return;
  ending_ = true;
  vkDeviceWaitIdle(device_);
}

Error VulkanDevice::error_of(VkResult result, const char* what) {
  if (result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY) {
    return Error{ErrorFilter::OutOfMemory, fmt::format("{}: the device is out of memory", what)};
  }
  if (result == VK_ERROR_DEVICE_LOST) {
    lost_ = true;
    return Error{ErrorFilter::Internal, fmt::format("{}: the device was lost", what)};
  }
  return Error{ErrorFilter::Internal, fmt::format("{}: the driver answered {}", what, static_cast<int>(result))};
}

// ---- Memory ------------------------------------------------------------------------------------

base::Expected<Memory, Error> VulkanDevice::allocate(const VkMemoryRequirements& requirements, bool host_visible,
                                                     const char* what) {
  const VkMemoryPropertyFlags wanted =
      host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                   : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  std::optional<std::uint32_t> type;
  for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
    if ((requirements.memoryTypeBits & (1U << i)) == 0) continue;
    if ((memory_properties_.memoryTypes[i].propertyFlags & wanted) == wanted) {
      type = i;
      break;
    }
  }
  if (!type && !host_visible) {
    for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
      if ((requirements.memoryTypeBits & (1U << i)) != 0) {
        type = i;
        break;
      }
    }
  }
  if (!type) return base::Unexpected(Error{ErrorFilter::OutOfMemory, fmt::format("{}: no memory type fits", what)});
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = std::max<VkDeviceSize>(requirements.size, 1);
  info.memoryTypeIndex = *type;
  Memory memory;
  memory.size = info.allocationSize;
  if (const auto result = vkAllocateMemory(device_, &info, nullptr, &memory.memory); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, what));
  }
  const auto flags = memory_properties_.memoryTypes[*type].propertyFlags;
  memory.host_visible = (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
  memory.host_coherent = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  if (memory.host_visible) {
    void* host = nullptr;
    if (vkMapMemory(device_, memory.memory, 0, VK_WHOLE_SIZE, 0, &host) == VK_SUCCESS) {
      memory.host = static_cast<std::uint8_t*>(host);
    } else {
      memory.host_visible = false;
    }
  }
  return memory;
}

void VulkanDevice::free(Memory& memory) {
  if (memory.memory == VK_NULL_HANDLE) return;
  if (memory.host != nullptr) vkUnmapMemory(device_, memory.memory);
  vkFreeMemory(device_, memory.memory, nullptr);
  memory = {};
}

void VulkanDevice::defer(std::function<void()> destroy) {
  const std::scoped_lock lock(queue_mutex_);
  // Queue writes not yet submitted may name the object too: they go out with the next submission.
  const SubmissionIndex after = pending_writes_ != VK_NULL_HANDLE ? submitted_ + 1 : submitted_;
  deferred_.push_back({after, std::move(destroy)});
}

void VulkanDevice::collect(SubmissionIndex completed) {
  while (!in_flight_.empty() && in_flight_.front().index <= completed) {
    free_command_buffers_.push_back(in_flight_.front().commands);
    in_flight_.pop_front();
  }
  while (!deferred_.empty() && deferred_.front().after <= completed) {
    auto destroy = std::move(deferred_.front().destroy);
    deferred_.pop_front();
    destroy();
  }
  for (auto& chunk : staging_) {
    if (chunk.last_use <= completed && chunk.last_use != 0) {
      chunk.used = 0;
      chunk.last_use = 0;
    }
  }
}

// ---- Buffers -----------------------------------------------------------------------------------

VkBufferObject::~VkBufferObject() {
  auto* owner = device;
  const auto handle = buffer;
  auto held = memory;
  owner->defer([owner, handle, held]() mutable {
    vkDestroyBuffer(owner->handle(), handle, nullptr);
    owner->free(held);
  });
}

RawResult VulkanDevice::create_buffer(BufferState& buffer) {
  const auto& d = buffer.descriptor;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = std::max<VkDeviceSize>(d.size, 4);
  info.usage = to_vk(d.usage);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  auto object = std::make_unique<VkBufferObject>();
  object->device = this;
  if (const auto result = vkCreateBuffer(device_, &info, nullptr, &object->buffer); result != VK_SUCCESS) {
    object->device = nullptr;
    return base::Unexpected(error_of(result, "create_buffer"));
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device_, object->buffer, &requirements);
  const bool mappable = intersects(d.usage, BufferUsages::MAP_READ | BufferUsages::MAP_WRITE);
  auto memory = allocate(requirements, mappable, "create_buffer");
  if (!memory) {
    vkDestroyBuffer(device_, object->buffer, nullptr);
    object->buffer = VK_NULL_HANDLE;
    return base::Unexpected(memory.error());
  }
  object->memory = *memory;
  vkBindBufferMemory(device_, object->buffer, object->memory.memory, 0);
  // New buffers read as zero: cleared through the host when it sees the memory, else by the
  // pending writes that run before any submission can use the buffer.
  if (object->memory.host != nullptr) {
    std::memset(object->memory.host, 0, static_cast<std::size_t>(info.size));
  } else {
    const std::scoped_lock lock(queue_mutex_);
    vkCmdFillBuffer(pending_writes(), object->buffer, 0, VK_WHOLE_SIZE, 0);
  }
  return std::unique_ptr<RawObject>(std::move(object));
}

std::optional<Error> VulkanDevice::write_buffer(BufferState& buffer, std::uint64_t offset,
                                                std::span<const std::uint8_t> data) {
  auto& object = static_cast<VkBufferObject&>(*buffer.raw);
  const VkBuffer target = object.buffer;
  return stage(data, [target, offset, size = data.size()](VkCommandBuffer commands, VkBuffer staging, VkDeviceSize at) {
    VkBufferCopy region{at, offset, size};
    vkCmdCopyBuffer(commands, staging, target, 1, &region);
  });
}

std::span<std::uint8_t> VulkanDevice::map_buffer(BufferState& buffer, std::uint64_t offset, std::uint64_t size) {
  auto& object = static_cast<VkBufferObject&>(*buffer.raw);
  if (object.memory.host != nullptr) {
    // Queue writes staged before the mapping must land first.
    bool staged = false;
    {
      const std::scoped_lock lock(queue_mutex_);
      staged = pending_writes_ != VK_NULL_HANDLE;
    }
    if (staged) {
      submit(0, {});
      poll(true);
    }
    return {object.memory.host + offset, static_cast<std::size_t>(size)};
  }
  // Memory the host cannot see (only for buffers mapped at creation): a shadow copied in at unmap.
  object.shadow.assign(static_cast<std::size_t>(size), 0);
  object.shadow_offset = offset;
  return object.shadow;
}

void VulkanDevice::unmap_buffer(BufferState& buffer) {
  auto& object = static_cast<VkBufferObject&>(*buffer.raw);
  if (!object.shadow.empty()) {
    // An unmap has no error to answer; a write that finds no staging memory is lost with the buffer's
    // contents of that range, as a failed allocation would leave them.
    (void)write_buffer(buffer, object.shadow_offset, object.shadow);
    object.shadow.clear();
    object.shadow.shrink_to_fit();
  }
}

void VulkanDevice::destroy_buffer(BufferState& buffer) { buffer.raw.reset(); }

// ---- Staged writes -----------------------------------------------------------------------------

VkCommandBuffer VulkanDevice::pending_writes() {
  if (pending_writes_ != VK_NULL_HANDLE) return pending_writes_;
  if (free_command_buffers_.empty()) {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = command_pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device_, &info, &commands);
    free_command_buffers_.push_back(commands);
  }
  pending_writes_ = free_command_buffers_.back();
  free_command_buffers_.pop_back();
  vkResetCommandBuffer(pending_writes_, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(pending_writes_, &begin);
  return pending_writes_;
}

std::optional<Error> VulkanDevice::stage(std::span<const std::uint8_t> data,
                                         const std::function<void(VkCommandBuffer, VkBuffer, VkDeviceSize)>& record) {
  const std::scoped_lock lock(queue_mutex_);
  const VkDeviceSize size = (data.size() + 15) & ~VkDeviceSize{15};
  StagingChunk* chunk = nullptr;
  for (auto& candidate : staging_) {
    // Free chunks, and chunks the pending submission already reads, take more writes.
    const bool open = candidate.last_use == 0 || candidate.last_use == submitted_ + 1;
    if (open && candidate.memory.size - candidate.used >= size) {
      chunk = &candidate;
      break;
    }
  }
  if (chunk == nullptr) {
    // A new chunk, twice the largest one this submission already filled, else the first size (and
    // at least what this write needs). Chunks still read by earlier submissions don't count: sizing
    // on them doubled the chunk every frame while the GPU ran a frame behind.
    VkDeviceSize grown = FIRST_STAGING_CHUNK;
    for (const auto& filled : staging_) {
      if (filled.last_use == submitted_ + 1) grown = std::max(grown, filled.memory.size * 2);
    }
    StagingChunk fresh;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = std::max(grown, size);
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (const auto result = vkCreateBuffer(device_, &info, nullptr, &fresh.buffer); result != VK_SUCCESS) {
      return error_of(result, "staging");
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device_, fresh.buffer, &requirements);
    auto memory = allocate(requirements, true, "staging");
    if (!memory) {
      vkDestroyBuffer(device_, fresh.buffer, nullptr);
      return memory.error();
    }
    fresh.memory = *memory;
    vkBindBufferMemory(device_, fresh.buffer, fresh.memory.memory, 0);
    staging_.push_back(fresh);
    chunk = &staging_.back();
  }
  std::memcpy(chunk->memory.host + chunk->used, data.data(), data.size());
  record(pending_writes(), chunk->buffer, chunk->used);
  chunk->used += size;
  chunk->last_use = submitted_ + 1;
  return std::nullopt;
}

// ---- Submission --------------------------------------------------------------------------------

// Each call is one queue submission signalling the next timeline value; `index` is the layer's
// number of it (0 for the device's own flush of queue writes).
void VulkanDevice::submit(SubmissionIndex index, std::span<CommandBufferState* const> command_buffers) {
  const std::scoped_lock lock(queue_mutex_);
  if (ending_) {
    // Abandoned: done at once, with every submission before it (the device is idle).
    if (index != 0) layer_marks_.push_back({submitted_, index});
    return;
  }
  // Take back what finished submissions held (command buffers, staging chunks, deferred destroys)
  // without waiting: a program that never polls, such as one drawing only into images, would
  // otherwise add staging chunks every frame until memory runs out.
  std::uint64_t completed = 0;
  vkGetSemaphoreCounterValue(device_, timeline_, &completed);
  collect(completed);
  std::vector<VkCommandBufferSubmitInfo> infos;
  VkMemoryBarrier2 everything{};
  everything.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  everything.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  everything.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  everything.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  everything.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &everything;
  std::vector<VkCommandBuffer> used;
  if (pending_writes_ != VK_NULL_HANDLE) {
    vkCmdPipelineBarrier2(pending_writes_, &dependency);
    vkEndCommandBuffer(pending_writes_);
    used.push_back(pending_writes_);
    pending_writes_ = VK_NULL_HANDLE;
  }
  if (!command_buffers.empty()) {
    if (free_command_buffers_.empty()) {
      VkCommandBufferAllocateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
      info.commandPool = command_pool_;
      info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      info.commandBufferCount = 1;
      VkCommandBuffer commands = VK_NULL_HANDLE;
      vkAllocateCommandBuffers(device_, &info, &commands);
      free_command_buffers_.push_back(commands);
    }
    auto* commands = free_command_buffers_.back();
    free_command_buffers_.pop_back();
    vkResetCommandBuffer(commands, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    for (auto* command_buffer : command_buffers) {
      record_commands(*this, commands, command_buffer->list);
      vkCmdPipelineBarrier2(commands, &dependency);
    }
    vkEndCommandBuffer(commands);
    used.push_back(commands);
  }
  for (auto* commands : used) {
    VkCommandBufferSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    info.commandBuffer = commands;
    infos.push_back(info);
  }
  const auto value = ++submitted_;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signal.semaphore = timeline_;
  signal.value = value;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = static_cast<std::uint32_t>(infos.size());
  submit.pCommandBufferInfos = infos.data();
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  if (const auto result = vkQueueSubmit2(queue_, 1, &submit, VK_NULL_HANDLE); result != VK_SUCCESS) {
    (void)error_of(result, "submit");
  }
  for (auto* commands : used) in_flight_.push_back({value, commands});
  if (index != 0) layer_marks_.push_back({value, index});
}

SubmissionIndex VulkanDevice::poll(bool wait) {
  const std::scoped_lock lock(queue_mutex_);
  std::uint64_t value = 0;
  if (wait && submitted_ > 0) {
    if (const auto result = wait_timeline(device_, timeline_, submitted_); result != VK_SUCCESS) {
      (void)error_of(result, "poll");
    }
  }
  vkGetSemaphoreCounterValue(device_, timeline_, &value);
  collect(value);
  while (!layer_marks_.empty() && layer_marks_.front().first <= value) {
    layer_completed_ = layer_marks_.front().second;
    layer_marks_.pop_front();
  }
  return layer_completed_;
}

SubmissionIndex VulkanDevice::wait_for(SubmissionIndex index) {
  std::uint64_t value = 0;
  {
    const std::scoped_lock lock(queue_mutex_);
    // The timeline value of the first layer submission at or past `index`; none once it is done.
    for (const auto& [mark, layer_index] : layer_marks_) {
      if (index <= layer_completed_) break;
      if (layer_index < index) continue;
      value = mark;
      break;
    }
  }
  // The semaphore's wait needs no lock, so submissions from other threads go on meanwhile.
  if (value != 0) {
    if (const auto result = wait_timeline(device_, timeline_, value); result != VK_SUCCESS) {
      (void)error_of(result, "wait_for");
    }
  }
  return poll(false);
}

}  // namespace platform::gpu::detail::vk
