/*
 * Holds at most one measurement per path, a later insert replacing an earlier one, until apply
 * hands each to the diagnostic stored under its path. Measurements whose path the store does not
 * know are dropped.
 */
#include "kelvra_diagnostic/diagnostics.hpp"

#include <kelvra_ecs/world.hpp>

namespace kelvra_diagnostic {

void DiagnosticsBuffer::insert(DiagnosticPath path, DiagnosticMeasurement measurement) {
  measurements_.insert_or_assign(std::move(path), measurement);
}

void DiagnosticsBuffer::apply(const kelvra_ecs::SystemMetadata&, kelvra_ecs::World& world) {
  if (measurements_.empty()) {
    // Still insist on the store, without marking it changed.
    (void)world.resource<DiagnosticsStore>();
    return;
  }
  DiagnosticsStore& store = world.resource_mut<DiagnosticsStore>();
  for (auto& [path, measurement] : measurements_) {
    if (Diagnostic* diagnostic = store.get_mut(path)) diagnostic->add_measurement(measurement);
  }
  // Without this the next apply would add the same measurements again.
  measurements_.clear();
}

}  // namespace kelvra_diagnostic
