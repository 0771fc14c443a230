#pragma once

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_transform::plugins {

// The set in which transform propagation runs, in PostStartup and
// PostUpdate. Work that moves entities goes before it; work that reads world
// transforms (visibility, extraction) goes after it.
struct TransformSystems : kelvra_ecs::SystemSetEnumBase<TransformSystems> {
  enum Variant { Propagate };
  static constexpr std::string_view NAMES[] = {"Propagate"};
  using EnumLabelBase::EnumLabelBase;
};

// Keeps every GlobalTransform equal to the composition of the Transforms
// along the hierarchy: adds mark_dirty_trees, propagate_parent_transforms and
// sync_simple_transforms, chained in that order, to TransformSystems::Propagate
// of PostStartup and of PostUpdate (each schedule with its own instances).
struct TransformPlugin : kelvra_app::PluginBase<TransformPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_transform::plugins

namespace kelvra_transform {
using plugins::TransformPlugin;
using plugins::TransformSystems;
}  // namespace kelvra_transform
