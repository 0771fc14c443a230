/*
 * Brings up the GPU at start-up and hands the result over through a mutex-guarded slot.
 * Initialization creates the instance, then an optional window surface, picks an adapter by name
 * or by general options, and requests a device whose features and limits are derived from the
 * settings and that adapter. The order matters, since the surface restricts the adapter choice and
 * the adapter determines the device request. Failure to get a surface, adapter or device panics,
 * so the slot is filled only after complete success.
 */
#include "kelvra_render/renderer/initialize.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include <platform/log/log.hpp>
#include "platform/base/panic.hpp"

#include "debug_text.hpp"

namespace kelvra_render::renderer {

namespace initialize_detail {

constexpr std::string_view LOG_TARGET = "kelvra_render::renderer";
constexpr std::string_view UNWRAP_MESSAGE = "called `Result::unwrap()` on an `Err` value";

// Changes only A to Z and leaves other bytes alone, so the length stays the same and UTF-8
// sequences stay intact. The adapter name search relies on the unchanged length.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const char* device_type_name(platform::gpu::DeviceType type) {
  switch (type) {
    case platform::gpu::DeviceType::Other:
      return "Other";
    case platform::gpu::DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case platform::gpu::DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case platform::gpu::DeviceType::VirtualGpu:
      return "VirtualGpu";
    case platform::gpu::DeviceType::Cpu:
      return "Cpu";
  }
  return "Other";
}

// `GPU_FORCE_FALLBACK_ADAPTER` when set and text, compared as written: "", "0" and "false" are
// false, anything else true.
bool forced_fallback(const settings::EnvReader& env, bool configured) {
  // A variable that is set wins in both directions: "0" turns off a configured true. The
  // comparison is case-sensitive, so "False" counts as true.
  const std::optional<std::string> text = settings::env_text(env, "GPU_FORCE_FALLBACK_ADAPTER");
  if (!text) return configured;
  return !(text->empty() || *text == "0" || *text == "false");
}

}  // namespace initialize_detail

// Replaces whatever the slot still holds; the lock keeps readers from seeing a half-built value.
void FutureRenderResources::store(settings::RenderResources resources) {
  const std::lock_guard lock(slot_->mutex);
  slot_->resources.emplace(std::move(resources));
}

// Hands the resources to one caller: later calls get nullopt until something is stored again.
std::optional<settings::RenderResources> FutureRenderResources::take() {
  const std::lock_guard lock(slot_->mutex);
  std::optional<settings::RenderResources> out = std::move(slot_->resources);
  // Moving from an optional leaves it engaged with a moved-from value, so without this reset
  // has_value() would still answer true.
  slot_->resources.reset();
  return out;
}

bool FutureRenderResources::has_value() const {
  const std::lock_guard lock(slot_->mutex);
  return slot_->resources.has_value();
}

std::string adapter_info_debug_string(const platform::gpu::AdapterInfo& info) {
  return fmt::format(
      "AdapterInfo {{ name: {}, vendor: {}, device: {}, device_type: {}, driver: {}, driver_info: {}, "
      "backend: {} }}",
      debug_text::quoted(info.name), info.vendor, info.device,
      initialize_detail::device_type_name(info.device_type), debug_text::quoted(info.driver),
      debug_text::quoted(info.driver_info), platform::gpu::backend_name(info.backend));
}

// Returns the first adapter, in enumeration order, whose whole name matches without regard to
// ASCII case: "my gpu" finds "My GPU", but "my" does not. A null surface skips the compatibility
// test. Panics when no backends are set.
std::optional<platform::gpu::Adapter> find_adapter_by_name(const platform::gpu::Instance& instance,
                                                           const settings::GpuSettings& settings,
                                                           const platform::gpu::Surface* compatible_surface,
                                                           std::string_view name) {
  if (!settings.backends) {
    platform::base::panic("The `backends` field of `GpuSettings` must be set to use a specific adapter.");
  }
  const std::string wanted = initialize_detail::ascii_lower(name);
  for (platform::gpu::Adapter& adapter : instance.enumerate_adapters(*settings.backends)) {
    const platform::gpu::AdapterInfo info = adapter.get_info();
    platform::log::trace(initialize_detail::LOG_TARGET, "Checking adapter: {}",
                         adapter_info_debug_string(info));
    if (compatible_surface != nullptr && !adapter.is_surface_supported(*compatible_surface)) continue;
    // Comparing sizes first avoids building a lowercase copy for names that cannot match.
    if (info.name.size() == wanted.size() && initialize_detail::ascii_lower(info.name) == wanted)
      return adapter;
  }
  return std::nullopt;
}

// Builds the request in layers, where later steps override earlier ones. If the adapter offers A
// and B, the priority is Functionality, B is disabled and C is asked for explicitly, the result is
// A and C.
DeviceRequest device_request(const settings::GpuSettings& settings, const platform::gpu::AdapterInfo& info,
                             platform::gpu::Features features, const platform::gpu::Limits& limits) {
  namespace gpu = platform::gpu;
  // Priorities other than Functionality keep this starting point: no adapter features, and the
  // limits from the settings.
  DeviceRequest request{gpu::Features{}, settings.limits};
  if (settings.priority == settings::GpuSettingsPriority::Functionality) {
    request.features = features;
    if (info.device_type == gpu::DeviceType::DiscreteGpu) {
      request.features = request.features.difference(gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS);
    }
    request.limits = limits;
  }
  if (settings.disabled_features) request.features = request.features.difference(*settings.disabled_features);
  // Added after the removals, so an explicitly requested feature survives even if it is also
  // disabled or was dropped for a discrete GPU.
  request.features = request.features | settings.features;
  // Bounds come last so that they also apply to limits taken over from the adapter.
  if (settings.limit_bounds)
    request.limits = settings::bounded_limits(request.limits, *settings.limit_bounds);
  return request;
}

