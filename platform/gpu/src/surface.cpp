// Surfaces and their textures: the checks of a configuration against what the surface offers,
// the automatic present and alpha modes, and the one-texture-at-a-time rule of acquisition. The
// back end only ever sees a configuration it can take and a texture it handed out.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

// The switch has no default, so a compiler can warn when a new enumerator lacks a name; a value
// outside the enum falls through to "Unknown".
const char* present_mode_name(PresentMode mode) {
  switch (mode) {
    case PresentMode::AutoVsync:
      return "AutoVsync";
    case PresentMode::AutoNoVsync:
      return "AutoNoVsync";
    case PresentMode::Fifo:
      return "Fifo";
    case PresentMode::FifoRelaxed:
      return "FifoRelaxed";
    case PresentMode::Immediate:
      return "Immediate";
    case PresentMode::Mailbox:
      return "Mailbox";
  }
  return "Unknown";
}

const char* alpha_mode_name(CompositeAlphaMode mode) {
  switch (mode) {
    case CompositeAlphaMode::Auto:
      return "Auto";
    case CompositeAlphaMode::Opaque:
      return "Opaque";
    case CompositeAlphaMode::PreMultiplied:
      return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied:
      return "PostMultiplied";
    case CompositeAlphaMode::Inherit:
      return "Inherit";
  }
  return "Unknown";
}

namespace {

// Errors are raised after the surface's lock is let go, so an error handler may call back into the
// surface.

// The most frames a configuration may ask to have queued; more is taken as this many.
constexpr std::uint32_t SURFACE_MAX_FRAME_LATENCY = 16;

// Equality search over the offered list; an empty list offers nothing.
template <class T>
bool surface_offers(const std::vector<T>& offered, T value) {
  return std::find(offered.begin(), offered.end(), value) != offered.end();
}

// The first of `wanted` the surface offers.
std::optional<PresentMode> surface_first_offered(const std::vector<PresentMode>& offered,
                                                 std::initializer_list<PresentMode> wanted) {
  for (const auto mode : wanted) {
    if (surface_offers(offered, mode)) return mode;
  }
  return std::nullopt;
}

// The configuration as the back end gets it, or what is wrong with it.
base::Expected<SurfaceConfiguration, std::string> resolve_surface_configuration(
    const detail::DeviceState& device, const SurfaceCapabilities& offer, SurfaceConfiguration config) {
  using Fail = base::Unexpected<std::string>;
  // `config` is the function's own copy, so the automatic choices below can be written into it
  // without changing the caller's.
  const auto max = device.limits.max_texture_dimension_2d;
  if (config.width == 0 || config.height == 0) {
    return Fail(
        fmt::format("the size {}x{} is empty; both sides must be above zero", config.width, config.height));
  }
  // Each side is tested alone: with a limit of 8192, 8192x8192 passes and 8193x1 fails.
  if (config.width > max || config.height > max) {
    return Fail(fmt::format("the size {}x{} exceeds the device's max_texture_dimension_2d of {}",
                            config.width, config.height, max));
  }
  if (!surface_offers(offer.formats, config.format)) {
    return Fail(fmt::format("the format {} is not one the surface offers", format_name(config.format)));
  }
  // Needs its own test, because an empty set is within every set and would pass the next check.
  if (empty(config.usage)) return Fail("the usage is empty");
  // Every requested bit must be offered; one extra bit refuses the whole usage.
  if (!contains(offer.usages, config.usage)) {
    return Fail(fmt::format("the usage {:#x} is not within the surface's usages {:#x}",
                            static_cast<std::uint32_t>(config.usage),
                            static_cast<std::uint32_t>(offer.usages)));
  }
  // A view may only reinterpret the colour encoding: a plain format admits itself and its sRGB
  // form, and the reverse. An empty list passes.
  for (const auto view_format : config.view_formats) {
    if (view_format != config.format && view_format != add_srgb_suffix(config.format) &&
        view_format != remove_srgb_suffix(config.format)) {
      return Fail(fmt::format("the view format {} is neither {} nor its sRGB or plain form",
                              format_name(view_format), format_name(config.format)));
    }
  }
  // Auto takes the first mode offered, so an offer of Opaque then Inherit gives Opaque. The
  // emptiness test must come first, as front() on an empty vector is undefined.
  if (config.alpha_mode == CompositeAlphaMode::Auto) {
    if (offer.alpha_modes.empty()) return Fail("the surface offers no alpha mode");
    config.alpha_mode = offer.alpha_modes.front();
  } else if (!surface_offers(offer.alpha_modes, config.alpha_mode)) {
    return Fail(fmt::format("the alpha mode {} is not one the surface offers",
                            alpha_mode_name(config.alpha_mode)));
  }
  // Stays empty when nothing suitable is offered, which is turned into a failure after the switch.
  std::optional<PresentMode> present_mode;
  switch (config.present_mode) {
    case PresentMode::AutoVsync:
      // The order of this list is the preference, not the order of the offer; FifoRelaxed is taken
      // only where Fifo is missing.
      present_mode =
          surface_first_offered(offer.present_modes, {PresentMode::Fifo, PresentMode::FifoRelaxed});
      break;
    case PresentMode::AutoNoVsync:
      // With an offer of Fifo and Immediate, Mailbox is missing and Immediate wins, although Fifo
      // stands first in the offer.
      present_mode = surface_first_offered(offer.present_modes,
                                           {PresentMode::Mailbox, PresentMode::Immediate, PresentMode::Fifo});
      break;
    default:
      // A mode named outright is never swapped for another; it is offered or the configuration
      // fails.
      if (surface_offers(offer.present_modes, config.present_mode)) present_mode = config.present_mode;
      break;
  }
  // `config` still holds the requested mode here, so the message can name AutoVsync rather than a
  // substitute.
  if (!present_mode) {
    return Fail(fmt::format("the present mode {} is not one the surface offers",
                            present_mode_name(config.present_mode)));
  }
  config.present_mode = *present_mode;
  // Zero is refused rather than raised to 1. Above that, 3 stays 3 and 40 becomes 16.
  if (config.desired_maximum_frame_latency == 0)
    return Fail("the desired maximum frame latency is 0; it must be 1 or more");
  // A latency is a wish: more frames than any swap chain holds is the most it holds.
  config.desired_maximum_frame_latency =
      std::min(config.desired_maximum_frame_latency, SURFACE_MAX_FRAME_LATENCY);
  // Only the alpha mode, the present mode and the latency can differ from the request, and neither
  // mode is automatic any more.
  return config;
}

// The call comes first, then the labelled surface, then `what`, which has to read on as the rest
// of that sentence.
std::string surface_message(const char* call, const detail::SurfaceState& surface, const std::string& what) {
  return fmt::format("{}: {} {}", call, detail::describe_object("Surface", surface.label), what);
}

// Hands the frame back to the surface (shown or not) and frees its slot. After this the texture
// is gone: the swap chain owns its image again, so later use is an error. Under the surface's lock.
void release_surface_texture(detail::SurfaceTextureState& frame, bool show) {
  auto& texture = *frame.texture;
  if (show) {
    frame.surface->backend->present(texture);
  } else {
    frame.surface->backend->discard(texture);
  }
  // Means handed back, not necessarily shown: it is set after a discard too, and keeps present()
  // and the destructor from releasing the frame twice.
  frame.presented = true;
  // Lets get_current_texture and configure go ahead again.
  frame.surface->texture_out = false;
  // The device's mutex is taken while the surface's is held. Code that needs both must keep this
  // order, or two threads can deadlock.
  const std::scoped_lock lock(texture.device->mutex);
  // Submission reads this flag under the same mutex, so a command buffer that uses the frame is
  // refused once the frame has been handed back.
  texture.destroyed = true;
}

}  // namespace

