// Vulkan surfaces on X11 windows and their swap chains.
//
// Choices: an acquisition waits on a fence for its image, so the frame's texture is ready when the
// layer hands it out and submissions need no semaphore of it. Presenting records the image's move
// to the present layout into a command buffer of the image's own, whose submission signals the
// image's semaphore the presentation waits on; a semaphore is reused only once its image came back
// from a later acquisition, which proves the presentation engine is done with it. A discarded frame
// is kept and handed out by the next acquisition (Vulkan cannot give an image back unpresented, and
// presenting it would show what it held). While the swap chain's size differs from the configured
// one (the window's size is fixed and changed before the configuration caught up) acquisitions
// answer Outdated, so a frame's texture always has the size the layer gave it.
//
// Compiled on its own: the X11 headers define macros no other source of the module must see.

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "vulkan/vk_common.hpp"

#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

namespace platform::gpu::detail {

namespace vk {

namespace {

// How long an acquisition waits for an image before it answers Timeout.
constexpr std::uint64_t SURFACE_ACQUIRE_TIMEOUT_NS = 1'000'000'000;

bool surface_device_has_extension(VkPhysicalDevice physical, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

std::optional<TextureFormat> surface_format_of(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM: return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_B8G8R8A8_SRGB: return TextureFormat::Bgra8UnormSrgb;
    case VK_FORMAT_R8G8B8A8_UNORM: return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_R8G8B8A8_SRGB: return TextureFormat::Rgba8UnormSrgb;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return TextureFormat::Rgba16Float;
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return TextureFormat::Rgb10a2Unorm;
    default: return std::nullopt;
  }
}

std::optional<PresentMode> surface_present_mode_of(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
    case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
    default: return std::nullopt;
  }
}

// The layer resolved the automatic modes before the back end sees them.
VkPresentModeKHR surface_vk_present_mode(PresentMode mode) {
  switch (mode) {
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
    default: return VK_PRESENT_MODE_FIFO_KHR;
  }
}

VkCompositeAlphaFlagBitsKHR surface_vk_alpha(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::PreMultiplied: return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::PostMultiplied: return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::Inherit: return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    default: return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  }
}

SurfaceError surface_error_of(VkResult result) {
  switch (result) {
    case VK_TIMEOUT:
    case VK_NOT_READY: return SurfaceError::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR: return SurfaceError::Outdated;
    case VK_ERROR_SURFACE_LOST_KHR: return SurfaceError::Lost;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return SurfaceError::OutOfMemory;
    default: return SurfaceError::Other;
  }
}

// What each image of a swap chain needs to be presented.
struct SwapchainImage {
  VkImage image = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;  // the move to the present layout
  VkFence done = VK_NULL_HANDLE;              // signalled when `commands` finished
  VkSemaphore ready = VK_NULL_HANDLE;         // signalled by `commands`, waited on by the presentation
  bool submitted = false;                     // `done` will be signalled
};

class VulkanSurface final : public BackendSurface {
 public:
  VulkanSurface(std::shared_ptr<VulkanInstance> instance, VkSurfaceKHR surface)
      : instance_(std::move(instance)), surface_(surface) {}
  VulkanSurface(const VulkanSurface&) = delete;
  VulkanSurface& operator=(const VulkanSurface&) = delete;
  ~VulkanSurface() override {
    release_swapchain();
    vkDestroySurfaceKHR(instance_->instance, surface_, nullptr);
  }

  VkInstance instance() const { return instance_->instance; }
  VkSurfaceKHR handle() const { return surface_; }

  SurfaceCapabilities capabilities(const AdapterState& adapter) const override;
  std::optional<Error> configure(DeviceState& device, const SurfaceConfiguration& config) override;
  base::Expected<SurfaceFrame, SurfaceError> acquire() override;
  void present(TextureState& texture) override;
  void discard(TextureState& texture) override;

 private:
  // Waits for the device to be done with the swap chain's images and destroys the swap chain with
  // what belongs to it; the device is let go last.
  void release_swapchain();
  // The per-image objects of `swapchain`, made on `device_`.
  std::optional<Error> make_images(VkSwapchainKHR swapchain);
  void destroy_images(std::vector<SwapchainImage>& images);

