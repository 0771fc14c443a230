#pragma once

#include "kelvra_diagnostic/diagnostic.hpp"

#include <kelvra_app/plugin.hpp>

namespace kelvra_app {
class SubApp;
}  // namespace kelvra_app

namespace kelvra_diagnostic {

// Gives the main world an empty DiagnosticsStore unless it has one.
struct DiagnosticsPlugin : kelvra_app::PluginBase<DiagnosticsPlugin> {
  void build(kelvra_app::App& app) override;
};

// Adds the diagnostic to the world's DiagnosticsStore (made empty first when
// the world has none), replacing one of the same path.
void register_diagnostic(kelvra_app::SubApp& sub_app, Diagnostic diagnostic);
// The same on the app's main sub-app.
void register_diagnostic(kelvra_app::App& app, Diagnostic diagnostic);

}  // namespace kelvra_diagnostic
