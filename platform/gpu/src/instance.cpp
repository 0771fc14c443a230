// Instances, adapters and device requests: which back ends an instance drives, how an adapter is
// chosen, and the check that a device gets exactly the features and limits it asked for.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core.hpp"
#include "platform/base/panic.hpp"

namespace platform::gpu {

namespace {

// The back ends this build can drive, each with its adapters.
std::vector<detail::AdapterOffer> offers_of(const InstanceDescriptor& descriptor) {
  const auto backends = descriptor.backends;
  std::vector<detail::AdapterOffer> offers;
  // When the mask includes neither back end the list stays empty, which is a valid result and not
  // an error.
  if (contains(backends, Backends::VULKAN)) offers = detail::vulkan_adapters(descriptor);
  if (contains(backends, Backends::NOOP)) {
    auto null = detail::null_adapters();
    // Null adapters go after the Vulkan ones, and this order is kept in the instance, where
    // request_adapter uses it to settle ties. The offers are moved, since each carries its back
    // end.
    offers.insert(offers.end(), std::make_move_iterator(null.begin()), std::make_move_iterator(null.end()));
  }
  return offers;
}

// Fills the adapter list on first use and does nothing afterwards. The caller must hold the
// instance's mutex, because the flag and the list are changed without locking here. Both
// parameters refer to the same object: the reference is for access, and the shared pointer is what
// each adapter stores.
void enumerate_once(detail::InstanceState& instance, const std::shared_ptr<detail::InstanceState>& self) {
  if (instance.enumerated) return;
  // Set even if no adapter turns up, so an empty result is remembered and the back ends are not
  // asked again.
  instance.enumerated = true;
  for (auto& offer : offers_of(instance.descriptor)) {
    auto adapter = std::make_shared<detail::AdapterState>();
    // Copies the name while offer.info is still intact; the info is moved away three lines below.
    adapter->label = offer.info.name;
    adapter->instance = self;
    adapter->backend = std::move(offer.backend);
    adapter->info = std::move(offer.info);
    adapter->features = offer.features;
    adapter->limits = offer.limits;
    adapter->downlevel = offer.downlevel;
    instance.adapters.push_back(std::move(adapter));
  }
}

// Higher is better for the preference; software adapters come last unless nothing else fits.
int rank(const detail::AdapterState& adapter, PowerPreference preference) {
  switch (adapter.info.device_type) {
    // No preference ranks like HighPerformance, so a discrete GPU wins unless LowPower is asked
    // for. LowPower only swaps the first two places; the order of the other types is fixed.
    case DeviceType::DiscreteGpu: return preference == PowerPreference::LowPower ? 3 : 4;
    case DeviceType::IntegratedGpu: return preference == PowerPreference::LowPower ? 4 : 3;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Other: return 1;
    case DeviceType::Cpu: return 0;
  }
  return 0;
}

// Names for debug_string; a value outside the enum prints as "None".
const char* power_preference_name(PowerPreference preference) {
  switch (preference) {
    case PowerPreference::None: return "None";
    case PowerPreference::LowPower: return "LowPower";
    case PowerPreference::HighPerformance: return "HighPerformance";
  }
  return "None";
}

// Each feature of the device that lets shaders use a capability of the validator.
shader::valid::Capabilities shader_capabilities_of(Features features, DownlevelFlags downlevel) {
  using C = shader::valid::Capabilities;
  using N = FeaturesNative;
  using W = FeaturesWebGpu;
  std::uint32_t bits = 0;
  const auto add = [&](bool present, std::uint32_t capability) {
    if (present) bits |= capability;
  };
  // Looks only at the native feature set. Capabilities that hang on WebGPU features or downlevel
  // flags call contains directly.
  const auto has = [&](N n) { return contains(features.native, n); };
  add(has(N::PUSH_CONSTANTS), C::PUSH_CONSTANT);
  add(has(N::SHADER_F64), C::FLOAT64);
  add(has(N::SHADER_PRIMITIVE_INDEX), C::PRIMITIVE_INDEX);
  // One feature unlocks two validator capabilities, as samplers are indexed along with the
  // textures.
  add(has(N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING),
      C::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING | C::SAMPLER_NON_UNIFORM_INDEXING);
  add(has(N::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING), C::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING);
  add(has(N::UNIFORM_BUFFER_BINDING_ARRAYS), C::UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING);
  add(contains(features.webgpu, W::CLIP_DISTANCES), C::CLIP_DISTANCE);
  add(has(N::TEXTURE_FORMAT_16BIT_NORM), C::STORAGE_TEXTURE_16BIT_NORM_FORMATS);
  add(has(N::MULTIVIEW), C::MULTIVIEW);
  add(has(N::SHADER_EARLY_DEPTH_TEST), C::EARLY_DEPTH_TEST);
  add(contains(downlevel, DownlevelFlags::MULTISAMPLED_SHADING), C::MULTISAMPLED_SHADING);
  add(has(N::EXPERIMENTAL_RAY_QUERY), C::RAY_QUERY);
  add(contains(features.webgpu, W::DUAL_SOURCE_BLENDING), C::DUAL_SOURCE_BLENDING);
  add(contains(downlevel, DownlevelFlags::CUBE_ARRAY_TEXTURES), C::CUBE_ARRAY_TEXTURES);
  add(has(N::SHADER_INT64), C::SHADER_INT64);
  // Subgroup use in vertex shaders implies basic subgroup support, so either feature grants it;
  // the vertex stage itself still needs SUBGROUP_VERTEX.
  add(has(N::SUBGROUP) || has(N::SUBGROUP_VERTEX), C::SUBGROUP);
  add(has(N::SUBGROUP_BARRIER), C::SUBGROUP_BARRIER);
  add(has(N::SUBGROUP_VERTEX), C::SUBGROUP_VERTEX_STAGE);
  // Having all 64-bit atomic operations includes min and max, so the larger feature sets both this
  // bit and the next.
  add(has(N::SHADER_INT64_ATOMIC_MIN_MAX) || has(N::SHADER_INT64_ATOMIC_ALL_OPS), C::SHADER_INT64_ATOMIC_MIN_MAX);
  add(has(N::SHADER_INT64_ATOMIC_ALL_OPS), C::SHADER_INT64_ATOMIC_ALL_OPS);
  add(has(N::SHADER_FLOAT32_ATOMIC), C::SHADER_FLOAT32_ATOMIC);
  add(has(N::TEXTURE_ATOMIC), C::TEXTURE_ATOMIC);
  add(has(N::TEXTURE_INT64_ATOMIC), C::TEXTURE_INT64_ATOMIC);
  C capabilities;
  capabilities.bits = bits;
  return capabilities;
}

}  // namespace

// ---- Instance ----------------------------------------------------------------------------------

Instance::Instance(const InstanceDescriptor& descriptor) {
  // Only stores the descriptor. The back ends are not asked for adapters until a call needs them,
  // so their cost and any empty result show up there and not here.
  auto state = std::make_shared<detail::InstanceState>();
  state->descriptor = descriptor;
  state_ = std::move(state);
}

// The argument filters what is returned, not what is searched: adapters come from the back ends in
// the instance's descriptor, so asking for one that was left out there yields nothing. The lock is
// held throughout because the list is filled and read here.
std::vector<Adapter> Instance::enumerate_adapters(Backends backends) const {
  const std::scoped_lock lock(state_->mutex);
  enumerate_once(*state_, state_);
  std::vector<Adapter> adapters;
  for (const auto& adapter : state_->adapters) {
    // The handle shares the stored adapter state, so repeated calls give handles to the same
    // adapters.
    if (contains(backends, backend_bit(adapter->info.backend))) adapters.emplace_back(adapter);
  }
  return adapters;
}

// Drops adapters that can't serve the surface or the fallback request, then keeps the highest rank
// among the rest. Returns nullopt when none is left, and never relaxes a requirement to find one.
std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  const std::scoped_lock lock(state_->mutex);
  enumerate_once(*state_, state_);
  std::shared_ptr<detail::AdapterState> best;
  for (const auto& adapter : state_->adapters) {
    if (options.compatible_surface != nullptr) {
      const auto* surface = options.compatible_surface->state();
      // A surface without state or back end matches no adapter, so the request then fails instead
      // of ignoring the surface.
      if (surface == nullptr || surface->backend == nullptr || !adapter->backend->supports_surface(*surface->backend)) {
        continue;
      }
    }
    const bool software = adapter->info.device_type == DeviceType::Cpu;
    // The flag restricts the choice to software adapters. Without it they still compete, but with
    // rank 0 they win only if nothing better passes.
    if (options.force_fallback_adapter && !software) continue;
    // Strictly greater, so the first adapter listed wins a tie. With LowPower, a discrete GPU
    // listed first scores 3 and is replaced by an integrated one scoring 4; with HighPerformance
    // the scores are 4 and 3 and it stays.
    if (best == nullptr || rank(*adapter, options.power_preference) > rank(*best, options.power_preference)) {
      best = adapter;
    }
  }
  if (best == nullptr) return std::nullopt;
  return Adapter(best);
}