const char* describe(SurfaceError error) noexcept {
  switch (error) {
    case SurfaceError::Timeout:
      return "A timeout was encountered while trying to acquire the next frame";
    case SurfaceError::Outdated:
      return "The underlying surface has changed, and therefore the swap chain must be updated";
    case SurfaceError::Lost:
      return "The swap chain has been lost and needs to be recreated";
    case SurfaceError::OutOfMemory:
      return "There is no more memory left to allocate a new frame";
    case SurfaceError::Other:
      return "Acquiring a texture failed with a generic error. Check error callbacks for more information";
  }
  return "Unknown surface error";
}

// ---- Surface -----------------------------------------------------------------------------------

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  // An unsupported pairing gives empty capabilities, the same answer as for a null handle.
  if (state_ == nullptr || adapter.state() == nullptr || !adapter.is_surface_supported(*this)) return {};
  return state_->backend->capabilities(*adapter.state());
}

void Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
  // Without a surface there is nothing to configure, and without a device nowhere to raise an
  // error, so the call does nothing.
  if (state_ == nullptr || device.state() == nullptr) return;
  auto& surface = *state_;
  auto& device_state = *device.state();
  // Carries the error out of the locked block, to be raised at the end.
  std::optional<Error> failure;
  {
    const std::scoped_lock lock(surface.mutex);
    const auto adapter = device_state.adapter;
    // The adapter's link to its instance is weak, so this is null once that instance is gone.
    const auto adapter_instance = adapter->instance.lock();
    const auto fail = [&](const std::string& what) {
      failure = Error{ErrorFilter::Validation,
                      surface_message("configure", surface, "cannot be configured: " + what)};
    };
    // The chain stops at the first failure, so the back end is asked about a surface only when no
    // frame is out and the instances match.
    if (surface.texture_out) {
      fail("a surface texture is still held; present or drop it first");
    } else if (adapter_instance != surface.instance) {
      fail(fmt::format("the device's adapter '{}' belongs to another instance", adapter->info.name));
    } else if (!adapter->backend->supports_surface(*surface.backend)) {
      fail(fmt::format("the device's adapter '{}' cannot present to it", adapter->info.name));
    } else {
      // The capabilities are asked for anew on each call, so the request is judged against the
      // present offer and not an earlier one.
      auto resolved =
          resolve_surface_configuration(device_state, surface.backend->capabilities(*adapter), config);
      if (!resolved) {
        fail(resolved.error());
      } else if (auto refused = surface.backend->configure(device_state, *resolved)) {
        // The back end's refusal is already a complete Error and is passed on without the
        // "configure" wording.
        failure = std::move(refused);
      } else {
        // Device and configuration are set together, and only once the back end has accepted. The
        // resolved form is kept, so acquired textures are described by what is really in use.
        surface.device = device.shared_state();
        surface.configuration = std::move(*resolved);
      }
    }
    // Every failure also drops an earlier configuration, even when the back end was never asked.
    // Until a later configure succeeds, get_current_texture returns Other.
    if (failure) {
      surface.device.reset();
      surface.configuration.reset();
    }
  }
  if (failure) detail::raise(device_state, std::move(*failure));
}