settings::RenderResources initialize_renderer(platform::gpu::Backends backends,
                                              const std::optional<PrimaryWindowHandles>& window,
                                              const settings::GpuSettings& settings,
                                              const settings::EnvReader& env) {
  namespace gpu = platform::gpu;
  using initialize_detail::LOG_TARGET;

  const gpu::Instance instance(gpu::InstanceDescriptor{
      backends,
      settings.instance_flags,
      settings.memory_budget_thresholds,
      settings.dx12_compiler,
      settings.gles_minor_version,
  });

  // The surface lives until start-up ends, and keeps the window alive as long.
  std::optional<gpu::Surface> surface;
  std::shared_ptr<const void> window_alive;
  // Both the optional and the callable inside it may be empty, and the call itself may yield no
  // handles. In each case start-up goes on without a surface.
  if (window && *window) {
    if (std::optional<WindowSurfaceHandles> handles = (*window)()) {
      auto created = instance.create_surface(handles->display, handles->window);
      if (!created) platform::base::panic("Failed to create the GPU surface: " + created.error().message);
      surface.emplace(std::move(*created));
      window_alive = std::move(handles->keep_alive);
    }
  }

  const bool force_fallback = initialize_detail::forced_fallback(env, settings.force_fallback_adapter);
  std::optional<std::string> wanted_name = settings.adapter_name;
  // The environment's name takes precedence over the one in the settings.
  if (std::optional<std::string> text = settings::env_text(env, "GPU_ADAPTER_NAME")) {
    wanted_name = initialize_detail::ascii_lower(*text);
  }

  // Holds a pointer into the local surface, which therefore has to stay in place until the adapter
  // is chosen.
  const gpu::RequestAdapterOptions options{settings.power_preference, force_fallback,
                                           surface ? &*surface : nullptr};
  std::optional<gpu::Adapter> adapter;
  if (wanted_name)
    adapter = find_adapter_by_name(instance, settings, options.compatible_surface, *wanted_name);
  // Reached without a wanted name and also when no adapter matched it, so an unknown name falls
  // back to the general search instead of failing.
  if (!adapter) {
    platform::log::debug(LOG_TARGET, "Searching for adapter with options: {}", gpu::debug_string(options));
    adapter = instance.request_adapter(options);
  }
  if (!adapter) platform::base::panic("Unable to find a GPU! Make sure you have installed required drivers!");

  gpu::AdapterInfo info = adapter->get_info();
  platform::log::info(LOG_TARGET, "{}", adapter_info_debug_string(info));
  if (info.device_type == gpu::DeviceType::Cpu) {
    platform::log::warn(
        LOG_TARGET,
        "The selected adapter is using a driver that only supports software rendering. This is "
        "likely to be very slow. See docs/render.md, section Software rendering");
  }

  const DeviceRequest request = device_request(settings, info, adapter->features(), adapter->limits());
  auto device = adapter->request_device(gpu::DeviceDescriptor{
      settings.device_label,
      request.features,
      request.limits,
      settings.memory_hint,
  });
  if (!device) {
    platform::base::panic(fmt::format("{}: RequestDeviceError {{ message: {} }}",
                                      initialize_detail::UNWRAP_MESSAGE,
                                      debug_text::quoted(device.error().message)));
  }
  // The device is logged from these locals before they are moved into the returned resources.
  auto [gpu_device, gpu_queue] = std::move(*device);
  platform::log::debug(LOG_TARGET, "Configured platform_gpu adapter Limits: {}",
                       gpu::debug_string(gpu_device.limits()));
  platform::log::debug(LOG_TARGET, "Configured platform_gpu adapter Features: {}",
                       gpu::debug_string(gpu_device.features()));

  return settings::RenderResources{
      RenderDevice(std::move(gpu_device)),
      RenderQueue(std::move(gpu_queue)),
      RenderAdapterInfo(std::move(info)),
      RenderAdapter(std::move(*adapter)),
      RenderInstance(instance),
  };
}

settings::RenderResources initialize_renderer(platform::gpu::Backends backends,
                                              const std::optional<PrimaryWindowHandles>& window,
                                              const settings::GpuSettings& settings) {
  return initialize_renderer(backends, window, settings, settings::process_env());
}

// Never waits for the mutex. nullopt means another thread holds the lock, which is different from
// false, an empty slot.
std::optional<bool> FutureRenderResources::try_has_value() const {
  const std::unique_lock lock(slot_->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return slot_->resources.has_value();
}
void initialize_render_resources(const FutureRenderResources& slot,
                                 const std::optional<PrimaryWindowHandles>& window,
                                 const settings::GpuSettings& settings, const settings::EnvReader& env) {
  // Unset backends become NONE for the instance, while the settings still count as unset, so
  // asking for an adapter by name then panics.
  const platform::gpu::Backends backends = settings.backends.value_or(platform::gpu::Backends::NONE);
  FutureRenderResources target = slot;
  // Initialization runs before store() takes the lock, so readers of the slot are not blocked
  // while the device is created.
  target.store(initialize_renderer(backends, window, settings, env));
}

}  // namespace kelvra_render::renderer
