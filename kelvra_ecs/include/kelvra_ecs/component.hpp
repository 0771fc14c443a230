#pragma once

#include "kelvra_ecs/component_descriptor.hpp"
#include "kelvra_ecs/ids.hpp"

#include <optional>
#include <vector>

namespace kelvra_ecs {

// Per-id information of the component registry.
class ComponentInfo {
 public:
  ComponentInfo(ComponentId id, ComponentDescriptor descriptor) : id_(id), descriptor_(std::move(descriptor)) {}

  [[nodiscard]] ComponentId id() const noexcept { return id_; }
  [[nodiscard]] const ComponentDescriptor& descriptor() const noexcept { return descriptor_; }
  [[nodiscard]] StorageType storage_type() const noexcept { return descriptor_.storage_type; }
  [[nodiscard]] const ValueOps& ops() const noexcept { return descriptor_.ops; }
  [[nodiscard]] DebugName name() const noexcept { return descriptor_.name; }

 private:
  ComponentId id_;
  ComponentDescriptor descriptor_;
};

// The registry of component and resource ids of one world.
class Components {
 public:
  // Installs a new info for `id`, growing the info list with empty slots.
  void register_component_inner(ComponentId id, ComponentDescriptor descriptor);

  [[nodiscard]] const ComponentInfo* get_info(ComponentId id) const noexcept {
    return id.value < infos_.size() && infos_[id.value] ? &*infos_[id.value] : nullptr;
  }
  // Number of id slots.
  [[nodiscard]] std::size_t len() const noexcept { return infos_.size(); }

 private:
  std::vector<std::optional<ComponentInfo>> infos_;
};

}  // namespace kelvra_ecs
