#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_transform::plugins {

// The plugin of the transform subsystem.
//
// Stand-in: its build adds nothing yet. It registers no transform types and
// adds no transform propagation systems, so global transforms are never
// computed; it only holds its place, and its name, in the plugin life cycle.
struct TransformPlugin : kelvra_app::PluginBase<TransformPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_transform::plugins

namespace kelvra_transform {
using plugins::TransformPlugin;
}  // namespace kelvra_transform
