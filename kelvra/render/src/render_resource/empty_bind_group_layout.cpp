/*
 * Holds the process-wide empty bind group layout behind an atomic pointer. It must be made before
 * it is read, and after a release it can be made again.
 */
#include "kelvra_render/render_resource/empty_bind_group_layout.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include "kelvra_render/renderer/render_device.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

namespace {

// Set once, read from any thread: readers see the layout through the release/acquire pair.
std::atomic<const BindGroupLayout*> empty_layout{nullptr};
// Serialises making and releasing; readers go through the atomic pointer without taking it.
std::mutex empty_layout_init;

}  // namespace

// The reference stays valid until the layout is released, so it must not be kept beyond that.
const BindGroupLayout& empty_bind_group_layout() {
  const BindGroupLayout* layout = empty_layout.load(std::memory_order_acquire);
  if (layout == nullptr) platform::base::panic("the empty bind group layout was read before it was made");
  return *layout;
}

bool has_empty_bind_group_layout() noexcept {
  return empty_layout.load(std::memory_order_acquire) != nullptr;
}

void init_empty_bind_group_layout(const renderer::RenderDevice& device) {
  const std::lock_guard lock(empty_layout_init);
  // Tested under the lock, so of two threads making it at once the second panics instead of
  // leaking a layout.
  if (empty_layout.load(std::memory_order_acquire) != nullptr)
    platform::base::panic("init_empty_bind_group_layout was called more than once");
  platform::gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = "empty_bind_group_layout";
  platform::gpu::BindGroupLayout value = device.gpu_device().create_bind_group_layout(descriptor);
  // Kept until the render app that made it releases it.
  empty_layout.store(new BindGroupLayout(std::move(value)), std::memory_order_release);
}

void release_empty_bind_group_layout() noexcept {
  const std::lock_guard lock(empty_layout_init);
  // The pointer is cleared before the delete; with no layout, deleting null does nothing.
  delete empty_layout.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace kelvra_render::render_resource
