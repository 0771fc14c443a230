#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/change_detection/change_detection.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/system/system.hpp"
#include "kelvra_ecs/world/unsafe_world_cell.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

// System parameters: the values a function system asks for, fetched from the
// world before every call. Each parameter type P describes itself through a
// specialisation of SystemParamTraits<P>:
//
//   using State = ...;            what the parameter caches, made once
//   static constexpr bool READ_ONLY;
//   static State init_state(World&);
//   static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&);
//       claims the data read or written (aborting on a conflict with earlier
//       claims of the same system) and may raise metadata flags;
//   static ValidationResult validate_param(State&, const SystemMetadata&, UnsafeWorldCell);
//   static P get_param(State&, const SystemMetadata&, UnsafeWorldCell, Tick this_run);
//   static void apply(State&, const SystemMetadata&, World&);         queued work, applied
//   static void queue(State&, const SystemMetadata&, DeferredWorld);  queued work, moved to the world
//
// Deriving from SystemParamDefaults supplies always-valid validation and no
// queued work. A parameter list applies every operation in declaration order.
namespace kelvra_ecs {

template <class P>
struct SystemParamTraits;

struct SystemParamDefaults {
  static constexpr bool READ_ONLY = true;

  template <class State>
  [[nodiscard]] static ValidationResult validate_param(State&, const SystemMetadata&, UnsafeWorldCell) noexcept {
    return {};
  }
  template <class State>
  static void apply(State&, const SystemMetadata&, World&) noexcept {}
  template <class State>
  static void queue(State&, const SystemMetadata&, DeferredWorld) noexcept {}
};

template <class P>
concept SystemParam = requires { typename SystemParamTraits<P>::State; };

template <class P>
concept ReadOnlySystemParam = SystemParam<P> && SystemParamTraits<P>::READ_ONLY;

template <class P>
using SystemParamState = typename SystemParamTraits<P>::State;

// --- Local

// A value owned by one system, made with its default when the system is
// initialised and kept between runs.
template <class T>
class Local {
 public:
  explicit Local(T& value) noexcept : value_(&value) {}

  [[nodiscard]] T& get() const noexcept { return *value_; }
  [[nodiscard]] T& operator*() const noexcept { return *value_; }
  [[nodiscard]] T* operator->() const noexcept { return value_; }

 private:
  T* value_;
};

template <class T>
struct SystemParamTraits<Local<T>> : SystemParamDefaults {
  static_assert(std::is_default_constructible_v<T>, "a Local value starts as its type's default");
  using State = T;

  [[nodiscard]] static State init_state(World&) { return T{}; }
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) noexcept {}
  [[nodiscard]] static Local<T> get_param(State& state, const SystemMetadata&, UnsafeWorldCell, Tick) noexcept {
    return Local<T>(state);
  }
};

// --- NonSendMarker

// Keeps the system on the main thread.
struct NonSendMarker {};

template <>
struct SystemParamTraits<NonSendMarker> : SystemParamDefaults {
  struct State {};

  [[nodiscard]] static State init_state(World&) noexcept { return {}; }
  static void init_access(State&, SystemMetadata& meta, FilteredAccessSet&, World&) noexcept {
    meta.set_non_send();
  }
  [[nodiscard]] static NonSendMarker get_param(State&, const SystemMetadata&, UnsafeWorldCell, Tick) noexcept {
    return {};
  }
};

// --- SystemChangeTick

// The running system's ticks: the tick of its previous run and the tick of
// this run (the one ResMut and Mut stamp writes with). Claims nothing.
class SystemChangeTick {
 public:
  constexpr SystemChangeTick(Tick last_run, Tick this_run) noexcept
      : last_run_(last_run), this_run_(this_run) {}

  [[nodiscard]] constexpr Tick last_run() const noexcept { return last_run_; }
  [[nodiscard]] constexpr Tick this_run() const noexcept { return this_run_; }

 private:
  Tick last_run_;
  Tick this_run_;
};

template <>
struct SystemParamTraits<SystemChangeTick> : SystemParamDefaults {
  struct State {};

  [[nodiscard]] static State init_state(World&) noexcept { return {}; }
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) noexcept {}
  [[nodiscard]] static SystemChangeTick get_param(State&, const SystemMetadata& meta, UnsafeWorldCell,
                                                  Tick this_run) noexcept {
    return SystemChangeTick(meta.last_run, this_run);
  }
};

