#pragma once

#include "kelvra_ecs/query/access.hpp"
#include "kelvra_ecs/debug_name.hpp"
#include "kelvra_ecs/error.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/system/system_param_validation_error.hpp"
#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/type_id.hpp"
#include "kelvra_ecs/world/world_id.hpp"

#include <platform/base/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The object interface through which schedules, executors and run conditions
// use every system, whatever it is built from.
namespace kelvra_ecs {

class World;
class DeferredWorld;
class UnsafeWorldCell;

// The system must run on the main thread.
inline constexpr std::uint8_t FLAG_NOT_SEND = 1;
// The system needs the whole world.
inline constexpr std::uint8_t FLAG_EXCLUSIVE = 2;
// Some parameter queues work that must be applied later.
inline constexpr std::uint8_t FLAG_HAS_DEFERRED = 4;

// What every system keeps about itself.
struct SystemMetadata {
  DebugName name;
  // FLAG_* bits; only ever grows.
  std::uint8_t flags = 0;
  // The tick of the previous run.
  Tick last_run;
  // The system's type (`SystemBase::type_id`), set before its parameters declare their access, so
  // that a parameter can say whose access it keeps; empty for a `SystemState`.
  TypeId system_type{};

  [[nodiscard]] bool is_send() const noexcept { return (flags & FLAG_NOT_SEND) == 0; }
  [[nodiscard]] bool is_exclusive() const noexcept { return (flags & FLAG_EXCLUSIVE) != 0; }
  [[nodiscard]] bool has_deferred() const noexcept { return (flags & FLAG_HAS_DEFERRED) != 0; }
  void set_non_send() noexcept { flags |= FLAG_NOT_SEND; }
  void set_has_deferred() noexcept { flags |= FLAG_HAS_DEFERRED; }
};

// Why a system did not run: a skipping parameter validation (an expected
// state, not reported), or a failure for the error handler.
class RunSystemError {
 public:
  // Skipped when the validation error says so; otherwise a failure whose text
  // is the validation error's.
  [[nodiscard]] static RunSystemError from_validation(SystemParamValidationError error);
  [[nodiscard]] static RunSystemError failed(KelvraError error) {
    return RunSystemError(std::in_place_index<1>, std::move(error));
  }

  [[nodiscard]] bool is_skipped() const noexcept { return value_.index() == 0; }
  [[nodiscard]] bool is_failed() const noexcept { return value_.index() == 1; }
  // The validation error of a skipped run; null for a failure.
  [[nodiscard]] const SystemParamValidationError* skipped() const noexcept {
    return std::get_if<SystemParamValidationError>(&value_);
  }
  // The error of a failed run; null for a skipped one.
  [[nodiscard]] const KelvraError* failure() const noexcept { return std::get_if<KelvraError>(&value_); }
  // Takes the error of a failed run out, for the error handler.
  [[nodiscard]] KelvraError into_failure() &&;

  [[nodiscard]] std::string to_string() const;

 private:
  template <std::size_t N, class E>
  RunSystemError(std::in_place_index_t<N> kind, E&& error) : value_(kind, std::forward<E>(error)) {}

  std::variant<SystemParamValidationError, KelvraError> value_;
};

template <class T>
using SystemResult = platform::base::Expected<T, RunSystemError>;
using ValidationResult = platform::base::Expected<void, SystemParamValidationError>;

// The operations every system has, whatever its output.
class SystemBase {
 public:
  virtual ~SystemBase() = default;

  [[nodiscard]] virtual DebugName name() const = 0;
  // The identity of the concrete system type (each function's wrapper has its own).
  [[nodiscard]] virtual TypeId type_id() const = 0;
  [[nodiscard]] virtual std::uint8_t flags() const = 0;
  [[nodiscard]] bool is_send() const { return (flags() & FLAG_NOT_SEND) == 0; }
  [[nodiscard]] bool is_exclusive() const { return (flags() & FLAG_EXCLUSIVE) != 0; }
  [[nodiscard]] bool has_deferred() const { return (flags() & FLAG_HAS_DEFERRED) != 0; }

  // Applies the parameters' queued buffers to the world.
  virtual void apply_deferred(World& world) = 0;
  // Moves the parameters' queued buffers into the world's own queues.
  virtual void queue_deferred(DeferredWorld world) = 0;
  // Whether every parameter can be fetched. The caller guarantees the access.
  [[nodiscard]] virtual ValidationResult validate_param_unsafe(UnsafeWorldCell world) = 0;
  [[nodiscard]] virtual ValidationResult validate_param(const World& world);
  // Binds the system to `world` and returns the data it accesses.
  virtual FilteredAccessSet initialize(World& world) = 0;
  // Keeps the last-run tick within the largest age seen from `present`.
  virtual void check_change_tick(Tick present) = 0;
  // The sets every system of this type belongs to.
  [[nodiscard]] virtual std::vector<Interned<SystemSet>> default_system_sets() const = 0;
  [[nodiscard]] virtual Tick get_last_run() const = 0;
  virtual void set_last_run(Tick tick) = 0;

 protected:
  SystemBase() = default;
  SystemBase(const SystemBase&) = default;
  SystemBase& operator=(const SystemBase&) = default;
};

// A system with output `Out`: nothing for ordinary systems, a boolean for
// run conditions. Systems take no input.
template <class Out = void>
class System : public SystemBase {
 public:
  using Output = Out;

  // Runs the body without validating the parameters. The caller guarantees
  // that the world may be accessed as the system declared.
  virtual SystemResult<Out> run_unsafe(UnsafeWorldCell world) = 0;
  // Validates, runs, then applies the deferred buffers.
  virtual SystemResult<Out> run(World& world) = 0;
  // Validates and runs; the buffers stay queued.
  virtual SystemResult<Out> run_without_applying_deferred(World& world) = 0;
};

// A system that never writes to the world; run conditions are these.
template <class Out = bool>
class ReadOnlySystem : public System<Out> {
 public:
  // Validates and runs on a shared world.
  virtual SystemResult<Out> run_readonly(const World& world) = 0;
};

// Clamps a system's last-run tick to the largest age seen from `present`,
// warning that older changes will go unnoticed.
void check_system_change_tick(Tick& last_run, Tick present, DebugName name);

// Implements the metadata half of a system interface: name, flags and the
// last-run tick, with the change-tick check. Shared by the system wrappers so
// that each function's wrapper instantiates only what depends on it.
template <class Interface>
class MetadataSystem : public Interface {
 public:
  [[nodiscard]] DebugName name() const override { return meta_.name; }
  [[nodiscard]] std::uint8_t flags() const override { return meta_.flags; }
  [[nodiscard]] const SystemMetadata& metadata() const noexcept { return meta_; }
  void check_change_tick(Tick present) override { check_system_change_tick(meta_.last_run, present, meta_.name); }
  [[nodiscard]] Tick get_last_run() const override { return meta_.last_run; }
  void set_last_run(Tick tick) override { meta_.last_run = tick; }

 protected:
  SystemMetadata meta_;
};

using BoxedSystem = std::unique_ptr<System<>>;
using BoxedCondition = std::unique_ptr<ReadOnlySystem<bool>>;

namespace system_detail {
// The aborts shared by the system wrappers.
[[noreturn]] void panic_state_not_found();
[[noreturn]] void panic_param_state_not_found();
[[noreturn]] void panic_mismatched_world(WorldId bound, WorldId used);
[[noreturn]] void panic_initialized_with_other_world(WorldId bound, WorldId used);
}  // namespace system_detail

}  // namespace kelvra_ecs
