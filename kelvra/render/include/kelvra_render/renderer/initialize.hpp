#pragma once

// Renderer start-up: the GPU instance, a surface for the primary window, the adapter, and the
// device with its queue, with features and limits chosen by the settings' priority preset.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "kelvra_render/settings/gpu_settings.hpp"
#include "kelvra_render/settings/render_resources.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::renderer {

// The handles a surface for the primary window is made from, and what keeps that window alive
// while the surface exists.
struct WindowSurfaceHandles {
  platform::gpu::RawDisplayHandle display{};
  platform::gpu::RawWindowHandle window{};
  std::shared_ptr<const void> keep_alive{};
};

// The primary window's handle holder, as start-up sees it: called once, with the holder locked,
// it answers the stored handles, or none while the OS window does not exist yet.
using PrimaryWindowHandles = std::function<std::optional<WindowSurfaceHandles>()>;

// The shared slot start-up fills with the resources and the render plugin empties. Copies share
// the slot.
class FutureRenderResources {
 public:
  FutureRenderResources() : slot_(std::make_shared<Slot>()) {}

  // Stores `resources`, replacing what the slot held.
  void store(settings::RenderResources resources);
  // Moves the resources out, leaving the slot empty.
  [[nodiscard]] std::optional<settings::RenderResources> take();
  [[nodiscard]] bool has_value() const;
  // Whether the slot holds resources, without waiting: none while another thread holds the lock.
  [[nodiscard]] std::optional<bool> try_has_value() const;
  [[nodiscard]] bool shares_slot_with(const FutureRenderResources& other) const noexcept {
    return slot_ == other.slot_;
  }

 private:
  struct Slot {
    mutable std::mutex mutex;
    std::optional<settings::RenderResources> resources;
  };
  std::shared_ptr<Slot> slot_;
};

// Creates the instance on `backends`, picks an adapter and requests the device. `env` answers
// `GPU_FORCE_FALLBACK_ADAPTER` and `GPU_ADAPTER_NAME`. Stops the program when the surface cannot
// be made, no adapter is found or the device request fails; an adapter that renders in software
// is only warned about.
[[nodiscard]] settings::RenderResources initialize_renderer(platform::gpu::Backends backends,
                                                            const std::optional<PrimaryWindowHandles>& window,
                                                            const settings::GpuSettings& settings,
                                                            const settings::EnvReader& env);
[[nodiscard]] settings::RenderResources initialize_renderer(platform::gpu::Backends backends,
                                                            const std::optional<PrimaryWindowHandles>& window,
                                                            const settings::GpuSettings& settings);

// Start-up as the render plugin runs it: `initialize_renderer` on the settings' back ends, the
// result stored in `slot`.
void initialize_render_resources(const FutureRenderResources& slot,
                                 const std::optional<PrimaryWindowHandles>& window,
                                 const settings::GpuSettings& settings, const settings::EnvReader& env);

// The first of the instance's adapters on the settings' back ends whose name equals `name` with
// ASCII letter case ignored, skipping those that cannot present to `compatible_surface` when one
// is given. A whole-name comparison: part of a name matches nothing. Stops the program when the
// settings name no back ends.
[[nodiscard]] std::optional<platform::gpu::Adapter> find_adapter_by_name(
    const platform::gpu::Instance& instance, const settings::GpuSettings& settings,
    const platform::gpu::Surface* compatible_surface, std::string_view name);

// The features and limits start-up requests of an adapter with `info`, `features` and `limits`.
struct DeviceRequest {
  platform::gpu::Features features{};
  platform::gpu::Limits limits{};
};
[[nodiscard]] DeviceRequest device_request(const settings::GpuSettings& settings,
                                           const platform::gpu::AdapterInfo& info,
                                           platform::gpu::Features features,
                                           const platform::gpu::Limits& limits);

// The debug form of an adapter's description:
// `AdapterInfo { name: "...", vendor: 0, device: 0, device_type: Cpu, driver: "...", ... }`.
[[nodiscard]] std::string adapter_info_debug_string(const platform::gpu::AdapterInfo& info);

}  // namespace kelvra_render::renderer
