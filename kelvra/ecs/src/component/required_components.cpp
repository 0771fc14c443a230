/*
 * Tracks which components another one requires, and reports cycles among them. `direct_` holds
 * what was registered explicitly, while `full_` adds everything inherited through those and can be
 * rebuilt from `direct_` at any time.
 */
#include "kelvra_ecs/component/required_components.hpp"

#include "kelvra_ecs/component/component.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace kelvra_ecs {

RequiredComponentConstructor::Model::~Model() = default;

void RequiredComponents::register_by_id(ComponentId id, const Components& components,
                                        RequiredComponentConstructor constructor) {
  if (direct_.contains(id)) {
    platform::base::panic(
        fmt::format("Error while registering required component {}: already directly required", id));
  }
  // The constructor is copied here because the next call moves it into `full_`.
  direct_.insert(id, RequiredComponent{constructor});
  register_inherited_required_components_unchecked(full_, id, std::move(constructor), components);
}

void RequiredComponents::register_inherited_required_components_unchecked(
    Map& full, ComponentId required, RequiredComponentConstructor constructor, const Components& components) {
  // If `required` is already present, its own requirements are not walked again. Otherwise they go
  // in before it: when A requires C, registering A inserts C, then A. An id already in `full`
  // keeps its constructor, and a component without info adds only itself.
  if (!full.contains(required)) {
    if (const ComponentInfo* info = components.get_info(required)) {
      for (const auto& [id, inherited] : info->required_components().full()) {
        if (!full.contains(id)) full.insert(id, inherited);
      }
    }
  }
  full.insert(required, RequiredComponent{std::move(constructor)});
}

void RequiredComponents::rebuild_inherited_required_components(const Components& components) {
  // Emptied first because inherited entries are added only where absent, so stale ones would
  // survive.
  full_.clear();
  for (const auto& [id, required] : direct_) {
    register_inherited_required_components_unchecked(full_, id, required.constructor, components);
  }
}

namespace {

std::string_view short_name(const Components& components, ComponentId id) {
  const std::optional<DebugName> name = components.get_name(id);
  return name ? name->shortname() : std::string_view{};
}

}  // namespace

void enforce_no_required_components_recursion(const Components& components,
                                              std::span<const ComponentId> stack, ComponentId id) {
  const auto found = std::find(stack.begin(), stack.end(), id);
  if (found == stack.end()) return;

  std::string chain;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i != 0) chain += " → ";
    chain += short_name(components, stack[i]);
  }
  // A match on the last stack entry means the component requires itself: stack [A, B] with id B is
  // direct, and the advice is to remove that requirement. With id A the cycle runs through B, so
  // merging is suggested instead.
  const bool direct = found + 1 == stack.end();
  const std::string help = direct ? fmt::format("Remove require({}).", short_name(components, id))
                                  : std::string("If this is intentional, consider merging the components.");
  platform::base::panic(fmt::format("Recursive required components detected: {}\nhelp: {}", chain, help));
}

}  // namespace kelvra_ecs
