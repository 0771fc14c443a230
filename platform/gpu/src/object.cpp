// What every handle shares, and how errors travel: to the calling thread's error scopes or to
// the device's uncaptured-error handler.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core.hpp"
#include "platform/log/log.hpp"
#include <platform/base/never_destroyed.hpp>

namespace platform::gpu {

namespace {

// label() returns a reference, so a null handle needs a string that outlives the call. The
// function-local static is built once, on first use, even when several threads arrive together.
const std::string& empty_label() {
  static const platform::base::NeverDestroyed<std::string> empty;
  return empty.get();
}

}  // namespace

template <class State>
bool Handle<State>::is_valid() const noexcept {
  return state_ != nullptr && state_->valid();
}

// The pointer leads into the shared state, so it must not be used once that state is gone. A null
// handle also gives null here although is_valid() is false for it, so a null result alone does not
// prove a handle valid.
template <class State>
const Error* Handle<State>::error() const noexcept {
  if (state_ == nullptr || !state_->error) return nullptr;
  return &*state_->error;
}

template <class State>
const std::string& Handle<State>::label() const noexcept {
  return state_ == nullptr ? empty_label() : state_->label;
}

// The member templates are defined in this .cpp, so other files can link to them only for the
// states instantiated here. A new handle type needs its own line.
template class Handle<detail::InstanceState>;
template class Handle<detail::AdapterState>;
template class Handle<detail::DeviceState>;
template class Handle<detail::BufferState>;
template class Handle<detail::TextureState>;
template class Handle<detail::TextureViewState>;
template class Handle<detail::SamplerState>;
template class Handle<detail::QuerySetState>;
template class Handle<detail::BindGroupLayoutState>;
template class Handle<detail::BindGroupState>;
template class Handle<detail::PipelineLayoutState>;
template class Handle<detail::ShaderModuleState>;
template class Handle<detail::RenderPipelineState>;
template class Handle<detail::ComputePipelineState>;
template class Handle<detail::EncoderState>;
template class Handle<detail::CommandBufferState>;
template class Handle<detail::SurfaceState>;
template class Handle<detail::SurfaceTextureState>;

const char* backend_name(Backend backend) noexcept {
  switch (backend) {
    case Backend::Null: return "Null";
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::Gl: return "Gl";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
  }
  return "Unknown";
}

// ---- Error scopes ------------------------------------------------------------------------------

void Device::push_error_scope(ErrorFilter filter) const {
  auto& device = *state_;
  const std::scoped_lock lock(device.mutex);
  const auto me = std::this_thread::get_id();
  auto it = std::find_if(device.error_scopes.begin(), device.error_scopes.end(),
                         [&](const detail::DeviceState::ThreadScopes& t) { return t.thread == me; });
  if (it == device.error_scopes.end()) {
    device.error_scopes.push_back({me, {}});
    // push_back invalidates the old end iterator and may move the elements, so `it` is taken
    // afresh from the new last entry.
    it = device.error_scopes.end() - 1;
  }
  it->scopes.push_back({filter, std::nullopt});
}

// An empty result means the scope caught nothing. With no scope open on this thread, the
// Validation error is only returned, not raised, so the uncaptured-error handler does not see it.
std::optional<Error> Device::pop_error_scope() const {
  auto& device = *state_;
  const std::scoped_lock lock(device.mutex);
  const auto me = std::this_thread::get_id();
  const auto it = std::find_if(device.error_scopes.begin(), device.error_scopes.end(),
                               [&](const detail::DeviceState::ThreadScopes& t) { return t.thread == me; });
  if (it == device.error_scopes.end() || it->scopes.empty()) {
    return Error{ErrorFilter::Validation, "pop_error_scope: there is no error scope to pop on this thread"};
  }
  auto caught = std::move(it->scopes.back().error);
  it->scopes.pop_back();
  // Dropping the entry along with its last scope keeps the list to threads that have scopes open.
  if (it->scopes.empty()) device.error_scopes.erase(it);
  return caught;
}

void Device::on_uncaptured_error(UncapturedErrorHandler handler) const {
  const std::scoped_lock lock(state_->mutex);
  state_->uncaptured = std::move(handler);
}

namespace detail {

std::string describe_object(const char* kind, const std::string& label) {
  if (label.empty()) return fmt::format("{} (unlabelled)", kind);
  return fmt::format("{} '{}'", kind, label);
}

// Searches the calling thread's scopes from the innermost outwards and stops at the first whose
// filter equals the error's kind. A Validation error raised inside a scope with another filter
// passes it and lands in an enclosing Validation scope.
void raise(DeviceState& device, Error error) {
  UncapturedErrorHandler handler;
  {
    const std::scoped_lock lock(device.mutex);
    const auto me = std::this_thread::get_id();
    const auto it = std::find_if(device.error_scopes.begin(), device.error_scopes.end(),
                                 [&](const DeviceState::ThreadScopes& t) { return t.thread == me; });
    if (it != device.error_scopes.end()) {
      for (auto scope = it->scopes.rbegin(); scope != it->scopes.rend(); ++scope) {
        if (scope->filter != error.kind) continue;
        // A scope keeps its first error. A later match is dropped here and reaches neither an
        // outer scope nor the handler.
        if (!scope->error) scope->error = std::move(error);
        return;
      }
    }
    // Copied under the lock but called after its release, so the handler can itself call
    // push_error_scope or on_uncaptured_error, which take the same mutex.
    handler = device.uncaptured;
  }
  if (handler) {
    handler(error);
  } else {
    log::error("platform_gpu", "Uncaptured GPU error: {}", error.message);
  }
}

TextureFormatFeatures format_features(const DeviceState& device, TextureFormat format) {
  // A format whose features the device did not enable can be nothing on it, whatever the adapter
  // could do with them.
  if (!device.features.contains(required_features(format))) return {};
  if (contains(device.features.native, FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES)) {
    return device.adapter->backend->format_features(format);
  }
  return guaranteed_format_features(format, device.features);
}

// raise() takes its error by value, so the one returned stays intact even when a scope has stored
// the other; group_layout_of keeps it in the invalid object it returns.
Error validation_error(DeviceState& device, std::string message) {
  Error error{ErrorFilter::Validation, std::move(message)};
  raise(device, error);
  return error;
}

}  // namespace detail
}  // namespace platform::gpu