// Shows only whether a surface was given, not which one.
std::string debug_string(const RequestAdapterOptions& options) {
  return fmt::format("RequestAdapterOptions {{ power_preference: {}, force_fallback_adapter: {}, compatible_surface: {} }}",
                     power_preference_name(options.power_preference), options.force_fallback_adapter,
                     options.compatible_surface != nullptr ? "Some(Surface)" : "None");
}

// The kinds of the handles choose the back end: headless goes to the null back end, anything else
// to Vulkan. Whichever it is must be enabled in the instance's descriptor; otherwise the call
// returns an error without trying the other.
base::Expected<Surface, CreateSurfaceError> Instance::create_surface(const RawDisplayHandle& display,
                                                                     const RawWindowHandle& window) const {
  std::shared_ptr<detail::BackendSurface> backend;
  if (display.kind == RawDisplayHandle::Kind::Headless || window.kind == RawWindowHandle::Kind::Headless) {
    // One headless handle was seen, so both must be; a mixed pair is refused before any back end
    // is called.
    if (display.kind != RawDisplayHandle::Kind::Headless || window.kind != RawWindowHandle::Kind::Headless) {
      return base::Unexpected(CreateSurfaceError{"A headless window handle needs a headless display handle"});
    }
    if (!contains(state_->descriptor.backends, Backends::NOOP)) {
      return base::Unexpected(CreateSurfaceError{"Headless surfaces need the null back end in the instance"});
    }
    auto made = detail::null_create_surface(display, window);
    if (!made) return base::Unexpected(std::move(made.error()));
    backend = std::move(*made);
  } else {
    if (!contains(state_->descriptor.backends, Backends::VULKAN)) {
      return base::Unexpected(CreateSurfaceError{"No back end of this instance can present to X11 windows"});
    }
    {
      // The surface is made on the Vulkan instance of the adapters, so they must exist.
      const std::scoped_lock lock(state_->mutex);
      // This may be the first call that needs adapters. The lock covers only the enumeration and
      // is released at the end of this block, before the surface is made.
      enumerate_once(*state_, state_);
    }
    auto made = detail::vulkan_create_surface(*state_, display, window);
    if (!made) return base::Unexpected(std::move(made.error()));
    backend = std::move(*made);
  }
  auto state = std::make_shared<detail::SurfaceState>();
  // The surface keeps a pointer to the instance state next to its back end part.
  state->instance = state_;
  state->backend = std::move(backend);
  return Surface(std::move(state));
}

