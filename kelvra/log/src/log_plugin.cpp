/*
 * Assembles one registry from three layers added in a fixed order, then installs it for the whole
 * process. An environment filter that can be read wins over the plugin's own fields, which serve
 * as the fallback. The bridge and the subscriber are installed separately, and each result is kept
 * so that the closing error can say which of the two was taken.
 */
#include "kelvra_log/log_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <platform/log/env_filter.hpp>
#include <platform/log/filter_layer.hpp>
#include <platform/log/global_subscriber.hpp>
#include <platform/log/log.hpp>
#include <platform/log/logger.hpp>
#include <platform/log/registry.hpp>
#include <platform/log/text_layer.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace kelvra_log {
namespace {

namespace plog = platform::log;

constexpr std::string_view TARGET = "kelvra_log";

// Calling an empty std::function throws, so a plugin whose maker was cleared yields a null box
// instead.
plog::LayerBox layer_from(const LayerFn& make, kelvra_app::App& app) { return make ? make(app) : nullptr; }

}  // namespace

std::string LogPlugin::default_filter() const {
  return fmt::format("{},{}", plog::level_name(level), filter);
}

void LogPlugin::build(kelvra_app::App& app) {
  auto registry = std::make_unique<plog::Registry>();
  registry->with(layer_from(extra_layer, app));

  auto from_env = plog::EnvFilter::from_env(FILTER_ENV);
  if (!from_env && from_env.error().kind == plog::FromEnvError::Kind::Parse) {
    // Printed straight to standard error because no log is installed yet at this point.
    fmt::print(stderr, "LogPlugin failed to parse filter from env: {}\n", from_env.error().text);
  }
  plog::EnvFilter env_filter =
      from_env ? std::move(*from_env) : plog::EnvFilter::parse_lossy(default_filter());
  registry->with(std::make_unique<plog::FilterLayer>(std::move(env_filter)));

  plog::LayerBox output = layer_from(output_layer, app);
  registry->with(output ? std::move(output) : plog::stderr_text_layer(plog::ansi_for(stderr)));

  // Both installs are attempted even when the first fails, since the branches below need both
  // results.
  const bool logger_was_set = !plog::install_logger(plog::subscriber_bridge()).has_value();
  const bool subscriber_was_set = !plog::install_global_subscriber(std::move(registry)).has_value();

  if (logger_was_set && subscriber_was_set) {
    plog::error(
        TARGET,
        "Could not set global logger and tracing subscriber as they are already set. Consider disabling "
        "LogPlugin.");
  } else if (logger_was_set) {
    plog::error(TARGET, "Could not set global logger as it is already set. Consider disabling LogPlugin.");
  } else if (subscriber_was_set) {
    plog::error(
        TARGET,
        "Could not set global tracing subscriber as it is already set. Consider disabling LogPlugin.");
  }
}

}  // namespace kelvra_log
