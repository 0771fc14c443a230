#include "kelvra_ecs/component/component.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <mutex>

namespace kelvra_ecs {

ComponentId QueuedRegistration::apply(ComponentsRegistrator& registrator) && {
  completion_(registrator, id_, std::move(descriptor_));
  return id_;
}

Components::Components(Components&& other) noexcept
    : infos_(std::move(other.infos_)),
      component_ids_(std::move(other.component_ids_)),
      resource_ids_(std::move(other.resource_ids_)),
      queued_(std::move(other.queued_)) {}

Components& Components::operator=(Components&& other) noexcept {
  infos_ = std::move(other.infos_);
  component_ids_ = std::move(other.component_ids_);
  resource_ids_ = std::move(other.resource_ids_);
  queued_ = std::move(other.queued_);
  return *this;
}

void Components::register_component_inner(ComponentId id, ComponentDescriptor descriptor) {
  if (infos_.size() <= id.value) infos_.resize(id.value + 1);
  infos_[id.value].emplace(id, std::move(descriptor));
}

void Components::enter(std::vector<std::optional<ComponentId>>& map, TypeId type, ComponentId id) {
  if (map.size() <= type.value) map.resize(type.value + 1);
  map[type.value] = id;
}

ComponentInfo& Components::info_or_panic(ComponentId id) {
  ComponentInfo* info = get_info_mut(id);
  if (info == nullptr) platform::base::panic(fmt::format("{} is not a registered component", id));
  return *info;
}

std::optional<ComponentId> Components::get_id(TypeId type) const {
  if (const std::optional<ComponentId> id = get_valid_id(type)) return id;
  std::shared_lock lock(queued_lock_);
  if (const QueuedRegistration* queued = queued_.components.get(type.value)) return queued->id();
  return std::nullopt;
}

std::optional<ComponentId> Components::get_resource_id(TypeId type) const {
  if (const std::optional<ComponentId> id = get_valid_resource_id(type)) return id;
  std::shared_lock lock(queued_lock_);
  if (const QueuedRegistration* queued = queued_.resources.get(type.value)) return queued->id();
  return std::nullopt;
}

std::optional<DebugName> Components::get_name(ComponentId id) const {
  if (const ComponentInfo* info = get_info(id)) return info->name();
  std::shared_lock lock(queued_lock_);
  for (const auto& [type, queued] : queued_.components) {
    if (queued.id() == id) return queued.descriptor().name;
  }
  for (const auto& [type, queued] : queued_.resources) {
    if (queued.id() == id) return queued.descriptor().name;
  }
  for (const QueuedRegistration& queued : queued_.dynamic_registrations) {
    if (queued.id() == id) return queued.descriptor().name;
  }
  return std::nullopt;
}

void Components::register_required_by(ComponentId requiree, const RequiredComponents& required_components) {
  for (const auto& [id, required] : required_components.full())
    info_or_panic(id).required_by_mut().insert(requiree);
}

platform::base::Expected<void, RequiredComponentsError> Components::register_required_components(
    ComponentId requiree, ComponentId required, RequiredComponentConstructor constructor,
    bool requiree_in_archetype) {
  if (requiree_in_archetype) return platform::base::Unexpected(RequiredComponentsError::archetype_exists(requiree));
  // A component requiring itself is the shortest cycle; its own lists would
  // otherwise name it as its own requirement.
  if (required == requiree || info_or_panic(required).required_components().full().contains(requiree)) {
    return platform::base::Unexpected(RequiredComponentsError::cyclic_requirement(requiree, required));
  }
  if (info_or_panic(requiree).required_components().direct().contains(required)) {
    return platform::base::Unexpected(RequiredComponentsError::duplicate_registration(requiree, required));
  }

  const std::size_t old_len = info_or_panic(requiree).required_components().full().size();
  required_components_scope(requiree, [&](Components& components, RequiredComponents& required_components) {
    required_components.register_by_id(required, components, std::move(constructor));
  });

  const ComponentInfo& requiree_info = info_or_panic(requiree);
  std::vector<ComponentId> newly_required;
  const RequiredComponents::Map& full = requiree_info.required_components().full();
  for (std::size_t i = old_len; i < full.size(); ++i) newly_required.push_back(full.at_index(i).first);

  // The requiree, then everything that requires it, each after what it requires.
  platform::base::IndexSet<ComponentId> affected;
  affected.insert(requiree);
  for (const ComponentId id : requiree_info.required_by()) affected.insert(id);

  for (std::size_t i = 1; i < affected.size(); ++i) {
    required_components_scope(affected.at_index(i),
                              [](Components& components, RequiredComponents& required_components) {
                                required_components.rebuild_inherited_required_components(components);
                              });
  }

  // Re-append the affected ids, so that in each required-by set a component
  // still comes after the members of the set it requires.
  for (const ComponentId id : newly_required) {
    platform::base::IndexSet<ComponentId>& required_by = info_or_panic(id).required_by_mut();
    for (const ComponentId member : affected) required_by.shift_remove(member);
    for (const ComponentId member : affected) required_by.insert(member);
  }
  return {};
}

void Components::forget_unfinished_registration(TypeId type, ComponentId id) noexcept {
  if (id.value < infos_.size()) infos_[id.value].reset();
  if (type.value < component_ids_.size() && component_ids_[type.value] == id) component_ids_[type.value].reset();
}

ComponentId ComponentsRegistrator::register_component_slow(TypeId type, ComponentRegistration (*make)()) {
  // Exclusive access: the queue needs no lock here.
  if (std::optional<QueuedRegistration> queued = components_.queued_.components.shift_remove(type.value)) {
    return std::move(*queued).apply(*this);
  }
  const ComponentId id = ids_.next();
  register_component_unchecked(id, type, make());
  return id;
}

void ComponentsRegistrator::register_component_unchecked(ComponentId id, TypeId type,
                                                         ComponentRegistration registration) {
  components_.register_component_inner(id, std::move(registration.descriptor));
  Components::enter(components_.component_ids_, type, id);

  // A panic while the requirements are collected (a cycle, a duplicate)
  // unregisters the type again, so a later attempt reports the same fault
  // instead of finding a half-registered type. The id is not reused.
  struct Unregister {
    Components& components;
    TypeId type;
    ComponentId id;
    bool done = false;
    ~Unregister() {
      if (!done) components.forget_unfinished_registration(type, id);
    }
  } unregister{components_, type, id};

  RequiredComponents required;
  {
    recursion_stack_.push_back(id);
    struct Pop {
      std::vector<ComponentId>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{recursion_stack_};
    if (registration.register_required != nullptr) {
      RequiredComponentsRegistrar registrar(*this, required);
      registration.register_required(registrar);
    }
    unregister.done = true;
    components_.register_required_by(id, required);
  }

  // Nested registrations may have moved the info: look it up again.
  ComponentInfo& info = components_.info_or_panic(id);
  info.hooks_mut().install(registration.hooks);
  info.required_components_mut() = std::move(required);
}

std::optional<ComponentId> ComponentsRegistrator::apply_queued_resource(TypeId type) {
  QueuedComponents& queued = components_.queued_;
  if (queued.resources.empty()) return std::nullopt;
  if (std::optional<QueuedRegistration> registration = queued.resources.shift_remove(type.value)) {
    return std::move(*registration).apply(*this);
  }
  return std::nullopt;
}

void ComponentsRegistrator::register_resource_unchecked(ComponentId id, TypeId type,
                                                        ComponentDescriptor descriptor) {
  components_.register_component_inner(id, std::move(descriptor));
  Components::enter(components_.resource_ids_, type, id);
}

ComponentId ComponentsRegistrator::register_component_with_descriptor(ComponentDescriptor descriptor) {
  const ComponentId id = ids_.next();
  components_.register_component_inner(id, std::move(descriptor));
  return id;
}

void ComponentsRegistrator::apply_queued_registrations() {
  QueuedComponents& queued = components_.queued_;
  if (queued.empty()) return;
  // One entry at a time: completing one may complete others it requires.
  while (!queued.components.empty()) {
    const std::size_t type = queued.components.at_index(0).first;
    std::move(*queued.components.shift_remove(type)).apply(*this);
  }
  while (!queued.resources.empty()) {
    const std::size_t type = queued.resources.at_index(0).first;
    std::move(*queued.resources.shift_remove(type)).apply(*this);
  }
  std::vector<QueuedRegistration> dynamic = std::exchange(queued.dynamic_registrations, {});
  for (QueuedRegistration& registration : dynamic) std::move(registration).apply(*this);
}

}  // namespace kelvra_ecs
