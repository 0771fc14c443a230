#pragma once

// Values that build their own bind group (material data, mostly).
//
// - `UnpreparedBindGroup`: a value's bindings before the bind group exists, as (binding number or
//   bindless index, owned resource) pairs in the order the value appended them.
// - `PreparedBindGroup`: the same bindings with the GPU bind group made from them.
// - `AsBindGroup`: what such a value type offers. Required: `layout_entries(device,
//   force_no_bindless)` (static), `unprepared_bind_group(layout, device, param, force_no_bindless)`
//   and `bind_group_data()`. Optional, found by name when present: a static `label()`, a static
//   `bindless_descriptor()`, a static `bindless_slab_resource_limit()`, a static
//   `bindless_supported(device)`, a `Param` type for the system parameters `unprepared_bind_group`
//   reads, and an `as_bind_group(layout, device, param)` of the type's own. The free functions below
//   answer each with its default where the type is silent: no label, not bindless, no parameters,
//   and `as_bind_group` built from the unprepared bindings.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/base/expected.hpp>

#include "kelvra_render/render_resource/as_bind_group_error.hpp"
#include "kelvra_render/render_resource/bind_group.hpp"
#include "kelvra_render/render_resource/bind_group_layout.hpp"
#include "kelvra_render/render_resource/bindless_descriptor.hpp"
#include "kelvra_render/render_resource/owned_binding_resource.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/handles.hpp"

namespace kelvra_render::render_resource {

// One binding of an unprepared bind group: its binding number (non-bindless) or bindless index.
struct UnpreparedBinding {
  std::uint32_t index = 0;
  OwnedBindingResource resource;
};

struct UnpreparedBindGroup {
  std::vector<UnpreparedBinding> bindings;
};

struct PreparedBindGroup {
  std::vector<UnpreparedBinding> bindings;
  BindGroup bind_group;
};

// The parameters of a type that reads none.
struct NoBindGroupParam {};

namespace as_bind_group_detail {
template <class T>
struct ParamOf {
  using type = NoBindGroupParam;
};
template <class T>
  requires requires { typename T::Param; }
struct ParamOf<T> {
  using type = typename T::Param;
};
}  // namespace as_bind_group_detail

// The system parameters a type's `unprepared_bind_group` reads.
template <class T>
using BindGroupParam = typename as_bind_group_detail::ParamOf<T>::type;

template <class T>
concept AsBindGroup = requires(const T& value, const BindGroupLayout& layout, const renderer::RenderDevice& device,
                               BindGroupParam<T>& param, bool force_no_bindless) {
  {
    T::layout_entries(device, force_no_bindless)
  } -> std::convertible_to<std::vector<platform::gpu::BindGroupLayoutEntry>>;
  {
    value.unprepared_bind_group(layout, device, param, force_no_bindless)
  } -> std::same_as<platform::base::Expected<UnpreparedBindGroup, AsBindGroupError>>;
  value.bind_group_data();
};

// The type's label: its layout's and its bind groups'.
template <AsBindGroup T>
[[nodiscard]] std::optional<std::string> bind_group_label() {
  if constexpr (requires { T::label(); })
    return std::optional<std::string>(T::label());
  else
    return std::nullopt;
}

// The type's bindless layout; none when it is not bindless.
template <AsBindGroup T>
[[nodiscard]] std::optional<BindlessDescriptor> bindless_descriptor() {
  if constexpr (requires { T::bindless_descriptor(); })
    return std::optional<BindlessDescriptor>(T::bindless_descriptor());
  else
    return std::nullopt;
}

// The type's slab limit; none when it is not bindless.
template <AsBindGroup T>
[[nodiscard]] std::optional<BindlessSlabLimit> bindless_slab_resource_limit() {
  if constexpr (requires { T::bindless_slab_resource_limit(); })
    return std::optional<BindlessSlabLimit>(T::bindless_slab_resource_limit());
  else
    return std::nullopt;
}

// Whether `device` can hold the type's bindless bind groups; false for a type without a test.
template <AsBindGroup T>
[[nodiscard]] bool bindless_supported(const renderer::RenderDevice& device) {
  if constexpr (requires { T::bindless_supported(device); })
    return T::bindless_supported(device);
  else
    return false;
}

// A new layout from the type's entries, with the type's label.
template <AsBindGroup T>
[[nodiscard]] BindGroupLayout bind_group_layout(const renderer::RenderDevice& device, bool force_no_bindless = false) {
  platform::gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = bind_group_label<T>();
  descriptor.entries = T::layout_entries(device, force_no_bindless);
  return BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

// Makes a bind group from unprepared bindings, each bound at its number with its lent resource, or
// answers why the device refuses it against the layout (`AsBindGroupError::Refused`). Data
// bindings have no resource of their own, so a list with one stops the program.
[[nodiscard]] platform::base::Expected<PreparedBindGroup, AsBindGroupError> prepare_bind_group(UnpreparedBindGroup unprepared, const BindGroupLayout& layout,
                                                   const renderer::RenderDevice& device,
                                                   std::optional<std::string> label);

// The value's bind group: the type's own `as_bind_group` when it has one, else its unprepared
// bindings made into a bind group with the type's label.
template <AsBindGroup T>
[[nodiscard]] platform::base::Expected<PreparedBindGroup, AsBindGroupError> as_bind_group(
    const T& value, const BindGroupLayout& layout, const renderer::RenderDevice& device, BindGroupParam<T>& param) {
  if constexpr (requires { value.as_bind_group(layout, device, param); }) {
    return value.as_bind_group(layout, device, param);
  } else {
    auto unprepared = value.unprepared_bind_group(layout, device, param, false);
    if (!unprepared) return platform::base::Unexpected(std::move(unprepared).error());
    return prepare_bind_group(std::move(*unprepared), layout, device, bind_group_label<T>());
  }
}

}  // namespace kelvra_render::render_resource
