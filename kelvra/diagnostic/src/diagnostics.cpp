#include "kelvra_diagnostic/diagnostics.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <utility>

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
  // Drained before applying: a measurement is applied at most once, even
  // when adding one fails part way.
  auto drained = std::exchange(measurements_, {});
  for (auto& [path, measurement] : drained) {
    if (Diagnostic* diagnostic = store.get_mut(path)) diagnostic->add_measurement(measurement);
  }
  drained.clear();
  measurements_ = std::move(drained);  // keeps the map's storage for the next run
}

}  // namespace kelvra_diagnostic

kelvra_ecs::ValidationResult kelvra_ecs::SystemParamTraits<kelvra_diagnostic::Diagnostics>::validate_param(
    State& state, const SystemMetadata& meta, UnsafeWorldCell world) {
  ValidationResult result = StoreParam::validate_param(state.store, meta, world);
  if (!result) {
    SystemParamValidationError& error = result.error();
    error.param = DebugName::type_name();
    error.field.insert(0, "::store");
  }
  return result;
}