// --- Deferred

// A buffer of work a system records while it runs and that is applied to the
// world later, at the schedule's next apply-deferred point.
template <class B>
concept SystemBuffer = requires(B& buffer, const SystemMetadata& meta, World& world) {
  buffer.apply(meta, world);
};

// The system's own buffer of type B. B is made from the world (a static
// `from_world(World&)`) or by its default constructor; B may also offer
// `queue(const SystemMetadata&, DeferredWorld)` for runs against a deferred
// world, which otherwise leave the buffer as it is.
template <SystemBuffer B>
class Deferred {
 public:
  explicit Deferred(B& buffer) noexcept : buffer_(&buffer) {}

  [[nodiscard]] B& get() const noexcept { return *buffer_; }
  [[nodiscard]] B& operator*() const noexcept { return *buffer_; }
  [[nodiscard]] B* operator->() const noexcept { return buffer_; }

 private:
  B* buffer_;
};

template <SystemBuffer B>
struct SystemParamTraits<Deferred<B>> : SystemParamDefaults {
  static constexpr bool READ_ONLY = false;
  using State = B;

  [[nodiscard]] static State init_state(World& world) {
    if constexpr (FromWorld<B>) {
      return B::from_world(world);
    } else {
      return B{};
    }
  }
  static void init_access(State&, SystemMetadata& meta, FilteredAccessSet&, World&) noexcept {
    meta.set_has_deferred();
  }
  [[nodiscard]] static Deferred<B> get_param(State& state, const SystemMetadata&, UnsafeWorldCell, Tick) noexcept {
    return Deferred<B>(state);
  }
  static void apply(State& state, const SystemMetadata& meta, World& world) { state.apply(meta, world); }
  static void queue(State& state, const SystemMetadata& meta, DeferredWorld world) {
    if constexpr (requires { state.queue(meta, world); }) state.queue(meta, world);
  }
};

// --- Commands

template <>
struct SystemParamTraits<Commands> : SystemParamDefaults {
  static constexpr bool READ_ONLY = false;
  using State = CommandQueue;

  [[nodiscard]] static State init_state(World&) { return CommandQueue{}; }
  static void init_access(State&, SystemMetadata& meta, FilteredAccessSet&, World&) noexcept {
    meta.set_has_deferred();
  }
  [[nodiscard]] static Commands get_param(State& state, const SystemMetadata&, UnsafeWorldCell world,
                                          Tick) noexcept {
    return Commands(state, world.entities());
  }
  // Flushes the world's entities and its own queue, then applies the system's commands.
  static void apply(State& state, const SystemMetadata&, World& world) { state.apply(world); }
  // Hands the system's commands to the world, which applies them at its next flush.
  static void queue(State& state, const SystemMetadata&, DeferredWorld world) { world.command_queue().append(state); }
};

// --- Res and ResMut

namespace system_param_detail {
// Registers R as a resource type (completing a queued registration) and
// returns its id; no value is inserted.
template <class R>
[[nodiscard]] ComponentId init_resource_state(World& world) {
  return world.register_resource<R>();
}

// Claims a read or write of resource `id`, aborting with error K0002 when an
// earlier parameter of the system already conflicts with it.
void claim_resource_read(ComponentId id, DebugName resource, const SystemMetadata& meta,
                         FilteredAccessSet& access);
void claim_resource_write(ComponentId id, DebugName resource, const SystemMetadata& meta,
                          FilteredAccessSet& access);

// The failure of a missing resource's validation, and the abort of its fetch: out of line, so that
// the checks every run makes stay a load and a compare.
[[nodiscard]] ValidationResult missing_resource(DebugName param);
[[noreturn]] void panic_missing_resource(const SystemMetadata& meta, DebugName resource);

// Keeps a failed check in `result` and answers whether `checked` passed. A success is not copied
// anywhere, so a parameter that is always valid costs nothing.
[[nodiscard]] inline bool passed(ValidationResult& result, ValidationResult checked) {
  if (checked.has_value()) [[likely]]
    return true;
  result = std::move(checked);
  return false;
}

// The send resource slot of `id` when it holds a value, null otherwise.
[[nodiscard]] inline ResourceData<true>* present_resource(ComponentId id, UnsafeWorldCell world) noexcept {
  ResourceData<true>* data = world.world_mut().storages().resources.get_mut(id);
  return data != nullptr && data->is_present() ? data : nullptr;
}

[[nodiscard]] inline ValidationResult validate_resource(ComponentId id, UnsafeWorldCell world, DebugName param) {
  if (present_resource(id, world) != nullptr) [[likely]]
    return {};
  return missing_resource(param);
}
// The resource's value and ticks; aborts when it is missing.
[[nodiscard]] inline ValueWithTicks fetch_resource(ComponentId id, UnsafeWorldCell world, const SystemMetadata& meta,
                                                   DebugName resource) {
  ResourceData<true>* data = present_resource(id, world);
  if (data == nullptr) [[unlikely]]
    panic_missing_resource(meta, resource);
  return *data->get_with_ticks();
}
}  // namespace system_param_detail