  std::shared_ptr<VulkanInstance> instance_;
  VkSurfaceKHR surface_;

  // Set while configured. The device state keeps the device alive as long as the swap chain.
  std::shared_ptr<DeviceState> device_state_;
  VulkanDevice* device_ = nullptr;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkFence acquired_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<SwapchainImage> images_;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkExtent2D extent_{};
  std::uint32_t width_ = 0;  // of the configuration
  std::uint32_t height_ = 0;
  std::uint32_t current_ = 0;  // the image handed out last
  bool kept_ = false;          // the image handed out last was discarded and goes out again
  std::optional<SurfaceError> failed_;  // what the last presentation found; the next acquisition answers it
};

SurfaceCapabilities VulkanSurface::capabilities(const AdapterState& adapter) const {
  SurfaceCapabilities out;
  const auto* vulkan = dynamic_cast<const VulkanAdapter*>(adapter.backend.get());
  if (vulkan == nullptr || vulkan->instance()->instance != instance_->instance) return out;
  const auto physical = vulkan->physical();
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps) != VK_SUCCESS) return out;

  std::uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, formats.data()) >= VK_SUCCESS) {
    formats.resize(count);
    for (const auto& format : formats) {
      if (format.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
      const auto mapped = surface_format_of(format.format);
      if (mapped && std::find(out.formats.begin(), out.formats.end(), *mapped) == out.formats.end()) {
        out.formats.push_back(*mapped);
      }
    }
  }

  count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  if (vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, modes.data()) >= VK_SUCCESS) {
    modes.resize(count);
    for (const auto mode : modes) {
      const auto mapped = surface_present_mode_of(mode);
      if (mapped && std::find(out.present_modes.begin(), out.present_modes.end(), *mapped) == out.present_modes.end()) {
        out.present_modes.push_back(*mapped);
      }
    }
  }

  const auto alpha = caps.supportedCompositeAlpha;
  if ((alpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0) out.alpha_modes.push_back(CompositeAlphaMode::Opaque);
  if ((alpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR) != 0) {
    out.alpha_modes.push_back(CompositeAlphaMode::PreMultiplied);
  }
  if ((alpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR) != 0) {
    out.alpha_modes.push_back(CompositeAlphaMode::PostMultiplied);
  }
  if ((alpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) != 0) out.alpha_modes.push_back(CompositeAlphaMode::Inherit);

  const auto usage = caps.supportedUsageFlags;
  out.usages = TextureUsages::RENDER_ATTACHMENT;
  if ((usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) out.usages |= TextureUsages::COPY_SRC;
  if ((usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0) out.usages |= TextureUsages::COPY_DST;
  if ((usage & VK_IMAGE_USAGE_SAMPLED_BIT) != 0) out.usages |= TextureUsages::TEXTURE_BINDING;
  if ((usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0) out.usages |= TextureUsages::STORAGE_BINDING;
  return out;
}

std::optional<Error> VulkanSurface::configure(DeviceState& device, const SurfaceConfiguration& config) {
  auto& vulkan = static_cast<VulkanDevice&>(*device.backend);
  const auto problem = [](std::string what) {
    return Error{ErrorFilter::Validation, fmt::format("configure: the Vulkan surface {}", what)};
  };
  if (!surface_device_has_extension(vulkan.physical(), VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    return problem("needs swap chains, which the device lacks");
  }
  const auto format = to_vk(config.format);
  std::vector<VkFormat> view_formats{format};
  for (const auto view_format : config.view_formats) {
    const auto vk_format = to_vk(view_format);
    if (std::find(view_formats.begin(), view_formats.end(), vk_format) == view_formats.end()) {
      view_formats.push_back(vk_format);
    }
  }
  const bool mutable_format = view_formats.size() > 1;
  if (mutable_format &&
      !surface_device_has_extension(vulkan.physical(), VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME)) {
    return problem("cannot take view formats: the device's swap chains have one format");
  }

  VkSurfaceCapabilitiesKHR caps{};
  if (const auto result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vulkan.physical(), surface_, &caps);
      result != VK_SUCCESS) {
    return vulkan.error_of(result, "configure: vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  }

  // Another device's swap chain goes first, entirely; one of this device is retired by the new one.
  if (device_ != nullptr && device_ != &vulkan) release_swapchain();
  if (device_ == nullptr) {
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = vulkan.queue_family();
    if (const auto result = vkCreateCommandPool(vulkan.handle(), &pool, nullptr, &pool_); result != VK_SUCCESS) {
      return vulkan.error_of(result, "configure: vkCreateCommandPool");
    }
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (const auto result = vkCreateFence(vulkan.handle(), &fence, nullptr, &acquired_); result != VK_SUCCESS) {
      vkDestroyCommandPool(vulkan.handle(), pool_, nullptr);
      pool_ = VK_NULL_HANDLE;
      return vulkan.error_of(result, "configure: vkCreateFence");
    }
    device_state_ = device.shared_from_this();
    device_ = &vulkan;
  }

  std::uint32_t image_count = std::max(caps.minImageCount + 1, config.desired_maximum_frame_latency + 1);
  if (caps.maxImageCount != 0) image_count = std::min(image_count, caps.maxImageCount);
  VkExtent2D extent{config.width, config.height};
  if (caps.currentExtent.width != UINT32_MAX) {
    // The window's size is fixed: the images have it whatever was asked (acquisitions then answer
    // Outdated until the configuration agrees).
    extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  }

  VkImageFormatListCreateInfo format_list{};
  format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
  format_list.viewFormatCount = static_cast<std::uint32_t>(view_formats.size());
  format_list.pViewFormats = view_formats.data();
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  if (mutable_format) {
    info.pNext = &format_list;
    info.flags = VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
  }
  info.surface = surface_;
  info.minImageCount = image_count;
  info.imageFormat = format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // Every texture may be a copy's source or destination; a swap chain only where the surface allows.
  info.imageUsage = to_vk(config.usage, config.format) & caps.supportedUsageFlags;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = surface_vk_alpha(config.alpha_mode);
  info.presentMode = surface_vk_present_mode(config.present_mode);
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain_;

  VkSwapchainKHR created = VK_NULL_HANDLE;
  const auto result = vkCreateSwapchainKHR(vulkan.handle(), &info, nullptr, &created);
  if (swapchain_ != VK_NULL_HANDLE) {
    // The old swap chain is retired even when no new one was made; its images may still be in use.
    {
      const std::scoped_lock lock(vulkan.queue_mutex());
      vkDeviceWaitIdle(vulkan.handle());
    }
    destroy_images(images_);
    vkDestroySwapchainKHR(vulkan.handle(), swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
  }
  kept_ = false;
  failed_.reset();
  if (result != VK_SUCCESS) return vulkan.error_of(result, "configure: vkCreateSwapchainKHR");
  if (auto failure = make_images(created)) {
    vkDestroySwapchainKHR(vulkan.handle(), created, nullptr);
    return failure;
  }
  swapchain_ = created;
  format_ = format;
  extent_ = extent;
  width_ = config.width;
  height_ = config.height;
  return std::nullopt;
}

std::optional<Error> VulkanSurface::make_images(VkSwapchainKHR swapchain) {
  const auto device = device_->handle();
  std::uint32_t count = 0;
  vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
  std::vector<VkImage> images(count);
  if (const auto result = vkGetSwapchainImagesKHR(device, swapchain, &count, images.data()); result != VK_SUCCESS) {
    return device_->error_of(result, "configure: vkGetSwapchainImagesKHR");
  }
  std::vector<SwapchainImage> made;
  const auto fail = [&](VkResult result, const char* what) {
    destroy_images(made);
    return std::optional<Error>(device_->error_of(result, what));
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    auto& image = made.emplace_back();
    image.image = images[i];
    VkCommandBufferAllocateInfo commands{};
    commands.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commands.commandPool = pool_;
    commands.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commands.commandBufferCount = 1;
    if (const auto result = vkAllocateCommandBuffers(device, &commands, &image.commands); result != VK_SUCCESS) {
      return fail(result, "configure: vkAllocateCommandBuffers");
    }
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (const auto result = vkCreateFence(device, &fence, nullptr, &image.done); result != VK_SUCCESS) {
      return fail(result, "configure: vkCreateFence");
    }
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (const auto result = vkCreateSemaphore(device, &semaphore, nullptr, &image.ready); result != VK_SUCCESS) {
      return fail(result, "configure: vkCreateSemaphore");
    }
  }
  images_ = std::move(made);
  return std::nullopt;
}

// The device is idle when this runs.
void VulkanSurface::destroy_images(std::vector<SwapchainImage>& images) {
  const auto device = device_->handle();
  for (auto& image : images) {
    if (image.commands != VK_NULL_HANDLE) vkFreeCommandBuffers(device, pool_, 1, &image.commands);
    if (image.done != VK_NULL_HANDLE) vkDestroyFence(device, image.done, nullptr);
    if (image.ready != VK_NULL_HANDLE) vkDestroySemaphore(device, image.ready, nullptr);
  }
  images.clear();
}

void VulkanSurface::release_swapchain() {
  if (device_ == nullptr) return;
  const auto device = device_->handle();
  {
    const std::scoped_lock lock(device_->queue_mutex());
    vkDeviceWaitIdle(device);
  }
  destroy_images(images_);
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  vkDestroyFence(device, acquired_, nullptr);
  acquired_ = VK_NULL_HANDLE;
  vkDestroyCommandPool(device, pool_, nullptr);
  pool_ = VK_NULL_HANDLE;
  kept_ = false;
  failed_.reset();
  device_ = nullptr;
  device_state_.reset();  // may destroy the device: last
}

base::Expected<SurfaceFrame, SurfaceError> VulkanSurface::acquire() {
  if (swapchain_ == VK_NULL_HANDLE) return base::Unexpected(SurfaceError::Other);
  if (failed_) return base::Unexpected(*failed_);
  if (extent_.width != width_ || extent_.height != height_) return base::Unexpected(SurfaceError::Outdated);
  const auto device = device_->handle();
  bool suboptimal = false;
  if (kept_) {
    kept_ = false;
  } else {
    vkResetFences(device, 1, &acquired_);
    std::uint32_t index = 0;
    const auto result =
        vkAcquireNextImageKHR(device, swapchain_, SURFACE_ACQUIRE_TIMEOUT_NS, VK_NULL_HANDLE, acquired_, &index);
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) return base::Unexpected(surface_error_of(result));
    suboptimal = result == VK_SUBOPTIMAL_KHR;
    if (const auto waited = vkWaitForFences(device, 1, &acquired_, VK_TRUE, UINT64_MAX); waited != VK_SUCCESS) {
      if (waited == VK_ERROR_DEVICE_LOST) (void)device_->error_of(waited, "get_current_texture");
      return base::Unexpected(surface_error_of(waited));
    }
    current_ = index;
  }
  auto texture = std::make_unique<VkTextureObject>();
  texture->device = device_;
  texture->image = images_[current_].image;
  texture->owned = false;
  texture->format = format_;
  texture->aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  texture->mip_levels = 1;
  texture->layers = 1;
  texture->layouts.assign(1, VK_IMAGE_LAYOUT_UNDEFINED);
  SurfaceFrame frame;
  frame.texture = std::move(texture);
  frame.suboptimal = suboptimal;
  return frame;
}

void VulkanSurface::present(TextureState& texture) {
  if (swapchain_ == VK_NULL_HANDLE || texture.raw == nullptr) return;
  auto& object = static_cast<VkTextureObject&>(*texture.raw);
  auto& image = images_[current_];
  const auto device = device_->handle();
  const std::scoped_lock lock(device_->queue_mutex());
  // The program is ending: the presentation is abandoned with the frame's submissions.
  if (device_->ending()) return;
  if (image.submitted) {
    vkWaitForFences(device, 1, &image.done, VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &image.done);
    image.submitted = false;
  }
  vkResetCommandBuffer(image.commands, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(image.commands, &begin);
  // After whatever earlier submissions did with the image (the semaphore's wait makes it visible
  // to the presentation).
  device_->transition(image.commands, object, 0, 1, 0, 1, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
  vkEndCommandBuffer(image.commands);

  VkCommandBufferSubmitInfo commands{};
  commands.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  commands.commandBuffer = image.commands;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  signal.semaphore = image.ready;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &commands;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  if (const auto result = vkQueueSubmit2(device_->queue(), 1, &submit, image.done); result != VK_SUCCESS) {
    (void)device_->error_of(result, "present");
    failed_ = surface_error_of(result);
    return;
  }
  image.submitted = true;

  VkPresentInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &image.ready;
  info.swapchainCount = 1;
  info.pSwapchains = &swapchain_;
  info.pImageIndices = &current_;
  const auto result = vkQueuePresentKHR(device_->queue(), &info);
  // An outdated or suboptimal swap chain still took the image; the next acquisition tells.
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR && result != VK_ERROR_OUT_OF_DATE_KHR) {
    if (result == VK_ERROR_DEVICE_LOST) (void)device_->error_of(result, "present");
    failed_ = surface_error_of(result);
  }
}

void VulkanSurface::discard(TextureState& /*texture*/) { kept_ = swapchain_ != VK_NULL_HANDLE; }

}  // namespace

bool vulkan_surface_supported(const VulkanAdapter& adapter, const BackendSurface& surface) {
  const auto* vulkan = dynamic_cast<const VulkanSurface*>(&surface);
  if (vulkan == nullptr || vulkan->instance() != adapter.instance()->instance) return false;
  if (!surface_device_has_extension(adapter.physical(), VK_KHR_SWAPCHAIN_EXTENSION_NAME)) return false;
  VkBool32 supported = VK_FALSE;
  const auto result =
      vkGetPhysicalDeviceSurfaceSupportKHR(adapter.physical(), adapter.queue_family(), vulkan->handle(), &supported);
  return result == VK_SUCCESS && supported == VK_TRUE;
}

}  // namespace vk

base::Expected<std::unique_ptr<BackendSurface>, CreateSurfaceError> vulkan_create_surface(
    const InstanceState& instance, const RawDisplayHandle& display, const RawWindowHandle& window) {
  using Fail = base::Unexpected<CreateSurfaceError>;
  if (display.kind != RawDisplayHandle::Kind::Xlib || window.kind != RawWindowHandle::Kind::Xlib) {
    return Fail(CreateSurfaceError{"A Vulkan surface needs an Xlib display handle and an Xlib window handle"});
  }
  if (display.display == nullptr) return Fail(CreateSurfaceError{"The Xlib display handle has no Display"});
  if (window.window == 0) return Fail(CreateSurfaceError{"The Xlib window handle has no window id"});
  std::shared_ptr<vk::VulkanInstance> vulkan;
  {
    // The call gets the instance read-only; its adapter list is still guarded by its mutex.
    const std::scoped_lock lock(const_cast<InstanceState&>(instance).mutex);
    for (const auto& adapter : instance.adapters) {
      if (const auto* backend = dynamic_cast<const vk::VulkanAdapter*>(adapter->backend.get())) {
        vulkan = backend->instance();
        break;
      }
    }
  }
  if (vulkan == nullptr) return Fail(CreateSurfaceError{"The instance has no Vulkan adapter to present with"});
  if (!vulkan->xlib_surface) {
    return Fail(CreateSurfaceError{"The Vulkan loader cannot make surfaces on X11 windows (no VK_KHR_xlib_surface)"});
  }
  VkXlibSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = static_cast<Display*>(display.display);
  info.window = static_cast<Window>(window.window);
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (const auto result = vkCreateXlibSurfaceKHR(vulkan->instance, &info, nullptr, &surface); result != VK_SUCCESS) {
    return Fail(CreateSurfaceError{
        fmt::format("The Vulkan surface could not be made on the X11 window (result {})", static_cast<int>(result))});
  }
  return std::unique_ptr<BackendSurface>(std::make_unique<vk::VulkanSurface>(std::move(vulkan), surface));
}

}  // namespace platform::gpu::detail
