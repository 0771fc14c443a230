/*
 * Puts diagnostics into the world's store and makes an empty store on demand, so registering works
 * whether or not DiagnosticsPlugin was built first.
 */
#include "kelvra_diagnostic/diagnostics_plugin.hpp"

#include "kelvra_diagnostic/diagnostics_store.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/sub_app.hpp>

#include <utility>

namespace kelvra_diagnostic {

void DiagnosticsPlugin::build(kelvra_app::App& app) { app.init_resource<DiagnosticsStore>(); }

void register_diagnostic(kelvra_app::SubApp& sub_app, Diagnostic diagnostic) {
  // Guarantees the store that resource_mut needs; earlier registrations in an existing one stay.
  sub_app.init_resource<DiagnosticsStore>();
  sub_app.world().resource_mut<DiagnosticsStore>().add(std::move(diagnostic));
}

void register_diagnostic(kelvra_app::App& app, Diagnostic diagnostic) {
  register_diagnostic(app.main(), std::move(diagnostic));
}

}  // namespace kelvra_diagnostic