template <class R>
struct SystemParamTraits<Res<R>> : SystemParamDefaults {
  using State = ComponentId;

  [[nodiscard]] static State init_state(World& world) { return system_param_detail::init_resource_state<R>(world); }
  static void init_access(State& id, SystemMetadata& meta, FilteredAccessSet& access, World&) {
    system_param_detail::claim_resource_read(id, DebugName::type_name(), meta, access);
  }
  [[nodiscard]] static ValidationResult validate_param(State& id, const SystemMetadata&, UnsafeWorldCell world) {
    return system_param_detail::validate_resource(id, world, DebugName::type_name());
  }
  [[nodiscard]] static Res<R> get_param(State& id, const SystemMetadata& meta, UnsafeWorldCell world,
                                        Tick this_run) {
    const ValueWithTicks found = system_param_detail::fetch_resource(id, world, meta, DebugName::type_name());
    return Res<R>(*static_cast<const R*>(found.value), *found.added, *found.changed, meta.last_run, this_run);
  }
};

template <class R>
struct SystemParamTraits<ResMut<R>> : SystemParamDefaults {
  static constexpr bool READ_ONLY = false;
  using State = ComponentId;

  [[nodiscard]] static State init_state(World& world) { return system_param_detail::init_resource_state<R>(world); }
  static void init_access(State& id, SystemMetadata& meta, FilteredAccessSet& access, World&) {
    system_param_detail::claim_resource_write(id, DebugName::type_name(), meta, access);
  }
  [[nodiscard]] static ValidationResult validate_param(State& id, const SystemMetadata&, UnsafeWorldCell world) {
    return system_param_detail::validate_resource(id, world, DebugName::type_name());
  }
  [[nodiscard]] static ResMut<R> get_param(State& id, const SystemMetadata& meta, UnsafeWorldCell world,
                                           Tick this_run) {
    const ValueWithTicks found = system_param_detail::fetch_resource(id, world, meta, DebugName::type_name());
    return ResMut<R>(*static_cast<R*>(found.value), *found.added, *found.changed, meta.last_run, this_run);
  }
};

// An optional resource parameter: the same claims, always valid, and empty
// when the resource is missing.
template <class V>
  requires(std::same_as<V, Res<typename V::value_type>> || std::same_as<V, ResMut<typename V::value_type>>)
struct SystemParamTraits<std::optional<V>> : SystemParamDefaults {
  using Inner = SystemParamTraits<V>;
  static constexpr bool READ_ONLY = Inner::READ_ONLY;
  using State = typename Inner::State;

  [[nodiscard]] static State init_state(World& world) { return Inner::init_state(world); }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& world) {
    Inner::init_access(state, meta, access, world);
  }
  [[nodiscard]] static std::optional<V> get_param(State& id, const SystemMetadata& meta, UnsafeWorldCell world,
                                                  Tick this_run) {
    ResourceData<true>* data = system_param_detail::present_resource(id, world);
    if (data == nullptr) return std::nullopt;
    const ValueWithTicks found = *data->get_with_ticks();
    using R = typename V::value_type;
    using Value = std::conditional_t<Inner::READ_ONLY, const R, R>;
    return std::optional<V>(std::in_place, *static_cast<Value*>(found.value), *found.added, *found.changed,
                            meta.last_run, this_run);
  }
};

}  // namespace kelvra_ecs
