/*
 * Sorts the errors of a system run into skips and failures, keeps a system's last run within the
 * tick age limit, and raises the panics for systems run uninitialized or with the wrong world.
 * Either kind of run error can be turned into a plain KelvraError.
 */
#include "kelvra_ecs/system/system.hpp"

#include "kelvra_ecs/system/system_state.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

namespace kelvra_ecs {

// The skipped flag picks the alternative: 0 keeps the validation error itself, 1 wraps it as a
// failure.
RunSystemError RunSystemError::from_validation(SystemParamValidationError error) {
  if (error.skipped) return RunSystemError(std::in_place_index<0>, std::move(error));
  return RunSystemError(std::in_place_index<1>, KelvraError(std::move(error)));
}

KelvraError RunSystemError::into_failure() && {
  if (KelvraError* error = std::get_if<KelvraError>(&value_)) return std::move(*error);
  return KelvraError(std::move(std::get<SystemParamValidationError>(value_)));
}

std::string RunSystemError::to_string() const {
  if (const auto* skipped_error = skipped()) return skipped_error->to_string();
  // The variant holds one of two kinds, so a failure is present once skipped() has given null.
  return failure()->to_string();
}

ValidationResult SystemBase::validate_param(const World& world) {
  // Validation only reads.
  return validate_param_unsafe(const_cast<World&>(world).as_unsafe_world_cell());
}

// Pulls a last_run that is too old up to the age limit. If MAX_TICK_AGE were 100 and present 250,
// a last_run of 50 would become 150. An age of exactly the limit passes, so a second check at the
// same tick neither changes it nor warns again.
void check_system_change_tick(Tick& last_run, Tick present, DebugName name) {
  if (present.elapsed_since(last_run) <= MAX_TICK_AGE) return;
  last_run = Tick{present.get() - MAX_TICK_AGE};
  platform::log::warn("kelvra_ecs::system::system",
                      "System '{}' has not run for {} ticks. Changes older than {} ticks will not be detected.", name,
                      MAX_TICK_AGE, MAX_TICK_AGE - 1);
}

namespace system_detail {

void panic_state_not_found() {
  platform::base::panic("System's state was not found. Did you forget to initialize this system before running it?");
}

void panic_param_state_not_found() {
  platform::base::panic(
      "System's param_state was not found. Did you forget to initialize this system before running it?");
}

namespace {
// In the message, left is the world the system was bound to and right the one it was used with.
[[noreturn]] void panic_world_ids_differ(WorldId bound, WorldId used, std::string_view message) {
  platform::base::panic(
      fmt::format("assertion `left == right` failed: {}\n  left: {}\n right: {}", message, bound, used));
}
}  // namespace

void panic_mismatched_world(WorldId bound, WorldId used) {
  panic_world_ids_differ(bound, used,
                         "Encountered a mismatched World. A System cannot be used with Worlds other than the one it "
                         "was initialized with.");
}

void panic_initialized_with_other_world(WorldId bound, WorldId used) {
  panic_world_ids_differ(bound, used, "System built with a different world than the one it was added to.");
}

}  // namespace system_detail

}  // namespace kelvra_ecs

namespace kelvra_ecs::system_detail {

void panic_system_state_mismatched_world(WorldId created, WorldId used) {
  platform::base::panic(fmt::format(
      "Encountered a mismatched World. This SystemState was created from {}, but a method was called using {}.",
      created, used));
}

}  // namespace kelvra_ecs::system_detail
