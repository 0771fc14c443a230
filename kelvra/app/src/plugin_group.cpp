/*
 * Collects plugins by type and hands the enabled ones to an app in a set order. The entries live
 * in a map and the order in a separate list, so the methods that change one must keep the other in
 * step. Finishing consumes the builder and empties both.
 */
#include "kelvra_app/plugin_group.hpp"

#include "kelvra_app/app.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>

namespace kelvra_app {
namespace {
constexpr std::string_view PLUGIN_GROUP_TARGET = "kelvra_app::plugin_group";
}  // namespace

PluginGroupBuilder::PluginGroupBuilder(std::string group_name) : group_name_(std::move(group_name)) {}
PluginGroupBuilder::PluginGroupBuilder(PluginGroupBuilder&&) noexcept = default;
PluginGroupBuilder& PluginGroupBuilder::operator=(PluginGroupBuilder&&) noexcept = default;
PluginGroupBuilder::~PluginGroupBuilder() = default;

const PluginEntry* PluginGroupBuilder::entry(kelvra_ecs::TypeId type) const {
  const auto found = plugins_.find(type);
  return found == plugins_.end() ? nullptr : &found->second;
}

// Adding a type again moves it to the end and enables it, even if it was disabled. For A, B and
// then A the list is briefly A, B, A with index 2; the loop drops place 0 and leaves B, A.
void PluginGroupBuilder::add_boxed(kelvra_ecs::TypeId type, BoxedPlugin plugin) {
  const std::size_t index = order_.size();
  order_.push_back(type);
  auto [slot, inserted] = plugins_.try_emplace(type);
  PluginEntry old = std::exchange(slot->second, PluginEntry{std::move(plugin), true});
  // For a new type `old` is an empty entry without a plugin, so this return must come before its
  // name is read.
  if (inserted) return;
  if (old.enabled) {
    platform::log::warn(PLUGIN_GROUP_TARGET, "You are replacing plugin '{}' that was not disabled.", old.plugin->name());
  }
  // The type keeps only its new place at the end.
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (i != index && order_[i] == type) {
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

// Swaps only the plugin: the place in the order and the enabled flag stay, so a disabled type
// remains disabled.
void PluginGroupBuilder::set_boxed(kelvra_ecs::TypeId type, std::string_view type_name, BoxedPlugin plugin) {
  const auto found = plugins_.find(type);
  if (found == plugins_.end()) platform::base::panic(fmt::format("{} does not exist in this PluginGroup", type_name));
  found->second.plugin = std::move(plugin);
}

void PluginGroupBuilder::finish(App& app) && {
  for (const kelvra_ecs::TypeId type : order_) {
    auto node = plugins_.extract(type);
    if (node.empty()) continue;
    PluginEntry entry = std::move(node.mapped());
    if (!entry.enabled) continue;
    platform::log::debug(PLUGIN_GROUP_TARGET, "added plugin: {}", entry.plugin->name());
    auto added = app.add_boxed_plugin(std::move(entry.plugin));
    if (!added) {
      platform::base::panic(fmt::format("Error adding plugin {} in group {}: plugin was already added in application",
                                        added.error().plugin_name, group_name_));
    }
  }
  plugins_.clear();
  order_.clear();
}

}  // namespace kelvra_app
