/*
 * Keeps one diagnostic per path in a hash map and answers lookups with pointers into that map, or
 * null for an unknown path.
 */
#include "kelvra_diagnostic/diagnostics_store.hpp"

#include <utility>

namespace kelvra_diagnostic {

void DiagnosticsStore::add(Diagnostic diagnostic) {
  // Copied out first: path() refers into the diagnostic, which the next call moves from.
  DiagnosticPath path = diagnostic.path();
  diagnostics_.insert_or_assign(std::move(path), std::move(diagnostic));
}

const Diagnostic* DiagnosticsStore::get(const DiagnosticPath& path) const {
  const auto found = diagnostics_.find(path);
  return found == diagnostics_.end() ? nullptr : &found->second;
}

Diagnostic* DiagnosticsStore::get_mut(const DiagnosticPath& path) {
  const auto found = diagnostics_.find(path);
  return found == diagnostics_.end() ? nullptr : &found->second;
}

const DiagnosticMeasurement* DiagnosticsStore::get_measurement(const DiagnosticPath& path) const {
  const Diagnostic* diagnostic = get(path);
  return diagnostic == nullptr ? nullptr : diagnostic->measurement();
}

}  // namespace kelvra_diagnostic
