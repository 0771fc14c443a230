#pragma once

#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"

#include <platform/base/hash.hpp>

#include <cstddef>

namespace kelvra_diagnostic {

// Every registered diagnostic by path; a resource of the main world. Systems
// read it; measurements reach it through the Diagnostics parameter.
class DiagnosticsStore {
 public:
  // Stores the diagnostic under its path, dropping one already there.
  void add(Diagnostic diagnostic);

  [[nodiscard]] const Diagnostic* get(const DiagnosticPath& path) const;
  [[nodiscard]] Diagnostic* get_mut(const DiagnosticPath& path);
  // The latest measurement of the path; none when it is unknown or has none.
  [[nodiscard]] const DiagnosticMeasurement* get_measurement(const DiagnosticPath& path) const;

  [[nodiscard]] std::size_t size() const noexcept { return diagnostics_.size(); }
  // Calls f(const Diagnostic&) for every diagnostic, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& entry : diagnostics_) f(entry.second);
  }

 private:
  platform::base::HashMap<DiagnosticPath, Diagnostic> diagnostics_;
};

}  // namespace kelvra_diagnostic