// ---- Adapter -----------------------------------------------------------------------------------

AdapterInfo Adapter::get_info() const { return state_->info; }
Features Adapter::features() const noexcept { return state_->features; }
Limits Adapter::limits() const noexcept { return state_->limits; }
DownlevelCapabilities Adapter::get_downlevel_capabilities() const noexcept { return state_->downlevel; }

// Asks the adapter's back end about this hardware; the table of guaranteed features is not
// consulted here.
TextureFormatFeatures Adapter::get_texture_format_features(TextureFormat format) const noexcept {
  return state_->backend->format_features(format);
}

// Uses the same test as request_adapter, and answers false for a surface that has no state or back
// end.
bool Adapter::is_surface_supported(const Surface& surface) const noexcept {
  const auto* s = surface.state();
  return s != nullptr && s->backend != nullptr && state_->backend->supports_surface(*s->backend);
}

// Checks features, then alignments, then limits, and opens the back end device only once all have
// passed, so a refused request creates nothing. The first failure is the one reported.
base::Expected<std::pair<Device, Queue>, RequestDeviceError> Adapter::request_device(
    const DeviceDescriptor& descriptor) const {
  // What was requested minus what the adapter has; anything left over is named in the error.
  const auto missing = descriptor.required_features.difference(state_->features);
  if (!missing.is_empty()) {
    return base::Unexpected(RequestDeviceError{
        fmt::format("Unsupported features were requested: {}", debug_string(missing))});
  }
  for (const auto alignment : {descriptor.required_limits.min_uniform_buffer_offset_alignment,
                               descriptor.required_limits.min_storage_buffer_offset_alignment}) {
    // Zero is tested on its own because the bit test would let it pass. A power of two shares no
    // bits with the number below it: 256 & 255 is 0, while 48 & 47 is 32 and is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
      return base::Unexpected(RequestDeviceError{fmt::format("The alignment limit {} is not a power of two", alignment)});
    }
  }
  // Yields the name of the first limit that the adapter can't meet, or nothing when all requested
  // limits fit.
  if (auto limit = state_->limits.first_unsatisfied(descriptor.required_limits)) {
    return base::Unexpected(RequestDeviceError{fmt::format("Limit '{}' value is better than allowed", *limit)});
  }
  auto backend = state_->backend->open_device(descriptor);
  if (!backend) return base::Unexpected(std::move(backend.error()));

  auto device = std::make_shared<detail::DeviceState>();
  device->label = descriptor.label.value_or("");
  device->adapter = state_;
  // Records what was requested, not all the adapter offers, so a feature the adapter has but the
  // caller didn't ask for stays off. The same goes for the limits below; the downlevel data is
  // taken from the adapter unchanged.
  device->features = descriptor.required_features;
  device->limits = descriptor.required_limits;
  device->downlevel = state_->downlevel;
  // Reads the device's features and downlevel flags, so it must follow the lines that set them.
  // Shaders thus gain capabilities only from requested features and from those flags.
  device->shader_capabilities = shader_capabilities_of(device->features, device->downlevel.flags);
  device->backend = std::move(*backend);
  // Device and queue are two handles to one shared state.
  Device handle(device);
  Queue queue(device);
  return std::pair<Device, Queue>(std::move(handle), std::move(queue));
}

// ---- Device accessors --------------------------------------------------------------------------

Features Device::features() const noexcept { return state_->features; }
// Returns a reference into the device state, as adapter_info does into the adapter state, so it
// must not be kept longer than that state lives.
const Limits& Device::limits() const noexcept { return state_->limits; }
const AdapterInfo& Device::adapter_info() const noexcept { return state_->adapter->info; }
DownlevelCapabilities Device::downlevel_capabilities() const noexcept { return state_->downlevel; }
// Builds a new handle on each call, over the same state as the queue returned by request_device.
Queue Device::queue() const noexcept { return Queue(state_); }
TextureFormatFeatures Device::format_features(TextureFormat format) const { return detail::format_features(*state_, format); }

}  // namespace platform::gpu
