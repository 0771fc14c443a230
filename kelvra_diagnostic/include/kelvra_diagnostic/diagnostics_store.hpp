#pragma once

#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"

#include <platform/base/hash.hpp>

#include <cstddef>
#include <ranges>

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
  // The diagnostics in no particular order.
  [[nodiscard]] auto iter() const { return std::views::values(diagnostics_); }

 private:
  platform::base::HashMap<DiagnosticPath, Diagnostic> diagnostics_;
};

}  // namespace kelvra_diagnostic
