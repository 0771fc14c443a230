/*
 * Records the resource access of system parameters and panics when two of them clash. Each claim
 * is checked against the access gathered so far and then added to it, so the parameters of a
 * system have to be claimed one after another on the same set.
 */
#include "kelvra_ecs/system/system_param.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_ecs::system_param_detail {

namespace {

[[noreturn]] void panic_resource_conflict(std::string_view param, DebugName resource, const SystemMetadata& meta,
                                          std::string_view previous) {
  platform::base::panic(fmt::format(
      "error[K0002]: {0}<{1}> in system {2} conflicts with a previous {3}<{1}> access. Consider removing the "
      "duplicate access. See: {4}",
      param, resource, meta.name, previous, error_help_address("K0002")));
}

}  // namespace

// Reads can be shared: a second Res of one resource passes, and only an earlier write conflicts.
void claim_resource_read(ComponentId id, DebugName resource, const SystemMetadata& meta,
                         FilteredAccessSet& access) {
  if (access.combined().has_resource_write(id)) panic_resource_conflict("Res", resource, meta, "ResMut");
  access.add_unfiltered_resource_read(id);
}

// A write tolerates neither an earlier write nor an earlier read; the two checks differ in which
// parameter the message blames.
void claim_resource_write(ComponentId id, DebugName resource, const SystemMetadata& meta,
                          FilteredAccessSet& access) {
  if (access.combined().has_resource_write(id)) panic_resource_conflict("ResMut", resource, meta, "ResMut");
  if (access.combined().has_resource_read(id)) panic_resource_conflict("ResMut", resource, meta, "Res");
  access.add_unfiltered_resource_write(id);
}

// Reports the absence as a value, where panic_missing_resource stops with a panic.
ValidationResult missing_resource(DebugName param) {
  return platform::base::Unexpected(SystemParamValidationError::invalid(param, "Resource does not exist"));
}

void panic_missing_resource(const SystemMetadata& meta, DebugName resource) {
  platform::base::panic(fmt::format("Resource requested by {} does not exist: {}", meta.name, resource));
}

}  // namespace kelvra_ecs::system_param_detail
