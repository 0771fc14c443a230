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
  const RequiredComponents::Map& full = required_components.full();
  std::size_t entered = 0;
  try {
    for (; entered < full.size(); ++entered) info_or_panic(full.at_index(entered).first).required_by_mut().insert(requiree);
  } catch (...) {
    // A set that cannot grow: the requiree leaves the sets it entered, none
    // of which held it before, so that the registration fails whole.
    for (std::size_t i = 0; i < entered; ++i) {
      if (ComponentInfo* info = get_info_mut(full.at_index(i).first)) (void)info->required_by_mut().shift_remove(requiree);
    }
    throw;
  }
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

  // The lists this changes, copied first: a failure on the way (an
  // allocation) puts them back, so that nothing changes.
  struct Saved {
    ComponentId id;
    RequiredComponents lists;
  };
  std::vector<Saved> saved;
  saved.reserve(info_or_panic(requiree).required_by().size() + 1);
  saved.push_back(Saved{requiree, info_or_panic(requiree).required_components()});
  for (const ComponentId id : info_or_panic(requiree).required_by())
    saved.push_back(Saved{id, info_or_panic(id).required_components()});

  try {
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
    // still comes after the members of the set it requires. The new sets are
    // made aside and moved in once all of them exist.
    std::vector<std::pair<ComponentId, platform::base::IndexSet<ComponentId>>> sets;
    sets.reserve(newly_required.size());
    for (const ComponentId id : newly_required) {
      platform::base::IndexSet<ComponentId> required_by = info_or_panic(id).required_by();
      for (const ComponentId member : affected) required_by.shift_remove(member);
      for (const ComponentId member : affected) required_by.insert(member);
      sets.emplace_back(id, std::move(required_by));
    }
    for (auto& [id, required_by] : sets) info_or_panic(id).required_by_mut() = std::move(required_by);
  } catch (...) {
    for (Saved& entry : saved) {
      if (ComponentInfo* info = get_info_mut(entry.id)) info->required_components_mut() = std::move(entry.lists);
    }
    throw;
  }
  return {};
}

void Components::forget_unfinished_registration(std::vector<std::optional<ComponentId>>& map, TypeId type,
                                                ComponentId id) noexcept {
  if (id.value < infos_.size()) infos_[id.value].reset();
  if (type.value < map.size() && map[type.value] == id) map[type.value].reset();
}

namespace {

// Until `done`, takes a registration that did not complete out of the
// registry again (its info and its entry in the type map), so that a later
// attempt starts afresh and reports the same fault instead of finding a
// half-registered type. The id is not reused.
template <class Forget>
struct Unfinished {
  Forget forget;
  bool done = false;
  ~Unfinished() {
    if (!done) forget();
  }
};
template <class Forget>
Unfinished(Forget) -> Unfinished<Forget>;

}  // namespace

// A queued registration leaves its queue once it has completed: one that
// fails stays queued, whole, for a later attempt. It completes from a copy,
// as completing it may complete others it requires and so shift the queue.
ComponentId ComponentsRegistrator::complete_queued(platform::base::IndexMap<std::size_t, QueuedRegistration>& queue,
                                                   std::size_t type) {
  QueuedRegistration registration = *queue.get(type);
  const ComponentId id = std::move(registration).apply(*this);
  (void)queue.shift_remove(type);
  return id;
}

ComponentId ComponentsRegistrator::register_component_slow(TypeId type, ComponentRegistration (*make)()) {
  // Exclusive access: the queue needs no lock here.
  if (components_.queued_.components.contains(type.value)) return complete_queued(components_.queued_.components, type.value);
  const ComponentId id = ids_.next();
  register_component_unchecked(id, type, make());
  return id;
}

// All or nothing: any failure before the end (an allocation, a requirement
// cycle, a duplicate requirement) leaves the registry as it was, apart from
// the registrations of required types that completed on the way.
void ComponentsRegistrator::register_component_unchecked(ComponentId id, TypeId type,
                                                         ComponentRegistration registration) {
  Unfinished unfinished{[&] { components_.forget_unfinished_registration(components_.component_ids_, type, id); }};
  components_.register_component_inner(id, std::move(registration.descriptor));
  Components::enter(components_.component_ids_, type, id);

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
    // Undoes itself when it fails.
    components_.register_required_by(id, required);
  }

  // Nothing fails from here on: the hooks go into empty slots, the lists are
  // moved. Nested registrations may have moved the info: look it up again.
  ComponentInfo& info = components_.info_or_panic(id);
  info.hooks_mut().install(registration.hooks);
  info.required_components_mut() = std::move(required);
  unfinished.done = true;
}

std::optional<ComponentId> ComponentsRegistrator::apply_queued_resource(TypeId type) {
  QueuedComponents& queued = components_.queued_;
  if (queued.resources.empty() || !queued.resources.contains(type.value)) return std::nullopt;
  return complete_queued(queued.resources, type.value);
}

void ComponentsRegistrator::register_resource_unchecked(ComponentId id, TypeId type,
                                                        ComponentDescriptor descriptor) {
  Unfinished unfinished{[&] { components_.forget_unfinished_registration(components_.resource_ids_, type, id); }};
  components_.register_component_inner(id, std::move(descriptor));
  Components::enter(components_.resource_ids_, type, id);
  unfinished.done = true;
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
  // Each leaves its queue once completed: a failure keeps it and the ones
  // after it queued.
  while (!queued.components.empty()) complete_queued(queued.components, queued.components.at_index(0).first);
  while (!queued.resources.empty()) complete_queued(queued.resources, queued.resources.at_index(0).first);
  std::vector<QueuedRegistration>& dynamic = queued.dynamic_registrations;
  while (!dynamic.empty()) {
    QueuedRegistration registration = dynamic.front();
    std::move(registration).apply(*this);
    dynamic.erase(dynamic.begin());
  }
}

}  // namespace kelvra_ecs
