#pragma once

#include <kelvra_app/plugin.hpp>
#include <platform/log/layer.hpp>
#include <platform/log/level.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace kelvra_app {
class App;
}

namespace kelvra_log {

// The GPU layer's messages at error level and the shader translator's at warn.
inline constexpr std::string_view DEFAULT_FILTER = "platform::gpu=error,platform::shader=warn";
// The environment variable whose directives replace the plugin's filter.
inline constexpr const char* FILTER_ENV = "SPDLOG_LEVEL";

// Makes a layer for the app, or none (a null box).
using LayerFn = std::function<platform::log::LayerBox(kelvra_app::App&)>;

// Installs the process-wide receiver of log records: a subscriber registry of
// the extra layer (if any), the level filter and the text output on standard
// error, with the facade's records bridged into it. The filter comes from
// SPDLOG_LEVEL when that holds readable directives, else from `level` and
// `filter` (see platform/log/env_filter.hpp for the syntax). The subscriber
// and the bridge stay installed until the process ends: a second app's
// LogPlugin only reports that they are already set.
class LogPlugin : public kelvra_app::PluginBase<LogPlugin> {
 public:
  // Directives for particular targets, after the default level.
  std::string filter{DEFAULT_FILTER};
  // The level of every target no directive names.
  platform::log::Level level = platform::log::Level::Info;
  // A layer placed before the filter, for example one that keeps records.
  LayerFn extra_layer = [](kelvra_app::App&) { return platform::log::LayerBox(); };
  // A layer that replaces the text output on standard error.
  LayerFn output_layer = [](kelvra_app::App&) { return platform::log::LayerBox(); };

  void build(kelvra_app::App& app) override;

  // The directives used when SPDLOG_LEVEL has none: the level's name, a comma
  // and `filter` ("INFO,platform::gpu=error,platform::shader=warn" by default).
  [[nodiscard]] std::string default_filter() const;
};

}  // namespace kelvra_log