base::Expected<SurfaceTexture, SurfaceError> Surface::get_current_texture() const {
  if (state_ == nullptr) return base::Unexpected(SurfaceError::Other);
  auto& surface = *state_;
  // Takes a shared reference to the device under the lock, so that the error can be raised on it
  // after the lock is gone.
  std::shared_ptr<detail::DeviceState> held_by;
  {
    const std::scoped_lock lock(surface.mutex);
    // No error is raised for an unconfigured surface; the caller sees only Other.
    if (!surface.configuration) return base::Unexpected(SurfaceError::Other);
    if (surface.texture_out) {
      held_by = surface.device;
    } else {
      auto frame = surface.backend->acquire();
      // texture_out is still false here, so after a Timeout the caller may simply try again.
      if (!frame) return base::Unexpected(frame.error());
      const auto& config = *surface.configuration;
      auto texture = std::make_shared<detail::TextureState>();
      texture->device = surface.device;
      // Built from the stored configuration: 800x600 gives a size of 800, 600, 1, with one mip
      // level and one sample.
      texture->descriptor.size = {config.width, config.height, 1};
      texture->descriptor.mip_level_count = 1;
      texture->descriptor.sample_count = 1;
      texture->descriptor.dimension = TextureDimension::D2;
      texture->descriptor.format = config.format;
      texture->descriptor.usage = config.usage;
      texture->descriptor.view_formats = config.view_formats;
      texture->raw = std::move(frame->texture);
      texture->from_surface = true;
      auto out = std::make_shared<detail::SurfaceTextureState>();
      // The frame keeps its surface alive, so it can still be handed back after the caller has
      // dropped the Surface handle.
      out->surface = state_;
      out->texture = std::move(texture);
      out->suboptimal = frame->suboptimal;
      // Set under the lock that tested it, so two threads cannot both get a frame.
      // release_surface_texture clears it.
      surface.texture_out = true;
      return SurfaceTexture(std::move(out));
    }
  }
  if (held_by == nullptr) return base::Unexpected(SurfaceError::Other);
  (void)detail::validation_error(
      *held_by, surface_message("get_current_texture", surface,
                                "already has a texture out; present or drop it before acquiring the next"));
  // The returned code is the general one; the explanation goes to the device as a validation
  // error.
  return base::Unexpected(SurfaceError::Other);
}

// ---- SurfaceTexture ----------------------------------------------------------------------------

Texture SurfaceTexture::texture() const {
  // The handle shares the texture's state and may outlive the frame, but the texture counts as
  // destroyed once the frame is handed back.
  if (state_ == nullptr) return {};
  return Texture(state_->texture);
}

bool SurfaceTexture::suboptimal() const noexcept { return state_ != nullptr && state_->suboptimal; }

namespace detail {

SurfaceTextureState::~SurfaceTextureState() {
  // A state that was never completely filled in has no frame to hand back.
  if (surface == nullptr || texture == nullptr) return;
  // A local of the destructor's body, so it unlocks before the members go. That matters when this
  // frame holds the last reference to the surface and thus to the mutex.
  const std::scoped_lock lock(surface->mutex);
  // A frame dropped without present() is discarded, which frees the slot for the next acquisition.
  if (!presented) gpu::release_surface_texture(*this, false);
}

}  // namespace detail

void SurfaceTexture::present() const {
  if (state_ == nullptr) return;
  auto& frame = *state_;
  {
    // The flag is tested and set under one lock, so of two concurrent calls one presents and the
    // other reaches the error below, after unlocking.
    const std::scoped_lock lock(frame.surface->mutex);
    if (!frame.presented) {
      release_surface_texture(frame, true);
      return;
    }
  }
  (void)detail::validation_error(*frame.texture->device,
                                 fmt::format("present: the texture of {} was already presented",
                                             detail::describe_object("Surface", frame.surface->label)));
}

}  // namespace platform::gpu
