#pragma once

#include "kelvra_app/plugin.hpp"

namespace kelvra_app {
class App;
}

namespace kelvra_app::panic_handler {

// Installs the engine's abort hook, which prints an error whose message
// already carries its filtered backtrace without repeating the usual report,
// and hands every other report to the hook it replaced. Once per process:
// later builds, from any app, change nothing.
struct PanicHandlerPlugin : PluginBase<PanicHandlerPlugin> {
  void build(App& app) override;
};

}  // namespace kelvra_app::panic_handler

namespace kelvra_app {
using panic_handler::PanicHandlerPlugin;
}  // namespace kelvra_app
